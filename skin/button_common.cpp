/*
 * Shared button behaviour. Loading reads fonts, text and either a sliced sprite texture or
 * separate state images, then sets the control's size and hit shape from the normal look. Paint
 * shows the state chosen by CurrentState, which the mouse, focus, capture and enable handlers
 * drive through hover_, tracking_ and pushed_, calling Redraw when the look changes. A texture of
 * exactly four sprites draws one stretched sprite per state; any other count is read as nine
 * slices per state. DrawState then passes the state index to the virtual DrawText.
 */
#include "skin/button_common.h"

#include <algorithm>

#include "skin/canvas.h"
#include "skin/region.h"
#include "skin/skin_image.h"
#include "skin/sprites.h"

namespace skin {

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFFFF;

// A size that counts: both components non-zero.
bool UsableSize(const pugi::xml_node& node, Pair& size) {
    if (!node) return false;
    Pair read;
    // The Lookup gets no profile, so only the node's own size attribute counts; the caller tries
    // the element and the profile separately.
    if (!Lookup(node, pugi::xml_node()).OwnPair("size", read)) return false;
    if (read.x == 0 || read.y == 0) return false;
    size = read;
    return true;
}

}  // namespace

bool LoadSpriteSheet(const Lookup& read, const char* attribute, std::vector<Bitmap>& sprites,
                     const SkinImageSource& source, std::string& error, Bitmap* sheet) {
    Bitmap image;
    if (!LoadLookupImage(read, attribute, image, source, &error)) return false;
    std::string sliceError;
    // The sheet is moved out to the caller only when cutting succeeds; a cut failure is reported
    // prefixed with the attribute name, as in "texture: ...".
    if (!SliceSprites(image, sprites, &sliceError)) {
        error = std::string(attribute) + ": " + sliceError;
        return false;
    }
    if (sheet != nullptr) *sheet = std::move(image);
    return true;
}

bool CSkinButtonTextCommon::Load(const pugi::xml_node& element, const LoadContext& context) {
    // Cleared first so any text left afterwards belongs to this load.
    LoadErrorText().clear();
    LoadCommon(element);
    const Lookup read(element, context.profiles);
    // A missing text renderer fails the load with LoadError left empty.
    if (context.text == nullptr || !LoadFonts(read, *context.text)) return false;
    read.Bool("ignoreText", ignoreText_);
    std::string text;
    read.String("text", text);
    // The font set's text case is applied here and again by SetText, so stored text always has it.
    SetTextField(ApplyTextCase(text, fonts_.textCase));
    // A button without its images still loads (it draws nothing); the cause stays in LoadError.
    LoadImages(read, context);
    return true;
}

bool CSkinButtonTextCommon::LoadFonts(const Lookup& read, TextRenderer& renderer) {
    if (!LoadFontSet(read, renderer, fonts_)) {
        LoadErrorText() =
            "no usable fontD (an element with fontName and a non-zero fontSize whose face opens) "
            "in the control or its profile";
        return false;
    }
    // Reset before reading, so a reload without offset does not keep an earlier value.
    offset_ = {0, -1};
    read.PairOf("offset", offset_);
    return true;
}

bool CSkinButtonTextCommon::LoadImages(const Lookup& read, const LoadContext& context) {
    std::string error;
    if (LoadSpriteSheet(read, "texture", sprites_, context.images, error)) {
        Pair size;
        // The element's size is tried first, then the profile's; a zero component counts as not
        // given.
        if (!UsableSize(read.Element(), size) && !UsableSize(read.Profile(), size)) {
            if (sprites_.size() != 4) {
                LoadErrorText() = "texture has " + std::to_string(sprites_.size()) +
                                  " sprites and no size is given: only a texture of exactly 4 "
                                  "sprites takes its first sprite's size";
                return false;
            }
            // With exactly four sprites each sprite is a whole state look, so its size becomes the
            // control's.
            size = {sprites_[0].width, sprites_[0].height};
        }
        const ImageRect rect = Rect();
        // The position is kept. The size must be set before ShapeFromNormalState, which draws into
        // a bitmap of Rect()'s size.
        SetRect({rect.x, rect.y, size.x, size.y});
        if (!ShapeFromNormalState()) {
            LoadErrorText() = "the shape of the texture's normal state cannot be built";
            return false;
        }
        return true;
    }
    // A texture that cannot be used leaves the state images to try.
    const std::string textureError = error;
    if (!LoadLookupImage(read, "imgN", images_[kNormal], context.images, &error)) {
        if (error.empty()) error = textureError;
        LoadErrorText() = error.empty() ? "neither texture nor imgN is given" : error;
        return false;
    }
    const struct {
        const char* name;
        int state;
    } optional[] = {{"imgH", kHover}, {"imgP", kPressed}, {"imgD", kDisabled}};
    for (const auto& image : optional) {
        // An optional image that fails is left out (the state falls back to its default look).
        if (!LoadLookupImage(read, image.name, images_[image.state], context.images, &error) &&
            !error.empty()) {
            // Each failing image overwrites LoadError, so the last cause is the one kept while the
            // load still succeeds.
            LoadErrorText() = error;
        }
    }
    Region shape;
    // Only pixels with alpha 255 join the shape, so translucent edges do not take the pointer.
    if (!RegionFromAlpha(images_[kNormal], 255, shape)) {
        LoadErrorText() = "the shape of imgN cannot be built";
        return false;
    }
    const ImageRect rect = Rect();
    // imgN's size becomes the control's size; the other state images are stretched to it when
    // drawn.
    SetRect({rect.x, rect.y, images_[kNormal].width, images_[kNormal].height});
    SetShape(std::move(shape));
    return true;
}

