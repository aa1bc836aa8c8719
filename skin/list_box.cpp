/*
 * Implements the scrolling text list. Load reads colours, alignment, the font and an optional
 * scroll bar, and builds the hit shape from the list and bar rectangles. Lines are stored already
 * case-converted. top_ is the first visible row and selected_ the chosen one (-1 for none). Every
 * change to top_ goes through ScrollTo, which clamps it and keeps the bar's position in step. Bar
 * actions come back through OnScroll. A press on the bar may capture the pointer until OnMouseUp
 * or OnCaptureLost clears scrollCaptured_.
 */
#include "skin/list_box.h"

#include <algorithm>

#include "platform/ui/window_input.h"
#include "skin/lookup_image.h"

namespace skin {

namespace {

bool Inside(const ImageRect& rect, int x, int y) {
    return x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;
}

ImageRect Union(const ImageRect& a, const ImageRect& b) {
    const int left = std::min(a.x, b.x);
    const int top = std::min(a.y, b.y);
    const int right = std::max(a.x + a.width, b.x + b.width);
    const int bottom = std::max(a.y + a.height, b.y + b.height);
    return {left, top, right - left, bottom - top};
}

}  // namespace

CSkinListBox::~CSkinListBox() {
    // A capture taken for a scroll bar drag is released here, so the host does not keep pointing
    // at a destroyed control.
    if (Host() != nullptr && Host()->HasCapture(*this)) Host()->ReleaseCapture(*this);
}

bool CSkinListBox::Load(const pugi::xml_node& element, const LoadContext& context) {
    LoadCommon(element);
    LoadErrorText().clear();
    const Lookup read(element, context.profiles);

    std::string imageError;
    if (!LoadLookupImage(read, "imgItemH", itemHighlight_, context.images, &imageError)) {
        // A missing or failed highlight image only turns the highlight off; the list still loads.
        itemHighlight_ = {};
    }
    read.Color("fontColor", color_);
    read.Color("fontColorH", colorSelected_);
    std::string align;
    read.String("align", align);
    align_ = align == "center"  ? HorizontalAlign::kCenter
             : align == "right" ? HorizontalAlign::kRight
                                : HorizontalAlign::kLeft;

    renderer_ = context.text;
    if (renderer_ == nullptr) {
        LoadErrorText() = "list box: no text renderer";
        return false;
    }
    // These defaults apply when the description sets no font. ReadFontSpec's result is not
    // checked, so whatever it leaves in the spec is opened.
    FontSpec spec{kDefaultFace, kDefaultHeight};
    ReadFontSpec(read, spec, textCase_);
    font_ = renderer_->Open(spec);
    if (!font_) {
        LoadErrorText() = "list box: font \"" + spec.face + "\" cannot be opened";
        return false;
    }
    // Kept at least 1 because RowsPerPage and OnMouseDown divide by it.
    rowHeight_ = std::max(1, font_->Height());

    // Cleared first, so a second Load without a scroll element drops the old bar.
    scroll_.reset();
    if (const pugi::xml_node scrollElement = read.Child("scroll")) {
        auto scroll = std::make_unique<CSkinScrollBar>();
        std::string error;
        if (!scroll->Load(scrollElement, context.images, error)) {
            LoadErrorText() = "list box: " + error;
            return false;
        }
        scroll_ = std::move(scroll);
    }
    // Runs after the bar exists, so its range matches the lines already held.
    UpdateScrollRange();

    const ImageRect bounds = Bounds();
    const ImageRect& list = Rect();
    // The shape is relative to Bounds' top-left corner; HitTest subtracts the same corner.
    Region shape = Region::FromRect(list.x - bounds.x, list.y - bounds.y, list.width, list.height);
    if (scroll_) {
        const ImageRect& bar = scroll_->Rect();
        Region both = shape;
        const Region barShape =
            Region::FromRect(bar.x - bounds.x, bar.y - bounds.y, bar.width, bar.height);
        // The shape is a region union, not the bounding box. A gap between list and bar is
        // therefore outside the shape, and clicks there miss the control.
        pixman_region32_union(both.Raw(), shape.Raw(), barShape.Raw());
        shape = std::move(both);
    }
    SetShape(std::move(shape));
    return true;
}

void CSkinListBox::Clear() {
    lines_.clear();
    top_ = 0;
    selected_ = -1;
    UpdateScrollRange();
    RedrawList();
    RedrawScrollBar();
}

void CSkinListBox::AddLine(std::string_view utf8) {
    lines_.push_back(ApplyTextCase(utf8, textCase_));
    UpdateScrollRange();
    RedrawList();
    RedrawScrollBar();
}

// Only whole rows count: a 100-pixel list with 13-pixel rows holds 7.
int CSkinListBox::RowsPerPage() const { return Rect().height / rowHeight_; }

// Example: 20 lines with 7 per page give a maximum top of 13, so the last page is full. Fewer
// lines than a page give 0.
int CSkinListBox::MaxTop() const { return std::max(0, Count() - RowsPerPage()); }

void CSkinListBox::UpdateScrollRange() {
    if (!scroll_) return;
    scroll_->SetRange(0, MaxTop());
    scroll_->SetPosition(top_);
}

void CSkinListBox::ScrollTo(int top) {
    top = std::clamp(top, 0, MaxTop());
    if (top == top_) return;
    top_ = top;
    RedrawList();
    if (scroll_) {
        scroll_->SetPosition(top_);
        RedrawScrollBar();
    }
}

void CSkinListBox::RedrawList() {
    if (Host() != nullptr) Host()->Invalidate(Rect());
}

void CSkinListBox::RedrawScrollBar() {
    if (Host() != nullptr && scroll_) Host()->Invalidate(scroll_->Rect());
}

ImageRect CSkinListBox::Bounds() const { return scroll_ ? Union(Rect(), scroll_->Rect()) : Rect(); }

bool CSkinListBox::HitTest(int x, int y) const {
    const ImageRect bounds = Bounds();
    return Shape().Contains(x - bounds.x, y - bounds.y);
}

bool CSkinListBox::InScrollBar(int x, int y) const {
    return scroll_ && Inside(scroll_->Rect(), x, y);
}

void CSkinListBox::Paint(Canvas& canvas, const Region& clip) {
    PaintRows(canvas, clip.Extents());
    if (scroll_) scroll_->Paint(canvas);
}

void CSkinListBox::PaintRows(Canvas& canvas, const RegionBox& clip) {
    const ImageRect& list = Rect();
    // Count() - top_ shortens the last page when fewer lines remain than fit.
    const int rows = std::min(RowsPerPage(), Count() - top_);
    for (int row = 0; row < rows; ++row) {
        const int index = top_ + row;
        const ImageRect rowRect{list.x, list.y + row * rowHeight_, list.width, rowHeight_};
        // Rows outside the area being repainted (a scroll bar arrow's hover) are skipped.
        if (rowRect.y >= clip.bottom || rowRect.y + rowHeight_ <= clip.top ||
            rowRect.x >= clip.right || rowRect.x + rowRect.width <= clip.left) {
            continue;
        }
        const bool highlighted = index == selected_ && !itemHighlight_.Empty();
        if (highlighted) {
            // The highlight keeps its own size but never reaches outside the list.
            ImageRect placed;
            const Bitmap part = CropToRect(itemHighlight_, rowRect.x, rowRect.y, list, placed);
            // Drawn at constant alpha 128, with the image's own alpha ignored. It is drawn before
            // the text, so the text stays on top.
            canvas.DrawImage(part, placed, 128, SourceAlpha::Ignored);
        }
        DrawTextLine(*renderer_, canvas, *font_, lines_[index], rowRect, align_,
                     VerticalAlign::kCenter, highlighted ? colorSelected_ : color_);
    }
}

void CSkinListBox::OnScroll(ScrollCode code, int position) {
    switch (code) {
        case ScrollCode::kLineUp:
            ScrollTo(top_ - 1);
            break;
        case ScrollCode::kLineDown:
            ScrollTo(top_ + 1);
            break;
        case ScrollCode::kPageUp:
            ScrollTo(top_ - RowsPerPage());
            break;
        case ScrollCode::kPageDown:
            ScrollTo(top_ + RowsPerPage());
            break;
        case ScrollCode::kThumbTrack:
        case ScrollCode::kThumbPosition:
            ScrollTo(position);
            break;
        case ScrollCode::kEndScroll:
            break;
    }
}

void CSkinListBox::OnMouseDown(int x, int y) {
    if (!IsEnabled()) return;
    if (Host() != nullptr) Host()->Focus(*this);
    if (InScrollBar(x, y)) {
        bool capture = false;
        // The bar reports through this list as its ScrollTarget, so arrow and thumb actions arrive
        // in OnScroll. `capture` says whether the bar needs the pointer to keep tracking.
        const bool changed = scroll_->MouseDown(x, y, *this, capture);
        if (capture && Host() != nullptr) {
            scrollCaptured_ = true;
            Host()->Capture(*this);
        }
        if (changed || capture) RedrawScrollBar();
        return;
    }
    const ImageRect& list = Rect();
    if (!Inside(list, x, y)) return;
    // Rows count from top_; the check below rejects clicks beneath the last line.
    const int index = top_ + (y - list.y) / rowHeight_;
    if (index >= Count()) return;
    if (index != selected_) {
        selected_ = index;
        RedrawList();
    }
    // A row only partly shown is scrolled into view.
    if (index >= top_ + RowsPerPage()) ScrollTo(index - RowsPerPage() + 1);
}

void CSkinListBox::OnMouseMove(int x, int y) {
    if (!scroll_) return;
    // While captured, the bar gets every move, even outside it, so a thumb drag keeps tracking.
    if (scrollCaptured_ || InScrollBar(x, y)) {
        if (scroll_->MouseMove(x, y, *this)) RedrawScrollBar();
    } else if (scroll_->MouseLeave()) {
        RedrawScrollBar();
    }
}

void CSkinListBox::OnMouseUp(int x, int y) {
    if (!scrollCaptured_) return;
    scrollCaptured_ = false;
    if (Host() != nullptr) Host()->ReleaseCapture(*this);
    scroll_->MouseUp(x, y, *this);
    RedrawScrollBar();
}

void CSkinListBox::OnMouseLeave() {
    if (scroll_ && scroll_->MouseLeave()) RedrawScrollBar();
}

void CSkinListBox::OnCaptureLost() {
    if (!scrollCaptured_) return;
    scrollCaptured_ = false;
    // After a cancelled drag, the thumb is set back in step with the list's current top line.
    if (scroll_->CancelDrag()) {
        scroll_->SetPosition(top_);
        RedrawScrollBar();
    }
}

void CSkinListBox::OnWheel(int notches) {
    if (notches == 0 || !IsEnabled()) return;
    // Only the sign of notches matters: any positive count moves up kWheelLines lines, any
    // negative count moves down.
    ScrollTo(notches > 0 ? top_ - kWheelLines : top_ + kWheelLines);
}

// The result tells the caller whether the key was used; shift and control are ignored.
bool CSkinListBox::OnKey(platform::WPARAM key, bool, bool) {
    if (!IsEnabled()) return false;
    const int page = RowsPerPage();
    switch (key) {
        case platform::VK_PRIOR:
            ScrollTo(top_ - page);
            return true;
        case platform::VK_NEXT:
            ScrollTo(top_ + page);
            return true;
        case platform::VK_HOME:
            ScrollTo(0);
            return true;
        case platform::VK_END:
            ScrollTo(MaxTop());
            return true;
        case platform::VK_UP:
            ScrollTo(top_ - 1);
            return true;
        case platform::VK_DOWN:
            ScrollTo(top_ + 1);
            return true;
        default:
            return false;
    }
}

}  // namespace skin
