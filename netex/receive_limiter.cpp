#include "netex/receive_limiter.h"

#include <algorithm>
#include <limits>

namespace NetEx {

namespace {
constexpr std::int64_t kScale = 1000;  // credit units per byte
// Debt is clamped far from the ends of the type; one that deep is decades of waiting anyway.
constexpr std::int64_t kMostDebt = std::numeric_limits<std::int64_t>::max() / 4;
// Faster than any link; keeps the credit arithmetic far from overflow.
constexpr std::int64_t kMostRate = std::int64_t{1} << 40;
}  // namespace

CReceiveLimiter::CReceiveLimiter(std::int64_t bytesPerSecond, std::uint64_t nowMs)
    : rate_(std::clamp<std::int64_t>(bytesPerSecond, 1, kMostRate)), creditMs_(nowMs) {}

void CReceiveLimiter::SetRate(std::int64_t bytesPerSecond, std::uint64_t nowMs) {
    credit_ = CreditAt(nowMs);
    creditMs_ = std::max(creditMs_, nowMs);
    rate_ = std::clamp<std::int64_t>(bytesPerSecond, 1, kMostRate);
    credit_ = std::min(credit_, Capacity());
}

std::int64_t CReceiveLimiter::Capacity() const {
    // A millisecond adds rate_ thousandths of a byte: kBurstMs of them fill the bucket.
    return rate_ * static_cast<std::int64_t>(kBurstMs);
}

std::int64_t CReceiveLimiter::CreditAt(std::uint64_t nowMs) const {
    if (nowMs <= creditMs_) return credit_;
    const std::uint64_t elapsed = nowMs - creditMs_;
    // Past the time that fills the bucket nothing more is kept (nor multiplied, so a long idle
    // time cannot overflow); a debt is paid back at the full rate before that.
    const std::int64_t room = Capacity() - credit_;
    const auto fillMs = static_cast<std::uint64_t>(room / rate_) + 1;
    if (elapsed >= fillMs) return Capacity();
    return std::min(Capacity(), credit_ + rate_ * static_cast<std::int64_t>(elapsed));
}

std::uint64_t CReceiveLimiter::WaitMs(std::uint64_t nowMs) const {
    const std::int64_t credit = CreditAt(nowMs);
    if (credit >= 0) return 0;
    // Rounded up: at the end of the wait the debt is paid.
    return static_cast<std::uint64_t>((-credit + rate_ - 1) / rate_);
}

void CReceiveLimiter::Consume(std::uint64_t bytes, std::uint64_t nowMs) {
    credit_ = CreditAt(nowMs);
    creditMs_ = std::max(creditMs_, nowMs);
    const std::int64_t amount =
        static_cast<std::int64_t>(std::min<std::uint64_t>(bytes, kMostDebt / kScale)) * kScale;
    credit_ = std::max(credit_ - amount, -kMostDebt);
}

}  // namespace NetEx
