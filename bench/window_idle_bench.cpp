// What a shown dialog window costs while nothing happens: the SDL backend's window (shaped,
// 452x461) on a private Xvfb, its thread waiting in the message loop for 5 s. Prints the
// thread's wake-ups per second and its CPU time from /proc, idle and with a 100 ms timer
// running (the wake-ups beyond the timer's ticks are the loop's own). The goal is 0 beyond
// timers: the loop sleeps in the X connection.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/ui/sdl_window_backend.h"
#include "platform/window.h"
#include "support/thread_usage.h"
#include "support/xvfb_server.h"

namespace {

constexpr int kWidth = 452;
constexpr int kHeight = 461;
constexpr int kSeconds = 5;
constexpr std::uintptr_t kEndTimer = 1;
constexpr std::uintptr_t kTickTimer = 2;

// Runs the message loop until the end timer fires after `ms`; the number of ticks of the tick
// timer seen meanwhile.
int RunLoop(platform::HWND window, unsigned ms) {
    platform::SetTimer(window, kEndTimer, ms);
    int ticks = 0;
    platform::Message msg;
    while (platform::GetMessage(msg)) {
        if (msg.message != platform::WM_TIMER) continue;
        if (msg.wParam == kEndTimer) break;
        ++ticks;
    }
    platform::KillTimer(window, kEndTimer);
    return ticks;
}

struct Figures {
    double wakeupsPerSecond;
    double cpuMs;
    int ticks;
};

Figures Measure(platform::HWND window) {
    const auto before = testing_support::CurrentThreadUsage();
    const int ticks = RunLoop(window, kSeconds * 1000);
    const auto after = testing_support::CurrentThreadUsage();
    if (!before || !after) {
        std::fprintf(stderr, "window_idle_bench: /proc/thread-self cannot be read\n");
        std::exit(1);
    }
    // The end timer's own wake is the measurement's, not the loop's.
    return {static_cast<double>(after->wakeups - before->wakeups - 1) / kSeconds,
            (after->cpuTicks - before->cpuTicks) * 10.0, ticks};
}

}  // namespace

int main() {
    testing_support::XvfbServer server;
    if (!server.ok()) {
        std::fprintf(stderr, "window_idle_bench: %s\n", server.error().c_str());
        return 1;
    }
    setenv("DISPLAY", server.display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);

    const platform::HWND window = platform::CreateWindow("Bench", "", nullptr);
    std::string error;
    const auto backend = platform::SdlWindowBackend::Open(
        platform::WindowOptions{"idle", kWidth, kHeight, window, true}, &error);
    if (!backend) {
        std::fprintf(stderr, "window_idle_bench: %s\n", error.c_str());
        return 1;
    }
    const std::vector<std::uint8_t> frame(static_cast<std::size_t>(kWidth) * kHeight * 4, 0xFF);
    backend->Present(platform::FrameView{kWidth, kHeight, kWidth * 4, frame.data()}, {});
    backend->Show();
    RunLoop(window, 300);  // the window maps and is exposed

    const Figures idle = Measure(window);
    platform::SetTimer(window, kTickTimer, 100);
    const Figures timed = Measure(window);
    platform::KillTimer(window, kTickTimer);

    std::printf("window_idle_wakeups_per_s %.1f wakeups/s\n", idle.wakeupsPerSecond);
    std::printf("window_idle_cpu_ms %.0f ms/%ds\n", idle.cpuMs, kSeconds);
    std::printf("window_timer_wakeups_beyond_ticks_per_s %.1f wakeups/s\n",
                timed.wakeupsPerSecond - static_cast<double>(timed.ticks) / kSeconds);
    std::printf("window_timer_cpu_ms %.0f ms/%ds\n", timed.cpuMs, kSeconds);
    platform::DestroyWindow(window);
    return 0;
}
