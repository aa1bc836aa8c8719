// A private X server (Xvfb) for tests and benchmarks that need a real window system: shapes,
// pointer input from xdotool, pixels read back from the screen.
#pragma once

#include <string>

namespace testing_support {

// Owns one Xvfb process on a display number the server picks itself (-displayfd), so parallel
// runs never collide. The constructor starts it and waits until it serves; the destructor kills
// it. Needs nothing but the platform library, so benchmarks use it too.
class XvfbServer {
public:
    explicit XvfbServer(int width = 1024, int height = 768);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // True once the server serves; otherwise error() says why not.
    bool ok() const { return pid_ > 0; }
    const std::string& error() const { return error_; }
    // ":N", the value for DISPLAY.
    const std::string& display() const { return display_; }

    // Where Xvfb is looked for; the XVFB environment variable overrides it.
    static std::string Executable();
    // Whether that file exists and may be run.
    static bool Installed();

private:
    std::string dir_;  // holds the display number file; removed at the end
    std::string display_;
    int pid_ = 0;
    std::string error_;
};

}  // namespace testing_support
