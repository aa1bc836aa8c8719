// How a finished request passes from the transport thread to the controller's window, and who
// owns it when the window's queue is no longer drained: the controller drains its queue once
// after its loop ends and then destroys the window, which drops whatever was posted in between.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "netex/request_httx.h"
#include "platform/message_queue.h"
#include "platform/window.h"
#include "update/downloader.h"

namespace {

// A request that reports its own deletion.
class TrackedRequest : public NetEx::CRequestHttx {
public:
    explicit TrackedRequest(std::atomic<bool>& deleted) : deleted_(deleted) {}
    ~TrackedRequest() override { deleted_ = true; }

private:
    std::atomic<bool>& deleted_;
};

// Completes a request as the transport does: on a thread other than the window's.
void CompleteOnOtherThread(CDownloader& downloader, std::atomic<bool>& deleted) {
    std::thread transport(
        [&] { downloader.OnRequestCompleted(std::make_unique<TrackedRequest>(deleted)); });
    transport.join();
}

class DownloaderHandoverTest : public testing::Test {
protected:
    void SetUp() override {
        window_ = platform::CreateWindow("DownloaderHandover", "",
                                         [](platform::HWND, platform::UINT, platform::WPARAM,
                                            platform::LPARAM) { return platform::LRESULT{0}; });
        ASSERT_NE(window_, 0u);
        downloader_.Setup(nullptr, "test", {}, nullptr, window_);
    }
    void TearDown() override {
        if (window_ != 0) platform::DestroyWindow(window_);
    }

    platform::HWND window_ = 0;
    CDownloader downloader_;
};

TEST_F(DownloaderHandoverTest, AFinishedRequestTravelsInATaskWhileTheWindowTakesThem) {
    struct Case {
        const char* name;
        bool dispatch;  // the window's loop runs the task; otherwise the message is discarded
    };
    for (const Case& c : {Case{"dispatched", true}, Case{"discarded", false}}) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> deleted{false};
        CompleteOnOtherThread(downloader_, deleted);
        {
            platform::Message message;
            ASSERT_TRUE(platform::PeekMessage(message));
            EXPECT_EQ(message.message, platform::WM_TASK);
            EXPECT_EQ(message.hwnd, window_);
            EXPECT_FALSE(deleted) << "the task owns the request until it runs or goes";
            // Run, the task hands the request to the completion handler, which lets go of a
            // request it has no use for.
            if (c.dispatch) platform::DispatchMessage(message);
        }
        EXPECT_TRUE(deleted);
    }
}

// The race of a controller that ends while a request is in flight, forced: the request finishes
// after the last drain and before the window goes, so a message posted now would be dropped
// with the window and the request with it.
TEST_F(DownloaderHandoverTest, ARequestFinishingAfterTheLastDrainIsDeletedNotPosted) {
    downloader_.StopPosting();
    platform::Message message;
    while (platform::PeekMessage(message)) {
    }
    std::atomic<bool> deleted{false};
    CompleteOnOtherThread(downloader_, deleted);
    EXPECT_TRUE(deleted) << "nobody takes a completion from the window any more";
    EXPECT_FALSE(platform::PeekMessage(message)) << "message " << message.message;
    platform::DestroyWindow(window_);
    window_ = 0;
}

}  // namespace
