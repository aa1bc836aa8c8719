// A read position over bytes in memory: the input of the archive readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Owns a copy of the bytes it was given, or views bytes owned elsewhere (a mapped file) that
// must outlive it; keeps the read position. Not thread-safe: used by the one thread that reads
// the archive.
class CSimpleMemReadStream {
public:
    enum class Origin { Begin, Current, End };

    CSimpleMemReadStream() = default;
    CSimpleMemReadStream(const CSimpleMemReadStream&) = delete;
    CSimpleMemReadStream& operator=(const CSimpleMemReadStream&) = delete;

    // Copies the bytes; the position goes to 0. False when the copy cannot be allocated (the
    // stream is then empty).
    bool Assign(const void* data, std::size_t size);
    // Reads the caller's bytes in place; the position goes to 0.
    void View(const void* data, std::size_t size);

    // Copies count bytes from the position and moves past them; fails, moving nothing, when
    // fewer bytes remain.
    bool Read(void* out, std::size_t count);
    // Like Read, but hands out a pointer to the bytes in place instead of copying them.
    bool ReadView(std::size_t count, const std::uint8_t*& out);
    // Moves the position to offset from the origin; fails, moving nothing, when the target lies
    // before the start or past the end.
    bool Seek(std::int64_t offset, Origin origin);

    std::size_t Position() const { return position_; }
    std::size_t Length() const { return size_; }
    const std::uint8_t* Data() const { return data_; }

private:
    std::vector<std::uint8_t> copy_;  // the bytes when they are owned
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t position_ = 0;
};
