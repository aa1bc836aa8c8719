// The images of the controls: button textures, check box, scroll bar and combo box sheets, bars,
// icons. Each function returns the finished file (a sprite sheet where the control slices one).
#pragma once

#include "tools/theme_gen/canvas.h"

namespace theme_gen {

// 36-sprite nine-slice textures (normal, hover, pressed, disabled).
Canvas PrimaryButtonSheet();
Canvas SecondaryButtonSheet();
// 4-sprite textures, one whole image per state.
Canvas HelpButtonSheet();   // round, for the "?" buttons
Canvas CloseButtonSheet();  // round with a cross, no text
Canvas LinkButtonSheet();   // flat body colour: the text alone shows
// 8 sprites: normal, pressed, hover, disabled, each unchecked then checked.
Canvas CheckBoxSheet();
// 8 sprites: up arrow normal, hover, pressed; down arrow the same; track; thumb. The bar is as
// high as `height` (the list beside it).
Canvas ScrollBarSheet(int height);
// 6 sprites: closed box normal, hover, open, disabled; list item, highlighted list item.
Canvas ComboBoxSheet();
Canvas LanguageIcons();
Canvas ProgressTrack(int width, int height);
Canvas ProgressBar(int width, int height);
// The busy bar's own background is empty: it runs over the track the step image draws.
Canvas BusyBackground(int width, int height);
Canvas BusyBar(int width, int height);
Canvas ListHighlight(int width, int height);
Canvas CounterBadge();
Canvas DetailsCard(int width, int height);

}  // namespace theme_gen
