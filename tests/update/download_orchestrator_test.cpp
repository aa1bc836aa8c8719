#include "update/download_orchestrator.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "common/buffer.h"
#include "support/temp_dir.h"
#include "update/tmpfs_mount.h"

namespace {

using testing_support::TempDir;
using testing_support::TmpfsMount;
using testing_support::WriteFileOrDie;

// Received bytes that cannot reach their temporary file stop the download: no more requests, no
// more bytes taken, and the reason names the file and the system's error.
TEST(DownloadOrchestratorTest, AFailedSpillStopsTheDownloadWithTheWriteError) {
    TempDir dir;
    WriteFileOrDie(dir / "tmp", "a file where the temporary folder belongs");
    DownloadOrchestrator downloads(100);
    std::vector<std::int32_t> requests;
    std::vector<std::string> log;
    DownloadOrchestrator::Setup setup;
    setup.installFolder = dir.path();
    setup.rangeRequestBytes = 0;
    setup.send = [&](const std::string&, const std::string&, std::int32_t start, std::int32_t) {
        requests.push_back(start);
        return true;
    };
    setup.log = [&](std::string_view line, bool) { log.emplace_back(line); };
    downloads.Configure(std::move(setup));
    DownloadTask task;
    task.name = "client.pkg";
    task.crc = 0x12345678;
    task.size = 300;
    task.rangeLength = 300;
    downloads.TakeQueue({task}, 300);
    ASSERT_EQ(downloads.StartNext(), DownloadStep::Waiting);
    ASSERT_EQ(requests.size(), 1u);

    CBuffer body;
    const std::string bytes(150, 'x');
    ASSERT_EQ(body.Append(bytes.data(), 150), 150u);
    EXPECT_EQ(downloads.OnPart(body, PartKind::Complete), DownloadStep::WriteFailed);
    EXPECT_EQ(downloads.WriteError().error, ENOTDIR);
    EXPECT_EQ(downloads.WriteError().path, dir / "tmp/12345678.300");
    EXPECT_EQ(downloads.WriteError().Cause(), WriteCause::Other);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(),
              "Cannot write the downloaded bytes to " + dir / "tmp/12345678.300: Not a directory");

    // The retry timer of a failed request and late bytes change nothing.
    EXPECT_EQ(downloads.Continue(), DownloadStep::Waiting);
    EXPECT_EQ(downloads.OnPart(body, PartKind::OfFailedRequest), DownloadStep::Waiting);
    EXPECT_EQ(requests.size(), 1u);

    // A new queue (the user starts again) downloads again.
    downloads.TakeQueue({task}, 300);
    EXPECT_FALSE(downloads.WriteError().Failed());
    EXPECT_EQ(downloads.StartNext(), DownloadStep::Waiting);
    EXPECT_EQ(requests.size(), 2u);
}

// A download onto a real file system that refuses its bytes: the error of the failed write travels
// with the failure and names its cause, a full disk or a file system that may not be written.
TEST(DownloadOrchestratorTest, AWriteRefusedByTheFileSystemNamesItsCause) {
    const struct {
        const char* label;
        bool readOnly;
        int error;
        WriteCause cause;
    } cases[] = {
        {"full disk", false, ENOSPC, WriteCause::DiskFull},
        {"read-only file system", true, EROFS, WriteCause::NoRights},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string install = dir / "install";
        TmpfsMount disk(install, 64 << 10);
        if (!disk.mounted()) GTEST_SKIP() << disk.SkipReason();
        ASSERT_TRUE(platform::CreateFolderPath(install + "/tmp"));
        if (c.readOnly) ASSERT_TRUE(disk.MakeReadOnly());
        DownloadOrchestrator downloads(100);
        std::vector<std::string> log;
        DownloadOrchestrator::Setup setup;
        setup.installFolder = install;
        setup.rangeRequestBytes = 0;
        setup.send = [](const std::string&, const std::string&, std::int32_t, std::int32_t) {
            return true;
        };
        setup.log = [&](std::string_view line, bool) { log.emplace_back(line); };
        downloads.Configure(std::move(setup));
        DownloadTask task;
        task.name = "client.pkg";
        task.crc = 0x12345678;
        task.size = 256 << 10;
        task.rangeLength = task.size;
        downloads.TakeQueue({task}, task.size);
        ASSERT_EQ(downloads.StartNext(), DownloadStep::Waiting);

        CBuffer body;
        const std::string bytes(128 << 10, 'x');
        ASSERT_EQ(body.Append(bytes.data(), bytes.size()), bytes.size());
        EXPECT_EQ(downloads.OnPart(body, PartKind::Complete), DownloadStep::WriteFailed);
        EXPECT_EQ(downloads.WriteError().error, c.error);
        EXPECT_EQ(downloads.WriteError().Cause(), c.cause);
        EXPECT_EQ(downloads.WriteError().path, install + "/tmp/12345678.262144");
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), "Cannot write the downloaded bytes to " + install +
                                  "/tmp/12345678.262144: " + std::strerror(c.error));
    }
}

}  // namespace
