/*
 * Buffers log lines until a CLogImplW is attached, then replays them in order and forwards later
 * writes directly. Every method takes the same mutex, so writes from other threads never
 * interleave with the replay.
 */
#include "core/log_relay.h"

#include "common/log_impl.h"

void LogRelay::Attach(CLogImplW* log) {
    std::lock_guard lock(mutex_);
    log_ = log;
    if (!log_) return;
    for (const auto& [text, lineEnd] : pending_) log_->Write(text, lineEnd);
    pending_.clear();
}

void LogRelay::Write(std::string_view text, bool lineEnd) {
    std::lock_guard lock(mutex_);
    if (log_) {
        log_->Write(text, lineEnd);
    } else {
        pending_.emplace_back(std::string(text), lineEnd);
    }
}

void LogRelay::NewLine() {
    std::lock_guard lock(mutex_);
    if (log_) {
        log_->WriteNewLines(1);
    } else {
        pending_.emplace_back(std::string(), true);
    }
}
