// Makes the control an element of a step describes, by the element's name.
#pragma once

#include <memory>
#include <string_view>

#include "skin/control.h"

namespace skin {

// button, buttontext, checkbox, buttonicontext, combobox, edit, text, sprite, spriteRange,
// progress, listbox; null for any other name (such elements are skipped).
std::unique_ptr<SkinControl> MakeSkinControl(std::string_view elementName);

}  // namespace skin
