#include "netex/url_components.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

// One table row links a scheme name, its number and its default port; 0 means no default port.
struct SchemeInfo {
    std::string_view name;
    std::int32_t number;
    std::uint16_t defaultPort;
    bool hierarchical;  // "name://authority/path"; the others are "name:rest"
};

// The schemes a URL may name, with their numbers.
constexpr std::array<SchemeInfo, 11> kSchemes = {{
    {"ftp", 1, 21, true},
    {"gopher", 2, 70, true},
    {"http", 3, 80, true},
    {"https", 4, 443, true},
    {"file", 5, 0, true},
    {"news", 7, 0, false},
    {"mailto", 8, 0, false},
    {"socks", 9, 1080, true},
    {"javascript", 10, 0, false},
    {"vbscript", 11, 0, false},
    {"res", 12, 0, false},
}};

// Lowercases only the input, since every table name is lowercase; "HTTP" and "Http" both match
// "http".
const SchemeInfo* FindScheme(std::string_view name) {
    for (const SchemeInfo& info : kSchemes) {
        if (name.size() == info.name.size() &&
            std::equal(name.begin(), name.end(), info.name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == b;
            })) {
            return &info;
        }
    }
    return nullptr;
}

// Returns null for numbers missing from the table, for example 0 or 6.
const SchemeInfo* FindScheme(std::int32_t number) {
    for (const SchemeInfo& info : kSchemes) {
        if (info.number == number) return &info;
    }
    return nullptr;
}

// kUnrecognizedScheme makes Parse retry with a supplied scheme; kInvalidUrl does so only after
// that retry.
enum class CrackResult { kOk, kUnrecognizedScheme, kInvalidUrl };

struct Parts {
    std::string schemeName;
    std::int32_t scheme = 0;
    std::string host;
    std::uint16_t port = 0;
    std::string userName;
    std::string password;
    std::string path;
    std::string extra;
};

