// A CNetClient for socket tests that records what the socket transport reports.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "netex/net_client.h"
#include "support/sync.h"

namespace netex_testing {

// Owns copies of the notifications. They arrive on the transport thread; the test's thread
// reads through the accessors, which take the same lock.
class SocketClient : public NetEx::CNetClient {
public:
    void OnStatistics(std::unique_ptr<NetEx::CNetStatistics> statistics) override {
        std::lock_guard lock(mutex_);
        statistics_.push_back(*statistics);
    }
    void OnSocketConnected(std::int32_t id) override {
        std::lock_guard lock(mutex_);
        connected_.push_back(id);
    }
    void OnSocketData(std::int32_t, CBuffer* message) override {
        std::lock_guard lock(mutex_);
        messages_.push_back(message->ToString());
    }
    void OnSocketError(std::unique_ptr<NetEx::CNetErrorInfo> error) override {
        std::lock_guard lock(mutex_);
        errors_.push_back(*error);
    }
    void OnCertificate(std::int32_t, std::unique_ptr<NetEx::CSslCertData> data) override {
        std::lock_guard lock(mutex_);
        certificates_.push_back(*data);
    }

    // Forgets everything recorded so far.
    void Reset() {
        std::lock_guard lock(mutex_);
        connected_.clear();
        messages_.clear();
        errors_.clear();
        certificates_.clear();
    }

    std::vector<std::int32_t> Connected() { return Copy(connected_); }
    std::vector<std::string> Messages() { return Copy(messages_); }
    std::vector<NetEx::CNetErrorInfo> Errors() { return Copy(errors_); }
    std::vector<NetEx::CSslCertData> Certificates() { return Copy(certificates_); }
    std::vector<NetEx::CNetStatistics> Statistics() { return Copy(statistics_); }

    // Waits (up to five seconds) until at least count messages arrived.
    bool WaitMessages(std::size_t count) {
        return testing_support::WaitUntil([&] { return Messages().size() >= count; });
    }
    bool WaitError() {
        return testing_support::WaitUntil([&] { return !Errors().empty(); });
    }

private:
    template <class T>
    std::vector<T> Copy(const std::vector<T>& list) {
        std::lock_guard lock(mutex_);
        return list;
    }

    std::mutex mutex_;  // guards every member below
    std::vector<std::int32_t> connected_;
    std::vector<std::string> messages_;
    std::vector<NetEx::CNetErrorInfo> errors_;
    std::vector<NetEx::CSslCertData> certificates_;
    std::vector<NetEx::CNetStatistics> statistics_;
};

}  // namespace netex_testing
