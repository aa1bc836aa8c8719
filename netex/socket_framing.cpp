/*
 * Builds and takes apart socket messages. EncodeSocketMessage reserves the worst-case room for one
 * message, then writes an optional 4-byte big-endian length, the plain or deflated bytes and an
 * optional terminator, and commits only what was written. On receipt, CSocketAssembler::Feed
 * gathers bytes in pending_, cuts whole frames off its front and passes each to Emit. Emit
 * inflates the frame with InflateRaw, or copies it, into message_ before calling the deliver
 * callback. An unfinished tail stays in pending_ for the next Feed, and GrowFor grows the buffers
 * on both sides.
 */
#include "netex/socket_framing.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace NetEx {

namespace {

// Negative window bits select raw deflate with a 2^15-byte window: no zlib header or checksum
// around the data.
constexpr int kRawWindowBits = -15;
// 9 is the largest memory level zlib accepts for the compressor state.
constexpr int kMemoryLevel = 9;
constexpr std::uint32_t kLengthBytes = 4;

void PutBigEndian(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 24);
    at[1] = static_cast<std::uint8_t>(value >> 16);
    at[2] = static_cast<std::uint8_t>(value >> 8);
    at[3] = static_cast<std::uint8_t>(value);
}

std::uint32_t GetBigEndian(const std::uint8_t* at) {
    return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) |
           (std::uint32_t{at[2]} << 8) | std::uint32_t{at[3]};
}

// Raw deflate of the message into free space of out; the compressed size, or -1.
long Deflate(const std::uint8_t* message, std::uint32_t size, std::uint8_t* to,
             std::uint32_t room) {
    // Zeroing leaves zalloc, zfree and opaque null, so zlib uses its default allocators.
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kRawWindowBits, kMemoryLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        return -1;
    }
    stream.next_in = const_cast<Bytef*>(message);
    stream.avail_in = size;
    stream.next_out = to;
    stream.avail_out = room;
    // One Z_FINISH call with all input; any result but Z_STREAM_END means the output did not fit
    // or deflate failed. total_out is read before deflateEnd frees the state.
    const int status = deflate(&stream, Z_FINISH);
    const long produced = static_cast<long>(stream.total_out);
    deflateEnd(&stream);
    return status == Z_STREAM_END ? produced : -1;
}

}  // namespace

bool GrowFor(CBuffer& buffer, std::uint32_t count) {
    if (buffer.FreeSpace() >= count) return true;
    // Size plus count must still fit in 32 bits, or no reservation can hold them.
    if (count > 0xFFFFFFFFu - buffer.Size()) return false;
    const std::uint64_t needed = std::uint64_t{buffer.Size()} + count;
    // Capacity 1000, size 900, count 200: needed is 1100, grown is 1500, so 1500 is reserved. If
    // that reserve fails, EnsureFree(count) is tried for just the needed room.
    const std::uint64_t grown = std::uint64_t{buffer.Capacity()} + buffer.Capacity() / 2;
    const std::uint64_t target = std::min<std::uint64_t>(std::max(needed, grown), 0xFFFFFFFFu);
    return buffer.Reserve(static_cast<std::uint32_t>(target)) || buffer.EnsureFree(count);
}

bool EncodeSocketMessage(const std::uint8_t* message, std::uint32_t size, std::uint32_t flags,
                         std::uint8_t terminator, CBuffer& out) {
    const bool compress = (flags & eSocketFraming_Compress) != 0;
    const bool length = (flags & eSocketFraming_Length) != 0;
    const bool terminate = (flags & eSocketFraming_Terminator) != 0;
    std::uint64_t body = size;
    if (compress) {
        // deflateBound with a null stream gives a bound for default parameters; very short
        // messages still get kMinCompressRoom.
        body = std::max<std::uint64_t>(deflateBound(nullptr, size), kMinCompressRoom);
    }
    const std::uint64_t room = body + (length ? kLengthBytes : 0) + (terminate ? 1 : 0);
    // The 32-bit check comes before growing; a failure here returns with out unchanged.
    if (room > 0xFFFFFFFFull - out.Size() || !GrowFor(out, static_cast<std::uint32_t>(room))) {
        return false;
    }
    // Nothing is committed until the end, so a failed deflate returns without changing out's size.
    std::uint8_t* start = out.WritePointer(static_cast<std::uint32_t>(room));
    std::uint8_t* at = start + (length ? kLengthBytes : 0);
    std::uint32_t written = size;
    if (compress) {
        const long produced = Deflate(message, size, at, static_cast<std::uint32_t>(body));
        if (produced < 0) return false;
        written = static_cast<std::uint32_t>(produced);
    } else if (size != 0) {
        std::memcpy(at, message, size);
    }
    // The length is written after compressing because it counts the compressed bytes. A 100-byte
    // message deflated to 40, with length and terminator, commits 4 + 40 + 1 = 45.
    if (length) PutBigEndian(start, written);
    std::uint32_t total = (length ? kLengthBytes : 0) + written;
    if (terminate) start[total++] = terminator;
    return out.Commit(total);
}

