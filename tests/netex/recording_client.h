// A CNetClient for tests that records every notification it gets.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "netex/net_client.h"
#include "netex/request_httx.h"
#include "support/sync.h"

namespace netex_testing {

// Owns copies of what the transport reported. Notifications arrive on the transport thread;
// the test's thread reads through the accessors, which take the same lock.
class RecordingClient : public NetEx::CNetClient {
public:
    // Keeps a copy of the statistics by value; the pointer passed in is released when the call
    // returns.
    void OnStatistics(std::unique_ptr<NetEx::CNetStatistics> statistics) override {
        std::lock_guard lock(mutex_);
        statistics_ = *statistics;
    }
    void OnContextCreated(std::int32_t id) override { Record(created_, id); }
    void OnContextModified(std::int32_t id) override { Record(modified_, id); }
    void OnContextDestroyed(std::int32_t id) override { Record(destroyed_, id); }
    // Copies the request's values at the moment of the callback. Only the pointer is passed here
    // and its values change as reading goes on, so the pointer itself is not kept.
    void OnRequestProgress(NetEx::IRequestHttx* request) override {
        std::lock_guard lock(mutex_);
        progress_.push_back(Progress{request->GetRequestId(), request->GetBytesThisRound(),
                                     request->GetChunk(), request->Data().Size(),
                                     request->Data().Capacity()});
    }
    // Takes ownership of the finished request and keeps it until TakeCompleted removes it by id.
    void OnRequestCompleted(std::unique_ptr<NetEx::IRequestHttx> request) override {
        std::lock_guard lock(mutex_);
        completed_.push_back(std::move(request));
    }
    void OnHttpError(std::unique_ptr<NetEx::CNetErrorInfo> error) override {
        std::lock_guard lock(mutex_);
        errors_.push_back(*error);
    }

    // One record per progress callback. nextChunk is GetChunk() as the round is reported, which is
    // the size the following round will aim for.
    struct Progress {
        std::int32_t requestId;
        std::uint32_t bytesThisRound;
        std::uint32_t nextChunk;
        std::uint32_t dataSize;
        std::uint32_t dataCapacity;
    };

    std::vector<std::int32_t> Created() { return Copy(created_); }
    std::vector<std::int32_t> Modified() { return Copy(modified_); }
    std::vector<std::int32_t> Destroyed() { return Copy(destroyed_); }
    std::vector<NetEx::CNetErrorInfo> Errors() { return Copy(errors_); }
    // Filters under the lock and returns a copy, so the caller can iterate while notifications
    // keep arriving.
    std::vector<Progress> ProgressOf(std::int32_t requestId) {
        std::lock_guard lock(mutex_);
        std::vector<Progress> result;
        for (const Progress& p : progress_) {
            if (p.requestId == requestId) result.push_back(p);
        }
        return result;
    }
    // Empty until the first OnStatistics; afterwards it holds the latest one.
    std::optional<NetEx::CNetStatistics> Statistics() {
        std::lock_guard lock(mutex_);
        return statistics_;
    }
    // Counts completions not yet taken, without removing any.
    std::size_t CompletedCount() {
        std::lock_guard lock(mutex_);
        return completed_.size();
    }
    // Waits (up to five seconds) for the completion of the request and takes it.
    std::unique_ptr<NetEx::IRequestHttx> TakeCompleted(std::int32_t requestId) {
        // Assigned inside the predicate under the lock, so a completion is moved out exactly once.
        // The iterator is erased only after the move, and the lambda returns at once. If WaitUntil
        // gives up, this stays null.
        std::unique_ptr<NetEx::IRequestHttx> found;
        testing_support::WaitUntil([&] {
            std::lock_guard lock(mutex_);
            for (auto it = completed_.begin(); it != completed_.end(); ++it) {
                if ((*it)->GetRequestId() != requestId) continue;
                found = std::move(*it);
                completed_.erase(it);
                return true;
            }
            return false;
        });
        return found;
    }

private:
    template <class T>
    void Record(std::vector<T>& list, const T& value) {
        std::lock_guard lock(mutex_);
        list.push_back(value);
    }
    // Returns a copy made under the lock, so callers read a snapshot that the transport thread
    // cannot change underneath them.
    template <class T>
    std::vector<T> Copy(const std::vector<T>& list) {
        std::lock_guard lock(mutex_);
        return list;
    }

    std::mutex mutex_;  // guards every member below
    std::vector<std::int32_t> created_;
    std::vector<std::int32_t> modified_;
    std::vector<std::int32_t> destroyed_;
    std::vector<NetEx::CNetErrorInfo> errors_;
    std::vector<Progress> progress_;
    std::vector<std::unique_ptr<NetEx::IRequestHttx>> completed_;
    std::optional<NetEx::CNetStatistics> statistics_;
};

}  // namespace netex_testing
