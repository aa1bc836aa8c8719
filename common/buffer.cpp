/*
 * Keeps one malloc'ed block with a capacity and a content size at its start; every growth goes
 * through Reserve, which rounds to the grow step and reallocates. Append grows on demand, while a
 * producer instead calls EnsureFree, writes through WritePointer and then calls Commit, in that
 * order. Failed growth returns before any field changes.
 */
#include "common/buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

CBuffer::CBuffer() = default;

CBuffer::~CBuffer() { std::free(storage_); }

std::uint32_t CBuffer::CopyOut(void* destination, std::uint32_t maximum) const {
    const std::uint32_t count = std::min(size_, maximum);
    // A null destination or nothing to copy gives 0 rather than a copy.
    if (count == 0 || destination == nullptr) {
        return 0;
    }
    std::memcpy(destination, storage_, count);
    return count;
}

std::uint32_t CBuffer::Append(const void* bytes, std::uint32_t count) {
    if (count == 0) {
        return 0;
    }
    // Rejects a size_ + count that would wrap past 32 bits before the sum is formed.
    if (bytes == nullptr || count > std::numeric_limits<std::uint32_t>::max() - size_) {
        return 0;
    }
    if (capacity_ < size_ + count && !Reserve(size_ + count)) {
        return 0;
    }
    std::memcpy(storage_ + size_, bytes, count);
    size_ += count;
    return count;
}

bool CBuffer::IsFull() const { return size_ == capacity_; }

void CBuffer::Release() {
    std::free(storage_);
    storage_ = nullptr;
    capacity_ = 0;
    size_ = 0;
}

void CBuffer::Clear() { size_ = 0; }

void CBuffer::TakeOver(CBuffer& other) {
    // Taking over from itself returns early; otherwise Release would free the storage it is about
    // to take.
    if (&other == this) {
        return;
    }
    Release();
    storage_ = std::exchange(other.storage_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
    size_ = std::exchange(other.size_, 0);
}

std::int32_t CBuffer::FindByte(std::uint8_t value) const {
    if (size_ == 0) {
        return -1;
    }
    const void* hit = std::memchr(storage_, value, size_);
    if (hit == nullptr) {
        return -1;
    }
    const auto offset = static_cast<const std::uint8_t*>(hit) - storage_;
    // Offsets past the signed range cannot be told apart from "not found".
    if (offset > std::numeric_limits<std::int32_t>::max()) {
        return -1;
    }
    return static_cast<std::int32_t>(offset);
}

std::uint8_t* CBuffer::Data() { return storage_; }

std::uint32_t CBuffer::Size() const { return size_; }

std::uint32_t CBuffer::FreeSpace() const { return capacity_ - size_; }

std::uint8_t* CBuffer::WritePointer(std::uint32_t count) {
    // With no block reserved there is no pointer to give, even for a count of 0.
    if (storage_ == nullptr || FreeSpace() < count) {
        return nullptr;
    }
    return storage_ + size_;
}

bool CBuffer::Commit(std::uint32_t count) {
    if (count > FreeSpace()) {
        return false;
    }
    size_ += count;
    return true;
}

bool CBuffer::EnsureFree(std::uint32_t count) {
    if (count > std::numeric_limits<std::uint32_t>::max() - size_) {
        return false;
    }
    if (capacity_ < size_ + count) {
        return Reserve(size_ + count);
    }
    return true;
}

std::string CBuffer::ToString() const {
    if (storage_ == nullptr || size_ == 0) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(storage_), size_);
}

std::u16string CBuffer::ToU16String() const {
    if (storage_ == nullptr || size_ < 2) {
        return {};
    }
    // An odd trailing byte is dropped: 5 content bytes give 2 code units.
    std::u16string text(size_ / 2, u'\0');
    std::memcpy(text.data(), storage_, text.size() * sizeof(char16_t));
    return text;
}

bool CBuffer::Reserve(std::uint32_t count) {
    if (count == 0) {
        Release();
        return true;
    }
    if (growStep_ >= 2 && capacity_ < count) {
        // With a grow step of 4096, a count of 5000 becomes 8192; the sum is taken in 64 bits so
        // it cannot wrap.
        const std::uint64_t rounded =
            (static_cast<std::uint64_t>(count) + growStep_ - 1) / growStep_ * growStep_;
        // A step that would round past the 32-bit range is unusable: fail like an allocation.
        if (rounded > std::numeric_limits<std::uint32_t>::max()) {
            return false;
        }
        count = static_cast<std::uint32_t>(rounded);
    }
    // Also reached after rounding, so a request that rounds to the current capacity gives false.
    if (count == capacity_) {
        return false;
    }
    // realloc moves a large block by remapping its pages rather than copying them into freshly
    // faulted ones, which keeps a body that grows by doubling close to the cost of one block.
    auto* block = static_cast<std::uint8_t*>(std::realloc(storage_, count));
    if (block == nullptr) {
        return false;  // the old block is untouched
    }
    storage_ = block;
    capacity_ = count;
    // Shrinking below the content cuts the content to the new capacity.
    size_ = std::min(size_, count);
    return true;
}
