/*
 * Implements the memory stream: Assign and View set where the bytes come from, while Read,
 * ReadView and Seek move one position that never passes Length().
 */
#include "archive/mem_read_stream.h"

#include <cstring>
#include <new>

bool CSimpleMemReadStream::Assign(const void* data, std::size_t size) {
    // Everything is reset before the copy, so a failed allocation leaves an empty stream rather
    // than the old one.
    copy_.clear();
    data_ = nullptr;
    size_ = 0;
    position_ = 0;
    try {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        copy_.assign(bytes, bytes + size);
    } catch (const std::bad_alloc&) {
        copy_.clear();
        return false;
    }
    data_ = copy_.data();
    size_ = size;
    return true;
}

void CSimpleMemReadStream::View(const void* data, std::size_t size) {
    copy_.clear();
    // Releases any owned copy's memory, since the viewed bytes replace it.
    copy_.shrink_to_fit();
    data_ = static_cast<const std::uint8_t*>(data);
    // A null pointer gives an empty stream whatever size says.
    size_ = data_ ? size : 0;
    position_ = 0;
}

bool CSimpleMemReadStream::Read(void* out, std::size_t count) {
    const std::uint8_t* bytes = nullptr;
    if (!ReadView(count, bytes)) return false;
    // Skipping memcpy for 0 bytes keeps a null out or source pointer out of it.
    if (count > 0) std::memcpy(out, bytes, count);
    return true;
}

bool CSimpleMemReadStream::ReadView(std::size_t count, const std::uint8_t*& out) {
    // position_ never exceeds size_, so the subtraction cannot wrap.
    if (count > size_ - position_) return false;
    out = data_ + position_;
    position_ += count;
    return true;
}

bool CSimpleMemReadStream::Seek(std::int64_t offset, Origin origin) {
    std::int64_t base = 0;
    switch (origin) {
        case Origin::Begin:
            base = 0;
            break;
        case Origin::Current:
            base = static_cast<std::int64_t>(position_);
            break;
        case Origin::End:
            base = static_cast<std::int64_t>(size_);
            break;
    }
    // Both values lie within [-2^63, 2^63) and base is non-negative, so the checks cannot
    // overflow.
    if (offset < -base) return false;
    if (offset > static_cast<std::int64_t>(size_) - base) return false;
    position_ = static_cast<std::size_t>(base + offset);
    return true;
}
