// Text helpers: UTF-8 <-> UTF-16 conversion and the fixed lower-casing used for path keys.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Invalid input sequences become U+FFFD; conversion never fails.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
// One element per code point (typed text, for instance).
std::u32string Utf8ToUtf32(std::string_view utf8);

// Lower-cases with one fixed locale chosen at start (not the user's), so that path keys compare
// the same on every machine. Works on UTF-8 text.
std::string LowerPath(std::string_view utf8);
std::u16string LowerPath16(std::u16string_view utf16);

// Case-insensitive equality under LowerPath.
bool EqualsNoCase(std::string_view a, std::string_view b);
// Whether text ends in suffix, compared as EqualsNoCase does (ASCII suffixes such as ".exe").
bool EndsWithNoCase(std::string_view text, std::string_view suffix);

// Offset of the last occurrence of `needle` in `haystack`, or npos; fast on large images.
std::size_t FindLast(std::string_view haystack, std::string_view needle);

// The text cut to at most `units` UTF-16 code units (a registry value read with a fixed-size
// buffer, for example).
std::string TruncateUtf16(std::string_view utf8, std::size_t units);

// Number of UTF-16 code units the UTF-8 text takes (the unit of the "character" counts).
std::size_t Utf16Length(std::string_view utf8);

}  // namespace platform
