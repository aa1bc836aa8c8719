// A small HTTP/1.1 server for transport tests that need answers nginx will not give: dropped
// connections, stalls, 5xx, redirect chains, wrong Content-Length, and an echo of the request.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/loopback.h"
#include "support/http_request_reader.h"

namespace netex_testing {

// Owns a listener on 127.0.0.1 (a free port), the thread that accepts and one thread per
// connection; each connection serves one request and is closed. Built and destroyed by the
// test's thread. Routes (the query is ignored):
//   /bytes/<n>       n bytes of a known pattern (see Pattern)
//   /drop/<n>/<m>    announces m bytes, sends the first n, then closes the connection
//   /stall           announces 1000 bytes, sends 10, then nothing until the server stops
//   /hold/<n>/<m>    announces m bytes, sends the first n, then nothing until the server stops
//   /silent          never answers until the server stops
//   /trickle/<n>     announces n bytes and sends one every 50 ms
//   /status/<code>   an answer with that status and the body "status <code>"
//   /redirect/<n>    302 to /redirect/<n-1>; /redirect/0 answers "arrived"
//   /short/<n>/<m>   announces m bytes but sends n > m bytes
//   /echo            "<method>|<Range header>|<body>" (GET and POST)
// Anything else is 404.
class MisbehavingServer {
public:
    MisbehavingServer() : acceptor_([this] { AcceptLoop(); }) {}

    ~MisbehavingServer() {
        stopping_ = true;
        acceptor_.join();
        std::lock_guard lock(mutex_);
        for (std::thread& thread : connections_) thread.join();
    }

    MisbehavingServer(const MisbehavingServer&) = delete;
    MisbehavingServer& operator=(const MisbehavingServer&) = delete;

    int port() const { return listener_.Port(); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port()); }

    // Byte i of every body is 'a' + i % 26.
    static std::string Pattern(std::size_t size) {
        std::string text(size, '\0');
        for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 26);
        return text;
    }

private:
    struct Request {
        std::string method;
        std::string path;
        std::string range;
        std::string body;
    };

    void AcceptLoop() {
        while (!stopping_) {
            std::shared_ptr<platform::LoopbackConnection> connection = listener_.Accept(20);
            if (!connection) continue;
            std::lock_guard lock(mutex_);
            connections_.emplace_back([this, connection] { Serve(*connection); });
        }
    }

    bool ReadRequest(platform::LoopbackConnection& connection, Request& request) {
        testing_support::ReceivedRequest received;
        if (!testing_support::ReadHttpRequest(connection, stopping_, received)) return false;
        request.method = received.method;
        request.path = received.target.substr(0, received.target.find('?'));
        request.range = received.Header("range");
        request.body = received.body;
        return true;
    }

    static std::string Head(int status, std::size_t length, const std::string& extra = {}) {
        return "HTTP/1.1 " + std::to_string(status) +
               " Status\r\nContent-Length: " + std::to_string(length) +
               "\r\nConnection: close\r\n" + extra + "\r\n";
    }

    void WaitForStop() const {
        while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    void Serve(platform::LoopbackConnection& connection) {
        Request request;
        if (!ReadRequest(connection, request)) return;
        std::vector<std::string> parts;
        for (std::size_t at = 1; at <= request.path.size();) {
            const std::size_t slash = std::min(request.path.find('/', at), request.path.size());
            parts.push_back(request.path.substr(at, slash - at));
            at = slash + 1;
        }
        const auto number = [&](std::size_t i) -> std::size_t {
            return i < parts.size() ? std::stoul("0" + parts[i]) : 0;
        };
        const std::string route = parts.empty() ? std::string() : parts[0];
        if (route == "bytes") {
            connection.Write(Head(200, number(1)) + Pattern(number(1)));
        } else if (route == "drop") {
            connection.Write(Head(200, number(2)) + Pattern(number(1)));
        } else if (route == "short") {
            connection.Write(Head(200, number(2)) + Pattern(number(1)));
        } else if (route == "stall") {
            connection.Write(Head(200, 1000) + "0123456789");
            WaitForStop();
        } else if (route == "hold") {
            connection.Write(Head(200, number(2)) + Pattern(number(1)));
            WaitForStop();
        } else if (route == "silent") {
            WaitForStop();
        } else if (route == "trickle") {
            bool open = connection.Write(Head(200, number(1)));
            const std::string body = Pattern(number(1));
            for (std::size_t i = 0; open && i < body.size() && !stopping_; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                open = connection.Write(body.substr(i, 1));
            }
        } else if (route == "status") {
            const std::string body = "status " + parts[1];
            connection.Write(Head(static_cast<int>(number(1)), body.size()) + body);
        } else if (route == "redirect" && number(1) == 0) {
            connection.Write(Head(200, 7) + "arrived");
        } else if (route == "redirect") {
            const std::string location = "/redirect/" + std::to_string(number(1) - 1);
            connection.Write(Head(302, 0, "Location: " + location + "\r\n"));
        } else if (route == "echo") {
            const std::string body = request.method + "|" + request.range + "|" + request.body;
            connection.Write(Head(200, body.size()) + body);
        } else {
            connection.Write(Head(404, 0));
        }
        connection.Close();
    }

    std::atomic<bool> stopping_{false};
    platform::LoopbackListener listener_;
    std::mutex mutex_;  // guards connections_
    std::vector<std::thread> connections_;
    std::thread acceptor_;  // last: starts once everything above exists
};

}  // namespace netex_testing
