// The part every transport context shares: owner, id, name, base URL, net log and traffic counters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/cypher_log.h"
#include "netex/url_components.h"

namespace NetEx {

class CNetClient;

class IContextBase {
public:
    virtual ~IContextBase() = default;
    virtual std::int32_t GetId() const = 0;
    virtual const std::string& GetName() const = 0;
    virtual const CUrlComponents& GetUrl() const = 0;
};

// Owns the context's id, name, base URL, net log and byte counters. The client builds it on its
// own thread; from the moment a transport accepts it, only the transport thread touches it.
// The transport points the counters' forward callbacks at its totals, so every non-zero
// increment also counts there.
class CContextBase : public virtual IContextBase {
public:
    using ForwardFn = void (*)(void* user, std::uint64_t amount);

    CContextBase() = default;
    ~CContextBase() override = default;
    CContextBase(const CContextBase&) = delete;
    CContextBase& operator=(const CContextBase&) = delete;

    std::int32_t GetId() const override { return id_; }
    const std::string& GetName() const override { return name_; }
    const CUrlComponents& GetUrl() const override { return url_; }

    void SetId(std::int32_t id) { id_ = id; }
    void SetName(std::string name) { name_ = std::move(name); }
    CUrlComponents& Url() { return url_; }

    CNetClient* Client() const { return client_; }
    void SetClient(CNetClient* client) { client_ = client; }
    CCypherLog* Log() const { return log_.get(); }
    void SetLog(std::unique_ptr<CCypherLog> log) { log_ = std::move(log); }

    std::uint64_t BytesSent() const { return bytesSent_; }
    std::uint64_t BytesReceived() const { return bytesReceived_; }
    void AddBytesSent(std::uint64_t amount);
    void AddBytesReceived(std::uint64_t amount);
    void SetSentForward(ForwardFn fn, void* user) { sentForward_ = {fn, user}; }
    void SetReceivedForward(ForwardFn fn, void* user) { receivedForward_ = {fn, user}; }

    // Deletes the log and forgets the client and the forward callbacks.
    virtual void CloseContext();

private:
    struct Forward {
        ForwardFn fn = nullptr;
        void* user = nullptr;
    };

    CNetClient* client_ = nullptr;
    std::unique_ptr<CCypherLog> log_;
    std::int32_t id_ = 0;
    std::string name_;
    CUrlComponents url_;
    std::uint64_t bytesSent_ = 0;
    std::uint64_t bytesReceived_ = 0;
    Forward sentForward_;
    Forward receivedForward_;
};

}  // namespace NetEx
