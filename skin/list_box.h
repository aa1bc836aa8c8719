// The scrolling text list (licence text, message lines, errors) with its scroll bar beside it.
// The list keeps its own top line; the scroll bar follows it. The list's bounds on the dialog
// cover both, so showing or hiding the list shows or hides its scroll bar too.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "skin/control.h"
#include "skin/scroll_bar.h"

namespace skin {

// Used on the dialog thread only.
class CSkinListBox : public SkinControl, public ISkinListBox, private ScrollTarget {
public:
    // Lines turned by one notch of the mouse wheel.
    static constexpr int kWheelLines = 3;
    // The font a description without one gets.
    static constexpr const char* kDefaultFace = "Tahoma";
    static constexpr int kDefaultHeight = 13;

    CSkinListBox() : SkinControl(kTypeListBox) {}
    // Gives back the pointer if it still holds it.
    ~CSkinListBox() override;

    // Common attributes from the element; imgItemH, fontColor, fontColorH, align, the font
    // attributes and the `scroll` child element from the element, else the profile. A scroll
    // element whose scroll bar fails makes the list fail.
    bool Load(const pugi::xml_node& element, const LoadContext& context) override;
    // Why the last Load failed.

    // ISkinListBox
    void Clear() override;
    void AddLine(std::string_view utf8) override;
    int Count() const override { return static_cast<int>(lines_.size()); }
    int Selected() const override { return selected_; }
    int TopIndex() const override { return top_; }

    // Rows are as high as the font's cell; the page is the rows that fit whole.
    int RowHeight() const { return rowHeight_; }
    int RowsPerPage() const;
    const CSkinScrollBar* ScrollBar() const { return scroll_.get(); }

    // Layer: the list and its scroll bar.
    ImageRect Bounds() const override;
    void Paint(Canvas& canvas, const Region& clip) override;

    bool HitTest(int x, int y) const override;
    void OnMouseMove(int x, int y) override;
    void OnMouseDown(int x, int y) override;
    void OnMouseUp(int x, int y) override;
    void OnMouseLeave() override;
    void OnWheel(int notches) override;
    bool OnKey(platform::WPARAM key, bool shift, bool control) override;
    void OnCaptureLost() override;
    bool AcceptsFocus() const override { return true; }

private:
    void OnScroll(ScrollCode code, int position) override;
    // Moves the top line within 0 .. count - rows per page; the scroll bar follows.
    void ScrollTo(int top);
    int MaxTop() const;
    void UpdateScrollRange();
    void RedrawList();
    void RedrawScrollBar();
    bool InScrollBar(int x, int y) const;
    void PaintRows(Canvas& canvas, const RegionBox& clip);

    std::vector<std::string> lines_;
    int top_ = 0;
    int selected_ = -1;
    Bitmap itemHighlight_;
    ColorRef color_ = 0;
    ColorRef colorSelected_ = 0;
    HorizontalAlign align_ = HorizontalAlign::kLeft;
    std::unique_ptr<Font> font_;
    TextRenderer* renderer_ = nullptr;
    TextCase textCase_ = TextCase::kAsIs;
    int rowHeight_ = 1;
    std::unique_ptr<CSkinScrollBar> scroll_;
    bool scrollCaptured_ = false;  // the scroll bar holds the pointer (thumb drag, arrow press)
};

}  // namespace skin
