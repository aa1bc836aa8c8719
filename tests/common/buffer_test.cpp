/*
 * Tests CBuffer, a growable byte buffer that tracks content size, capacity and a grow step. Append
 * copies bytes in and rounds any growth up to the grow step. A producer can instead write straight
 * into free space through WritePointer and then make it content with Commit. Reserve sets the
 * capacity exactly, which can shrink or release the storage. TakeOver moves storage between
 * buffers, and the conversions read only the committed bytes.
 */
#include "common/buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

void AppendText(CBuffer& buffer, const std::string& text) {
    // Append returns how many bytes it took; the helper requires all of them.
    ASSERT_EQ(buffer.Append(text.data(), static_cast<std::uint32_t>(text.size())), text.size());
}

TEST(BufferTest, NewBufferIsEmpty) {
    CBuffer buffer;
    EXPECT_EQ(buffer.Data(), nullptr);
    EXPECT_EQ(buffer.Size(), 0u);
    EXPECT_EQ(buffer.Capacity(), 0u);
    EXPECT_EQ(buffer.FreeSpace(), 0u);
    // With zero capacity there is no free space, so an empty new buffer counts as full.
    EXPECT_TRUE(buffer.IsFull());
    EXPECT_EQ(buffer.FindByte('a'), -1);
    EXPECT_EQ(buffer.ToString(), "");
    EXPECT_EQ(buffer.ToU16String(), u"");
    EXPECT_EQ(buffer.WritePointer(0), nullptr);
    char out[4];
    EXPECT_EQ(buffer.CopyOut(out, sizeof out), 0u);
}

TEST(BufferTest, AppendGrowsToTheGrowStep) {
    struct Case {
        std::uint32_t growStep;
        std::uint32_t capacityAfter10;
        std::uint32_t capacityAfter30;
    };
    // With step 4, 10 bytes round up to 12 and 30 round up to 32. A step of 1024 covers both
    // appends with one allocation.
    const std::vector<Case> cases = {
        {0, 10, 30},
        {1, 10, 30},  // steps below 2 do not round
        {4, 12, 32},
        {1024, 1024, 1024},
    };
    for (const Case& c : cases) {
        CBuffer buffer;
        buffer.SetGrowStep(c.growStep);
        AppendText(buffer, "0123456789");
        EXPECT_EQ(buffer.Capacity(), c.capacityAfter10) << "step " << c.growStep;
        AppendText(buffer, "abcdefghijklmnopqrst");
        EXPECT_EQ(buffer.Capacity(), c.capacityAfter30) << "step " << c.growStep;
        EXPECT_EQ(buffer.ToString(), "0123456789abcdefghijklmnopqrst");
    }
}

TEST(BufferTest, AppendWithinCapacityKeepsTheStorage) {
    CBuffer buffer;
    ASSERT_TRUE(buffer.Reserve(16));
    const std::uint8_t* storage = buffer.Data();
    AppendText(buffer, "abc");
    AppendText(buffer, "def");
    EXPECT_EQ(buffer.Data(), storage);
    // A zero count or a null source takes nothing, returns 0 and leaves the content unchanged.
    EXPECT_EQ(buffer.Append("x", 0), 0u);
    EXPECT_EQ(buffer.Append(nullptr, 3), 0u);
    EXPECT_EQ(buffer.ToString(), "abcdef");
}

TEST(BufferTest, ReserveRules) {
    CBuffer buffer;
    buffer.SetGrowStep(8);
    AppendText(buffer, "abcdefghij");
    // 10 bytes with step 8 round up to 16.
    ASSERT_EQ(buffer.Capacity(), 16u);
    const std::uint8_t* storage = buffer.Data();

    // The current capacity changes nothing.
    EXPECT_FALSE(buffer.Reserve(16));
    // A false return means no reallocation happened.
    EXPECT_EQ(buffer.Data(), storage);
    EXPECT_EQ(buffer.ToString(), "abcdefghij");

    // Growth is rounded to the step, shrinking is not; shrinking below the size cuts the content.
    EXPECT_TRUE(buffer.Reserve(17));
    // 17 rounds up to the next multiple of 8, which is 24.
    EXPECT_EQ(buffer.Capacity(), 24u);
    EXPECT_EQ(buffer.ToString(), "abcdefghij");
    EXPECT_TRUE(buffer.Reserve(4));
    // A shrink is exact: capacity 4 keeps only "abcd", and the buffer is full.
    EXPECT_EQ(buffer.Capacity(), 4u);
    EXPECT_EQ(buffer.ToString(), "abcd");
    EXPECT_TRUE(buffer.IsFull());

    // Zero releases.
    EXPECT_TRUE(buffer.Reserve(0));
    EXPECT_EQ(buffer.Data(), nullptr);
    EXPECT_EQ(buffer.Capacity(), 0u);
    EXPECT_EQ(buffer.Size(), 0u);
    // Releasing an already empty buffer still reports success.
    EXPECT_TRUE(buffer.Reserve(0));
}

TEST(BufferTest, ReserveRoundingPastThe32BitRangeFails) {
    CBuffer buffer;
    buffer.SetGrowStep(1024);
    AppendText(buffer, "abc");
    // Rounding this request up to a multiple of 1024 exceeds 32 bits, so it fails and leaves the
    // capacity and content as they were.
    EXPECT_FALSE(buffer.Reserve(0xFFFFFFF0u));
    EXPECT_EQ(buffer.Capacity(), 1024u);
    EXPECT_EQ(buffer.ToString(), "abc");
}

