// The value syntax of the skin description and the lookup rule of its controls: an attribute or
// child element is taken from the control's own element and, when absent there, from its profile.
// A read that fails leaves its target unchanged.
#pragma once

#include <cstdint>
#include <pugixml.hpp>
#include <string>

namespace skin {

// A colour as the description writes it ("r,g,b"): r + 256 g + 65536 b.
using ColorRef = std::uint32_t;

struct Pair {
    int x = 0;
    int y = 0;
};

// The whole text is a decimal integer with an optional sign that fits 32 bits.
bool ParseInt(const char* text, int& value);
// "true" or "1", "false" or "0".
bool ParseBool(const char* text, bool& value);
// Any non-empty text.
bool ParseString(const char* text, std::string& value);
// Three decimal integers 0..255 separated by commas.
bool ParseColor(const char* text, ColorRef& value);
// Two decimal integers separated by a comma.
bool ParsePair(const char* text, Pair& value);

// The premultiplied opaque 0xAARRGGBB of a colour, for drawing.
std::uint32_t OpaqueArgb(ColorRef color);

// The first element named `name` anywhere in the document that holds `profiles` (the description
// names a profile by "//name"); empty for an empty name, no profiles element or no such element.
// The name is compared as text, never evaluated as an expression.
pugi::xml_node FindProfile(const pugi::xml_node& profiles, const std::string& name);

// One control's element and its profile (found by the element's `profile` attribute).
class Lookup {
public:
    Lookup() = default;
    Lookup(const pugi::xml_node& element, const pugi::xml_node& profiles);

    const pugi::xml_node& Element() const { return element_; }
    const pugi::xml_node& Profile() const { return profile_; }

    // The attribute of the element, else of the profile; empty when neither has it.
    pugi::xml_attribute Attribute(const char* name) const;
    // The first child element of that name of the element, else of the profile.
    pugi::xml_node Child(const char* name) const;

    bool Int(const char* name, int& value) const;
    bool Bool(const char* name, bool& value) const;
    bool String(const char* name, std::string& value) const;
    bool Color(const char* name, ColorRef& value) const;
    bool PairOf(const char* name, Pair& value) const;

    // The same reads on the element alone.
    bool OwnInt(const char* name, int& value) const;
    bool OwnBool(const char* name, bool& value) const;
    bool OwnString(const char* name, std::string& value) const;
    bool OwnColor(const char* name, ColorRef& value) const;
    bool OwnPair(const char* name, Pair& value) const;

private:
    pugi::xml_node element_;
    pugi::xml_node profile_;
};

}  // namespace skin
