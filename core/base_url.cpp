/*
 * Checks an absolute http or https address and splits it at the first slash after "://" into the
 * server part, scheme included, and the path. The small character helpers serve CheckAuthority,
 * which checks host and port and fills reason with the first fault it meets.
 */
#include "core/base_url.h"

#include <cctype>

namespace {

bool IsHostNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.';
}

bool IsIpv6Char(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.';
}

bool AllOf(std::string_view text, bool (*pred)(char)) {
    for (const char c : text) {
        if (!pred(c)) return false;
    }
    return true;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// host[:port] with the rules above; reason names the first fault.
bool CheckAuthority(std::string_view authority, std::string& reason) {
    // Any '@' refuses the address, so "user:pw@host" never reaches the client's command line.
    if (authority.find('@') != std::string_view::npos) {
        reason = "the server part holds credentials";
        return false;
    }
    std::string_view host = authority;
    std::string_view port;
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos || close == 1 ||
            !AllOf(host.substr(1, close - 1), IsIpv6Char)) {
            reason = "the IPv6 address is malformed";
            return false;
        }
        const std::string_view after = host.substr(close + 1);
        host = host.substr(0, close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                reason = "text follows the IPv6 address";
                return false;
            }
            port = after.substr(1);
            if (port.empty()) {
                reason = "the port is empty";
                return false;
            }
        }
    } else {
        // The first colon splits, so "a:1:2" leaves port "1:2", which the digit check then
        // refuses.
        const std::size_t colon = host.find(':');
        if (colon != std::string_view::npos) {
            port = host.substr(colon + 1);
            host = host.substr(0, colon);
            if (port.empty()) {
                reason = "the port is empty";
                return false;
            }
        }
        if (host.empty()) {
            reason = "the host is empty";
            return false;
        }
        // Dotted IPv4 passes as host-name characters; a leading '-' or '.' does not.
        if (!AllOf(host, IsHostNameChar) || host.front() == '-' || host.front() == '.') {
            reason = "the host holds characters no host name has";
            return false;
        }
    }
    if (!port.empty()) {
        unsigned long value = 0;
        for (const char c : port) {
            // The length test stops any port of six or more digits at its first character, so
            // value stays below 100000 and cannot overflow.
            if (std::isdigit(static_cast<unsigned char>(c)) == 0 || port.size() > 5) {
                reason = "the port is not a number";
                return false;
            }
            value = value * 10 + static_cast<unsigned long>(c - '0');
        }
        // Five digits still pass the length test, e.g. "99999", so the range is checked here; "0"
        // is refused too.
        if (value == 0 || value > 65535) {
            reason = "the port is out of range";
            return false;
        }
    }
    return true;
}

}  // namespace

bool SplitBaseUrl(std::string_view url, std::string& server, std::string& path,
                  std::string& reason) {
    reason.clear();
    const std::size_t scheme = url.find("://");
    // No "://", or nothing before it, means a relative address: false with the reason left empty.
    if (scheme == std::string_view::npos || scheme == 0) return false;
    const std::string_view schemeName = url.substr(0, scheme);
    if (!EqualsNoCase(schemeName, "http") && !EqualsNoCase(schemeName, "https")) {
        reason = "the scheme is neither http nor https";
        return false;
    }
    const std::size_t hostStart = scheme + 3;
    const std::size_t slash = url.find('/', hostStart);
    const std::size_t hostEnd = slash == std::string_view::npos ? url.size() : slash;
    if (!CheckAuthority(url.substr(hostStart, hostEnd - hostStart), reason)) return false;
    server = std::string(url.substr(0, hostEnd));
    path = slash == std::string_view::npos ? "/" : std::string(url.substr(slash));
    return true;
}
