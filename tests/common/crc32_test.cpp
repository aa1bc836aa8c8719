#include "common/crc32.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

std::string Pattern(std::size_t size) {
    std::string data(size, '\0');
    std::uint32_t x = 12345;
    for (char& c : data) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return data;
}

TEST(Crc32Test, KnownValues) {
    EXPECT_EQ(Crc32(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Crc32(0, "", 0), 0u);
    EXPECT_EQ(Crc32(0, nullptr, 0), 0u);
}

// A running CRC over blocks equals one call over all their bytes, whatever empty blocks come
// between them: archive decoders hand out zero-length blocks, some with a null pointer.
TEST(Crc32Test, EmptyBlocksDoNotBreakTheChain) {
    const std::string all = Pattern(1200);
    const std::uint32_t whole = Crc32(0, all.data(), all.size());
    struct Block {
        std::size_t size;
        bool null;  // an empty block without a buffer
    };
    const struct {
        const char* label;
        std::vector<Block> blocks;
    } cases[] = {
        {"null, 1024, null, 176", {{0, true}, {1024, false}, {0, true}, {176, false}}},
        {"empty with a buffer between", {{1024, false}, {0, false}, {176, false}}},
        {"null at the end", {{1200, false}, {0, true}}},
        {"many small blocks and nulls",
         {{1, false}, {0, true}, {2, false}, {0, true}, {0, true}, {1197, false}}},
    };
    for (const auto& c : cases) {
        std::uint32_t crc = 0;
        std::size_t at = 0;
        for (const Block& block : c.blocks) {
            crc = Crc32(crc, block.null ? nullptr : all.data() + at, block.size);
            at += block.size;
        }
        ASSERT_EQ(at, all.size()) << c.label;
        EXPECT_EQ(crc, whole) << c.label;
    }
}

}  // namespace
