// LogRelay: the controller's way to the main log.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/log_sink.h"

class CLogImplW;

// Owns the lines said before the main log is attached (during preinit), which are written once it
// is; holds the log itself without owning it. Any thread may write (the installation check logs
// through it too): a lock guards both.
class LogRelay {
public:
    // Attaches the log (null: detaches) and writes what waited for it.
    void Attach(CLogImplW* log);
    void Write(std::string_view text, bool lineEnd = true);
    void NewLine();
    // A sink that writes here; valid as long as this relay.
    LogSink Sink() {
        return LogSink([this](std::string_view text, bool lineEnd) { Write(text, lineEnd); });
    }

private:
    std::mutex mutex_;  // guards log_ and pending_
    CLogImplW* log_ = nullptr;
    std::vector<std::pair<std::string, bool>> pending_;
};
