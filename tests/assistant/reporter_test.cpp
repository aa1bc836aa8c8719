/*
 * Checks CReporter's throttling and message layout by giving it a send function that records into
 * sent_ and a clock that returns now_. Tests move now_ by hand to decide which progress values
 * pass the interval check. Progress() keeps only the progress messages, so a whole sequence can be
 * compared at once.
 */
#include "relaymate/reporter.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/messages.h"

namespace {

// One recorded send; the defaulted equality lets whole vectors of sends be compared in one
// expectation.
struct Sent {
    platform::UINT message;
    platform::WPARAM w;
    platform::LPARAM l;
    bool operator==(const Sent&) const = default;
};

class ReporterTest : public ::testing::Test {
protected:
    std::vector<Sent> sent_;
    // Starts at 1000 ms rather than 0, so a first call is not at time zero unless a test sets it.
    std::uint32_t now_ = 1000;
    // Both lambdas capture this and touch sent_ and now_, which are declared above reporter_ and
    // so are built before it.
    CReporter reporter_{[this](platform::UINT m, platform::WPARAM w, platform::LPARAM l) {
                            sent_.push_back({m, w, l});
                        },
                        [this] { return now_; }};

    std::vector<platform::LPARAM> Progress() const {
        std::vector<platform::LPARAM> values;
        for (const Sent& s : sent_) {
            // Progress travels as kAssistantResult with wParam 5, and lParam holds the value.
            if (s.message == msg::kAssistantResult && s.w == 5) values.push_back(s.l);
        }
        return values;
    }
};

// Trace: 0 is sent at 1000; 10 at 1010 is dropped; 15 at 1065 is 65 ms after the last send and
// goes out; 20 at 1120 is exactly 55 ms and is dropped; 100 and 0 are sent whatever the gap.
TEST_F(ReporterTest, ProgressWithin55MsIsDroppedExceptZeroAndHundred) {
    reporter_.Progress(0);
    now_ += 10;
    reporter_.Progress(10);  // too soon
    now_ += 55;
    reporter_.Progress(15);  // 65 ms after the 0: sent
    now_ += 55;
    reporter_.Progress(20);  // exactly 55 ms: not more than the interval
    now_ += 1;
    reporter_.Progress(100);
    reporter_.Progress(0);
    EXPECT_EQ(Progress(), (std::vector<platform::LPARAM>{0, 15, 100, 0}));
}

TEST_F(ReporterTest, FirstProgressIsSentWhateverTheClockSays) {
    now_ = 0;
    reporter_.Progress(37);
    EXPECT_EQ(Progress(), (std::vector<platform::LPARAM>{37}));
}

// For 4 files, done = 3 gives 3 * 100 / 4 = 75, then 75 * 98 / 100 = 73, then 74. Done = 4 gives
// 98 + 1 = 99, so 100 is never reached by counting.
TEST_F(ReporterTest, PerFileProgressSendsOnlyChangedValuesScaledTo1To99) {
    reporter_.SetTotal(4);
    for (int i = 0; i < 4; ++i) {
        now_ += 100;
        reporter_.FileDone();
    }
    // (done * 100 / 4) * 98 / 100 + 1 for done = 1..4
    EXPECT_EQ(Progress(), (std::vector<platform::LPARAM>{25, 50, 74, 99}));

    sent_.clear();
    reporter_.SetTotal(1000);
    for (int i = 0; i < 1000; ++i) {
        now_ += 100;
        reporter_.FileDone();
    }
    // Ten files per percent: one message per change of the value, never a repeat.
    EXPECT_EQ(Progress().size(), 99u);
    EXPECT_EQ(Progress().front(), 1);
    EXPECT_EQ(Progress().back(), 99);
}

TEST_F(ReporterTest, NothingCountedCountsAsOneFile) {
    // A total of zero acts as one file, so a single FileDone reports 99 rather than dividing by
    // zero.
    reporter_.SetTotal(0);
    reporter_.FileDone();
    EXPECT_EQ(Progress(), (std::vector<platform::LPARAM>{99}));
}

TEST_F(ReporterTest, ResultsInitAndNotAdminCarryTheirCodes) {
    reporter_.Init(13, 11);
    reporter_.Result(3, 14);
    reporter_.NotAdmin();
    // Init passes both of its arguments as wParam and lParam; NotAdmin sends zeros.
    EXPECT_EQ(sent_, (std::vector<Sent>{{2324, 13, 11}, {2325, 3, 14}, {2326, 0, 0}}));
}

}  // namespace
