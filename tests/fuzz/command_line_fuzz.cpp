// Fuzzes the command-line readers: switch parsing, argument interpretation, the argument
// splitter and the message wrapper all take outside text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/command_line.h"
#include "core/message_box.h"
#include "core/run_mode.h"
#include "platform/process.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ParsedCommandLine parsed = ParseCommandLine(text);
    for (RequestCode code : {rcUninstallFrom, rcDownload, rcSetLongName}) {
        InterpretArguments(code, parsed.secondArgument);
        InterpretArguments(code, std::string(text));
    }
    QuotedPart(text);
    const auto args = platform::SplitCommandLine(text);
    if (platform::SplitCommandLine(platform::JoinCommandLine(args)) != args) __builtin_trap();
    WrapMessage(text, size % 64);
    return 0;
}
