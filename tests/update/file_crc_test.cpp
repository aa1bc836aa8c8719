/*
 * Tests FileCrc32, which returns a file's byte count and CRC-32 through reference outputs and an
 * errno-style code pointer. One test checks results against a known check value and a
 * bit-at-a-time reference for sizes around kFileCrcBlockSize. The other checks that missing paths,
 * directories, FIFOs and symlinks fail with a specific errno and leave the outputs unchanged.
 */
#include "update/file_crc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "support/sync.h"
#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFileOrDie;

// Bit-at-a-time reference, independent of the library under test.
std::uint32_t ReferenceCrc(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        // The mask 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // reflected polynomial is XORed in only for a set bit.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

struct Sized {
    // Sentinel values that no case produces, so the failure test can detect outputs that were
    // written.
    std::uint64_t size = 12345;
    std::uint32_t crc = 54321;
};

TEST(FileCrcTest, GivesSizeAndStandardCrc) {
    TempDir dir;
    // Two full blocks plus a 17-byte tail covers both whole-block reads and a final partial read.
    std::string large(2 * kFileCrcBlockSize + 17, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 131) >> 3);
    struct Case {
        const char* label;
        std::string content;
        std::uint32_t expected;
    } cases[] = {
        {"empty", "", 0},
        {"check value", "123456789", 0xCBF43926u},
        {"exactly one block", std::string(kFileCrcBlockSize, 'x'), 0},
        {"blocks and a tail", large, 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.label);
        // An expected value of 0 means "use the reference"; for empty input the reference is also
        // 0, since ~0xFFFFFFFF is 0.
        if (c.expected == 0) c.expected = ReferenceCrc(c.content);
        const std::string path = dir / "file";
        WriteFileOrDie(path, c.content);
        Sized out;
        int error = 0;
        ASSERT_TRUE(FileCrc32(path, out.size, out.crc, &error));
        EXPECT_EQ(out.size, c.content.size());
        EXPECT_EQ(out.crc, c.expected);
    }
}

// The files measured are an installation's: a FIFO in a file's place fails at once instead of
// stopping the check, and a link is not measured through (its target could be any file).
TEST(FileCrcTest, FailsWithErrnoAndLeavesOutputs) {
    TempDir dir;
    ASSERT_TRUE(testing_support::MakeFifo(dir / "fifo"));
    WriteFileOrDie(dir / "elsewhere", "123456789");
    ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (dir / "link").c_str()), 0);
    struct Case {
        std::string path;
        int error;
    } cases[] = {{dir / "missing", ENOENT},
                 {dir.path(), EISDIR},
                 {dir / "fifo", EINVAL},
                 {dir / "link", ELOOP}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Sized out;
        int error = 0;
        bool measured = true;
        // The second lambda releases the FIFO so that a call blocked on it can return.
        ASSERT_TRUE(testing_support::FinishesWithin(
            5000, [&] { measured = FileCrc32(c.path, out.size, out.crc, &error); },
            [&] { testing_support::ReleaseFifo(c.path); }))
            << "waited for the FIFO's writer";
        EXPECT_FALSE(measured);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(out.size, 12345u);
        EXPECT_EQ(out.crc, 54321u);
    }
}

}  // namespace