// Accepts letters, digits, any byte from 0x80 up and the listed punctuation; ':', '@' and '/' are
// not host characters.
bool IsHostChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || u >= 0x80) return true;
    return std::string_view("-._~%!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Splits url into its parts; error names the first fault found.
CrackResult Crack(std::string_view url, Parts& parts, std::string& error) {
    const std::size_t colon = url.find(':');
    const auto schemeChar = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    };
    if (colon == std::string_view::npos || colon == 0 ||
        !std::all_of(url.begin(), url.begin() + colon, schemeChar)) {
        error = "no scheme";
        return CrackResult::kUnrecognizedScheme;
    }
    const SchemeInfo* info = FindScheme(url.substr(0, colon));
    if (info == nullptr) {
        error = "unknown scheme \"" + std::string(url.substr(0, colon)) + "\"";
        return CrackResult::kUnrecognizedScheme;
    }
    // The parts are reset only once the scheme is known, so each successful crack starts from
    // defaults.
    parts = Parts{};
    parts.schemeName = std::string(url.substr(0, colon));
    parts.scheme = info->number;
    parts.port = info->defaultPort;
    std::string_view rest = url.substr(colon + 1);
    // A non-hierarchical scheme has no authority; "mailto:a@b?s=x" gives path "a@b" and extra
    // "?s=x".
    if (!info->hierarchical) {
        const std::size_t query = rest.find_first_of("?#");
        parts.path = std::string(rest.substr(0, query));
        if (query != std::string_view::npos) parts.extra = std::string(rest.substr(query));
        return CrackResult::kOk;
    }
    if (rest.substr(0, 2) != "//") {
        error = "\"//\" missing after the scheme";
        return CrackResult::kInvalidUrl;
    }
    rest.remove_prefix(2);
    const std::size_t authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    const std::string_view tail =
        authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view userInfo = authority.substr(0, at);
        // The first colon separates user from password, so the password may itself contain ':'.
        const std::size_t split = userInfo.find(':');
        parts.userName = std::string(userInfo.substr(0, split));
        if (split != std::string_view::npos)
            parts.password = std::string(userInfo.substr(split + 1));
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            error = "unterminated IPv6 address";
            return CrackResult::kInvalidUrl;
        }
        // The host keeps its brackets; "[::1]:8080" gives host "[::1]" and port "8080".
        host = authority.substr(0, close + 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                error = "text after the IPv6 address";
                return CrackResult::kInvalidUrl;
            }
            port = after.substr(1);
            if (port.empty()) {
                error = "empty port";
                return CrackResult::kInvalidUrl;
            }
        }
        const std::string_view inner = host.substr(1, host.size() - 2);
        if (inner.empty() || !std::all_of(inner.begin(), inner.end(), [](char c) {
                return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
            })) {
            error = "malformed IPv6 address";
            return CrackResult::kInvalidUrl;
        }
    } else {
        // The last colon starts the port; "a:b:80" leaves host "a:b", which then fails the
        // host-character check.
        const std::size_t portColon = authority.rfind(':');
        if (portColon != std::string_view::npos) {
            host = authority.substr(0, portColon);
            port = authority.substr(portColon + 1);
            if (port.empty()) {
                error = "empty port";
                return CrackResult::kInvalidUrl;
            }
        }
        if (!std::all_of(host.begin(), host.end(), IsHostChar)) {
            error = "invalid character in host \"" + std::string(host) + "\"";
            return CrackResult::kInvalidUrl;
        }
    }
    if (!port.empty()) {
        // With at most five digits, stoul cannot throw or overflow; "00080" gives 80, and "99999"
        // passes this check but fails the range test below.
        if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) {
                return std::isdigit(static_cast<unsigned char>(c));
            })) {
            error = "invalid port \"" + std::string(port) + "\"";
            return CrackResult::kInvalidUrl;
        }
        const unsigned long value = std::stoul(std::string(port));
        if (value == 0 || value > 65535) {
            error = "port out of range";
            return CrackResult::kInvalidUrl;
        }
        parts.port = static_cast<std::uint16_t>(value);
    }
    if (host.empty() && info->name != "file") {
        error = "empty host";
        return CrackResult::kInvalidUrl;
    }
    parts.host = std::string(host);
    const std::size_t query = tail.find_first_of("?#");
    parts.path = std::string(tail.substr(0, query));
    if (query != std::string_view::npos) parts.extra = std::string(tail.substr(query));
    return CrackResult::kOk;
}

}  // namespace

bool CUrlComponents::Parse(std::string_view url) {
    if (url.empty()) {
        lastError_ = "empty URL";
        return false;
    }
    // Bytes below 0x20 and 0x7f are refused before any splitting.
    if (std::any_of(url.begin(), url.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u < 0x20 || u == 0x7f;
        })) {
        lastError_ = "control character in URL";
        return false;
    }
    static constexpr std::string_view kSupplied = "http://";
    Parts parts;
    std::string error;
    bool schemeSupplied = false;
    bool placeholderHost = false;
    CrackResult result = Crack(url, parts, error);
    if (result == CrackResult::kUnrecognizedScheme) {
        schemeSupplied = true;
        std::string withScheme = std::string(kSupplied) + std::string(url);
        result = Crack(withScheme, parts, error);
        if (result == CrackResult::kInvalidUrl) {
            // No host: a placeholder host lets the rest be split, and is dropped afterwards.
            withScheme = std::string(kSupplied) + "0" + std::string(url);
            placeholderHost = true;
            result = Crack(withScheme, parts, error);
        }
    }
    if (result != CrackResult::kOk) {
        lastError_ = error;
        return false;
    }
    // Without a scheme of its own, the URL keeps neither the borrowed "http" nor its port 80.
    if (schemeSupplied) {
        parts.schemeName.clear();
        parts.scheme = kSchemeNone;
        parts.port = 0;
    }
    if (placeholderHost) parts.host.clear();
    // url_ keeps the text as given, not a rebuilt form.
    url_ = std::string(url);
    schemeName_ = std::move(parts.schemeName);
    scheme_ = parts.scheme;
    host_ = std::move(parts.host);
    port_ = parts.port;
    userName_ = std::move(parts.userName);
    password_ = std::move(parts.password);
    path_ = std::move(parts.path);
    lastError_.clear();
    ParseArguments(parts.extra, true);
    RebuildExtra();
    return true;
}

