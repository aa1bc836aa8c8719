// Step backgrounds: the window body with rounded, transparent corners, the abstract hero art at
// the top, and the panels a step's controls sit on.
#pragma once

#include <vector>

#include "tools/theme_gen/canvas.h"

namespace theme_gen {

// What a step draws behind its controls, in dialog pixels.
struct StepDecor {
    std::vector<Box> panels;   // cards behind list boxes
    std::vector<Box> fields;   // sunken fields behind folder texts
    std::vector<Box> grooves;  // tracks under busy bars
    std::vector<Box> halos;    // soft accent light around a page's main button
};

Canvas StepBackground(int width, int height, const StepDecor& decor);

}  // namespace theme_gen
