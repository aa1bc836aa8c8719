// The token bucket behind the receive cap, on a simulated clock.
#include "netex/receive_limiter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using NetEx::CReceiveLimiter;

TEST(ReceiveLimiterTest, BytesTakenAheadOfTheRateAreWaitedFor) {
    CReceiveLimiter limiter(1000, 5000);
    // Empty at the start, but not in debt: the first write goes through.
    EXPECT_TRUE(limiter.MayReceive(5000));
    limiter.Consume(500, 5000);
    EXPECT_EQ(limiter.WaitMs(5000), 500u);
    EXPECT_FALSE(limiter.MayReceive(5499));
    EXPECT_EQ(limiter.WaitMs(5499), 1u);
    EXPECT_TRUE(limiter.MayReceive(5500));
    EXPECT_EQ(limiter.WaitMs(5500), 0u);

    // A debt smaller than a millisecond's worth still waits that millisecond.
    CReceiveLimiter fast(4 << 20, 0);
    fast.Consume(1, 0);
    EXPECT_EQ(fast.WaitMs(0), 1u);
}

TEST(ReceiveLimiterTest, IdleTimeBuysAtMostTheBurst) {
    CReceiveLimiter limiter(1000, 0);
    // Ten idle seconds are worth kBurstMs of bytes (100), not ten thousand.
    limiter.Consume(100, 10000);
    EXPECT_TRUE(limiter.MayReceive(10000));
    limiter.Consume(1, 10000);
    EXPECT_EQ(limiter.WaitMs(10000), 1u);

    // A clock that stands still or goes back adds nothing.
    CReceiveLimiter still(1000, 2000);
    still.Consume(10, 2000);
    EXPECT_EQ(still.WaitMs(1000), 10u);
}

TEST(ReceiveLimiterTest, ANewRateKeepsTheDebtAndDropsTheCreditPastItsBurst) {
    CReceiveLimiter limiter(1000, 0);
    limiter.Consume(1000, 0);
    limiter.SetRate(2000, 0);
    EXPECT_EQ(limiter.Rate(), 2000);
    EXPECT_EQ(limiter.WaitMs(0), 500u);

    CReceiveLimiter full(100000, 0);  // 10000 bytes of burst after an idle while
    full.SetRate(1000, 1000);         // the new burst holds 100
    full.Consume(101, 1000);
    EXPECT_FALSE(full.MayReceive(1000));
}

// A transfer that writes pieces of libcurl's size whenever it may, woken late by a loaded
// machine: over 20 MiB it keeps to the rate, neither slower (late wakes are made up within the
// burst) nor faster.
TEST(ReceiveLimiterTest, ASimulatedTransferKeepsToTheRate) {
    struct Case {
        std::int64_t rate;
        std::uint64_t piece;
        std::uint64_t lateMs;  // each wait ends this much later than asked
    };
    const std::uint64_t total = 20u << 20;
    for (const Case c : {Case{4 << 20, 16384, 0}, Case{4 << 20, 16384, 7}, Case{4 << 20, 16384, 60},
                         Case{64 << 10, 16384, 3}, Case{1 << 10, 16384, 0}}) {
        const std::uint64_t size = c.rate < (1 << 20) ? total / 256 : total;
        CReceiveLimiter limiter(c.rate, 0);
        std::uint64_t now = 0;
        std::uint64_t received = 0;
        while (received < size) {
            if (!limiter.MayReceive(now)) {
                now += limiter.WaitMs(now) + c.lateMs;
                continue;
            }
            limiter.Consume(c.piece, now);
            received += c.piece;
        }
        // The last piece is taken on credit: the time the rate asks for is that of the others.
        const double expectedMs = 1000.0 * static_cast<double>(size - c.piece) / c.rate;
        SCOPED_TRACE(std::to_string(c.rate) + " B/s, late " + std::to_string(c.lateMs));
        EXPECT_GE(static_cast<double>(now), expectedMs * 0.98);
        EXPECT_LE(static_cast<double>(now), expectedMs * 1.02);
    }
}

TEST(ReceiveLimiterTest, ExtremeValuesStayInRange) {
    const std::uint64_t farFuture = std::numeric_limits<std::uint64_t>::max() / 2;
    CReceiveLimiter huge(std::numeric_limits<std::int64_t>::max(), 0);
    EXPECT_TRUE(huge.MayReceive(farFuture));
    huge.Consume(std::numeric_limits<std::uint64_t>::max(), farFuture);
    EXPECT_FALSE(huge.MayReceive(farFuture));

    CReceiveLimiter slow(0, 0);  // below one byte per second: one
    EXPECT_EQ(slow.Rate(), 1);
    slow.Consume(std::numeric_limits<std::uint64_t>::max(), 0);
    EXPECT_GT(slow.WaitMs(0), 1000000000000u);
    EXPECT_TRUE(slow.MayReceive(farFuture));
}

}  // namespace
