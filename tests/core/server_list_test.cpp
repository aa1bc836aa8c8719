// The server list end to end: a launcher copy branded with a server-list location, a list served
// by one nginx that names the real release server served by another, and the built launcher
// updating a portable installation from whichever address the list leaves it with.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/client_launch.h"
#include "platform/fs.h"
#include "platform/loopback.h"
#include "platform/process.h"
#include "support/launcher_process.h"
#include "support/nginx_server.h"
#include "support/road_fixture.h"
#include "support/temp_dir.h"
#include "tools/publish_fixture.h"

namespace {

using publish_testing::FileSet;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::CountOf;
using testing_support::LauncherProcess;
using testing_support::NginxServer;
using testing_support::ReadFileOrEmpty;
using testing_support::WriteFileOrDie;

class ServerListTest : public testing_support::RoadTest {
protected:
    ServerListTest() { platform::CreateFolderPath(root_ / "lists"); }
    ~ServerListTest() override {
        for (const std::string& folder : installs_) {
            ::TerminateClientProcesses(folder + "/GameClient.exe");
        }
    }

    // Runs the image in a new portable installation folder until it ends by itself; its log.
    std::string RunToEnd(const std::string& folder, const std::string& image) {
        installs_.push_back(folder);
        platform::CreateFolderPath(folder);
        WriteFileOrDie(folder + "/guest.dat", "");
        LauncherProcess launcher(folder, image);
        const std::string log = testing_support::RunToEnd(launcher).log;
        // The client it started would be found by the next run as one already running.
        ::TerminateClientProcesses(folder + "/GameClient.exe");
        return log;
    }

    void ExpectInstalled(const std::string& folder, const FileSet& files) const {
        for (const auto& [path, bytes] : files) {
            std::string installed;
            EXPECT_TRUE(
                platform::ReadWholeFile(folder + "/" + platform::ToPosixPath(path), installed))
                << path;
            EXPECT_TRUE(installed == bytes) << path << " differs";
        }
    }

    std::vector<std::string> installs_;
};

TEST_F(ServerListTest, ABrandedListLocationDecidesTheServerTheLauncherUpdatesFrom) {
    const FileSet files = {{"GameClient.exe", client_},
                           {"data\\world.bin", std::string(256 << 10, 'w')},
                           {"settings.ini", "quality=alpha\n"}};
    auto release = Publish(files);
    ASSERT_TRUE(release);
    NginxServer releases(release->outDir);
    ASSERT_TRUE(releases.ok()) << releases.error();
    NginxServer lists(root_ / "lists");
    ASSERT_TRUE(lists.ok()) << lists.error();
    const std::string refused = "http://127.0.0.1:" + std::to_string(platform::FreeLoopbackPort());
    const std::string naming = "<Servers><ServerUrl>" + refused + "</ServerUrl><SecondaryUrl>" +
                               releases.url() + "</SecondaryUrl></Servers>";
    WriteFileOrDie(root_ / "lists/urlxml.xml", naming);
    const std::string plain = "<Servers><ServerUrl>http://x</ServerUrl></Servers>";
    WriteFileOrDie(root_ / "lists/plain.xml", plain);

    const struct {
        const char* name;
        std::string branded;   // the server address the copy carries
        std::string listPath;  // below the list server; empty: not branded with a list
        std::string listLog;   // the list server's access-log line
        std::string stored;    // the list kept in the temporary folder
    } cases[] = {
        // The branded address refuses connections: only the list's address can work.
        {"the list names the release server", refused, "/urlxml.xml", "GET /urlxml.xml 200",
         naming},
        // Lists that name no address leave the branded one in use.
        {"the list names none", releases.url(), "/plain.xml", "GET /plain.xml 200", plain},
        {"no list at the location", releases.url(), "/missing.xml", "GET /missing.xml 404", ""},
        {"not branded with a list", releases.url(), "", "", ""},
    };
    const std::string listStep = "getXMLBaseURL inside if  url: ";
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::DeleteFile(root_ / "tmp/urlxml.xml");
        const std::string listUrl = c.listPath.empty() ? "" : lists.url() + c.listPath;
        const std::string folder = root_ / ("Talvora Game " + std::to_string(++run));
        const std::string log = RunToEnd(folder, Brand(c.branded, {.serverListUrl = listUrl}));
        ExpectInstalled(folder, files);
        EXPECT_THAT(
            log, HasSubstr("SetBaseUrl 2 : " + c.branded + "\r\n" + listStep + c.branded + "\r\n"));
        EXPECT_THAT(log, HasSubstr("SetBaseUrl 3 : " + releases.url() + "\r\n"));
        // The manifest request went out once the address was known, to the release server.
        EXPECT_THAT(log, HasSubstr("CDownloader::DownloadUpdateXml: /update.rxml\r\n" +
                                   releases.url() + "\r\n"));
        if (!c.listLog.empty()) {
            EXPECT_THAT(lists.AccessLog(), HasSubstr(c.listLog));
        }
        if (c.branded == refused) {
            EXPECT_THAT(log, HasSubstr(listStep + releases.url() +
                                       "\r\nSetBaseUrl 3 : " + releases.url() + "\r\n"));
        } else {
            EXPECT_EQ(CountOf(log, listStep), 1u);
        }
        EXPECT_EQ(ReadFileOrEmpty(root_ / "tmp/urlxml.xml"), c.stored);
    }
    EXPECT_THAT(releases.AccessLog(), HasSubstr("GET /client.pkg 206"));
}

}  // namespace
