// The update road over HTTPS: nginx serves the release with a certificate from a private test
// authority, and the launcher trusts that authority only because SSL_CERT_FILE names it. The same
// server reached under a name its certificate does not carry, or without the anchor, is refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "core/client_launch.h"
#include "platform/fs.h"
#include "support/launcher_process.h"
#include "support/nginx_server.h"
#include "support/road_fixture.h"
#include "support/temp_dir.h"
#include "support/test_authority.h"
#include "tools/publish_fixture.h"

namespace {

using publish_testing::FileSet;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::LauncherProcess;
using testing_support::NginxServer;
using testing_support::ReadFileOrEmpty;
using testing_support::ScopedEnv;
using testing_support::TestAuthority;
using testing_support::WriteFileOrDie;

class HttpsUpdateTest : public testing_support::PortableRoadTest {
protected:
    HttpsUpdateTest() {
        platform::CreateFolderPath(root_ / "pki");
        std::string error;
        EXPECT_TRUE(
            testing_support::MakeTestAuthority(root_ / "pki", "IP:127.0.0.1", &authority_, &error))
            << error;
    }

    FileSet Files() const {
        std::string world(1 << 20, '\0');
        for (std::size_t i = 0; i < world.size(); ++i) world[i] = static_cast<char>(i * 131 + 7);
        return {{"GameClient.exe", client_},
                {"data\\world.bin", world},
                {"settings.ini", "quality=alpha\n"}};
    }

    TestAuthority authority_;
};

TEST_F(HttpsUpdateTest, AServerVouchedForBySslCertFileDeliversTheWholeUpdate) {
    const FileSet files = Files();
    auto release = Publish(files);
    ASSERT_TRUE(release);
    NginxServer nginx(release->outDir, "", authority_.server);
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    ASSERT_EQ(nginx.url().rfind("https://127.0.0.1:", 0), 0u);
    ScopedEnv anchor("SSL_CERT_FILE", authority_.certificate);

    const std::string log = RunToEnd(Brand(nginx.url()));
    EXPECT_THAT(log, HasSubstr("Finish unpack thread .. OK\r\n"));
    EXPECT_THAT(log, Not(HasSubstr("System error code: 120")));
    for (const auto& [path, bytes] : files) {
        EXPECT_EQ(ReadFileOrEmpty(install_ + "/" + platform::ToPosixPath(path)), bytes) << path;
    }
    EXPECT_EQ(ReadFileOrEmpty(install_ + "/update.xml"), release->manifestText);
    // Every byte came over TLS from the one server: the package by ranges.
    EXPECT_THAT(nginx.AccessLog(), HasSubstr("GET /client.pkg 206 bytes=0-"));
}

// The server and its certificate stay the same; what differs is the name the launcher is given
// for it, or whether the authority is trusted at all. Either way no byte of the release is taken.
TEST_F(HttpsUpdateTest, AServerTheCertificateDoesNotVouchForIsRefused) {
    auto release = Publish(Files());
    ASSERT_TRUE(release);
    NginxServer nginx(release->outDir, "", authority_.server);
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    const std::string port = std::to_string(nginx.port());

    struct Case {
        const char* what;
        std::string url;
        std::string anchor;  // SSL_CERT_FILE; empty: the system's store only
        const char* code;
    };
    const Case cases[] = {
        {"a name the certificate does not carry", "https://localhost:" + port,
         authority_.certificate, "System error code: 12038"},
        {"an authority nobody trusts", "https://127.0.0.1:" + port, "", "System error code: 12045"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv anchor("SSL_CERT_FILE", c.anchor);
        LauncherProcess launcher(install_, Brand(c.url));
        ASSERT_TRUE(launcher.Start());
        ASSERT_TRUE(launcher.WaitForLog("|              MessageBox              |", 60000))
            << launcher.Log();
        ASSERT_TRUE(launcher.WaitForLog(c.code, 5000)) << launcher.Log();
        launcher.Kill();
        EXPECT_FALSE(platform::PathExists(install_ + "/GameClient.exe"));
        EXPECT_THAT(nginx.AccessLog(), Not(HasSubstr("client.pkg")));
    }
}

}  // namespace
