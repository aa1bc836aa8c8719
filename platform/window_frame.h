// The frames that carry window messages between processes over a window endpoint socket, and
// the reply to a sent message. Byte layout (all integers little-endian):
//
//   request header, 48 bytes            reply, 16 bytes
//    0 u32 magic "LWM1"                  0 u32 magic "LWR1"
//    4 u8  kind (1 post, 2 send, 3 notify) 4 u32 status (1 handled, 0 failed)
//    5 u8[3] zero                        8 i64 result
//    8 i32 target window
//   12 u32 message
//   16 u64 wParam
//   24 i64 lParam (ignored for WM_COPYDATA)
//   32 u64 data kind (WM_COPYDATA only, else 0)
//   40 u32 time-out in ms of a send (0xFFFFFFFF: none; else 0)
//   44 u32 data size (WM_COPYDATA only, at most kMaxFrameData), followed by the data
//
// Pure encoding and checking, no state: any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/types.h"

namespace platform::wire {

constexpr std::size_t kFrameHeaderSize = 48;
constexpr std::size_t kReplySize = 16;
constexpr std::uint32_t kMaxFrameData = 1u << 20;
constexpr std::uint32_t kFrameMagic = 0x314D574C;  // "LWM1"
constexpr std::uint32_t kReplyMagic = 0x3152574C;  // "LWR1"

enum class FrameKind : std::uint8_t { kPost = 1, kSend = 2, kNotify = 3 };

struct FrameHeader {
    FrameKind kind = FrameKind::kPost;
    HWND hwnd = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::uint64_t dataKind = 0;
    std::uint32_t timeoutMs = 0;
    std::uint32_t dataSize = 0;
};

struct Reply {
    bool handled = false;
    LRESULT result = 0;
};

// Header followed by the data bytes (size header.dataSize).
std::string EncodeFrame(const FrameHeader& header, const void* data);
// Checks a received header. False with a reason for a wrong magic, an unknown kind, non-zero
// padding, data on anything but a sent WM_COPYDATA, a WM_COPYDATA that is not sent, data above
// kMaxFrameData, or a time-out on a frame that is not sent.
bool DecodeFrameHeader(const unsigned char (&bytes)[kFrameHeaderSize], FrameHeader& out,
                       std::string& error);

void EncodeReply(const Reply& reply, unsigned char (&bytes)[kReplySize]);
bool DecodeReply(const unsigned char (&bytes)[kReplySize], Reply& out);

}  // namespace platform::wire
