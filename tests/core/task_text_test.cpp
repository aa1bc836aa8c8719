// The text of a client's download task: what is taken from the bytes another process sent.
#include "core/task_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// UTF-16LE bytes of the units.
std::string Bytes(const std::u16string& units) {
    // Each UTF-16 unit goes out low byte first, then high byte. For example, u'x' (0x0078) becomes
    // "x\0". A character outside the basic plane is already two units in the u16string, so it
    // yields four bytes.
    std::string bytes;
    for (const char16_t unit : units) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

// One row of the parameterised test. names is checked only when accepted is true, and reasonStart
// only when it is false.
struct TaskCase {
    const char* name;
    std::string bytes;
    bool accepted;
    std::vector<std::string> names;
    std::string reasonStart;  // refused: how the reason begins
};

// gtest prints the parameter through this overload, so a failing case shows its name instead of
// its raw bytes.
void PrintTo(const TaskCase& c, std::ostream* os) { *os << c.name; }

class TaskTextTest : public ::testing::TestWithParam<TaskCase> {};

TEST_P(TaskTextTest, DecodesOrRefuses) {
    const TaskCase& c = GetParam();
    TaskText task;
    std::string reason;
    // On refusal the reason is streamed with a mismatch, so an unexpected refusal says why.
    const bool accepted = ParseTaskText(c.bytes, task, reason);
    ASSERT_EQ(accepted, c.accepted) << reason;
    if (accepted) {
        EXPECT_EQ(task.names, c.names);
    } else {
        EXPECT_THAT(reason, ::testing::StartsWith(c.reasonStart));
        // Nothing of a refused text is taken, not even the part before the fault.
        EXPECT_TRUE(task.names.empty());
        EXPECT_TRUE(task.text.empty());
    }
}

// The byte offsets in the reasons count from the start of the sent bytes: Bytes(u"a") takes bytes
// 0 and 1, so the fault after it is at byte 2. The size limit lies between 1023 units (2046 bytes,
// accepted) and 1024 units (2048 bytes, refused).
const TaskCase kCases[] = {
    {"TwoNames", Bytes(u"maps|voices_en"), true, {"maps", "voices_en"}, ""},
    {"EmptyFieldBetweenSeparators", Bytes(u"a.pkg||b.pkg"), true, {"a.pkg", "b.pkg"}, ""},
    {"SeparatorsAtTheEnds", Bytes(u"|a.pkg|"), true, {"a.pkg"}, ""},
    {"OnlySeparators", Bytes(u"||"), true, {}, ""},
    {"NameGivenTwiceIsKeptOnce", Bytes(u"a|b|a"), true, {"a", "b"}, ""},
    {"NonAsciiNamesBecomeUtf8",
     Bytes(u"Karte\u00e4|\U0001F600.pkg"),
     true,
     {"Karte\xc3\xa4", "\xf0\x9f\x98\x80.pkg"},
     ""},
    {"ExactlyTheLargestText",
     Bytes(std::u16string(1023, u'x')),
     true,
     {std::string(1023, 'x')},
     ""},
    {"OneUnitTooMany", Bytes(std::u16string(1024, u'x')), false, {}, "2048 bytes, more than"},
    {"OddByteCount", std::string("a\0b", 3), false, {}, "an odd number of bytes (3)"},
    {"LoneHighSurrogate",
     Bytes(u"a") + std::string("\x00\xd8", 2) + Bytes(u"b"),
     false,
     {},
     "a lone high surrogate at byte 2"},
    {"HighSurrogateAtTheEnd",
     Bytes(u"a") + std::string("\x3d\xd8", 2),
     false,
     {},
     "a lone high surrogate at byte 2"},
    {"LoneLowSurrogate",
     std::string("\x00\xdc", 2) + Bytes(u"a"),
     false,
     {},
     "a lone low surrogate at byte 0"},
    {"NulCharacter",
     Bytes(u"a") + std::string(2, '\0') + Bytes(u"b"),
     false,
     {},
     "a NUL character at byte 2"},
};

// Each case's name becomes its test name, so names must be unique and usable as identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, TaskTextTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The whole text is kept for the log, separators and empty fields included.
TEST(TaskTextWholeTest, KeepsTheTextAsSent) {
    TaskText task;
    std::string reason;
    ASSERT_TRUE(ParseTaskText(Bytes(u"b.pkg||c.pkg"), task, reason));
    EXPECT_EQ(task.text, "b.pkg||c.pkg");
}

}  // namespace
