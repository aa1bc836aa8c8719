/*
 * Parses attribute text into ints, booleans, non-empty strings, colours and pairs, and reads
 * attributes through Lookup, which tries the element first and its profile second. Every parser
 * returns false and leaves its output untouched on absent or malformed text, so callers preset
 * their defaults. An absent attribute reaches the parsers as null text through Text.
 */
#include "skin/values.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace skin {

namespace {

// A decimal integer with optional sign from text up to `end`; the whole range must be used.
bool ParseIntRange(const char* text, const char* end, long long& value) {
    if (text == end) return false;
    const char* digits = text;
    if (*digits == '+' || *digits == '-') ++digits;
    // A lone sign has no digits and is rejected.
    if (digits == end) return false;
    for (const char* p = digits; p != end; ++p) {
        if (*p < '0' || *p > '9') return false;
    }
    long long result = 0;
    for (const char* p = digits; p != end; ++p) {
        result = result * 10 + (*p - '0');
        // Stopping past 2^40 keeps the long long from overflowing on long digit strings; FitsInt
        // then narrows the value to int.
        if (result > (1LL << 40)) return false;
    }
    value = *text == '-' ? -result : result;
    return true;
}

bool FitsInt(long long value) {
    return value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
}

// Splits text at its commas into exactly `count` integers.
bool ParseList(const char* text, long long* values, int count) {
    if (text == nullptr) return false;
    const char* start = text;
    for (int i = 0; i < count; ++i) {
        const char* comma = std::strchr(start, ',');
        const bool last = i == count - 1;
        // The text must hold exactly count - 1 commas. With count 3, "1,2" fails at the second
        // item for lack of a comma, and "1,2,3,4" fails at the third for having one.
        if (last != (comma == nullptr)) return false;
        const char* end = last ? start + std::strlen(start) : comma;
        // Empty items and spaces fail here, so "1,,3" and "1, 2, 3" are rejected.
        if (!ParseIntRange(start, end, values[i]) || !FitsInt(values[i])) return false;
        start = end + 1;
    }
    return true;
}

const char* Text(const pugi::xml_attribute& attribute) {
    return attribute ? attribute.value() : nullptr;
}

}  // namespace

bool ParseInt(const char* text, int& value) {
    if (text == nullptr) return false;
    long long parsed = 0;
    if (!ParseIntRange(text, text + std::strlen(text), parsed) || !FitsInt(parsed)) return false;
    value = static_cast<int>(parsed);
    return true;
}

bool ParseBool(const char* text, bool& value) {
    if (text == nullptr) return false;
    if (std::strcmp(text, "true") == 0 || std::strcmp(text, "1") == 0) {
        value = true;
        return true;
    }
    if (std::strcmp(text, "false") == 0 || std::strcmp(text, "0") == 0) {
        value = false;
        return true;
    }
    return false;
}

bool ParseString(const char* text, std::string& value) {
    // An empty attribute counts as absent.
    if (text == nullptr || *text == '\0') return false;
    value = text;
    return true;
}

bool ParseColor(const char* text, ColorRef& value) {
    long long rgb[3];
    if (!ParseList(text, rgb, 3)) return false;
    for (long long channel : rgb) {
        if (channel < 0 || channel > 255) return false;
    }
    // Red lands in the low byte: "255,128,0" gives 0x0080FF.
    value = static_cast<ColorRef>(rgb[0] + 256 * rgb[1] + 65536 * rgb[2]);
    return true;
}

bool ParsePair(const char* text, Pair& value) {
    long long xy[2];
    if (!ParseList(text, xy, 2)) return false;
    value = {static_cast<int>(xy[0]), static_cast<int>(xy[1])};
    return true;
}

std::uint32_t OpaqueArgb(ColorRef color) {
    const std::uint32_t r = color & 0xFF;
    const std::uint32_t g = (color >> 8) & 0xFF;
    const std::uint32_t b = (color >> 16) & 0xFF;
    // Moves red to bits 16 to 23 and blue to the low byte and adds full alpha: 0x0080FF becomes
    // 0xFFFF8000.
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

pugi::xml_node FindProfile(const pugi::xml_node& profiles, const std::string& name) {
    if (!profiles || name.empty()) return {};
    // The search starts at the document root, so it takes the first element anywhere in the
    // document with that tag name, in document order, not only one beneath profiles.
    return profiles.root().find_node([&name](const pugi::xml_node& node) {
        return node.type() == pugi::node_element && name == node.name();
    });
}

Lookup::Lookup(const pugi::xml_node& element, const pugi::xml_node& profiles) : element_(element) {
    std::string name;
    // A missing or empty profile attribute leaves profile_ a null node, whose attribute and child
    // lookups come back empty.
    if (ParseString(Text(element.attribute("profile")), name)) {
        profile_ = FindProfile(profiles, name);
    }
}

pugi::xml_attribute Lookup::Attribute(const char* name) const {
    pugi::xml_attribute own = element_.attribute(name);
    // The element's own attribute wins even when its value does not parse; the profile is not
    // consulted in that case.
    return own ? own : profile_.attribute(name);
}

pugi::xml_node Lookup::Child(const char* name) const {
    pugi::xml_node own = element_.child(name);
    return own ? own : profile_.child(name);
}

bool Lookup::Int(const char* name, int& value) const {
    return ParseInt(Text(Attribute(name)), value);
}
bool Lookup::Bool(const char* name, bool& value) const {
    return ParseBool(Text(Attribute(name)), value);
}
bool Lookup::String(const char* name, std::string& value) const {
    return ParseString(Text(Attribute(name)), value);
}
bool Lookup::Color(const char* name, ColorRef& value) const {
    return ParseColor(Text(Attribute(name)), value);
}
bool Lookup::PairOf(const char* name, Pair& value) const {
    return ParsePair(Text(Attribute(name)), value);
}
// The Own readers skip the profile entirely.
bool Lookup::OwnInt(const char* name, int& value) const {
    return ParseInt(Text(element_.attribute(name)), value);
}
bool Lookup::OwnBool(const char* name, bool& value) const {
    return ParseBool(Text(element_.attribute(name)), value);
}
bool Lookup::OwnString(const char* name, std::string& value) const {
    return ParseString(Text(element_.attribute(name)), value);
}
bool Lookup::OwnColor(const char* name, ColorRef& value) const {
    return ParseColor(Text(element_.attribute(name)), value);
}
bool Lookup::OwnPair(const char* name, Pair& value) const {
    return ParsePair(Text(element_.attribute(name)), value);
}

}  // namespace skin
