// BLAKE2sp (unkeyed, 32-byte digest): the hash RAR 5 archives may carry for an entry's data in
// place of a CRC-32.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

// One running hash. Used by one thread at a time.
class Blake2sp {
public:
    static constexpr std::size_t kDigestSize = 32;
    using Digest = std::array<std::uint8_t, kDigestSize>;

    Blake2sp();
    ~Blake2sp();
    Blake2sp(const Blake2sp&) = delete;
    Blake2sp& operator=(const Blake2sp&) = delete;

    // Continues over the bytes; an empty block (a null pointer included) changes nothing.
    void Update(const void* data, std::size_t size);
    // The digest of everything given so far; the hash starts over afterwards.
    Digest Final();

    // The digest of one buffer.
    static Digest Of(const void* data, std::size_t size);

private:
    struct State;
    std::unique_ptr<State> state_;  // about 2 KiB: kept off the caller's stack
};
