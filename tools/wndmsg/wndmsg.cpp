// wndmsg: posts a button click or a command to the published window of a running process, as
// the user's click on that control would arrive.
//
//   wndmsg --pid PID BM_CLICK ID      (lParam = ID: the dialog clicks the control ID)
//   wndmsg --pid PID WM_COMMAND ID    (wParam = ID)
//
// Exit 0 posted, 1 the process has no published window or the message could not be posted (the
// cause on stderr), 2 wrong command line. Used by scripts/demo to walk the launcher's pages.
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"
#include "platform/window.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: wndmsg --pid PID BM_CLICK|WM_COMMAND ID\n");
    return 2;
}

// A whole decimal number above zero; false for anything else.
bool ParsePositive(std::string_view text, long long& value) {
    const char* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && at == end && value > 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    long long pid = 0;
    long long id = 0;
    if (args.size() != 4 || args[0] != "--pid" || !ParsePositive(args[1], pid) ||
        !ParsePositive(args[3], id)) {
        return Usage();
    }
    platform::UINT msg = 0;
    platform::WPARAM w = 0;
    platform::LPARAM l = 0;
    if (args[2] == "BM_CLICK") {
        msg = platform::BM_CLICK;
        l = static_cast<platform::LPARAM>(id);
    } else if (args[2] == "WM_COMMAND") {
        msg = platform::WM_COMMAND;
        w = static_cast<platform::WPARAM>(id);
    } else {
        return Usage();
    }

    std::vector<platform::HWND> windows;
    for (const platform::HWND window : platform::EnumWindows()) {
        if (platform::GetWindowProcessId(window) == pid) windows.push_back(window);
    }
    if (windows.empty()) {
        std::fprintf(stderr, "wndmsg: process %lld has no published window\n", pid);
        return 1;
    }
    if (windows.size() > 1) {
        std::fprintf(stderr,
                     "wndmsg: process %lld has %zu published windows; which one is meant is "
                     "unclear\n",
                     pid, windows.size());
        return 1;
    }
    if (!platform::PostMessage(windows.front(), msg, w, l)) {
        std::fprintf(
            stderr, "wndmsg: posting %s %lld to the window \"%s\" of process %lld failed\n",
            std::string(args[2]).c_str(), id, platform::GetClassName(windows.front()).c_str(), pid);
        return 1;
    }
    return 0;
}
