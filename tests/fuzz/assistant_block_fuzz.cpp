// Fuzzes the assistant's reading of a command message, which a root process takes from a less
// trusted one: an accepted message has exactly the bytes its count announces and writes back to a
// message of the same size and texts; a refused one gives a reason and no entries.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    assistant::AssistantData block;
    std::vector<assistant::IconEntry> entries;
    std::string reason;
    if (!assistant::ReadCommandMessage(bytes, block, entries, reason)) {
        if (reason.empty() || !entries.empty()) __builtin_trap();
        return 0;
    }
    if (entries.size() != static_cast<std::size_t>(block.count)) __builtin_trap();
    if (size != assistant::kCommandWordSize + assistant::kBlockSize +
                    entries.size() * assistant::kIconEntrySize) {
        __builtin_trap();
    }
    std::string again;
    std::string error;
    // Whatever was read fits its field again (an unpaired surrogate reads as U+FFFD, one unit
    // as well) and reads back to the same texts.
    if (!assistant::WriteCommandMessage(block, entries, again, error)) __builtin_trap();
    if (again.size() != size) __builtin_trap();
    assistant::AssistantData reread;
    std::vector<assistant::IconEntry> rereadEntries;
    if (!assistant::ReadCommandMessage(again, reread, rereadEntries, reason)) __builtin_trap();
    for (const assistant::TextField& field : assistant::kTextFields) {
        if (reread.*field.member != block.*field.member) __builtin_trap();
    }
    return 0;
}
