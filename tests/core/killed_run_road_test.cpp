// A run killed mid-way and the run after it, end to end (built launcher, real nginx on loopback,
// portable installation): the next run removes the killed run's half-written files, and keeps the
// download parts it resumes from.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/client_launch.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/path_status.h"
#include "support/launcher_process.h"
#include "support/nginx_server.h"
#include "support/random_bytes.h"
#include "support/road_fixture.h"
#include "support/temp_dir.h"
#include "tools/publish_fixture.h"

namespace {

using publish_testing::FileSet;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::LauncherProcess;
using testing_support::NginxServer;
using testing_support::RandomBytes;
using testing_support::ReadFileOrEmpty;
using testing_support::WriteFileOrDie;

// The first "begin: N" of the range requests in a log; -1 when none.
long long FirstRangeStart(const std::string& log) {
    const std::size_t at = log.find("CDownloader::DownloadUpdate: ");
    if (at == std::string::npos) return -1;
    const std::size_t begin = log.find("(begin: ", at);
    return begin == std::string::npos ? -1 : std::atoll(log.c_str() + begin + 8);
}

class KilledRunRoadTest : public testing_support::PortableRoadTest {};

TEST_F(KilledRunRoadTest, AFastRunRemovesAKilledRunsLeftoversAndResumesItsDownload) {
    FileSet files = {{"GameClient.exe", client_},
                     {"data\\world.bin", RandomBytes(1 << 20, 1)},
                     {"settings.ini", "quality=alpha\n"}};
    auto first = Publish(files, "", {}, "release1");
    ASSERT_TRUE(first);
    {
        NginxServer nginx(first->outDir);
        ASSERT_TRUE(nginx.ok()) << nginx.error();
        RunToEnd(Brand(nginx.url()));
        ::TerminateClientProcesses(install_ + "/GameClient.exe");
    }
    files["data\\huge.bin"] = RandomBytes(80 << 20, 2);
    auto second = Publish(files, "", {}, "release2");
    ASSERT_TRUE(second);

    // A "/fast" update is killed once a part of the new package is in its temporary file.
    const std::string temporary = install_ + "/tmp";
    int killed = 0;
    {
        NginxServer slow(second->outDir, "limit_rate 16m;");
        ASSERT_TRUE(slow.ok()) << slow.error();
        LauncherProcess launcher(install_, Brand(slow.url()));
        ASSERT_TRUE(launcher.Start("/fast"));
        std::uint64_t stored = 0;
        for (int waited = 0; waited < 60000 && stored == 0; waited += 20) {
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(temporary, error)) {
                stored = std::max<std::uint64_t>(stored, entry.file_size(error));
            }
            platform::SleepMs(20);
        }
        ASSERT_GT(stored, 0u) << launcher.Log();
        killed = launcher.Pid();
        launcher.Kill();
    }
    // What the same run leaves when the kill comes while it replaces update.xml or changes.dat
    // durably, or unpacks a member: files named with its process id.
    const std::string pid = std::to_string(killed);
    const std::vector<std::string> leftovers = {
        install_ + "/.update.xml." + pid + "-0-0badf00d.new",
        install_ + "/.changes.dat." + pid + "-3-12345678.new",
        install_ + "/data/.unpack-" + pid + "-1.tmp",
    };
    for (const std::string& path : leftovers) WriteFileOrDie(path, "half written");
    // Look-alikes that are no garbage: a running process's file (this test's), a link in a
    // leftover's name (its target is outside), a name of another form.
    const std::string alive = install_ + "/data/.unpack-" + std::to_string(getpid()) + "-1.tmp";
    const std::string link = install_ + "/.unpack-" + pid + "-2.tmp";
    const std::string outside = root_ / "outside.txt";
    const std::string other = install_ + "/notes.new";
    WriteFileOrDie(alive, "in use");
    WriteFileOrDie(outside, "outside");
    ASSERT_EQ(symlink(outside.c_str(), link.c_str()), 0);
    WriteFileOrDie(other, "player's");

    NginxServer nginx(second->outDir);
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    const std::string log = RunToEnd(Brand(nginx.url()), "/fast");
    EXPECT_THAT(log, HasSubstr("Init check thread (fast mode)"));
    for (const std::string& path : leftovers) {
        EXPECT_THAT(log, HasSubstr("Leftover of a killed run removed: " + path + "\r\n"));
        EXPECT_EQ(platform::GetPathStatusNoFollow(path), platform::PathStatus::Missing) << path;
    }
    EXPECT_THAT(log, HasSubstr("3 leftover(s) of killed runs removed\r\n"));
    // The package's part stayed: the download went on from where the killed run stopped.
    EXPECT_GT(FirstRangeStart(log), 0) << log;
    EXPECT_EQ(ReadFileOrEmpty(alive), "in use");
    EXPECT_EQ(platform::GetPathStatusNoFollow(link), platform::PathStatus::SymbolicLink);
    EXPECT_EQ(ReadFileOrEmpty(outside), "outside");
    EXPECT_EQ(ReadFileOrEmpty(other), "player's");
    for (const auto& [path, bytes] : files) {
        EXPECT_TRUE(ReadFileOrEmpty(install_ + "/" + platform::ToPosixPath(path)) == bytes)
            << path << " differs";
    }
}

}  // namespace
