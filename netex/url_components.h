// CUrlComponents: a URL split into scheme, host, port, credentials, path and sorted arguments.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

// Owns the parts of one URL and the argument map rebuilt from its query text. A plain value:
// copied freely, used by whichever thread holds it (the transport thread once a context or
// request was handed over).
//
// Parsing accepts absolute URLs of the known schemes and relative ones: a URL without a known
// scheme is read as if "http://" stood before it, and its scheme, scheme number and port are
// then left empty; a relative URL without host ("/a/b?x=1") keeps an empty host. Malformed
// input (control characters, a bad port, a host with characters no host name has) is refused:
// Parse returns false, keeps the previous parts and leaves the reason in LastError().
class CUrlComponents {
public:
    // Scheme numbers.
    static constexpr std::int32_t kSchemeNone = 0;
    static constexpr std::int32_t kSchemeFtp = 1;
    static constexpr std::int32_t kSchemeHttp = 3;
    static constexpr std::int32_t kSchemeHttps = 4;
    // Longest URL (and argument text) the rebuild produces, terminator included.
    static constexpr std::size_t kMaxUrl = 2084;

    // Splits url into the parts; false (nothing changed) for an empty or malformed url.
    bool Parse(std::string_view url);
    // Adds the arguments of text ("?a=1&b", "#x&y=") to the map, emptying it first when clear.
    void ParseArguments(std::string_view text, bool clear);
    // The argument map as query text: separator, then key[=value] joined by '&'.
    std::string BuildArguments() const;
    // Rebuilds the extra text from the argument map.
    void RebuildExtra() { extra_ = BuildArguments(); }
    // Joins the parts into url(); false when the result would be too long.
    bool BuildUrl();
    // Path followed by the extra text: what a request line asks for.
    std::string ObjectName() const { return path_ + extra_; }
    // "scheme://host" when either is known, else empty.
    std::string Origin() const;

    const std::string& Url() const { return url_; }
    const std::string& SchemeName() const { return schemeName_; }
    std::int32_t Scheme() const { return scheme_; }
    const std::string& Host() const { return host_; }
    std::uint16_t Port() const { return port_; }
    const std::string& UserName() const { return userName_; }
    const std::string& Password() const { return password_; }
    const std::string& Path() const { return path_; }
    const std::map<std::string, std::string>& Arguments() const { return arguments_; }
    char Separator() const { return separator_; }
    const std::string& Extra() const { return extra_; }
    const std::string& LastError() const { return lastError_; }

    void SetSchemeName(std::string value) { schemeName_ = std::move(value); }
    void SetScheme(std::int32_t value) { scheme_ = value; }
    void SetHost(std::string value) { host_ = std::move(value); }
    void SetPort(std::uint16_t value) { port_ = value; }
    void SetUserName(std::string value) { userName_ = std::move(value); }
    void SetPassword(std::string value) { password_ = std::move(value); }
    void SetPath(std::string value) { path_ = std::move(value); }

    // The default port of a scheme number (80, 443, 21, 70), 0 for the others.
    static std::uint16_t DefaultPort(std::int32_t scheme);

private:
    std::string url_;
    std::string schemeName_;
    std::int32_t scheme_ = kSchemeNone;
    std::string host_;
    std::uint16_t port_ = 0;
    std::string userName_;
    std::string password_;
    std::string path_;
    std::map<std::string, std::string> arguments_;
    char separator_ = '?';
    std::string extra_;
    std::string lastError_;
};
