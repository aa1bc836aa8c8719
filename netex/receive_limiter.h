// CReceiveLimiter: the pace of the body bytes a client's transfers may receive.
#pragma once

#include <cstdint>

namespace NetEx {

// A token bucket in bytes, refilled at the cap's rate and holding at most kBurstMs worth of
// it. A transfer takes bytes while the bucket is not in debt, and the bytes it takes may put it
// into debt (a write of libcurl cannot be split); it then waits until the debt is paid back.
// Starts empty, so a capped transfer does not begin with a burst. Times are steady
// milliseconds and never go back. Transport thread only.
class CReceiveLimiter {
public:
    // The most idle time the bucket turns into bytes.
    static constexpr std::uint64_t kBurstMs = 100;

    // A rate below 1 byte per second counts as 1.
    CReceiveLimiter(std::int64_t bytesPerSecond, std::uint64_t nowMs);

    std::int64_t Rate() const { return rate_; }
    // A new rate from now on; a debt made at the old rate is kept, credit past the new burst
    // size is dropped.
    void SetRate(std::int64_t bytesPerSecond, std::uint64_t nowMs);
    // True when the bucket is not in debt at nowMs.
    bool MayReceive(std::uint64_t nowMs) const { return CreditAt(nowMs) >= 0; }
    // Milliseconds from nowMs until MayReceive is true; 0 when it is true now.
    std::uint64_t WaitMs(std::uint64_t nowMs) const;
    // Bytes that were received at nowMs.
    void Consume(std::uint64_t bytes, std::uint64_t nowMs);

private:
    // The credit at nowMs: the stored one refilled for the time since it was stored.
    std::int64_t CreditAt(std::uint64_t nowMs) const;
    std::int64_t Capacity() const;

    std::int64_t rate_ = 1;
    // Thousandths of a byte, so a millisecond at any rate adds an exact amount; negative is debt.
    std::int64_t credit_ = 0;
    std::uint64_t creditMs_ = 0;  // when credit_ was stored
};

}  // namespace NetEx
