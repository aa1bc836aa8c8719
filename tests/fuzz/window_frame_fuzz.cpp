// Fuzzes the frames another process sends to a published window: a header the decoder accepts
// re-encodes to the same bytes and stays within the data limit; replies likewise.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/window_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace platform::wire;
    // The header comes from the first kFrameHeaderSize bytes and the reply from the last
    // kReplySize bytes, so on short inputs the two views overlap.
    if (size >= kFrameHeaderSize) {
        unsigned char bytes[kFrameHeaderSize];
        std::memcpy(bytes, data, kFrameHeaderSize);
        FrameHeader header;
        std::string error;
        if (DecodeFrameHeader(bytes, header, error)) {
            if (header.dataSize > kMaxFrameData) __builtin_trap();
            // Only the payload's length matters: the check compares the encoding's total size and
            // its header bytes, never the payload bytes.
            const std::string payload(header.dataSize, 'p');
            const std::string encoded = EncodeFrame(header, payload.data());
            if (encoded.size() != kFrameHeaderSize + header.dataSize ||
                std::memcmp(encoded.data(), bytes, kFrameHeaderSize) != 0)
                __builtin_trap();
        } else if (error.empty()) {
            __builtin_trap();
        }
    }
    if (size >= kReplySize) {
        unsigned char bytes[kReplySize];
        std::memcpy(bytes, data + size - kReplySize, kReplySize);
        Reply reply;
        // The reply is checked by decode, encode and decode again, comparing the handled and
        // result fields rather than raw bytes.
        if (DecodeReply(bytes, reply)) {
            unsigned char again[kReplySize];
            EncodeReply(reply, again);
            Reply twice;
            if (!DecodeReply(again, twice) || twice.handled != reply.handled ||
                twice.result != reply.result)
                __builtin_trap();
        }
    }
    return 0;
}
