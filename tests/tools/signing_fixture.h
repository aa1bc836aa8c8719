// Test helpers for signed releases: Ed25519 key pairs made by the publisher, and a copy of some
// bytes changed so that its CRC-32 stays the same (what an attacker does to pass a CRC check).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "common/crc32.h"
#include "platform/fs.h"
#include "tools/publish/release_signing.h"

namespace publish_testing {

// A key pair in folder: NAME.pem (private) and NAME.pub (public), loaded.
struct TestKey {
    std::string privatePath;
    std::string publicPath;
    publish::SigningKey signing;
    ReleaseKey key{};
    std::string id;
};

inline TestKey MakeTestKey(const std::string& folder, const std::string& name) {
    TestKey made;
    made.privatePath = folder + "/" + name + ".pem";
    made.publicPath = folder + "/" + name + ".pub";
    std::string error;
    EXPECT_TRUE(publish::GenerateKeyPair(made.privatePath, made.publicPath, made.id, error))
        << error;
    EXPECT_TRUE(publish::LoadSigningKey(made.privatePath, made.signing, error)) << error;
    made.key = made.signing.PublicKey();
    return made;
}

// data with the byte at tamperAt changed and the 4 bytes at patchAt chosen so that the CRC-32
// of the whole is the CRC-32 of data. CRC-32 is affine over GF(2): the change of each of the 32
// patch bits moves the CRC by a fixed vector, and solving the 32x32 system for the change the
// tampering made gives the patch.
inline std::string ForgeSameCrc32(std::string data, std::size_t tamperAt, std::size_t patchAt) {
    const auto crc = [](const std::string& bytes) { return Crc32(0, bytes.data(), bytes.size()); };
    const std::uint32_t wanted = crc(data);
    data[tamperAt] = static_cast<char>(data[tamperAt] ^ 0x5A);
    const std::uint32_t base = crc(data);
    // rows[i]: the CRC change of flipping patch bit i; reduced to echelon form alongside the
    // combination of bits that makes it.
    std::array<std::uint32_t, 32> effect{};
    std::array<std::uint32_t, 32> combination{};
    for (int bit = 0; bit < 32; ++bit) {
        std::string flipped = data;
        flipped[patchAt + bit / 8] =
            static_cast<char>(flipped[patchAt + bit / 8] ^ (1 << (bit % 8)));
        effect[bit] = crc(flipped) ^ base;
        combination[bit] = 1u << bit;
    }
    std::uint32_t target = base ^ wanted;
    std::uint32_t patch = 0;
    for (int column = 31, row = 0; column >= 0 && row < 32; --column) {
        int pivot = row;
        while (pivot < 32 && !(effect[pivot] >> column & 1)) ++pivot;
        if (pivot == 32) continue;
        std::swap(effect[pivot], effect[row]);
        std::swap(combination[pivot], combination[row]);
        for (int other = 0; other < 32; ++other) {
            if (other != row && (effect[other] >> column & 1)) {
                effect[other] ^= effect[row];
                combination[other] ^= combination[row];
            }
        }
        if (target >> column & 1) {
            target ^= effect[row];
            patch ^= combination[row];
        }
        ++row;
    }
    for (int bit = 0; bit < 32; ++bit) {
        if (patch >> bit & 1) {
            data[patchAt + bit / 8] = static_cast<char>(data[patchAt + bit / 8] ^ (1 << (bit % 8)));
        }
    }
    EXPECT_EQ(crc(data), wanted) << "the forged bytes do not keep the CRC-32";
    return data;
}

}  // namespace publish_testing
