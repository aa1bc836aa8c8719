// CReporter: everything Relaymate.exe tells the launcher's window (init, work results, progress,
// not-admin), with the progress throttling. Owned and used by the serving thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/types.h"

class CReporter {
public:
    // Delivers one message to the launcher's window without waiting.
    using Sender = std::function<void(platform::UINT, platform::WPARAM, platform::LPARAM)>;
    // Milliseconds of a monotonic clock.
    using Clock = std::function<std::uint32_t()>;

    static constexpr std::uint32_t kProgressIntervalMs = 55;

    CReporter(Sender send, Clock clock) : send_(std::move(send)), clock_(std::move(clock)) {}

    void Init(platform::WPARAM error, platform::LPARAM result);
    void NotAdmin();
    void Result(std::uint32_t command, std::uint32_t code);
    // Sends the percentage when more than kProgressIntervalMs passed since the last progress
    // message, when none was sent yet, or when it is 0 or 100.
    void Progress(int percent);
    // Per-file progress of a walk over total files (counted before; below 1 counts as 1).
    void SetTotal(std::int64_t total);
    void FileDone();

private:
    Sender send_;
    Clock clock_;
    bool sentProgress_ = false;
    std::uint32_t lastProgressMs_ = 0;
    std::int64_t done_ = 0;
    std::int64_t total_ = 1;
    std::int64_t lastComputed_ = -1;
};
