#include "common/blake2sp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string HexOf(const Blake2sp::Digest& digest) {
    std::string text;
    char two[3];
    for (std::uint8_t byte : digest) {
        std::snprintf(two, sizeof two, "%02x", byte);
        text += two;
    }
    return text;
}

std::string Counting(std::size_t size) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i & 0xFF);
    return data;
}

// Values from an independent BLAKE2sp built on a BLAKE2s with tree parameters (8 leaves taking
// 64-byte blocks in turn, one root over the leaf digests).
TEST(Blake2spTest, KnownDigests) {
    const struct {
        std::string data;
        const char* digest;
    } cases[] = {
        {"", "dd0e891776933f43c7d032b08a917e25741f8aa9a12c12e1cac8801500f2ca4f"},
        {"abc", "70f75b58f1fecab821db43c88ad84edde5a52600616cd22517b7bb14d440a7d5"},
        {Counting(513), "1336628c7f1541c7815fc0ff1fb5dfb07a85cf5a17a2872a3ce4b322d4a03d0b"},
        {std::string(100000, 'a'),
         "e2adfc6939f7dfff911cf49d72567e14641715d7f52e85a79d756d34a0fbbc13"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HexOf(Blake2sp::Of(c.data.data(), c.data.size())), c.digest) << c.data.size();
    }
}

// A running hash over blocks of any size, empty ones with a null pointer among them, gives the
// digest of all the bytes; Final starts the hash over.
TEST(Blake2spTest, BlocksGiveTheDigestOfTheWhole) {
    const std::string all = Counting(100000);
    const Blake2sp::Digest whole = Blake2sp::Of(all.data(), all.size());
    const std::vector<std::vector<std::size_t>> splits = {
        {0, 1024, 0, 98976},
        {1, 63, 64, 65, 0, 99807},
        {100000, 0},
    };
    Blake2sp hash;
    for (const auto& split : splits) {
        std::size_t at = 0;
        for (std::size_t size : split) {
            hash.Update(size == 0 ? nullptr : all.data() + at, size);
            at += size;
        }
        ASSERT_EQ(at, all.size());
        EXPECT_EQ(hash.Final(), whole);
    }
}

}  // namespace
