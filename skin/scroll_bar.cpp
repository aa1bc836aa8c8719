/*
 * Draws and drives a vertical scroll bar from eight images, which Load takes either from one
 * sliced texture sheet or from separate attributes. All geometry follows from those images: the up
 * arrow on top, the background as the track and the down arrow below it. The thumb's top maps
 * position_ linearly from the range onto ThumbTravel. The pointer methods keep hot_, pressed_ and
 * the drag state, return whether the look changed, and send ScrollCode requests to the
 * ScrollTarget. During a drag the thumb follows dragTop_ and dragPosition_ instead of position_.
 */
#include "skin/scroll_bar.h"

#include <algorithm>
#include <vector>

#include "skin/sprites.h"
#include "skin/values.h"

namespace skin {

namespace {

constexpr int kTextureSprites = 8;

bool Inside(const ImageRect& rect, int x, int y) {
    return x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;
}

}  // namespace

bool CSkinScrollBar::Load(const pugi::xml_node& element, const SkinImageSource& source,
                          std::string& error) {
    const Lookup own(element, pugi::xml_node());
    Pair pt;
    own.OwnPair("pt", pt);

    std::array<Bitmap, kImageCount> images;
    Bitmap sheet;
    std::string imageError;
    // A false result with an empty imageError means the texture attribute is absent, which selects
    // the separate image attributes below. A non-empty imageError is a real load failure.
    if (LoadSkinImage("texture", element, sheet, source, &imageError)) {
        std::vector<Bitmap> sprites;
        if (!SliceSprites(sheet, sprites, &imageError)) {
            error = "scroll bar texture: " + imageError;
            return false;
        }
        if (sprites.size() != kTextureSprites) {
            error = "scroll bar texture holds " + std::to_string(sprites.size()) +
                    " sprites instead of 8";
            return false;
        }
        // The sprites land in Image order, so the sheet must run: up normal, hover, pressed, down
        // normal, hover, pressed, background, thumb.
        std::move(sprites.begin(), sprites.end(), images.begin());
    } else if (!imageError.empty()) {
        error = "scroll bar texture: " + imageError;
        return false;
    } else {
        const struct {
            const char* attribute;
            Image image;
            bool required;
        } files[] = {
            {"imgBtnUpN", kUpN, true}, {"imgBtnUpH", kUpH, false},      {"imgBtnUpP", kUpP, false},
            {"imgBtnDnN", kDnN, true}, {"imgBtnDnH", kDnH, false},      {"imgBtnDnP", kDnP, false},
            {"imgBg", kBg, true},      {"imgThumb", kThumbImage, true},
        };
        for (const auto& file : files) {
            imageError.clear();
            if (LoadSkinImage(file.attribute, element, images[file.image], source, &imageError)) {
                continue;
            }
            if (file.required) {
                error = std::string("scroll bar ") + file.attribute + ": " +
                        (imageError.empty() ? "missing" : imageError);
                return false;
            }
        }
    }

    // images_ is replaced only after every check has passed, so a failed Load keeps the earlier
    // images and rect.
    images_ = std::move(images);
    const Bitmap& background = images_[kBg];
    // For example, arrows 16 high and a background 100 high give a bar 132 high, as wide as the
    // background.
    rect_ = {pt.x, pt.y, background.width,
             images_[kUpN].height + background.height + images_[kDnN].height};
    return true;
}

void CSkinScrollBar::MoveTo(int x, int y) {
    rect_.x = x;
    rect_.y = y;
}

void CSkinScrollBar::SetRange(int minimum, int maximum) {
    minimum_ = minimum;
    // A maximum below the minimum collapses the range to the minimum, and the position is clamped
    // again: SetRange(10, 5) leaves range and position at 10.
    maximum_ = std::max(minimum, maximum);
    SetPosition(position_);
}

void CSkinScrollBar::SetPosition(int position) {
    position_ = std::clamp(position, minimum_, maximum_);
}

int CSkinScrollBar::TrackTop() const { return rect_.y + images_[kUpN].height; }

int CSkinScrollBar::ThumbTravel() const { return images_[kBg].height - ThumbHeight(); }

int CSkinScrollBar::ThumbHeight() const { return images_[kThumbImage].height; }

int CSkinScrollBar::ThumbTop() const {
    if (dragging_) return dragTop_;
    // An empty range divides by 1, and the offset is then 0, so the thumb sits at the track top.
    const int span = maximum_ == minimum_ ? 1 : maximum_ - minimum_;
    // With a background 100 high and a thumb 20 high the travel is 80. Range 0 to 200 and position
    // 50 then put the thumb 80 * 50 / 200 = 20 below TrackTop.
    return TrackTop() + ThumbTravel() * (position_ - minimum_) / span;
}

int CSkinScrollBar::PositionForThumbTop(int top) const {
    // The mapping goes through whole percent, so a drag reaches at most 101 positions. For
    // example, a top 30 below the track with travel 80 gives 37 percent, which is position 74 in
    // range 0 to 200.
    const int percent = (top - TrackTop()) * 100 / ThumbTravel();
    return minimum_ + percent * (maximum_ - minimum_) / 100;
}

const Bitmap& CSkinScrollBar::ArrowImage(bool up) const {
    const Part part = up ? kUpArrow : kDownArrow;
    const int base = up ? kUpN : kDnN;
    int image = base;
    // Relies on the hover and pressed images following the normal one in Image: hot and pressed
    // takes base + 2, hot alone takes base + 1. An empty optional image falls back to the normal
    // arrow.
    if (hot_ == part) image = pressed_ == part ? base + 2 : base + 1;
    return images_[image].Empty() ? images_[base] : images_[image];
}

void CSkinScrollBar::Paint(Canvas& canvas) const {
    const Bitmap& up = ArrowImage(true);
    const Bitmap& down = ArrowImage(false);
    const Bitmap& background = images_[kBg];
    const int trackTop = TrackTop();
    canvas.DrawImage(up, {rect_.x, rect_.y, up.width, up.height});
    canvas.DrawImage(background, {rect_.x, trackTop, background.width, background.height});
    canvas.DrawImage(down, {rect_.x, trackTop + background.height, down.width, down.height});
    // When the thumb is at least as tall as the track there is no travel, so no thumb is drawn.
    if (ThumbTravel() > 0) {
        const Bitmap& thumb = images_[kThumbImage];
        canvas.DrawImage(thumb, {rect_.x + (rect_.width - thumb.width) / 2, ThumbTop(), thumb.width,
                                 thumb.height});
    }
}

CSkinScrollBar::Part CSkinScrollBar::PartAt(int x, int y) const {
    if (!Inside(rect_, x, y)) return kNone;
    const int trackTop = TrackTop();
    if (y < trackTop) return kUpArrow;
    if (y >= trackTop + images_[kBg].height) return kDownArrow;
    if (ThumbTravel() <= 0) return kNone;
    const int thumbTop = ThumbTop();
    if (y < thumbTop) return kTrackAbove;
    if (y >= thumbTop + ThumbHeight()) return kTrackBelow;
    return kThumb;
}

bool CSkinScrollBar::MouseDown(int x, int y, ScrollTarget& target, bool& capture) {
    capture = false;
    const Part part = PartAt(x, y);
    hot_ = part;
    switch (part) {
        case kUpArrow:
        case kDownArrow:
            pressed_ = part;
            // An arrow press keeps the pointer so its release reaches MouseUp, and returns true
            // because the pressed image now shows.
            capture = true;
            target.OnScroll(part == kUpArrow ? ScrollCode::kLineUp : ScrollCode::kLineDown, 0);
            return true;
        case kTrackAbove:
            target.OnScroll(ScrollCode::kPageUp, 0);
            return false;
        case kTrackBelow:
            target.OnScroll(ScrollCode::kPageDown, 0);
            return false;
        case kThumb:
            // ThumbTop is read before dragging_ is set, so it gives the computed top rather than a
            // stale dragTop_. grabOffset_ keeps the grabbed point under the pointer, so the thumb
            // does not jump.
            grabOffset_ = y - ThumbTop();
            dragTop_ = ThumbTop();
            dragPosition_ = position_;
            dragging_ = true;
            capture = true;
            return false;
        case kNone:
            break;
    }
    return false;
}

bool CSkinScrollBar::MouseMove(int x, int y, ScrollTarget& target) {
    if (dragging_) {
        // The new top is clamped to the track. The method returns true whenever the thumb moved,
        // but sends kThumbTrack only when the mapped position changes.
        const int top = std::clamp(y - grabOffset_, TrackTop(), TrackTop() + ThumbTravel());
        if (top == dragTop_) return false;
        dragTop_ = top;
        const int position = PositionForThumbTop(top);
        if (position != dragPosition_) {
            dragPosition_ = position;
            target.OnScroll(ScrollCode::kThumbTrack, position);
        }
        return true;
    }
    const Part part = PartAt(x, y);
    if (part == hot_) return false;
    // Outside a drag only the arrows have hover images, so only moving onto or off an arrow
    // changes the look.
    const bool arrows =
        hot_ == kUpArrow || hot_ == kDownArrow || part == kUpArrow || part == kDownArrow;
    hot_ = part;
    return arrows;
}

bool CSkinScrollBar::MouseUp(int x, int y, ScrollTarget& target) {
    if (dragging_) {
        dragging_ = false;
        // position_ is not changed here. Once dragging_ is false the thumb is placed from
        // position_ again unless SetPosition is called.
        target.OnScroll(ScrollCode::kThumbPosition, dragPosition_);
        target.OnScroll(ScrollCode::kEndScroll, 0);
        hot_ = PartAt(x, y);
        return true;
    }
    if (pressed_ == kNone) return false;
    pressed_ = kNone;
    hot_ = PartAt(x, y);
    return true;
}

bool CSkinScrollBar::MouseLeave() {
    if (hot_ == kNone || dragging_ || pressed_ != kNone) return false;
    hot_ = kNone;
    return true;
}

bool CSkinScrollBar::CancelDrag() {
    // No ScrollCode is sent, so the target never hears a final position for a cancelled drag.
    const bool changed = dragging_ || pressed_ != kNone;
    dragging_ = false;
    pressed_ = kNone;
    hot_ = kNone;
    return changed;
}

}  // namespace skin