bool CSkinButtonTextCommon::ShapeFromNormalState() {
    const ImageRect rect = Rect();
    Bitmap normal = Bitmap::Make(rect.width, rect.height);
    {
        const PixmanView view(normal);
        if (view.Raw() != nullptr) {
            Canvas canvas(view.Raw(), Region::FromRect(0, 0, rect.width, rect.height));
            // imageOnly keeps the text out of the shape.
            DrawState(canvas, StateCode(kNormal), {0, 0, rect.width, rect.height}, true);
        }
    }
    Region shape;
    if (!RegionFromAlpha(normal, 255, shape)) return false;
    SetShape(std::move(shape));
    return true;
}

void CSkinButtonTextCommon::SetText(std::string_view utf8) {
    SetTextField(ApplyTextCase(utf8, fonts_.textCase));
    Redraw();
}

void CSkinButtonTextCommon::SetEnabled(bool enabled) {
    if (!enabled) {
        hover_ = false;
        EndTracking();
    }
    SkinControl::SetEnabled(enabled);
}

int CSkinButtonTextCommon::CurrentState() const {
    // Disabled wins over a press, and a press wins over hover.
    if (!IsEnabled()) return kDisabled;
    if (pushed_) return kPressed;
    if (hover_) return kHover;
    return kNormal;
}

int CSkinButtonTextCommon::StateCode(int state) const {
    // Nine-slice textures hold 9 consecutive sprites per state: state 2 starts at sprite 18 and
    // uses sprites 18 to 26.
    return sprites_.size() == 4 ? state : state * 9;
}

void CSkinButtonTextCommon::Paint(Canvas& canvas, const Region&) {
    const int state = CurrentState();
    // No sprites means image mode, which uses the separate state images.
    if (sprites_.empty()) {
        DrawImageMode(canvas, state, Rect());
    } else {
        DrawState(canvas, StateCode(state), Rect(), false);
    }
}

void CSkinButtonTextCommon::DrawImageMode(Canvas& canvas, int state, const ImageRect& rect) {
    // Image mode has no disabled look and draws no text.
    const Bitmap* image = nullptr;
    // Only hover falls back to imgN when its image is absent; the pressed image is taken as is,
    // and disabled always shows imgN.
    if (state == kPressed) {
        image = &images_[kPressed];
    } else if (state == kHover && !images_[kHover].Empty()) {
        image = &images_[kHover];
    } else {
        image = &images_[kNormal];
    }
    if (image->Empty()) {
        canvas.Fill(rect, kWhite);
    } else {
        canvas.DrawImage(*image, rect, Opacity());
    }
}

