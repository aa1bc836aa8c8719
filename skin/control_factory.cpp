/*
 * Maps a step element's name to a new, unloaded control through a fixed table of names and factory
 * functions. MakeSkinControl walks the table in order and calls the function of the first matching
 * entry; each call makes a fresh control that the caller owns.
 */
#include "skin/control_factory.h"

#include "skin/button.h"
#include "skin/checkbox.h"
#include "skin/combo_box.h"
#include "skin/edit.h"
#include "skin/icon_button.h"
#include "skin/list_box.h"
#include "skin/skin_progress.h"
#include "skin/skin_sprite.h"
#include "skin/skin_sprite_range.h"
#include "skin/skin_text.h"

namespace skin {

namespace {

template <class Control>
std::unique_ptr<SkinControl> Make() {
    return std::make_unique<Control>();
}

struct Entry {
    std::string_view name;
    std::unique_ptr<SkinControl> (*make)();
};

// Names compare exactly and case-sensitively, so "spriteRange" matches but "spriterange" gives
// null.
constexpr Entry kControls[] = {
    {"button", Make<CSkinButton>},
    {"buttontext", Make<CSkinButtonText>},
    {"checkbox", Make<CSkinCheckBox>},
    {"buttonicontext", Make<CSkinIconButtonText>},
    {"combobox", Make<CSkinComboBox>},
    {"edit", Make<CSkinEdit>},
    {"text", Make<CSkinText>},
    {"sprite", Make<CSkinSprite>},
    {"spriteRange", Make<CSkinSpriteRange>},
    {"progress", Make<CSkinProgress>},
    {"listbox", Make<CSkinListBox>},
};

}  // namespace

std::unique_ptr<SkinControl> MakeSkinControl(std::string_view elementName) {
    for (const Entry& entry : kControls) {
        if (entry.name == elementName) return entry.make();
    }
    return nullptr;
}

}  // namespace skin
