// The library's main window in this process: the message loop functions and the errors of the
// calls a client makes in the wrong order.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "client_sdk/launcher_client.h"
#include "platform/window.h"
#include "support/sync.h"
#include "support/temp_dir.h"

namespace {

using testing_support::Clock;
using testing_support::MsSince;

struct Seen {
    std::vector<std::string> events;
};

// The callbacks are capture-free lambdas, so they reach the Seen through the user pointer. Each
// one appends a text line, so tests check both which callbacks ran and their order.
lc_callbacks Recording(Seen& seen) {
    lc_callbacks cb{};
    cb.user = &seen;
    cb.on_activate = [](void* user, lc_window, uintptr_t w) {
        static_cast<Seen*>(user)->events.push_back("activate " + std::to_string(w));
    };
    cb.on_download_ready = [](void* user, lc_window, lc_window launcher, int ok) {
        static_cast<Seen*>(user)->events.push_back("ready " + std::to_string(launcher) + " " +
                                                   std::to_string(ok));
    };
    cb.on_message = [](void* user, lc_window, uint32_t msg, uintptr_t w, intptr_t l) -> intptr_t {
        static_cast<Seen*>(user)->events.push_back("message " + std::to_string(msg) + " " +
                                                   std::to_string(w) + " " + std::to_string(l));
        // The handler's result is 0 for every message.
        return 0;
    };
    return cb;
}

class ClientWindowTest : public testing_support::IsolatedSystemTest {
protected:
    // Unregisters the window if it is still registered. It then pumps until lc_pump_messages stops
    // returning 0, which it returns on a quit request, so a leftover lc_post_quit cannot end a
    // later test's loop.
    ~ClientWindowTest() override {
        if (window_) lc_unregister_window(window_);
        // Leave no quit request behind for the next test on this thread.
        while (lc_pump_messages(nullptr) == 0) {
        }
    }
    lc_window Register() {
        const lc_callbacks cb = Recording(seen_);
        // Kept in window_ so the destructor can unregister it. On failure, lc_last_error explains
        // why.
        window_ = lc_register_window("SdkTestWindow", "t", "quest", &cb);
        EXPECT_NE(window_, 0) << lc_last_error();
        return window_;
    }
    Seen seen_;
    lc_window window_ = 0;
};

TEST_F(ClientWindowTest, WaitHandlesPostedMessagesTimesOutAndSeesTheQuitRequest) {
    const lc_window w = Register();
    ASSERT_NE(w, 0);
    const auto begin = Clock::now();
    // With nothing queued, the wait returns 0 only after the full 150 ms timeout.
    EXPECT_EQ(lc_wait_message(150, nullptr), 0);
    EXPECT_GE(MsSince(begin), 150);

    // A post from another thread wakes a wait without limit.
    std::thread poster([w] { platform::PostMessage(w, 3000, 1, 2); });
    // 0xFFFFFFFF waits without a limit; the result 1 means a message arrived and reached
    // on_message.
    EXPECT_EQ(lc_wait_message(0xFFFFFFFFu, nullptr), 1);
    poster.join();
    ASSERT_EQ(seen_.events, std::vector<std::string>{"message 3000 1 2"});

    platform::PostMessage(w, platform::WM_ACTIVATE, platform::WA_ACTIVE, 0);
    platform::PostMessage(w, LC_MSG_DOWNLOAD_READY, 77, 0);
    lc_post_quit(5);
    int code = -1;
    // Queued messages are dispatched in posting order before the quit request is seen. WA_ACTIVE
    // reaches on_activate as 1, and a ready with lParam 0 reports ok as 1. The quit code goes to
    // code.
    EXPECT_EQ(lc_pump_messages(&code), 0);
    EXPECT_EQ(code, 5);
    EXPECT_EQ(seen_.events,
              (std::vector<std::string>{"message 3000 1 2", "activate 1", "ready 77 1"}));
    // The quit request was used up by the pump above, so the queue is now empty and the result is
    // 1.
    EXPECT_EQ(lc_pump_messages(&code), 1);

    lc_post_quit(6);
    // The wait returns -1 when it meets a quit request, and passes on its code.
    EXPECT_EQ(lc_wait_message(1000, &code), -1);
    EXPECT_EQ(code, 6);
}

TEST_F(ClientWindowTest, RefusesCallsOutOfTurn) {
    // A null or empty class name and a null short name are each refused with 0 and leave an error
    // text.
    EXPECT_EQ(lc_register_window(nullptr, "t", "quest", nullptr), 0);
    EXPECT_EQ(lc_register_window("", "t", "quest", nullptr), 0);
    EXPECT_EQ(lc_register_window("C", "t", nullptr, nullptr), 0);
    EXPECT_STRNE(lc_last_error(), "");

    const lc_window w = Register();
    ASSERT_NE(w, 0);
    const char* names[] = {"maps"};
    const struct {
        std::function<int()> call;
        int result;
        const char* error;
    } cases[] = {
        {[&] { return lc_download_request(w, 1, names, 1); }, 0, "no launcher is connected"},
        {[&] { return lc_download_end(w); }, 0, "no launcher is connected"},
        {[&] { return lc_download_close(w); }, 0, "no pipe is open"},
        {[&] { return lc_download_open(w + 1); }, 0, "unknown window"},
        {[&] { return lc_unregister_window(w + 1); }, 0, "unknown window"},
        {[&] { return lc_start_launcher("", w); }, -1, "no launcher path"},
        {[&] { return lc_start_launcher("/no/such/Launcher.exe", w); }, -1,
         "cannot start \"/no/such/Launcher.exe\""},
    };
    // Each case checks both the return value and the exact error text; SCOPED_TRACE names the case
    // that fails.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(c.call(), c.result);
        EXPECT_STREQ(lc_last_error(), c.error);
    }

    // A failed "ready" does not connect.
    platform::PostMessage(w, LC_MSG_DOWNLOAD_READY, 77, 1);
    EXPECT_EQ(lc_pump_messages(nullptr), 1);
    EXPECT_EQ(lc_download_end(w), 0);

    // Opening and closing the pipe need no launcher, only a registered window.
    EXPECT_EQ(lc_download_open(w), 1) << lc_last_error();
    EXPECT_EQ(lc_download_close(w), 1);
    EXPECT_EQ(lc_unregister_window(w), 1);
    // Cleared so the destructor does not unregister the window a second time.
    window_ = 0;
    // Once unregistered, the handle counts as unknown.
    EXPECT_EQ(lc_download_open(w), 0);
}

}  // namespace
