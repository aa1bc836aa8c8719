// Fuzzes the string-table reader: a table the reader accepts must write back to the same bytes,
// and loading it as the second language of a list must either fail or answer every
// string as valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/languages.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> strings;
    std::string error;
    const bool parsed = ParseLso(bytes, strings, error);
    if (parsed && WriteLso(strings) != bytes) __builtin_trap();
    if (!parsed && (error.empty() || !strings.empty())) __builtin_trap();

    static const pugi::xml_document* settings = [] {
        auto* doc = new pugi::xml_document;
        doc->load_string(
            "<config><common><languages>"
            "<enable lang=\"en\" file=\"en.lso\" long=\"English\" locale=\"english\" id=\"826\" "
            "icon=\"1\"/>"
            "<enable lang=\"xx\" file=\"fuzz.lso\" long=\"Fuzz\" locale=\"fuzz\" id=\"1\" "
            "icon=\"2\"/>"
            "</languages></common></config>");
        return doc;
    }();
    const std::size_t firstCount = parsed ? strings.size() : 3;
    const std::string first = WriteLso(std::vector<std::string>(firstCount, "s"));
    CLanguages languages;
    const bool loaded = languages.LoadList(
        *settings,
        [&](const std::string& member, std::string& out) {
            out = member == "en.lso" ? first : std::string(bytes);
            return true;
        },
        [](std::string_view, bool) {});
    if (loaded != parsed) __builtin_trap();
    if (loaded) {
        if (!languages.SelectIndex(1)) __builtin_trap();
        for (std::size_t i = 0; i <= strings.size(); ++i) {
            const std::string text = languages.String(static_cast<int>(i));
            // Past the end: empty. Inside: valid UTF-8, whatever the table held.
            if (i == strings.size() ? !text.empty()
                                    : platform::Utf16ToUtf8(platform::Utf8ToUtf16(text)) != text) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