TEST(BufferTest, ProducerWritesThroughWritePointerAndCommit) {
    CBuffer buffer;
    ASSERT_TRUE(buffer.Reserve(8));
    // WritePointer never grows the buffer; it returns null when fewer than the asked bytes are
    // free.
    EXPECT_EQ(buffer.WritePointer(9), nullptr);
    std::uint8_t* out = buffer.WritePointer(8);
    ASSERT_EQ(out, buffer.Data());
    std::memcpy(out, "abc", 3);
    EXPECT_TRUE(buffer.Commit(3));
    EXPECT_EQ(buffer.FreeSpace(), 5u);

    out = buffer.WritePointer(5);
    // The write pointer always sits just past the committed content.
    ASSERT_EQ(out, buffer.Data() + 3);
    std::memcpy(out, "defgh", 5);
    // Committing more than the free space fails and leaves the size unchanged.
    EXPECT_FALSE(buffer.Commit(6));
    EXPECT_EQ(buffer.Size(), 3u);
    EXPECT_TRUE(buffer.Commit(5));
    EXPECT_TRUE(buffer.IsFull());
    EXPECT_EQ(buffer.WritePointer(1), nullptr);
    EXPECT_EQ(buffer.ToString(), "abcdefgh");

    // Clear drops the content but keeps the storage for reuse.
    buffer.Clear();
    EXPECT_EQ(buffer.Size(), 0u);
    EXPECT_EQ(buffer.Capacity(), 8u);
    EXPECT_EQ(buffer.WritePointer(8), buffer.Data());
}

TEST(BufferTest, EnsureFreeGrowsOnlyWhenShort) {
    CBuffer buffer;
    AppendText(buffer, "abcd");
    ASSERT_EQ(buffer.Capacity(), 4u);
    EXPECT_TRUE(buffer.EnsureFree(6));
    // 4 bytes of content plus 6 free gives exactly 10, with no rounding at the default step.
    EXPECT_EQ(buffer.Capacity(), 10u);
    const std::uint8_t* storage = buffer.Data();
    EXPECT_TRUE(buffer.EnsureFree(6));
    EXPECT_TRUE(buffer.EnsureFree(0));
    EXPECT_EQ(buffer.Data(), storage);
    // 4 + 0xFFFFFFFF wraps past 32 bits, so the request is refused instead of under-allocating.
    EXPECT_FALSE(buffer.EnsureFree(0xFFFFFFFFu));  // size + count past 32 bits
    EXPECT_EQ(buffer.ToString(), "abcd");
}

TEST(BufferTest, TakeOverMovesTheStorage) {
    CBuffer from;
    CBuffer to;
    AppendText(from, "payload");
    AppendText(to, "old content");
    to.SetGrowStep(64);
    const std::uint8_t* storage = from.Data();

    // The target adopts the source's storage, size and capacity but keeps its own grow step, and
    // its old content is dropped. The source is left empty.
    to.TakeOver(from);
    EXPECT_EQ(to.Data(), storage);
    EXPECT_EQ(to.ToString(), "payload");
    EXPECT_EQ(to.Capacity(), 7u);
    EXPECT_EQ(to.GrowStep(), 64u);
    EXPECT_EQ(from.Data(), nullptr);
    EXPECT_EQ(from.Size(), 0u);
    EXPECT_EQ(from.Capacity(), 0u);

    // Taking over from itself must not free the storage it keeps.
    to.TakeOver(to);
    EXPECT_EQ(to.ToString(), "payload");
}

TEST(BufferTest, FindByteLooksOnlyAtTheContent) {
    CBuffer buffer;
    AppendText(buffer, "xyz\r\nxyz");
    EXPECT_EQ(buffer.FindByte('\n'), 4);
    EXPECT_EQ(buffer.FindByte('z'), 2);
    EXPECT_EQ(buffer.FindByte('q'), -1);

    buffer.Clear();
    AppendText(buffer, "a");  // "yz..." is still in the storage, past the content
    EXPECT_EQ(buffer.FindByte('z'), -1);
    EXPECT_EQ(buffer.FindByte('a'), 0);
}

TEST(BufferTest, CopyOutAndConversions) {
    CBuffer buffer;
    AppendText(buffer, "abcdef");
    char out[8] = {};
    EXPECT_EQ(buffer.CopyOut(out, 4), 4u);
    EXPECT_EQ(std::string(out, 4), "abcd");
    EXPECT_EQ(buffer.CopyOut(out, sizeof out), 6u);
    EXPECT_EQ(std::string(out, 6), "abcdef");

    CBuffer wide;
    const std::u16string text = u"Hi ж";
    // Four UTF-16 code units are 8 bytes.
    ASSERT_EQ(wide.Append(text.data(), static_cast<std::uint32_t>(text.size() * 2)), 8u);
    EXPECT_EQ(wide.ToU16String(), text);
    ASSERT_EQ(wide.Append("!", 1), 1u);  // an odd trailing byte is no whole code unit
    EXPECT_EQ(wide.ToU16String(), text);

    buffer.Release();
    EXPECT_EQ(buffer.ToString(), "");
}

}  // namespace
