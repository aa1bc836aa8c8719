/*
 * Implements the drop-down box. The closed box paints itself as a control, while the open list is
 * a DropList layer that the host shows as a popup and that calls back into PaintList. Open places
 * the list below or above the box, using the frame height recorded by the last Paint, and captures
 * the pointer. Mouse, wheel and keys then move highlighted_ inside the window listTop_ to listTop_
 * + listRows_. Close hands back the popup and the capture, and can pass the highlight to Choose.
 * Only Choose notifies the host of a selection change; Select and AddItem do not. Icons are found
 * by item text through icons_.
 */
#include "skin/combo_box.h"

#include <pixman.h>

#include <algorithm>

#include "platform/ui/window_input.h"
#include "skin/lookup_image.h"
#include "skin/sprites.h"

namespace skin {

namespace {

constexpr int kItemSprite = 4;
constexpr int kHighlightedItemSprite = 5;
constexpr int kFrame = 1;  // the list's frame, in pixels

// Half-open test: the right and bottom edges count as outside.
bool Inside(const ImageRect& rect, int x, int y) {
    return x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;
}

// An optional sheet: its sprites, or none when it is absent or unusable.
std::vector<Bitmap> LoadSheet(const Lookup& read, const char* attribute,
                              const SkinImageSource& source) {
    Bitmap sheet;
    std::vector<Bitmap> sprites;
    // An absent or unreadable sheet gives an empty vector, so every icon index is then out of
    // range and no icon is drawn.
    if (LoadLookupImage(read, attribute, sheet, source)) SliceSprites(sheet, sprites);
    return sprites;
}

}  // namespace

// The open list as a layer above every control; the combo box paints it.
class CSkinComboBox::DropList : public Layer {
public:
    explicit DropList(CSkinComboBox& owner) : owner_(owner) {}
    // The layer sits wherever Open last put the list; Reshape must follow any change of listRect_
    // so that the pointer shape matches.
    ImageRect Bounds() const override { return owner_.listRect_; }
    const Region& Shape() const override { return shape_; }
    void Paint(Canvas& canvas, const Region&) override { owner_.PaintList(canvas); }
    void Reshape() {
        shape_ = Region::FromRect(0, 0, owner_.listRect_.width, owner_.listRect_.height);
    }

private:
    CSkinComboBox& owner_;
    Region shape_;
};

CSkinComboBox::CSkinComboBox()
    : SkinControl(kTypeComboBox), dropList_(std::make_unique<DropList>(*this)) {}

// Hands back the popup and the capture before dropList_ and this control are destroyed; without a
// host neither was taken.
CSkinComboBox::~CSkinComboBox() {
    if (Host() == nullptr) return;
    if (open_) Host()->ClosePopup(*dropList_);
    if (Host()->HasCapture(*this)) Host()->ReleaseCapture(*this);
}

bool CSkinComboBox::Load(const pugi::xml_node& element, const LoadContext& context) {
    LoadCommon(element);
    LoadErrorText().clear();
    const Lookup read(element, context.profiles);

    read.PairOf("textOffset", textOffset_);
    read.PairOf("iconOffsetItem", iconOffsetItem_);
    read.PairOf("iconOffsetMain", iconOffsetMain_);
    read.Color("borderColor", borderColor_);

    // With no profile to fall back on, all four font elements must be on the element itself.
    if (!read.Profile()) {
        for (const char* name : {"fontD", "fontH", "fontN", "fontP"}) {
            if (!element.child(name)) {
                LoadErrorText() = std::string("combo box: no ") + name + " and no profile";
                return false;
            }
        }
    }
    renderer_ = context.text;
    if (renderer_ == nullptr || !LoadFontSet(read, *renderer_, fonts_)) {
        LoadErrorText() = "combo box: no usable fontD";
        return false;
    }

    Bitmap sheet;
    std::string imageError;
    if (!LoadLookupImage(read, "texture", sheet, context.images, &imageError) ||
        !SliceSprites(sheet, sprites_, &imageError) || sprites_.empty()) {
        LoadErrorText() = "combo box texture: " + (imageError.empty() ? "no sprites" : imageError);
        return false;
    }
    itemIcons_ = LoadSheet(read, "textureIconItem", context.images);
    mainIcons_ = LoadSheet(read, "textureIconMain", context.images);

    const Bitmap& box = sprites_[0];
    // The row height comes from item sprite 4 when the sheet has one, else from sprite 0. The
    // minimum of 1 keeps the divisions in Open and ItemAt from dividing by zero.
    itemHeight_ =
        std::max(1, sprites_.size() > kItemSprite ? sprites_[kItemSprite].height : box.height);
    ImageRect rect = Rect();
    // A width of zero or less from size falls back to the width of sprite 0; the height always
    // comes from sprite 0.
    if (rect.width <= 0) rect.width = box.width;
    rect.height = box.height;
    SetRect(rect);
    SetShape(Region::FromRect(0, 0, rect.width, rect.height));
    return true;
}

void CSkinComboBox::Clear() {
    // Closing first hands back the popup and the capture while the items still exist; nothing is
    // chosen.
    if (open_) Close(false);
    items_.clear();
    icons_.clear();
    selected_ = -1;
    SetText("");
}

void CSkinComboBox::AddItem(std::string_view utf8, int image) {
    items_.emplace_back(utf8);
    // Icons are keyed by text, so items with equal text share the icon given last. A negative
    // image leaves any earlier entry in place.
    if (image >= 0) icons_[items_.back()] = image;
}

void CSkinComboBox::Select(int index) {
    // An out-of-range index, such as -1 or Count(), clears both the selection and the text; no
    // change is reported.
    selected_ = index >= 0 && index < Count() ? index : -1;
    SetText(selected_ >= 0 ? items_[selected_] : std::string());
}

int CSkinComboBox::IconOf(const std::string& text) const {
    const auto found = icons_.find(text);
    return found == icons_.end() ? -1 : found->second;
}

void CSkinComboBox::SetEnabled(bool enabled) {
    // A disabled box ignores input, so its list cannot stay open.
    if (!enabled && open_) Close(false);
    SkinControl::SetEnabled(enabled);
}

void CSkinComboBox::Paint(Canvas& canvas, const Region&) {
    // Recorded for Open, which uses the height to decide where the list fits; before the first
    // paint it stays 0.
    frameWidth_ = pixman_image_get_width(canvas.Frame());
    frameHeight_ = pixman_image_get_height(canvas.Frame());

    const ImageRect& rect = Rect();
    // The checks run in this order: disabled, then open (pressed), then hover, else normal. A
    // state with no sprite is skipped.
    const int state = !IsEnabled() ? kDisabled : open_ ? kPressed : hover_ ? kHover : kNormal;
    if (state < static_cast<int>(sprites_.size())) {
        const Bitmap& sprite = sprites_[state];
        canvas.DrawImage(sprite, {rect.x, rect.y, sprite.width, sprite.height}, Opacity());
    }
    const std::string text = Text();
    const int fontState = IsEnabled() ? kPressed : kNormal;
    const ImageRect textRect{rect.x + textOffset_.x, rect.y + textOffset_.y,
                             rect.width - textOffset_.x, sprites_[0].height};
    DrawTextLine(*renderer_, canvas, *fonts_.Get(fontState), ApplyTextCase(text, fonts_.textCase),
                 textRect, HorizontalAlign::kLeft, VerticalAlign::kCenter, fonts_.Color(fontState));
    // The icon is looked up by the displayed text, so any text matching an item also shows that
    // item's icon.
    const int icon = IconOf(text);
    if (icon >= 0 && icon < static_cast<int>(mainIcons_.size())) {
        const Bitmap& image = mainIcons_[icon];
        canvas.DrawImage(image, {rect.x + iconOffsetMain_.x, rect.y + iconOffsetMain_.y,
                                 image.width, image.height});
    }
}

void CSkinComboBox::PaintList(Canvas& canvas) {
    const ImageRect& list = listRect_;
    // A one-pixel border in borderColor_ runs along each edge of the list rectangle.
    const std::uint32_t frame = OpaqueArgb(borderColor_);
    canvas.Fill({list.x, list.y, list.width, kFrame}, frame);
    canvas.Fill({list.x, list.y + list.height - kFrame, list.width, kFrame}, frame);
    canvas.Fill({list.x, list.y, kFrame, list.height}, frame);
    canvas.Fill({list.x + list.width - kFrame, list.y, kFrame, list.height}, frame);

    // Stops after listRows_ rows or at the last item, whichever comes first.
    for (int row = 0; row < listRows_ && listTop_ + row < Count(); ++row) {
        const int index = listTop_ + row;
        const ImageRect item{list.x + kFrame, list.y + kFrame + row * itemHeight_,
                             list.width - 2 * kFrame, itemHeight_};
        const bool highlighted = index == highlighted_;
        // The highlighted row uses sprite 5 and the hover font, other rows sprite 4 and the
        // disabled font. A missing sprite leaves the row unfilled.
        const std::size_t sprite = highlighted ? kHighlightedItemSprite : kItemSprite;
        if (sprite < sprites_.size()) canvas.DrawImage(sprites_[sprite], item, Opacity());
        const int state = highlighted ? kHover : kDisabled;
        const ImageRect textRect{item.x + textOffset_.x, item.y + textOffset_.y,
                                 item.width - textOffset_.x, item.height};
        DrawTextLine(*renderer_, canvas, *fonts_.Get(state),
                     ApplyTextCase(items_[index], fonts_.textCase), textRect,
                     HorizontalAlign::kLeft, VerticalAlign::kCenter, fonts_.Color(state));
        const int icon = IconOf(items_[index]);
        if (icon >= 0 && icon < static_cast<int>(itemIcons_.size())) {
            const Bitmap& image = itemIcons_[icon];
            canvas.DrawImage(image, {item.x + iconOffsetItem_.x, item.y + iconOffsetItem_.y,
                                     image.width, image.height});
        }
    }
}

void CSkinComboBox::Open() {
    if (open_ || Host() == nullptr) return;
    const ImageRect& rect = Rect();
    int rows = Count();
    // Example: 10 items, each 20 high, need 202 pixels. With the box at y 100, 24 high, in a
    // 300-high frame, below is 176 and above is 100. Neither side holds 202, so the list opens
    // down with (176 - 2) / 20 = 8 rows, 162 pixels in all.
    int height = rows * itemHeight_ + 2 * kFrame;
    const int below = frameHeight_ - (rect.y + rect.height);
    const int above = rect.y;
    bool down = true;
    // Before any paint frameHeight_ is 0, and the whole list opens downwards.
    if (frameHeight_ > 0 && height > below) {
        // Upwards when only there the whole list fits; otherwise on the roomier side, showing
        // the items that fit and scrolling through the rest.
        if (height <= above) {
            down = false;
        } else {
            down = below >= above;
            const int room = down ? below : above;
            // At least one row is shown even when neither side has room for it.
            rows = std::max(1, (room - 2 * kFrame) / itemHeight_);
            height = rows * itemHeight_ + 2 * kFrame;
        }
    }
    listRows_ = rows;
    listRect_ = {rect.x, down ? rect.y + rect.height : rect.y - height, rect.width, height};
    // Must come after listRect_ is set, so that the layer's shape matches its new bounds.
    dropList_->Reshape();
    highlighted_ = selected_;
    listTop_ = 0;
    // When the selection lies past the first window, the list scrolls so it becomes the last
    // visible row; for example, selection 9 with 8 rows gives listTop_ 2.
    if (highlighted_ >= listRows_) listTop_ = highlighted_ - listRows_ + 1;
    open_ = true;
    // With the pointer captured, presses outside the list still reach OnMouseDown, which closes
    // it.
    Host()->ShowPopup(*dropList_);
    Host()->Capture(*this);
    Redraw();
}

void CSkinComboBox::Close(bool choose) {
    if (!open_) return;
    // Cleared before the host calls, so any re-entrant Close, for instance from OnCaptureLost,
    // returns at once.
    open_ = false;
    if (Host() != nullptr) {
        Host()->ClosePopup(*dropList_);
        Host()->ReleaseCapture(*this);
    }
    Redraw();
    // Choosing happens after the list is gone, and only when a row is highlighted.
    if (choose && highlighted_ >= 0) Choose(highlighted_);
}

void CSkinComboBox::Choose(int index) {
    if (Count() == 0) return;
    // Clamping turns out-of-range steps, such as -1 from the first item, into the nearest end.
    // Choosing the current index reports nothing.
    index = std::clamp(index, 0, Count() - 1);
    if (index == selected_) return;
    Select(index);
    if (Host() != nullptr) Host()->Command(*this, kNotifySelChange);
}

void CSkinComboBox::MoveHighlight(int index) {
    if (Count() == 0) return;
    index = std::clamp(index, 0, Count() - 1);
    if (index == highlighted_) return;
    highlighted_ = index;
    // Scrolls the window just enough to keep the highlight visible, at the top or the bottom.
    if (highlighted_ < listTop_) listTop_ = highlighted_;
    if (highlighted_ >= listTop_ + listRows_) listTop_ = highlighted_ - listRows_ + 1;
    RedrawList();
}

void CSkinComboBox::RedrawList() {
    // Only the list area is invalidated; the closed box is not repainted.
    if (Host() != nullptr && open_) Host()->Invalidate(listRect_);
}

int CSkinComboBox::ItemAt(int x, int y) const {
    const ImageRect inner{listRect_.x + kFrame, listRect_.y + kFrame, listRect_.width - 2 * kFrame,
                          listRows_ * itemHeight_};
    if (!Inside(inner, x, y)) return -1;
    const int index = listTop_ + (y - inner.y) / itemHeight_;
    return index < Count() ? index : -1;
}

void CSkinComboBox::OnMouseMove(int x, int y) {
    // Hover follows the closed box's rectangle even while the list is open.
    const bool inside = Inside(Rect(), x, y);
    if (inside != hover_) {
        hover_ = inside;
        Redraw();
    }
    if (!open_) return;
    const int item = ItemAt(x, y);
    // Hovering over a row moves the highlight there; points off the rows leave it unchanged.
    if (item >= 0) MoveHighlight(item);
}

void CSkinComboBox::OnMouseDown(int x, int y) {
    if (!IsEnabled()) return;
    if (open_) {
        // A press inside the list chooses on release; anywhere else closes the list.
        if (ItemAt(x, y) < 0 && !Inside(listRect_, x, y)) Close(false);
        return;
    }
    if (Inside(Rect(), x, y)) Open();
}

void CSkinComboBox::OnMouseUp(int x, int y) {
    if (!open_) return;
    const int item = ItemAt(x, y);
    // A release off the rows keeps the list open, so releasing the press that opened it on the box
    // does not close it again.
    if (item < 0) return;
    highlighted_ = item;
    Close(true);
}

void CSkinComboBox::OnMouseLeave() {
    if (!hover_) return;
    hover_ = false;
    Redraw();
}

void CSkinComboBox::OnWheel(int notches) {
    if (!IsEnabled() || notches == 0) return;
    // Positive notches step towards index 0, negative ones towards the end.
    const int step = notches > 0 ? -1 : 1;
    if (open_) {
        MoveHighlight(highlighted_ < 0 ? 0 : highlighted_ + step);
    } else {
        // With nothing selected, the first wheel step selects item 0 in either direction.
        Choose(selected_ < 0 ? 0 : selected_ + step);
    }
}

bool CSkinComboBox::OnKey(platform::WPARAM key, bool, bool) {
    if (!IsEnabled()) return false;
    const int current = open_ ? highlighted_ : selected_;
    int target = 0;
    switch (key) {
        case platform::VK_UP:
            // From no selection, Up goes to item 0, and Down goes from -1 to 0 as well.
            target = current < 0 ? 0 : current - 1;
            break;
        case platform::VK_DOWN:
            target = current + 1;
            break;
        case platform::VK_PRIOR:
            // Page keys jump one list window when the list is open and one item when it is closed;
            // Choose or MoveHighlight clamps the result.
            target = current - std::max(1, open_ ? listRows_ : 1);
            break;
        case platform::VK_NEXT:
            target = current + std::max(1, open_ ? listRows_ : 1);
            break;
        case platform::VK_HOME:
            target = 0;
            break;
        case platform::VK_END:
            target = Count() - 1;
            break;
        case platform::VK_RETURN:
        case platform::VK_ESCAPE:
            // A closed box leaves these to the dialog.
            if (!open_) return false;
            Close(key == platform::VK_RETURN);
            return true;
        default:
            return false;
    }
    if (open_) {
        MoveHighlight(target);
    } else {
        Choose(target);
    }
    return true;
}

void CSkinComboBox::OnFocus(bool gained) {
    // Losing focus closes the list without choosing.
    if (!gained) Close(false);
}

// When the host takes the capture away, the list closes without choosing.
void CSkinComboBox::OnCaptureLost() { Close(false); }

}  // namespace skin
