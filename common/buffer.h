// Growable byte buffer used for cipher output, request and response bodies and socket data.
#pragma once

#include <cstdint>
#include <string>

// Owns one heap block (or none) and the count of content bytes at its start. Sizes are 32-bit.
// Belongs to one owner at a time and has no lock; TakeOver moves the storage between owners.
// Growth that cannot be allocated leaves the buffer unchanged.
class CBuffer {
public:
    CBuffer();
    virtual ~CBuffer();
    CBuffer(const CBuffer&) = delete;
    CBuffer& operator=(const CBuffer&) = delete;

    // Copies min(size, maximum) content bytes to destination; returns the count copied.
    virtual std::uint32_t CopyOut(void* destination, std::uint32_t maximum) const;
    // Appends count bytes, growing the storage when needed; returns count, or 0 when the buffer
    // could not grow (then nothing changed).
    virtual std::uint32_t Append(const void* bytes, std::uint32_t count);
    virtual bool IsFull() const;
    // Frees the storage: no storage, capacity 0, size 0.
    virtual void Release();
    // Empties the content; the storage stays.
    virtual void Clear();
    // Releases this buffer's storage and takes the other's storage, capacity and size; the other
    // is left empty. The grow steps stay with their buffers.
    virtual void TakeOver(CBuffer& other);
    // Offset of the first content byte equal to value, or -1.
    virtual std::int32_t FindByte(std::uint8_t value) const;
    // The storage (null when nothing is reserved).
    virtual std::uint8_t* Data();
    virtual std::uint32_t Size() const;
    // capacity - size
    virtual std::uint32_t FreeSpace() const;
    // Pointer just past the content when at least count bytes are free; null otherwise. The
    // producer fills it and then calls Commit with the number of bytes it produced.
    virtual std::uint8_t* WritePointer(std::uint32_t count);
    // Adds count bytes written through WritePointer to the content; false when count exceeds
    // the free space.
    virtual bool Commit(std::uint32_t count);
    // Makes room for count more bytes; true when the room is there.
    virtual bool EnsureFree(std::uint32_t count);
    virtual std::string ToString() const;
    // The content as UTF-16 code units (size / 2 of them).
    virtual std::u16string ToU16String() const;

    // Resizes the storage to count bytes (rounded up to the grow step when growing):
    // 0 releases and gives true; the current capacity changes nothing and gives false;
    // otherwise the content is kept up to the new capacity and the result is true, or false
    // when the block could not be allocated (buffer unchanged).
    bool Reserve(std::uint32_t count);
    // Growth is rounded up to a multiple of step when step is 2 or more.
    void SetGrowStep(std::uint32_t step) { growStep_ = step; }
    std::uint32_t GrowStep() const { return growStep_; }
    std::uint32_t Capacity() const { return capacity_; }
    const std::uint8_t* Data() const { return storage_; }

private:
    std::uint8_t* storage_ = nullptr;
    std::uint32_t capacity_ = 0;
    std::uint32_t size_ = 0;
    std::uint32_t growStep_ = 0;
};