// The separator is taken only when arguments_ is empty at the start: a leading '?' or '#' is used,
// otherwise '?' is assumed. Tokens split on '?', '#' and '&', and empty tokens are skipped. A key
// without '=' gets an empty value, and a repeated key takes the later value: "?a=1&b&a=2" gives
// a="2" and b="".
void CUrlComponents::ParseArguments(std::string_view text, bool clear) {
    if (clear) arguments_.clear();
    if (text.empty()) return;
    if (arguments_.empty()) {
        if (text.front() == '?' || text.front() == '#') {
            separator_ = text.front();
            text.remove_prefix(1);
        } else {
            separator_ = '?';
        }
    }
    while (!text.empty()) {
        const std::size_t end = text.find_first_of("?#&");
        const std::string_view token = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (token.empty()) continue;
        const std::size_t equals = token.find('=');
        if (equals == std::string_view::npos) {
            arguments_[std::string(token)].clear();
        } else {
            arguments_[std::string(token.substr(0, equals))] =
                std::string(token.substr(equals + 1));
        }
    }
}

// The first pair follows separator_ and later pairs follow '&'. An empty value is written as a
// bare key, so "b=" comes back as "b". The result is cut to kMaxUrl - 1 characters.
std::string CUrlComponents::BuildArguments() const {
    std::string text;
    for (const auto& [key, value] : arguments_) {
        text += text.empty() ? separator_ : '&';
        text += key;
        if (!value.empty()) text.append("=").append(value);
    }
    if (text.size() >= kMaxUrl) text.resize(kMaxUrl - 1);
    return text;
}

// The port is written only when it is nonzero and differs from the scheme's default: https with
// 443 gives no port, 8443 gives ":8443". A non-hierarchical scheme gets only "name:" before the
// path. A URL that would reach kMaxUrl leaves url_ unchanged.
bool CUrlComponents::BuildUrl() {
    std::string url;
    if (const SchemeInfo* info = FindScheme(scheme_); info != nullptr) {
        url.append(info->name).append(info->hierarchical ? "://" : ":");
        if (info->hierarchical) {
            if (!userName_.empty() || !password_.empty()) {
                url += userName_;
                if (!password_.empty()) url.append(":").append(password_);
                url += '@';
            }
            url += host_;
            if (port_ != 0 && port_ != info->defaultPort)
                url.append(":").append(std::to_string(port_));
        }
    } else if (scheme_ != kSchemeNone) {
        lastError_ = "unknown scheme number " + std::to_string(scheme_);
        return false;
    } else {
        // A relative URL keeps its host as the first part, as it was parsed.
        url += host_;
    }
    url.append(path_).append(extra_);
    if (url.size() >= kMaxUrl) {
        lastError_ = "URL too long";
        return false;
    }
    url_ = std::move(url);
    return true;
}

std::string CUrlComponents::Origin() const {
    // A URL with neither scheme nor host has no origin; otherwise "://" always joins the two.
    if (schemeName_.empty() && host_.empty()) return {};
    return schemeName_ + "://" + host_;
}

// Returns 0 for unknown scheme numbers and for schemes without a default port.
std::uint16_t CUrlComponents::DefaultPort(std::int32_t scheme) {
    const SchemeInfo* info = FindScheme(scheme);
    return info != nullptr ? info->defaultPort : 0;
}
