// Fuzzes the task text a running game client sends with a download request: accepted bytes give
// non-empty names without separators whose text encodes back to exactly the bytes sent; refused
// bytes give nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/task_text.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    TaskText task;
    std::string reason;
    if (!ParseTaskText(bytes, task, reason)) {
        if (!task.names.empty() || !task.text.empty() || reason.empty()) __builtin_trap();
        return 0;
    }
    if (size > kMaxTaskTextBytes || size % 2 != 0) __builtin_trap();
    const std::u16string units = platform::Utf8ToUtf16(task.text);
    if (units.size() * 2 != size) __builtin_trap();
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (static_cast<std::uint8_t>(units[i] & 0xFF) != data[2 * i] ||
            static_cast<std::uint8_t>(units[i] >> 8) != data[2 * i + 1]) {
            __builtin_trap();
        }
    }
    for (const std::string& name : task.names) {
        if (name.empty() || name.find('|') != std::string::npos) __builtin_trap();
        if (task.text.find(name) == std::string::npos) __builtin_trap();
    }
    return 0;
}
