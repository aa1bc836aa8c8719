#include "core/command_line.h"

#include "platform/text.h"

namespace {

// The text from `offset` (in UTF-16 units) to the end; empty when the text is shorter.
std::string TailFrom(const std::u16string& text, std::size_t offset) {
    if (offset >= text.size()) return {};
    return platform::Utf16ToUtf8(std::u16string_view(text).substr(offset));
}

bool IsSeparator(char16_t c) { return c == u' ' || c == u'\t'; }

// Where the switch stands as an argument of its own: at the start of the text or after a blank,
// and followed by a blank or the end. Paths may hold a switch's text ("/usr", "/srv/downloads",
// "/opt/fast/..."), which is never taken for the switch.
std::size_t FindSwitch(std::u16string_view text, std::u16string_view name) {
    for (std::size_t at = text.find(name); at != std::u16string_view::npos;
         at = text.find(name, at + 1)) {
        const std::size_t end = at + name.size();
        const bool starts = at == 0 || IsSeparator(text[at - 1]);
        const bool ends = end == text.size() || IsSeparator(text[end]);
        if (starts && ends) return at;
    }
    return std::u16string_view::npos;
}

// QuotedPart on the text as UTF-16, where the offsets are counted.
std::u16string QuotedPartOf(const std::u16string& text) {
    const auto first = text.find(u'"');
    if (text.empty() || first == std::u16string::npos) return text;
    std::u16string part = text.substr(first);
    if (part.size() > 1) {
        const auto second = part.find(u'"', 1);
        if (second != std::u16string::npos) part.resize(second + 1);
    }
    return part;
}

}  // namespace

std::string QuotedPart(std::string_view commandLine) {
    if (commandLine.find('"') == std::string_view::npos) return std::string(commandLine);
    return platform::Utf16ToUtf8(QuotedPartOf(platform::Utf8ToUtf16(commandLine)));
}

// The text is taken to UTF-16 once, where the switches' offsets are counted.
ParsedCommandLine ParseCommandLine(std::string_view commandLine) {
    ParsedCommandLine out;
    const std::u16string text = platform::Utf8ToUtf16(commandLine);
    auto find = [&](std::u16string_view sw) { return FindSwitch(text, sw); };
    constexpr auto npos = std::u16string::npos;

    if (find(u"/fast") != npos) {
        out.fast = true;
    } else if (find(u"/restart") != npos) {
        out.restart = true;
    } else if (find(u"/setlongname") != npos) {
        out.request = rcSetLongName;
        out.secondArgument = TailFrom(text, 13);
    } else if (const auto at = find(u"/download"); at != npos) {
        out.request = rcDownload;
        out.secondArgument = TailFrom(text, at + 10);
    } else if (find(u"/crc") != npos) {
        out.request = rcCrc;
    } else if (find(u"/uninstall") != npos) {
        out.request = rcUninstall;
        out.firstArgument = QuotedPart(commandLine);
    } else if (const auto ug = find(u"/ug"); ug != npos) {
        out.request = rcUninstallGuest;
        const std::u16string quoted = QuotedPartOf(text);
        out.firstArgument = QuotedPart(commandLine);
        out.secondArgument = TailFrom(text, ug + 5 + quoted.size());
    } else if (const auto u = find(u"/u"); u != npos) {
        out.request = rcUninstallFrom;
        out.secondArgument = TailFrom(text, u + 3);
    }
    return out;
}

const char* RequestCodeLogName(RequestCode code) {
    switch (code) {
        case rcUninstall:
            return "CLogic::rcUninstall";
        case rcUninstallFrom:
            return "CLogic::rcUninstallFrom";
        default:
            return "CLogic::rcNone";
    }
}
