/*
 * Tests for CUrlComponents: parsing absolute and relative URLs into scheme, host, port, user,
 * password, path and argument text, refusing malformed input without touching earlier results,
 * merging argument strings, and rebuilding a URL from its parts. Arguments come back sorted by
 * key, and empty values are written without '='. Relative URLs report no scheme and port 0.
 */
#include "netex/url_components.h"

#include <gtest/gtest.h>

namespace {

// One expected parse; scheme holds the number Scheme() returns.
struct ParseCase {
    const char* url;
    const char* schemeName;
    int scheme;
    const char* host;
    int port;
    const char* user;
    const char* password;
    const char* path;
    const char* extra;
};

// Lets gtest name a failing parameter by its URL rather than by the struct's raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.url << '"'; }

class UrlParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(UrlParseTest, SplitsIntoParts) {
    const ParseCase& c = GetParam();
    CUrlComponents url;
    ASSERT_TRUE(url.Parse(c.url)) << url.LastError();
    // Url() keeps the text as given, while Extra() is rebuilt in key order: "?z=1&a=2" comes back
    // as "?a=2&z=1".
    EXPECT_EQ(url.Url(), c.url);
    EXPECT_EQ(url.SchemeName(), c.schemeName);
    EXPECT_EQ(url.Scheme(), c.scheme);
    EXPECT_EQ(url.Host(), c.host);
    EXPECT_EQ(url.Port(), c.port);
    EXPECT_EQ(url.UserName(), c.user);
    EXPECT_EQ(url.Password(), c.password);
    EXPECT_EQ(url.Path(), c.path);
    EXPECT_EQ(url.Extra(), c.extra);
}

// A missing port is filled in from the scheme (80 for http, 21 for ftp), "HTTP" keeps its case but
// gets the same number as "http", and an IPv6 host keeps its brackets; "#y&x=" comes back as
// "#x&y".
INSTANTIATE_TEST_SUITE_P(
    Urls, UrlParseTest,
    ::testing::Values(
        ParseCase{"http://example.com/a/b.xml", "http", 3, "example.com", 80, "", "", "/a/b.xml",
                  ""},
        ParseCase{"https://u:p@h.example:8443/x?z=1&a=2", "https", 4, "h.example", 8443, "u", "p",
                  "/x", "?a=2&z=1"},
        ParseCase{"HTTP://Host", "HTTP", 3, "Host", 80, "", "", "", ""},
        ParseCase{"http://[::1]:81/p", "http", 3, "[::1]", 81, "", "", "/p", ""},
        ParseCase{"ftp://files.example/pub", "ftp", 1, "files.example", 21, "", "", "/pub", ""},
        // Relative URLs: the scheme, its number and the port stay empty.
        ParseCase{"example/path?b=2&a=1", "", 0, "example", 0, "", "", "/path", "?a=1&b=2"},
        ParseCase{"localhost:8080/x", "", 0, "localhost", 0, "", "", "/x", ""},
        ParseCase{"/only/path", "", 0, "", 0, "", "", "/only/path", ""},
        ParseCase{"?x=1", "", 0, "", 0, "", "", "", "?x=1"},
        ParseCase{"/files/a b.bin#y&x=", "", 0, "", 0, "", "", "/files/a b.bin", "#x&y"}));

TEST(UrlComponentsTest, RefusesMalformedUrlsAndKeepsThePreviousParts) {
    const char* const bad[] = {
        "",                    // empty
        "http://",             // no host
        "http://host:99999/",  // port out of range
        "http://host:12ab/",   // port not a number
        "http://host:/",       // empty port
        "http://ho st/",       // space in host
        "http://[::1/",        // unterminated IPv6 address
        "http:/host/x",        // "//" missing
        "http://host/a\nb",    // control character
        "host:0/",             // relative, yet with a bad port
    };
    for (const char* text : bad) {
        CUrlComponents url;
        // Each case starts from a good parse, so a refused parse must set LastError and leave
        // host, path and arguments as they were.
        ASSERT_TRUE(url.Parse("http://keep.example/kept?k=v"));
        EXPECT_FALSE(url.Parse(text)) << text;
        EXPECT_FALSE(url.LastError().empty()) << text;
        EXPECT_EQ(url.Host(), "keep.example") << text;
        EXPECT_EQ(url.Path(), "/kept") << text;
        EXPECT_EQ(url.Extra(), "?k=v") << text;
    }
}

TEST(UrlComponentsTest, ArgumentsFollowTheSeparatorAndOverwriteRules) {
    CUrlComponents url;
    // A leading '#' becomes the separator; "x" and "y=" both get empty values and are written back
    // bare.
    url.ParseArguments("#x&y=", true);
    EXPECT_EQ(url.Separator(), '#');
    ASSERT_EQ(url.Arguments().size(), 2u);
    EXPECT_EQ(url.Arguments().at("x"), "");
    EXPECT_EQ(url.Arguments().at("y"), "");
    EXPECT_EQ(url.BuildArguments(), "#x&y");

    // Added to a non-empty map: the separator stays, keys overwrite, empty tokens vanish.
    url.ParseArguments("?y=2&&z=a=b?", false);
    // The first '=' splits key from value, so z keeps "a=b"; the doubled '&' and the trailing '?'
    // add nothing.
    EXPECT_EQ(url.BuildArguments(), "#x&y=2&z=a=b");

    // Without a leading separator the separator becomes '?'.
    url.ParseArguments("k=1", true);
    // Passing true replaces the earlier arguments, x, y and z included.
    EXPECT_EQ(url.BuildArguments(), "?k=1");

    url.ParseArguments("", true);
    EXPECT_EQ(url.BuildArguments(), "");
}

TEST(UrlComponentsTest, ArgumentTextIsCutAtTheUrlLimit) {
    CUrlComponents url;
    url.ParseArguments("?k=" + std::string(5000, 'v'), true);
    // 5003 characters of argument text are cut to kMaxUrl - 1.
    EXPECT_EQ(url.BuildArguments().size(), CUrlComponents::kMaxUrl - 1);
}

TEST(UrlComponentsTest, RebuildsTheUrlFromItsParts) {
    CUrlComponents url;
    ASSERT_TRUE(url.Parse("https://u:p@h.example:443/x?z=1&a=2"));
    ASSERT_TRUE(url.BuildUrl());
    // 443 is the https default, so BuildUrl leaves it out, while the 8080 set below is kept.
    EXPECT_EQ(url.Url(), "https://u:p@h.example/x?a=2&z=1");  // default port left out
    url.SetPort(8080);
    url.SetPath("/y");
    ASSERT_TRUE(url.BuildUrl());
    EXPECT_EQ(url.Url(), "https://u:p@h.example:8080/y?a=2&z=1");
    EXPECT_EQ(url.ObjectName(), "/y?a=2&z=1");
    // Origin is the scheme and host only, without user, password or port.
    EXPECT_EQ(url.Origin(), "https://h.example");

    CUrlComponents relative;
    ASSERT_TRUE(relative.Parse("/only/path?b=1"));
    ASSERT_TRUE(relative.BuildUrl());
    EXPECT_EQ(relative.Url(), "/only/path?b=1");
    EXPECT_EQ(relative.Origin(), "");

    // A path longer than kMaxUrl makes BuildUrl fail and leaves the previous Url() in place.
    url.SetPath("/" + std::string(CUrlComponents::kMaxUrl, 'p'));
    EXPECT_FALSE(url.BuildUrl());
    EXPECT_EQ(url.Url(), "https://u:p@h.example:8080/y?a=2&z=1");
}

}  // namespace
