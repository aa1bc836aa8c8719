#include "update/download_orchestrator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/buffer.h"
#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;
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
    EXPECT_NE(downloads.WriteError().find("/tmp/12345678.300: Not a directory"), std::string::npos)
        << downloads.WriteError();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "Cannot write the downloaded bytes to " + downloads.WriteError());

    // The retry timer of a failed request and late bytes change nothing.
    EXPECT_EQ(downloads.Continue(), DownloadStep::Waiting);
    EXPECT_EQ(downloads.OnPart(body, PartKind::OfFailedRequest), DownloadStep::Waiting);
    EXPECT_EQ(requests.size(), 1u);

    // A new queue (the user starts again) downloads again.
    downloads.TakeQueue({task}, 300);
    EXPECT_TRUE(downloads.WriteError().empty());
    EXPECT_EQ(downloads.StartNext(), DownloadStep::Waiting);
    EXPECT_EQ(requests.size(), 2u);
}

}  // namespace
