// Reading one HTTP/1.1 request on the server side of a loopback connection, for the small test
// servers that must answer in ways a real server would not.
#pragma once

#include <atomic>
#include <cctype>
#include <map>
#include <string>

#include "platform/loopback.h"

namespace testing_support {

struct ReceivedRequest {
    std::string method;
    std::string target;                          // path and query, as sent
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;                            // Content-Length bytes

    std::string Header(const std::string& lowerName) const {
        const auto it = headers.find(lowerName);
        return it == headers.end() ? std::string() : it->second;
    }
};

// Reads the head and the body it announces. False when the peer left, stopping was set, or the
// request line is malformed.
inline bool ReadHttpRequest(platform::LoopbackConnection& connection,
                            const std::atomic<bool>& stopping, ReceivedRequest& request) {
    std::string data;
    std::size_t end = std::string::npos;
    while ((end = data.find("\r\n\r\n")) == std::string::npos) {
        if (stopping || connection.Read(data, 20) < 0) return false;
    }
    const std::string head = data.substr(0, end + 2);
    std::string body = data.substr(end + 4);
    const std::size_t first = head.find(' ');
    const std::size_t second = head.find(' ', first + 1);
    if (first == std::string::npos || second == std::string::npos) return false;
    request.method = head.substr(0, first);
    request.target = head.substr(first + 1, second - first - 1);
    for (std::size_t at = head.find("\r\n") + 2; at < head.size();) {
        const std::size_t lineEnd = head.find("\r\n", at);
        const std::string line = head.substr(at, lineEnd - at);
        at = lineEnd + 2;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        request.headers[name] = value;
    }
    const std::string length = request.Header("content-length");
    const std::size_t wanted = length.empty() ? 0 : std::stoul(length);
    while (body.size() < wanted) {
        if (stopping || connection.Read(body, 20) < 0) return false;
    }
    request.body = body.substr(0, wanted);
    return true;
}

}  // namespace testing_support
