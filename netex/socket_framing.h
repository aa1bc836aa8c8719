// How socket messages travel: optional raw-deflate compression, and framing by a terminator byte
// or by a 4-byte big-endian length before each message.
#pragma once

#include <cstdint>
#include <functional>

#include "common/buffer.h"

namespace NetEx {

// Framing flags of a socket context.
enum ESocketFraming : std::uint32_t {
    eSocketFraming_Compress = 1,        // each message is raw deflate
    eSocketFraming_CompressHeader = 2,  // with 1: a received message starts with 2 bytes to skip
    eSocketFraming_Tls = 4,
    eSocketFraming_Terminator = 8,  // a terminator byte ends each message
    eSocketFraming_Length = 16,     // a 4-byte big-endian length starts each message
};

// The room a compressed message gets at least, however short the message.
constexpr std::uint32_t kMinCompressRoom = 30;
// The largest message taken from a peer, on the wire and inflated.
constexpr std::uint32_t kMaxSocketMessage = 16u << 20;

// Makes room for count more bytes, growing the buffer by half its capacity at least, so a
// buffer filled by many small appends is copied a bounded number of times. False when the room
// cannot be had.
bool GrowFor(CBuffer& buffer, std::uint32_t count);

// Appends one message in its wire form to out. The length prefix counts the bytes that follow
// it (the compressed ones when compressing), so a peer can cut the stream without inflating.
// False when compression failed or the buffer could not grow (out is unchanged then).
bool EncodeSocketMessage(const std::uint8_t* message, std::uint32_t size, std::uint32_t flags,
                         std::uint8_t terminator, CBuffer& out);

// Inflates raw deflate (after skipping `skip` bytes) into out, at most `limit` bytes; false for
// damaged or truncated data or output past the limit.
bool InflateRaw(const std::uint8_t* data, std::uint32_t size, std::uint32_t skip,
                std::uint32_t limit, CBuffer& out);

// Cuts a received byte stream into messages. Owns the bytes of the message being assembled.
// Used by one thread (the transport thread, or a fuzzer).
class CSocketAssembler {
public:
    // wire: the message as it arrived (framing removed, still compressed); message: what the
    // client gets. Both are valid during the call only.
    using Deliver =
        std::function<void(const std::uint8_t* wire, std::uint32_t wireSize, CBuffer& message)>;

    CSocketAssembler(std::uint32_t flags, std::uint8_t terminator,
                     std::uint32_t maxMessage = kMaxSocketMessage);

    // Takes received bytes and delivers every message they complete. Without framing the bytes
    // are one message. False when the peer broke the rules (a length past the limit, a message
    // that does not inflate, a terminator-less run past the limit): the stream is unusable.
    bool Feed(const std::uint8_t* bytes, std::uint32_t count, const Deliver& deliver);

    // Bytes of an unfinished message held back.
    std::uint32_t Pending() const { return pending_.Size(); }

private:
    bool Emit(const std::uint8_t* wire, std::uint32_t size, const Deliver& deliver);

    std::uint32_t flags_;
    std::uint8_t terminator_;
    std::uint32_t maxMessage_;
    CBuffer pending_;
    CBuffer message_;
};

}  // namespace NetEx
