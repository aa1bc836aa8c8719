/*
 * Turns FrameHeader and Reply values into the fixed little-endian byte layouts of window_frame.h
 * and back. EncodeFrame and EncodeReply write each field at its offset through Put, while
 * DecodeFrameHeader and DecodeReply read the fields through Get and refuse anything outside the
 * layout's rules. A receiver can therefore read the 48-byte header, check it, and only then read
 * dataSize more bytes. No state is kept, so any thread may call these functions.
 */
#include "platform/window_frame.h"

#include <cstring>

namespace platform::wire {
namespace {

// Writes the low `size` bytes of value, least significant first; for 0x314D574C with size 4 that
// is 4C 57 4D 31. Bits above `size` bytes are dropped.
void Put(unsigned char* at, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Inverse of Put: each byte is ORed into its place, so 4C 57 4D 31 gives 0x314D574C whatever the
// host's byte order.
std::uint64_t Get(const unsigned char* at, int size) {
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) value |= static_cast<std::uint64_t>(at[i]) << (8 * i);
    return value;
}

}  // namespace

std::string EncodeFrame(const FrameHeader& header, const void* data) {
    // The string starts filled with zeros, which leaves the padding bytes 5..7 zero as
    // DecodeFrameHeader requires.
    std::string frame(kFrameHeaderSize + header.dataSize, '\0');
    auto* at = reinterpret_cast<unsigned char*>(frame.data());
    Put(at + 0, kFrameMagic, 4);
    at[4] = static_cast<unsigned char>(header.kind);
    // Only 32 bits of the window handle travel; decoding reads them back through the same unsigned
    // 32-bit type.
    Put(at + 8, static_cast<std::uint32_t>(header.hwnd), 4);
    Put(at + 12, header.message, 4);
    Put(at + 16, header.wParam, 8);
    Put(at + 24, static_cast<std::uint64_t>(header.lParam), 8);
    Put(at + 32, header.dataKind, 8);
    Put(at + 40, header.timeoutMs, 4);
    Put(at + 44, header.dataSize, 4);
    // When dataSize is non-zero, data must point at that many readable bytes; with zero it may be
    // null.
    if (header.dataSize > 0) std::memcpy(at + kFrameHeaderSize, data, header.dataSize);
    return frame;
}

bool DecodeFrameHeader(const unsigned char (&bytes)[kFrameHeaderSize], FrameHeader& out,
                       std::string& error) {
    // The checks run in the order the header documents its refusals, and out is written only once
    // every check has passed.
    if (Get(bytes, 4) != kFrameMagic) {
        error = "bad magic";
        return false;
    }
    const unsigned kind = bytes[4];
    if (kind < 1 || kind > 3) {
        error = "unknown frame kind " + std::to_string(kind);
        return false;
    }
    if (bytes[5] != 0 || bytes[6] != 0 || bytes[7] != 0) {
        error = "padding not zero";
        return false;
    }
    FrameHeader header;
    header.kind = static_cast<FrameKind>(kind);
    header.hwnd = static_cast<HWND>(static_cast<std::uint32_t>(Get(bytes + 8, 4)));
    header.message = static_cast<UINT>(Get(bytes + 12, 4));
    header.wParam = static_cast<WPARAM>(Get(bytes + 16, 8));
    header.lParam = static_cast<LPARAM>(Get(bytes + 24, 8));
    header.dataKind = Get(bytes + 32, 8);
    header.timeoutMs = static_cast<std::uint32_t>(Get(bytes + 40, 4));
    header.dataSize = static_cast<std::uint32_t>(Get(bytes + 44, 4));

    // WM_COPYDATA is the only message that may carry data, and it must be a send; any other
    // message must have both data fields zero.
    const bool sent = header.kind == FrameKind::kSend;
    const bool copyData = header.message == WM_COPYDATA;
    if (copyData && !sent) {
        error = "WM_COPYDATA can only be sent";
        return false;
    }
    if (!copyData && (header.dataSize != 0 || header.dataKind != 0)) {
        error = "data on a message other than WM_COPYDATA";
        return false;
    }
    // Checked before the caller reads the data, so at most kMaxFrameData (1 << 20 = 1048576) bytes
    // ever follow a header.
    if (header.dataSize > kMaxFrameData) {
        error = "data of " + std::to_string(header.dataSize) + " bytes is above the limit";
        return false;
    }
    // Posted and notify frames get no reply, so a time-out on them is refused.
    if (!sent && header.timeoutMs != 0) {
        error = "time-out on a frame that is not sent";
        return false;
    }
    // Also catches a handle that reads back as zero or negative after the 32-bit round trip.
    if (header.hwnd <= 0) {
        error = "no target window";
        return false;
    }
    out = header;
    return true;
}

void EncodeReply(const Reply& reply, unsigned char (&bytes)[kReplySize]) {
    Put(bytes + 0, kReplyMagic, 4);
    // Status 1 means handled and 0 means failed; a result is written in both cases.
    Put(bytes + 4, reply.handled ? 1 : 0, 4);
    Put(bytes + 8, static_cast<std::uint64_t>(reply.result), 8);
}

bool DecodeReply(const unsigned char (&bytes)[kReplySize], Reply& out) {
    if (Get(bytes, 4) != kReplyMagic) return false;
    const std::uint64_t status = Get(bytes + 4, 4);
    // A status other than 0 or 1, like a wrong magic, makes the reply invalid and leaves out
    // untouched.
    if (status > 1) return false;
    out.handled = status == 1;
    out.result = static_cast<LRESULT>(Get(bytes + 8, 8));
    return true;
}

}  // namespace platform::wire
