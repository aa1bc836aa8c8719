// The manifest's download address: which server parts are taken and which are refused.
#include "core/base_url.h"

#include <gtest/gtest.h>

namespace {

// The server part keeps the scheme's case and any port, and the path becomes "/" when absent. IPv6
// hosts need both brackets. A relative address is refused with an empty reason, which tells it
// apart from a malformed absolute one. Hosts with spaces, quotes or a leading dash are refused,
// and so are ports that are empty, not numeric or out of range, such as 70000.
TEST(SplitBaseUrl, TakesOnlyAPlainServerPart) {
    struct Case {
        const char* url;
        bool split;
        const char* server;  // when split
        const char* path;    // when split
        const char* reason;  // part of the reason when refused; "" for a relative address
    };
    const Case cases[] = {
        {"http://cdn.test/files/", true, "http://cdn.test", "/files/", ""},
        {"HTTPS://cdn.test:8443", true, "HTTPS://cdn.test:8443", "/", ""},
        {"http://127.0.0.1:80/a b/", true, "http://127.0.0.1:80", "/a b/", ""},
        {"http://[::1]:8080/p/", true, "http://[::1]:8080", "/p/", ""},
        {"files/", false, "", "", ""},
        {"/files/", false, "", "", ""},
        {"ftp://cdn.test/", false, "", "", "scheme"},
        {"http://cdn.test -injected \"two words\"/x/", false, "", "", "host"},
        {"http://user:pw@cdn.test/", false, "", "", "credentials"},
        {"http://cdn.test:/", false, "", "", "port is empty"},
        {"http://cdn.test:80x/", false, "", "", "not a number"},
        {"http://cdn.test:70000/", false, "", "", "out of range"},
        {"http:///files/", false, "", "", "host is empty"},
        {"http://-opt/", false, "", "", "host"},
        {"http://[::1/", false, "", "", "IPv6"},
        {"http://[::1]x/", false, "", "", "follows"},
        {"http://cdn.test\"/", false, "", "", "host"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // Seeded outputs are compared only after a successful split. On refusal only the reason is
        // checked.
        std::string server = "unchanged", path = "unchanged", reason;
        EXPECT_EQ(SplitBaseUrl(c.url, server, path, reason), c.split);
        if (c.split) {
            EXPECT_EQ(server, c.server);
            EXPECT_EQ(path, c.path);
            EXPECT_EQ(reason, "");
        } else if (*c.reason == '\0') {
            EXPECT_EQ(reason, "");
        } else {
            // The reason is matched by substring, so wording may grow around the key phrase.
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        }
    }
}

}  // namespace