void CSkinButtonTextCommon::DrawState(Canvas& canvas, int code, const ImageRect& rect,
                                      bool imageOnly) {
    const int count = static_cast<int>(sprites_.size());
    if (count == 4) {
        if (code >= 0 && code < count) canvas.DrawImage(sprites_[code], rect, Opacity());
    } else {
        // Nine slices: the corners keep their sprites' sizes, edges and centre stretch between.
        // A slice the texture lacks counts as 0 x 0 and is not drawn.
        const auto sprite = [&](int index) -> const Bitmap* {
            return index >= 0 && index < count ? &sprites_[index] : nullptr;
        };
        // The top-left slice (code) and the bottom-right slice (code + 8) set where the inner
        // columns and rows begin and end.
        const Bitmap* first = sprite(code);
        const Bitmap* last = sprite(code + 8);
        // With rect.x 0, width 100, a top-left slice 10 wide and a bottom-right slice 12 wide, the
        // columns are 0..10, 10..88 and 88..100.
        const int x[4] = {rect.x, rect.x + (first ? first->width : 0),
                          rect.x + rect.width - (last ? last->width : 0), rect.x + rect.width};
        const int y[4] = {rect.y, rect.y + (first ? first->height : 0),
                          rect.y + rect.height - (last ? last->height : 0), rect.y + rect.height};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                // Slices run row by row: i is the row and j the column, so code + 4 is the
                // stretched centre.
                const Bitmap* slice = sprite(code + 3 * i + j);
                if (slice == nullptr) continue;
                canvas.DrawImage(*slice, {x[j], y[i], x[j + 1] - x[j], y[i + 1] - y[i]}, Opacity());
            }
        }
    }
    // DrawText takes a state index, so a nine-slice code is divided back by 9.
    if (!imageOnly) DrawText(canvas, count == 4 ? code : code / 9, rect);
}

void CSkinButtonTextCommon::DrawText(Canvas& canvas, int state, const ImageRect& rect) {
    // Text is drawn through the host's text renderer, so a control without a host draws none.
    if (ignoreText_ || Host() == nullptr) return;
    const Font* font = fonts_.Get(state);
    if (font == nullptr) return;
    const ImageRect moved = {rect.x + offset_.x, rect.y + offset_.y, rect.width, rect.height};
    DrawTextLine(Host()->Text(), canvas, *font, Text(), moved, HorizontalAlign::kCenter,
                 VerticalAlign::kCenter, fonts_.Color(state));
}

bool CSkinButtonTextCommon::PointerOver(int x, int y) const {
    // An overlapping control on top of this one at the point makes this false.
    return Host() != nullptr && Host()->ControlAt(x, y) == this;
}

void CSkinButtonTextCommon::EndTracking() {
    // Read before the flags are cleared, because only a press in progress needs a repaint.
    const bool wasTracking = tracking_ || pushed_;
    tracking_ = false;
    pushed_ = false;
    // Released only when held, because focus loss and disabling also call this when nothing is
    // captured.
    if (Host() != nullptr && Host()->HasCapture(*this)) Host()->ReleaseCapture(*this);
    if (wasTracking) Redraw();
}

void CSkinButtonTextCommon::OnMouseMove(int x, int y) {
    // Only a press that still holds the capture drives the pressed look; any other move counts as
    // hover.
    if (tracking_ && Host() != nullptr && Host()->HasCapture(*this)) {
        // While pressed the look follows the pointer: pressed over the control, normal off it.
        const bool over = PointerOver(x, y);
        if (over != pushed_) {
            pushed_ = over;
            Redraw();
        }
        return;
    }
    // Hover is turned off again by OnMouseLeave, a press or disabling.
    if (!hover_ && IsEnabled()) {
        hover_ = true;
        Redraw();
    }
}

void CSkinButtonTextCommon::OnMouseDown(int, int) {
    if (!IsEnabled() || Host() == nullptr) return;
    // Hover is cleared so that the release decides it afresh.
    hover_ = false;
    tracking_ = true;
    pushed_ = true;
    Host()->Capture(*this);
    Redraw();
}

void CSkinButtonTextCommon::OnMouseUp(int x, int y) {
    if (!IsEnabled() || !tracking_) return;
    // Decided before EndTracking releases the capture.
    const bool click = PointerOver(x, y);
    EndTracking();
    // Released over the control: the pointer is still on it, so it shows the hover look.
    hover_ = click;
    Redraw();
    // click is true only with a host, because PointerOver checks it, so Host() is not null here.
    if (click) Host()->Command(*this, kNotifyClicked);
}

void CSkinButtonTextCommon::OnMouseLeave() {
    if (!IsEnabled()) return;
    if (hover_) {
        hover_ = false;
        Redraw();
    }
}

void CSkinButtonTextCommon::OnFocus(bool gained) {
    // Losing focus cancels a press; every focus change repaints.
    if (!gained) EndTracking();
    Redraw();
}

void CSkinButtonTextCommon::OnCaptureLost() {
    // The capture is already gone, so only the flags are reset, with no ReleaseCapture.
    tracking_ = false;
    if (pushed_) {
        pushed_ = false;
        Redraw();
    }
}

}  // namespace skin
