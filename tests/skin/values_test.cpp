/*
 * Tests the skin value parsers, attribute lookup through profiles and the fields every control
 * loads, using literal strings and XML. A table drives each text through ParseInt, ParseBool,
 * ParseColor and ParsePair. Each target starts at a sentinel, so a rejected text must leave it
 * unchanged. The Lookup test checks that an element's own attribute wins over its profile's, and
 * that a profile is found by name only. PlainControl runs nothing but LoadCommon, which lets the
 * last two tests check the loaded rect, id and visibility, and the host's hit-testing.
 */
#include "skin/values.h"

#include <gtest/gtest.h>

#include "skin/control.h"
#include "skin/control_ids.h"
#include "test_host.h"

namespace {

using skin::ColorRef;
using skin::Pair;

TEST(SkinValues, EachKindAcceptsItsSyntaxAndLeavesTheTargetOnFailure) {
    struct Case {
        const char* text;
        bool isInt;
        int intValue;
        bool isBool;
        bool boolValue;
        bool isColor;
        ColorRef color;
        bool isPair;
        Pair pair;
    };
    // Each row gives, for each parser, whether the text is accepted and with what value. "1" and
    // "0" are both ints and bools. "2147483648" is one past the int maximum, so ParseInt rejects
    // it. A colour packs red in the low byte: "10,20,30" gives 10 + 20*256 + 30*65536. A pair
    // allows no spaces and no empty or trailing field.
    const Case cases[] = {
        {"12", true, 12, false, false, false, 0, false, {}},
        {"-7", true, -7, false, false, false, 0, false, {}},
        {"+3", true, 3, false, false, false, 0, false, {}},
        {"1", true, 1, true, true, false, 0, false, {}},
        {"0", true, 0, true, false, false, 0, false, {}},
        {"true", false, 0, true, true, false, 0, false, {}},
        {"false", false, 0, true, false, false, 0, false, {}},
        {"TRUE", false, 0, false, false, false, 0, false, {}},
        {"12px", false, 0, false, false, false, 0, false, {}},
        {" 12", false, 0, false, false, false, 0, false, {}},
        {"-", false, 0, false, false, false, 0, false, {}},
        {"", false, 0, false, false, false, 0, false, {}},
        {"2147483648", false, 0, false, false, false, 0, false, {}},
        {"99999999999999999999999", false, 0, false, false, false, 0, false, {}},
        {"10,20,30", false, 0, false, false, true, 10 + 256 * 20 + 65536 * 30, false, {}},
        {"255,255,255", false, 0, false, false, true, 0xFFFFFF, false, {}},
        {"256,0,0", false, 0, false, false, false, 0, false, {}},
        {"1,2", false, 0, false, false, false, 0, true, {1, 2}},
        {"452,-1", false, 0, false, false, false, 0, true, {452, -1}},
        {"1,2,", false, 0, false, false, false, 0, false, {}},
        {",2", false, 0, false, false, false, 0, false, {}},
        {"1, 2", false, 0, false, false, false, 0, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // For each parser, the second check of the pair proves that a rejected text left its
        // target at the sentinel.
        int i = 555;
        EXPECT_EQ(skin::ParseInt(c.text, i), c.isInt);
        EXPECT_EQ(i, c.isInt ? c.intValue : 555);
        bool b = true;
        EXPECT_EQ(skin::ParseBool(c.text, b), c.isBool);
        EXPECT_EQ(b, c.isBool ? c.boolValue : true);
        ColorRef color = 77;
        EXPECT_EQ(skin::ParseColor(c.text, color), c.isColor);
        EXPECT_EQ(color, c.isColor ? c.color : 77u);
        Pair pair{9, 9};
        EXPECT_EQ(skin::ParsePair(c.text, pair), c.isPair);
        EXPECT_EQ(pair.x, c.isPair ? c.pair.x : 9);
        EXPECT_EQ(pair.y, c.isPair ? c.pair.y : 9);
    }
    // ParseString rejects both an empty and a null text and keeps the string's earlier value.
    std::string s = "kept";
    EXPECT_FALSE(skin::ParseString("", s));
    EXPECT_FALSE(skin::ParseString(nullptr, s));
    EXPECT_EQ(s, "kept");
}

TEST(SkinValues, AttributesComeFromTheElementElseFromTheFirstProfileOfThatName) {
    pugi::xml_document doc;
    // The profile btn appears twice, first nested inside a group. b resolving to fromProfile shows
    // two things: the first btn in document order is used, and profiles are searched below group
    // elements too, because the second btn has no b.
    ASSERT_TRUE(doc.load_string(
        "<config><profiles><group><btn a='profile' b='fromProfile'><fontD fontName='P'/></btn>"
        "</group><btn a='second'/></profiles>"
        "<forms><step><button profile='btn' a='own'/><button profile='none' a='x'/>"
        "<button profile=\"x' or '1'='1\"/></step></forms></config>"));
    const pugi::xml_node profiles = doc.child("config").child("profiles");
    // The first step/button in document order, the one with its own a and profile btn.
    pugi::xml_node button = doc.select_node("//step/button").node();
    const skin::Lookup lookup(button, profiles);
    std::string value;
    ASSERT_TRUE(lookup.String("a", value));
    EXPECT_EQ(value, "own");
    ASSERT_TRUE(lookup.String("b", value));
    EXPECT_EQ(value, "fromProfile");
    // Child falls back to the profile as well, so fontD comes from the btn profile.
    EXPECT_EQ(std::string(lookup.Child("fontD").attribute("fontName").value()), "P");
    // OwnString reads only the element itself, so b, which only the profile has, is not found.
    EXPECT_FALSE(lookup.OwnString("b", value));

    // An unknown profile, and a name that would be an expression, find nothing.
    for (pugi::xml_node other = button.next_sibling(); other; other = other.next_sibling()) {
        const skin::Lookup none(other, profiles);
        // Both the unknown name and the quoted name must give an empty Profile().
        EXPECT_FALSE(none.Profile());
    }
}

// A sprite-typed control whose Load reads only the common attributes and whose Paint draws
// nothing.
class PlainControl : public skin::SkinControl {
public:
    PlainControl() : SkinControl(skin::kTypeSprite) {}
    bool Load(const pugi::xml_node& element, const skin::LoadContext&) override {
        LoadCommon(element);
        return true;
    }
    void Paint(skin::Canvas&, const skin::Region&) override {}
};

TEST(SkinControlCommon, PositionSizeNameAndVisibilityComeFromTheElementOnly) {
    pugi::xml_document doc;
    // Profile p sets every common attribute. The second c names p and nothing else, yet expects
    // the defaults, so LoadCommon ignores profiles. The func values 'Ids' and 'slider' map to no
    // id, so Id() stays -1.
    ASSERT_TRUE(doc.load_string(
        "<r><profiles><p pt='9,9' size='9,9' func='close' visible='false'/></profiles>"
        "<c profile='p' pt='10,20' size='30,40' func='next' visible='0'/>"
        "<c profile='p'/><c func='Ids'/><c func='slider'/></r>"));
    skin::LoadContext context;
    context.profiles = doc.child("r").child("profiles");
    struct Expect {
        skin::ImageRect rect;
        int id;
        bool visible;
    };
    // The expected entries are in the same order as the c elements. Unset fields give an empty
    // rect, id -1 and visible.
    const Expect expected[] = {{{10, 20, 30, 40}, kNext, false},
                               {{0, 0, 0, 0}, -1, true},
                               {{0, 0, 0, 0}, -1, true},
                               {{0, 0, 0, 0}, -1, true}};
    int i = 0;
    for (pugi::xml_node c : doc.child("r").children("c")) {
        SCOPED_TRACE(i);
        PlainControl control;
        ASSERT_TRUE(control.Load(c, context));
        EXPECT_EQ(control.Rect().x, expected[i].rect.x);
        EXPECT_EQ(control.Rect().y, expected[i].rect.y);
        EXPECT_EQ(control.Rect().width, expected[i].rect.width);
        EXPECT_EQ(control.Rect().height, expected[i].rect.height);
        EXPECT_EQ(control.Id(), expected[i].id);
        EXPECT_EQ(control.IsVisible(), expected[i].visible);
        ++i;
    }
}

TEST(SkinControlCommon, TheHostRoutesToTheTopmostControlUnderThePointer) {
    skin_testing::TestHost host(100, 100);
    pugi::xml_document doc;
    // The controls span x and y 0..49 and 25..74, so (30,30) lies inside both.
    ASSERT_TRUE(doc.load_string("<r><c pt='0,0' size='50,50'/><c pt='25,25' size='50,50'/></r>"));
    PlainControl below;
    PlainControl above;
    // The default LoadContext has no profiles, which is enough since PlainControl reads the
    // element only.
    below.Load(doc.child("r").first_child(), {});
    above.Load(doc.child("r").last_child(), {});
    // The later-added control is on top: ControlAt(30,30) must return above, not below.
    host.Add(below);
    host.Add(above);
    EXPECT_EQ(host.ControlAt(10, 10), &below);
    EXPECT_EQ(host.ControlAt(30, 30), &above);
    // (90,10) lies outside both controls, since x 90 is past 74.
    EXPECT_EQ(host.ControlAt(90, 10), nullptr);
}

}  // namespace