bool InflateRaw(const std::uint8_t* data, std::uint32_t size, std::uint32_t skip,
                std::uint32_t limit, CBuffer& out) {
    // out is cleared first, so after a failure it may hold partial output.
    out.Clear();
    if (size < skip) return false;
    z_stream stream{};
    if (inflateInit2(&stream, kRawWindowBits) != Z_OK) return false;
    stream.next_in = const_cast<Bytef*>(data + skip);
    stream.avail_in = size - skip;
    int status = Z_OK;
    while (status == Z_OK) {
        // The step is twice the input, capped at limit but at least 4096: 1000 input bytes step by
        // 4096, and 10000 step by 20000.
        const std::uint32_t step = std::max<std::uint32_t>(4096, std::min(size * 2, limit));
        // Once out reaches limit, want is 0 and the loop ends with Z_MEM_ERROR, so output past the
        // limit fails.
        const std::uint32_t want = std::min(step, limit - std::min(limit, out.Size()));
        if (want == 0 || !GrowFor(out, want)) {
            status = Z_MEM_ERROR;
            break;
        }
        stream.next_out = out.WritePointer(want);
        stream.avail_out = want;
        status = inflate(&stream, Z_NO_FLUSH);
        out.Commit(want - stream.avail_out);
        // Z_BUF_ERROR with room still free means no progress for lack of input: the data is
        // truncated and the result is false.
        if (status == Z_BUF_ERROR && stream.avail_out != 0) break;  // the input ran out
        if (status == Z_BUF_ERROR) status = Z_OK;                   // room ran out: grow
    }
    inflateEnd(&stream);
    return status == Z_STREAM_END;
}

CSocketAssembler::CSocketAssembler(std::uint32_t flags, std::uint8_t terminator,
                                   std::uint32_t maxMessage)
    : flags_(flags), terminator_(terminator), maxMessage_(maxMessage) {}

bool CSocketAssembler::Emit(const std::uint8_t* wire, std::uint32_t size, const Deliver& deliver) {
    if ((flags_ & eSocketFraming_Compress) != 0) {
        // With CompressHeader, 2 leading bytes are skipped before inflating.
        const std::uint32_t skip = (flags_ & eSocketFraming_CompressHeader) != 0 ? 2 : 0;
        if (!InflateRaw(wire, size, skip, maxMessage_, message_)) return false;
    } else {
        message_.Clear();
        // A short Append counts as failure.
        if (size != 0 && message_.Append(wire, size) != size) return false;
    }
    // message_ is reused for every message, so the callback must copy anything it keeps.
    deliver(wire, size, message_);
    return true;
}

bool CSocketAssembler::Feed(const std::uint8_t* bytes, std::uint32_t count,
                            const Deliver& deliver) {
    const bool length = (flags_ & eSocketFraming_Length) != 0;
    const bool terminate = (flags_ & eSocketFraming_Terminator) != 0;
    // Without framing, each call's bytes are one whole message and nothing is held.
    if (!length && !terminate) return count == 0 || Emit(bytes, count, deliver);
    // Bytes go into pending_ first, so a frame split across calls is completed later.
    if (count != 0 && (!GrowFor(pending_, count) || pending_.Append(bytes, count) != count)) {
        return false;
    }
    std::uint32_t used = 0;
    bool ok = true;
    // pending_ does not change inside the loop, since Emit writes only message_.
    const std::uint8_t* data = pending_.Data();
    const std::uint32_t size = pending_.Size();
    while (ok && used < size) {
        const std::uint8_t* at = data + used;
        const std::uint32_t left = size - used;
        if (length) {
            // Fewer than 4 bytes: wait for the rest of the length.
            if (left < kLengthBytes) break;
            const std::uint32_t announced = GetBigEndian(at);
            // The length is checked before waiting for the body, so a peer cannot make the
            // assembler buffer past the limit.
            if (announced > maxMessage_) {
                ok = false;
                break;
            }
            // With both flags a frame is the length, the body and one terminator byte, which is
            // skipped but not checked; announced 10 gives whole 15.
            const std::uint32_t whole = kLengthBytes + announced + (terminate ? 1 : 0);
            if (left < whole) break;
            ok = Emit(at + kLengthBytes, announced, deliver);
            used += whole;
        } else {
            const auto* end = static_cast<const std::uint8_t*>(std::memchr(at, terminator_, left));
            if (end == nullptr) {
                // No terminator yet: keep waiting unless the unfinished run already passes
                // maxMessage_.
                ok = left <= maxMessage_;
                break;
            }
            const auto message = static_cast<std::uint32_t>(end - at);
            ok = Emit(at, message, deliver);
            used += message + 1;
        }
    }
    if (!ok) {
        // After a framing error there is no known boundary to resume from, so the held bytes are
        // released.
        pending_.Release();
        return false;
    }
    if (used == size) {
        pending_.Clear();
    } else if (used != 0) {
        // The unfinished frame moves to the front, and Clear followed by Commit sets the size to
        // its length.
        std::memmove(pending_.Data(), pending_.Data() + used, size - used);
        pending_.Clear();
        pending_.Commit(size - used);
    }
    return true;
}

}  // namespace NetEx
