// Socket framing and compression without sockets: what the encoder writes is what the assembler
// gives back, and streams that break the rules are refused instead of buffered without end.
#include "netex/socket_framing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace NetEx;
using ::testing::ElementsAre;

// Encodes one message with the given framing flags and returns its wire bytes; a failed encode is
// recorded with EXPECT, so the test goes on with whatever was written.
std::string Encode(const std::string& message, std::uint32_t flags, std::uint8_t terminator = 0) {
    CBuffer out;
    EXPECT_TRUE(EncodeSocketMessage(reinterpret_cast<const std::uint8_t*>(message.data()),
                                    static_cast<std::uint32_t>(message.size()), flags, terminator,
                                    out));
    return out.ToString();
}

// Feeds the bytes one at a time; the messages, or nothing when the stream was refused.
bool FeedBytewise(CSocketAssembler& assembler, const std::string& bytes,
                  std::vector<std::string>& messages) {
    // Passes one byte per Feed call, so the assembler must carry a split length prefix, a
    // terminator search or a compressed body across calls; the first refused byte stops the feed
    // and returns false.
    for (const char c : bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (!assembler.Feed(&byte, 1, [&](const std::uint8_t*, std::uint32_t, CBuffer& message) {
                messages.push_back(message.ToString());
            })) {
            return false;
        }
    }
    return true;
}

TEST(SocketFramingTest, EncodedMessagesComeBackWholeFromAByteWiseStream) {
    const std::uint32_t lengthZip = eSocketFraming_Length | eSocketFraming_Compress;
    struct Case {
        std::uint32_t flags;
        std::vector<std::string> messages;
    };
    // The empty message checks a zero length prefix, and 100000 repeated bytes deflate to a short
    // wire message that must inflate back in full; '\n' is handed to both sides even where only
    // length framing is used.
    const Case cases[] = {
        {eSocketFraming_Length, {"a", "", std::string(1000, 'q')}},
        {eSocketFraming_Terminator, {"one", "two"}},
        {lengthZip, {"x", "under thirty bytes", std::string(100000, 'r')}},
        {eSocketFraming_Length | eSocketFraming_Terminator, {"both", "kinds"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        std::string wire;
        for (const std::string& message : c.messages) wire += Encode(message, c.flags, '\n');
        CSocketAssembler assembler(c.flags, '\n');
        std::vector<std::string> got;
        ASSERT_TRUE(FeedBytewise(assembler, wire, got));
        EXPECT_EQ(got, c.messages);
        // No bytes may be left over once every encoded message has come back.
        EXPECT_EQ(assembler.Pending(), 0u);
    }
}

TEST(SocketFramingTest, AShortCompressedMessageHasRoomAndAPrefixOfItsWireSize) {
    const std::string wire = Encode("x", eSocketFraming_Length | eSocketFraming_Compress);
    ASSERT_GE(wire.size(), 5u);
    // The prefix is four big-endian bytes; for a message this small only bytes 2 and 3 are read,
    // and the size they announce counts the compressed body after the prefix, not the one inflated
    // byte.
    const std::uint32_t announced =
        (std::uint32_t(std::uint8_t(wire[2])) << 8) | std::uint8_t(wire[3]);
    EXPECT_EQ(announced, wire.size() - 4);
    CBuffer inflated;
    // Without the compress-header flag the body after the prefix is raw deflate, so InflateRaw
    // starts right at offset 4.
    ASSERT_TRUE(InflateRaw(reinterpret_cast<const std::uint8_t*>(wire.data()) + 4,
                           static_cast<std::uint32_t>(wire.size() - 4), 0, 100, inflated));
    EXPECT_EQ(inflated.ToString(), "x");
}

TEST(SocketFramingTest, StreamsThatBreakTheRulesAreRefused) {
    const std::uint32_t lengthZip = eSocketFraming_Length | eSocketFraming_Compress;
    struct Case {
        const char* what;
        std::uint32_t flags;
        std::string wire;
    };
    // 4096 zero bytes deflate to a short wire message, yet they inflate to four times the 1024
    // limit used below.
    const std::string bomb = Encode(std::string(4096, '\0'), lengthZip);
    // With the limit at 1024: the prefix 00 00 04 01 announces 1025 bytes, 1025 'a' bytes hold no
    // '\n', and a 3-byte body of 0xff bytes is not valid deflate.
    const Case cases[] = {
        {"a length past the limit", eSocketFraming_Length, std::string("\x00\x00\x04\x01", 4)},
        {"no terminator within the limit", eSocketFraming_Terminator, std::string(1025, 'a')},
        {"bytes that do not inflate", lengthZip, std::string("\x00\x00\x00\x03\xff\xff\xff", 7)},
        {"a message that inflates past the limit", lengthZip, bomb},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The third argument is the size limit; each stream must be refused before any message is
        // handed out.
        CSocketAssembler assembler(c.flags, '\n', 1024);
        std::vector<std::string> got;
        EXPECT_FALSE(FeedBytewise(assembler, c.wire, got));
        EXPECT_TRUE(got.empty());
    }
}

}  // namespace
