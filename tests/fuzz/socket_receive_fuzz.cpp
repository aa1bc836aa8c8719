// Fuzzes the socket receive path as network input: the first byte picks the framing flags, the
// second the terminator, the rest is the byte stream. Cut into reads of fuzzer-chosen sizes it
// must give exactly the messages it gives in one read, each within the message limit.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "netex/socket_framing.h"

namespace {

constexpr std::uint32_t kLimit = 1u << 16;

struct Outcome {
    bool ok = true;
    std::vector<std::string> messages;
};

Outcome Run(std::uint32_t flags, std::uint8_t terminator, const std::uint8_t* data,
            std::size_t size, const std::uint8_t* cuts, std::size_t cutCount) {
    NetEx::CSocketAssembler assembler(flags, terminator, kLimit);
    Outcome outcome;
    const auto deliver = [&](const std::uint8_t*, std::uint32_t wireSize, CBuffer& message) {
        if (wireSize > kLimit || message.Size() > kLimit) __builtin_trap();
        outcome.messages.push_back(message.ToString());
    };
    std::size_t at = 0;
    for (std::size_t i = 0; outcome.ok && at < size; ++i) {
        std::size_t step = cutCount == 0 ? size : 1 + cuts[i % cutCount];
        if (step > size - at) step = size - at;
        outcome.ok = assembler.Feed(data + at, static_cast<std::uint32_t>(step), deliver);
        at += step;
    }
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    // Without framing every read is its own message, so every stream here is framed: by length,
    // by terminator, or both; with or without compression (and its 2-byte header).
    using namespace NetEx;
    std::uint32_t chosen = data[0] & (eSocketFraming_Compress | eSocketFraming_CompressHeader);
    chosen |= (data[0] & 0x04) != 0 ? eSocketFraming_Terminator : eSocketFraming_Length;
    if ((data[0] & 0x08) != 0) chosen |= eSocketFraming_Terminator | eSocketFraming_Length;
    const std::uint8_t terminator = data[1];
    const std::size_t cutCount = data[2] % 8;
    if (size < 3 + cutCount) return 0;
    const std::uint8_t* cuts = data + 3;
    const std::uint8_t* stream = data + 3 + cutCount;
    const std::size_t streamSize = size - 3 - cutCount;

    const Outcome whole = Run(chosen, terminator, stream, streamSize, nullptr, 0);
    const Outcome pieces = Run(chosen, terminator, stream, streamSize, cuts, cutCount);
    if (whole.ok && pieces.ok && whole.messages != pieces.messages) __builtin_trap();
    // A refused stream may have delivered a prefix of messages before the fault; the same prefix
    // whichever way it was cut.
    const std::size_t common = std::min(whole.messages.size(), pieces.messages.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (whole.messages[i] != pieces.messages[i]) __builtin_trap();
    }
    return 0;
}
