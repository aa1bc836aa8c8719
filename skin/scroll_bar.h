// The vertical scroll bar beside a list box: two arrow buttons, a track and a thumb, drawn from
// the list's `scroll` element. It is part of its list, not a control of its own: the list draws
// it, hands it the pointer input that falls on it and hears its scroll requests.
#pragma once

#include <array>
#include <pugixml.hpp>
#include <string>

#include "skin/bitmap.h"
#include "skin/canvas.h"
#include "skin/skin_image.h"

namespace skin {

// What the scroll bar asks of its list (the codes of a vertical scroll message).
enum class ScrollCode {
    kLineUp,
    kLineDown,
    kPageUp,
    kPageDown,
    kThumbTrack,     // the thumb is being dragged to `position`
    kThumbPosition,  // the drag ended at `position`
    kEndScroll,
};

class ScrollTarget {
public:
    virtual ~ScrollTarget() = default;
    virtual void OnScroll(ScrollCode code, int position) = 0;
};

// Used on the dialog thread only.
class CSkinScrollBar {
public:
    // Reads the element alone (no profile): `pt`, and either `texture`, a sheet of exactly 8
    // sprites (up arrow normal, hover, pressed, down arrow normal, hover, pressed, background,
    // thumb), or imgBtnUpN, imgBtnDnN, imgBg and imgThumb (required) with imgBtnUpH, imgBtnUpP,
    // imgBtnDnH, imgBtnDnP (optional). The size is the background's width by the heights of
    // up arrow, background and down arrow. False with the cause in error.
    bool Load(const pugi::xml_node& element, const SkinImageSource& images, std::string& error);

    // Dialog coordinates.
    const ImageRect& Rect() const { return rect_; }
    void MoveTo(int x, int y);

    // The range and position the thumb shows; the position is kept within the range.
    void SetRange(int minimum, int maximum);
    void SetPosition(int position);
    int Minimum() const { return minimum_; }
    int Maximum() const { return maximum_; }
    int Position() const { return position_; }

    // The track between the arrows and the thumb's top in it (dialog coordinates); the thumb
    // top is meaningful only while ThumbTravel() > 0.
    int TrackTop() const;
    int ThumbTravel() const;
    int ThumbTop() const;
    int ThumbHeight() const;

    void Paint(Canvas& canvas) const;

    // Pointer input in dialog coordinates. MouseDown returns true when a thumb drag starts: the
    // owner then keeps the pointer until MouseUp. Each returns true when the look changed.
    bool MouseDown(int x, int y, ScrollTarget& target, bool& dragStarted);
    bool MouseMove(int x, int y, ScrollTarget& target);
    bool MouseUp(int x, int y, ScrollTarget& target);
    bool MouseLeave();
    // Ends a drag without a final position (the pointer was taken away).
    bool CancelDrag();
    bool Dragging() const { return dragging_; }

private:
    enum Part { kNone, kUpArrow, kDownArrow, kTrackAbove, kTrackBelow, kThumb };
    enum Image { kUpN, kUpH, kUpP, kDnN, kDnH, kDnP, kBg, kThumbImage, kImageCount };

    Part PartAt(int x, int y) const;
    const Bitmap& ArrowImage(bool up) const;
    // The drag's position for a thumb top, in whole percent of the travel.
    int PositionForThumbTop(int top) const;

    std::array<Bitmap, kImageCount> images_;
    ImageRect rect_;
    int minimum_ = 0;
    int maximum_ = 0;
    int position_ = 0;
    Part hot_ = kNone;      // under the pointer
    Part pressed_ = kNone;  // arrow held down
    bool dragging_ = false;
    int grabOffset_ = 0;  // pointer y - thumb top when the drag started
    int dragTop_ = 0;     // thumb top while dragging
    int dragPosition_ = 0;
};

}  // namespace skin
