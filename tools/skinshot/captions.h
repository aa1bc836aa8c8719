// The texts the controller gives a step's controls when it sets up the dialog, by control name:
// what a theme author expects to see on a rendered step.
#pragma once

#include <string_view>

namespace skinshot {

// The language string the controller shows on the control named `name` (its func), or -1 when
// the controller gives it no fixed text (its own text from the description stays).
// backNextArrows: the Back and Next captions use their arrow forms. The headline of the download
// step is the installer's.
int CaptionStringId(std::string_view name, bool backNextArrows);

}  // namespace skinshot
