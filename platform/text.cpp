/*
 * Converts text between UTF-8, UTF-16 and UTF-32 and lower-cases path text. DecodeUtf8 reads one
 * code point and turns each malformed byte into U+FFFD; AppendUtf8 writes one code point as UTF-8.
 * The conversions, LowerPath and Utf16Length are built on these two. Lower-casing maps ASCII
 * directly and sends other code points through towlower_l with one process-wide C.UTF-8 locale,
 * created on first use, so results do not follow the user's locale. EqualsNoCase and
 * EndsWithNoCase compare LowerPath results, while FindLast works on raw bytes.
 */
#include "platform/text.h"

#include <locale.h>
#include <string.h>
#include <wctype.h>

namespace platform {
namespace {

// The substitute for anything that cannot be decoded; in UTF-8 it takes three bytes (EF BF BD).
constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at s[i], advancing i; malformed sequences give U+FFFD and skip one byte.
char32_t DecodeUtf8(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    // The lead byte picks the sequence length and keeps its payload bits: C3 gives len 2 and cp 3.
    int len = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        ++i;
        return kReplacement;
    }
    // A sequence cut off by the end of input gives one U+FFFD, and each of its remaining
    // continuation bytes then gives its own.
    if (i + len > s.size()) {
        ++i;
        return kReplacement;
    }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        // Example C3 A9: (3 << 6) | 0x29 = 0xE9.
        cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below kMin[2] = 0x80), values past U+10FFFF and
    // surrogates, so every returned value is a Unicode scalar.
    static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += len;
    return cp;
}

// Expects a code point of at most U+10FFFF; 0xE9 gives C3 A9.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The fixed locale of the case mapping; created once, never changed (read-only afterwards).
locale_t CaseLocale() {
    // A static local is built once, thread-safely by the language; if neither locale name exists
    // it stays null.
    static const locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (!l) l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(0));
        return l;
    }();
    return loc;
}

char32_t LowerCodePoint(char32_t cp) {
    // ASCII is mapped without the locale, so A-Z still lower-case when CaseLocale is null; other
    // code points are then returned unchanged.
    if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    const locale_t loc = CaseLocale();
    if (!loc) return cp;
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), loc));
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // No code point takes more UTF-16 units than UTF-8 bytes (4 bytes give 2 units), so this
    // reserve always suffices.
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t cp = DecodeUtf8(utf8, i);
        if (cp >= 0x10000) {
            // U+1F600 gives v = 0xF600, then the units D83D and DE00.
            const char32_t v = cp - 0x10000;
            out += static_cast<char16_t>(0xD800 | (v >> 10));
            out += static_cast<char16_t>(0xDC00 | (v & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::u32string Utf8ToUtf32(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) out += DecodeUtf8(utf8, i);
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t cp = utf16[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600; ++i consumes the low unit.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // A lone surrogate, high or low, becomes U+FFFD.
            cp = kReplacement;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

std::string LowerPath(std::string_view utf8) {
    // Most paths are ASCII: lower-case them in one pass over a copy.
    std::string out(utf8);
    std::size_t i = 0;
    for (; i < out.size(); ++i) {
        const auto b = static_cast<unsigned char>(out[i]);
        if (b >= 0x80) break;
        if (b >= 'A' && b <= 'Z') out[i] = static_cast<char>(b + 32);
    }
    // Pure ASCII input returns here; otherwise the copy is cut back to its lowered prefix and the
    // rest is decoded from the original view.
    if (i == out.size()) return out;
    out.resize(i);
    for (; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            out += static_cast<char>((b >= 'A' && b <= 'Z') ? b + 32 : b);
            ++i;
            continue;
        }
        // A malformed byte comes out as U+FFFD, so non-ASCII output can differ from the input in
        // more than case.
        AppendUtf8(out, LowerCodePoint(DecodeUtf8(utf8, i)));
    }
    return out;
}

std::u16string LowerPath16(std::u16string_view utf16) {
    std::u16string out(utf16);
    for (auto& c : out) {
        // Surrogate units are left alone, so characters beyond the BMP are not lowered here,
        // unlike in LowerPath.
        if (c < 0xD800 || c > 0xDFFF) c = static_cast<char16_t>(LowerCodePoint(c));
    }
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) { return LowerPath(a) == LowerPath(b); }

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    // The suffix is taken from the text by byte count.
    return text.size() >= suffix.size() &&
           EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

std::size_t FindLast(std::string_view haystack, std::string_view needle) {
    // An empty needle matches at the end of the haystack.
    if (needle.empty()) return haystack.size();
    std::size_t last = std::string_view::npos;
    const char* begin = haystack.data();
    std::size_t from = 0;
    // memmem scans forward with the C library's fast search; keep the last hit.
    while (from + needle.size() <= haystack.size()) {
        const void* hit =
            memmem(begin + from, haystack.size() - from, needle.data(), needle.size());
        if (!hit) break;
        last = static_cast<std::size_t>(static_cast<const char*>(hit) - begin);
        // Restarting one byte past the hit finds overlapping matches: "aa" in "aaa" hits at 0,
        // then at 1, and FindLast returns 1.
        from = last + 1;
    }
    return last;
}

std::string TruncateUtf16(std::string_view utf8, std::size_t units) {
    // Text that already fits is copied unchanged, skipping both conversions.
    if (Utf16Length(utf8) <= units) return std::string(utf8);
    return Utf16ToUtf8(Utf8ToUtf16(utf8).substr(0, units));
}

std::size_t Utf16Length(std::string_view utf8) {
    std::size_t n = 0;
    // Counts what Utf8ToUtf16 would emit: 2 for a 4-byte sequence, 1 for every other decoded code
    // point, U+FFFD included.
    for (std::size_t i = 0; i < utf8.size();) n += DecodeUtf8(utf8, i) >= 0x10000 ? 2 : 1;
    return n;
}

}  // namespace platform
