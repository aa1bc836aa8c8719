/*
 * Formats a language string by walking it character by character, copying plain text and
 * rebuilding each conversion as a fresh snprintf spec whose length modifier comes from the
 * argument's own type. Arguments are consumed in order, one per recognised conversion; a missing
 * one counts as an empty string.
 */
#include "core/text_format.h"

#include <cstdio>
#include <cstring>

namespace {

// Formats into a 512-byte buffer first; when the result is longer, n gives its exact length, so it
// formats again into a string of n+1 and drops the terminator. A failing snprintf gives empty
// text.
std::string Snprintf(const std::string& spec, auto value) {
    char buffer[512];
    const int n = std::snprintf(buffer, sizeof buffer, spec.c_str(), value);
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < sizeof buffer) return std::string(buffer, n);
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), spec.c_str(), value);
    out.resize(n);
    return out;
}

long long AsInteger(const FormatArg& arg) {
    if (const auto* i = std::get_if<long long>(&arg)) return *i;
    if (const auto* d = std::get_if<double>(&arg)) return static_cast<long long>(*d);
    return 0;
}

double AsDouble(const FormatArg& arg) {
    if (const auto* d = std::get_if<double>(&arg)) return *d;
    if (const auto* i = std::get_if<long long>(&arg)) return static_cast<double>(*i);
    return 0.0;
}

std::string AsString(const FormatArg& arg) {
    if (const auto* s = std::get_if<std::string>(&arg)) return *s;
    if (const auto* i = std::get_if<long long>(&arg)) return std::to_string(*i);
    // A double is written with %g, so 2.5 becomes "2.5".
    return Snprintf("%g", std::get<double>(arg));
}

}  // namespace

std::string FormatText(std::string_view format, const std::vector<FormatArg>& args) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // Flags, width and precision (digits only: '*' would read an argument).
        std::size_t j = i + 1;
        while (j < format.size() && std::strchr("-+ #0", format[j])) ++j;
        while (j < format.size() && format[j] >= '0' && format[j] <= '9') ++j;
        if (j < format.size() && format[j] == '.') {
            ++j;
            while (j < format.size() && format[j] >= '0' && format[j] <= '9') ++j;
        }
        // Length modifiers are accepted and ignored: the argument's own type decides.
        std::size_t k = j;
        while (k < format.size() && std::strchr("hlLqjzt", format[k])) ++k;
        // A spec cut off by the end of the format, or with more than 32 characters of '%', flags,
        // width and precision, is copied as it stands and ends formatting.
        if (k >= format.size() || j - i > 32) {
            out.append(format.substr(i));
            break;
        }
        const char conversion = format[k];
        // The spec keeps its '%': for "%.1f" with 12.345, flags is "%.1" and the call formats
        // "%.1f", giving "12.3"; "%ld" becomes "%lld" with a long long.
        const std::string flags(format.substr(i, j - i));
        const FormatArg arg = next < args.size() ? args[next] : FormatArg{std::string()};
        switch (conversion) {
            case 'd':
            case 'i':
                out += Snprintf(flags + "lld", AsInteger(arg));
                break;
            case 'u':
            case 'x':
            case 'X':
                out += Snprintf(flags + "ll" + conversion,
                                static_cast<unsigned long long>(AsInteger(arg)));
                break;
            case 'c':
                out += Snprintf(flags + "c", static_cast<int>(AsInteger(arg)));
                break;
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
                out += Snprintf(flags + conversion, AsDouble(arg));
                break;
            case 's':
                out += Snprintf(flags + "s", AsString(arg).c_str());
                break;
            // Consumes no argument, so later conversions still line up with theirs.
            default:
                // Not a conversion: keep the text as it stands.
                out.append(format.substr(i, k - i + 1));
                i = k;
                continue;
        }
        ++next;
        i = k;
    }
    return out;
}
