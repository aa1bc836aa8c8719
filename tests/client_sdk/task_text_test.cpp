/*
 * Tests lc_encode_task, which turns UTF-8 names into one UTF-16LE byte string with the names
 * joined by bars. It is called once with a null buffer to learn the size, then again to fill a
 * buffer of that size. Encode wraps that two-call pattern, and U16 builds the expected bytes
 * independently. The second test checks the size limit LC_MAX_TASK_BYTES and the refusals, each of
 * which returns 0 and leaves a reason in lc_last_error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_sdk/launcher_client.h"

namespace {

std::string Encode(const std::vector<const char*>& names) {
    // The sizing call passes no buffer and zero room; a return of 0 means the names were refused.
    const size_t size = lc_encode_task(names.data(), names.size(), nullptr, 0);
    std::string bytes(size, '\0');
    // A refused input yields an empty string, and the fill call is skipped.
    if (size == 0) return bytes;
    // The fill call must write exactly the count the sizing call reported.
    EXPECT_EQ(lc_encode_task(names.data(), names.size(),
                             reinterpret_cast<unsigned char*>(bytes.data()), bytes.size()),
              size);
    return bytes;
}

std::string U16(std::u16string_view text) {
    std::string bytes;
    for (char16_t u : text) {
        // Low byte first: u'a' (0x0061) becomes "a\0". A surrogate pair is two code units, so it
        // becomes four bytes.
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8));
    }
    return bytes;
}

TEST(TaskText, NamesBecomeUtf16LeSeparatedByBars) {
    const struct {
        std::vector<const char*> names;
        std::u16string text;
    } cases[] = {
        {{"maps"}, u"maps"},
        {{"maps", "voices_en"}, u"maps|voices_en"},
        {{"a", "", "b"}, u"a||b"},  // kept as given: the launcher skips empty names
        {{"\xD0\xBA\xD0\xB0\xD1\x80\xD1\x82\xD1\x8B", "x"}, u"\u043A\u0430\u0440\u0442\u044B|x"},
        {{"\xF0\x9F\x8E\xAE"}, u"\U0001F3AE"},  // a surrogate pair
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Encode(c.names), U16(c.text));
    }
    // A literal check, so that a byte-order mistake shared by Encode and U16 cannot pass unseen.
    EXPECT_EQ(Encode({"ab"}), std::string("a\0b\0", 4));
}

TEST(TaskText, RefusesWhatTheLauncherWouldMisread) {
    // One-byte characters take two bytes each in UTF-16, so half the limit in characters fills the
    // limit exactly.
    const std::string longest(LC_MAX_TASK_BYTES / 2, 'n');  // exactly the launcher's limit
    const std::string tooLong(LC_MAX_TASK_BYTES / 2 + 1, 'n');
    EXPECT_EQ(Encode({longest.c_str()}).size(), size_t{LC_MAX_TASK_BYTES});
    // Two names of 511 and 511 characters plus the bar: 2046 bytes; one more character is too many.
    const std::string half(511, 'h');
    const std::string halfPlus(512, 'h');
    EXPECT_EQ(Encode({half.c_str(), half.c_str()}).size(), size_t{LC_MAX_TASK_BYTES});

    const struct {
        std::vector<const char*> names;
        const char* reason;
    } cases[] = {
        {{}, "empty"},
        {{""}, "empty"},
        {{"a|b"}, "separator"},
        {{"ok", nullptr}, "NULL"},
        {{"\xC3"}, "UTF-8"},
        {{"\xFF\xFE"}, "UTF-8"},
        {{tooLong.c_str()}, "more than 2046"},
        {{half.c_str(), halfPlus.c_str()}, "more than 2046"},
    };
    for (const auto& c : cases) {
        // Refusals return 0 even in sizing mode, so they are caught before any buffer is
        // allocated.
        EXPECT_EQ(lc_encode_task(c.names.data(), c.names.size(), nullptr, 0), 0u);
        EXPECT_NE(std::string(lc_last_error()).find(c.reason), std::string::npos)
            << lc_last_error();
    }
    // A null name array with a nonzero count is refused.
    EXPECT_EQ(lc_encode_task(nullptr, 2, nullptr, 0), 0u);

    const char* names[] = {"maps"};
    unsigned char small[7];
    // "maps" needs four code units, which is 8 bytes. A 7-byte buffer is refused, and the error
    // states the size needed.
    EXPECT_EQ(lc_encode_task(names, 1, small, sizeof small), 0u);
    EXPECT_NE(std::string(lc_last_error()).find("needs 8"), std::string::npos);
}

}  // namespace
