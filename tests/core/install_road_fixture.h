// What the installer's end-to-end tests share: a release served by a real nginx, the built
// launcher branded for it and started outside any installation (an installer run), and the
// user's clicks sent to its dialog window the way another program reaches it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/window.h"
#include "support/launcher_process.h"
#include "support/road_fixture.h"

namespace install_road {

inline constexpr int kWaitMs = 30000;

class InstallRoadTest : public testing_support::RoadTest {
protected:
    // Publishes the files with the publisher's description and serves them; brands a launcher
    // for that server. The test checks published_, nginx_ and image_ before it starts.
    void Serve(const publish_testing::FileSet& files, const std::string& description) {
        if (!RoadTest::Serve(files, description)) return;
        image_ = Brand(nginx_->url());
        platform::CreateFolderPath(downloads_);
    }

    bool Ready() const { return published_ && nginx_ && nginx_->ok() && !image_.empty(); }

    // The terms the server sends for the terms page.
    void ServeLicense(const std::string& reply) {
        platform::CreateFolderPath(published_->outDir + "/client");
        testing_support::WriteFileOrDie(published_->outDir + "/client/license", reply);
    }

    // Waits until the log holds `text` more often than `seen` times.
    static bool WaitForMore(const testing_support::LauncherProcess& launcher,
                            const std::string& text, std::size_t seen) {
        for (int waited = 0; waited < kWaitMs; waited += 20) {
            if (testing_support::CountOf(launcher.Log(), text) > seen) return true;
            platform::SleepMs(20);
        }
        return false;
    }

    // Posts a message to the launcher's dialog and waits until the log holds `then` once more
    // than before.
    static void PostAndWait(testing_support::LauncherProcess& launcher, platform::UINT message,
                            platform::WPARAM wParam, platform::LPARAM lParam,
                            const std::string& then) {
        const std::size_t seen = testing_support::CountOf(launcher.Log(), then);
        ASSERT_TRUE(platform::PostMessage(testing_support::LauncherDialogOf(launcher.Pid()),
                                          message, wParam, lParam));
        ASSERT_TRUE(WaitForMore(launcher, then, seen))
            << "no \"" << then << "\" after message " << message << " (" << wParam << ", " << lParam
            << ")\n"
            << launcher.Log();
    }

    // Clicks a control and waits until what it leads to is shown whole: `arrival` is the
    // wizard's log line for it ("-> step 2", "step 10 page 1", "-> step 5 kind 0"); a step is
    // whole with its "[dialog] step N" line, a message box with its closing rule.
    static void Click(testing_support::LauncherProcess& launcher, int control,
                      const std::string& arrival) {
        const std::string line = arrival + "\r\n";
        const bool box = arrival.find("-> step 5 kind") != std::string::npos;
        const std::size_t number = arrival.find("step ") + 5;
        const std::string done =
            box ? " --------------------------------------\r\n"
                : "[dialog] step " +
                      arrival.substr(number,
                                     arrival.find_first_not_of("0123456789", number) - number) +
                      " (";
        const std::string before = launcher.Log();
        const std::size_t seen = testing_support::CountOf(before, line);
        const std::size_t seenDone = testing_support::CountOf(before, done) + (box ? 1 : 0);
        ASSERT_TRUE(platform::PostMessage(testing_support::LauncherDialogOf(launcher.Pid()),
                                          platform::WM_COMMAND, control, 0));
        ASSERT_TRUE(WaitForMore(launcher, line, seen))
            << "no " << arrival << " after " << control << "\n"
            << launcher.Log();
        ASSERT_TRUE(WaitForMore(launcher, done, seenDone)) << launcher.Log();
    }

    // The log from the last time the text was written.
    static std::string After(const std::string& log, const std::string& text) {
        const std::size_t at = log.rfind(text);
        return at == std::string::npos ? std::string() : log.substr(at);
    }

    std::string image_;
    std::string downloads_ = root_ / "Downloads";
};

}  // namespace install_road
