// CContextHttx: an HTTP context, the base URL, default arguments, time-out and read limit that
// a client's requests to one server share.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string_view>

#include "netex/context_base.h"
#include "netex/request_httx.h"

namespace NetEx {

class CHttxTransport;

class IContextHttx : public virtual IContextBase {
public:
    virtual std::int32_t GetTimeout() const = 0;
    virtual std::int32_t GetMaxChunk() const = 0;
    virtual std::int32_t GetCounter() const = 0;
    // Stores id, name (when given), url, time-out and maximum chunk; the result of parsing url.
    virtual bool Setup(std::int32_t id, std::string_view name, std::string_view url,
                       std::int32_t timeout, std::int32_t maxChunk) = 0;
    virtual bool SetUrl(std::string_view url) = 0;
    // Replaces the argument map by the parsed text and rebuilds the extra text.
    virtual void SetArguments(std::string_view text) = 0;
    virtual std::int32_t IncrementCounter() = 0;
    // A counter of 0 stays 0.
    virtual std::int32_t DecrementCounter() = 0;
};

// Owns, beyond the base context, the requests in flight on it, the time-out, the maximum chunk
// and the client's counter. Built by the client on its thread; owned and used by the transport
// thread once accepted (the list of requests and the connected flag are the transport's).
class CContextHttx : public virtual CContextBase, public IContextHttx {
public:
    CContextHttx() = default;
    ~CContextHttx() override = default;

    std::int32_t GetTimeout() const override { return timeout_; }
    std::int32_t GetMaxChunk() const override { return maxChunk_; }
    std::int32_t GetCounter() const override { return counter_; }
    bool Setup(std::int32_t id, std::string_view name, std::string_view url, std::int32_t timeout,
               std::int32_t maxChunk) override;
    bool SetUrl(std::string_view url) override;
    void SetArguments(std::string_view text) override;
    std::int32_t IncrementCounter() override { return ++counter_; }
    std::int32_t DecrementCounter() override { return counter_ > 0 ? --counter_ : 0; }

    void SetTimeout(std::int32_t timeout) { timeout_ = timeout; }
    void SetMaxChunk(std::int32_t maxChunk) { maxChunk_ = maxChunk; }

private:
    friend class CHttxTransport;

    CHttxTransport* transport_ = nullptr;
    bool connected_ = false;
    std::list<std::unique_ptr<CRequestHttx>> requests_;
    std::int32_t timeout_ = 0;
    std::int32_t maxChunk_ = 0;
    std::int32_t counter_ = 0;
};

}  // namespace NetEx
