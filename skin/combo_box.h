// The drop-down list box (the language choice): a closed box showing the chosen item's text and
// icon, and a list of items that opens below it (or above it, when only there it fits inside the
// dialog) as a popup layer of the dialog.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "skin/control.h"
#include "skin/font_set.h"

namespace skin {

// Used on the dialog thread only.
class CSkinComboBox : public SkinControl, public ISkinComboBox {
public:
    CSkinComboBox();
    ~CSkinComboBox() override;

    // Common attributes from the element; textOffset, iconOffsetItem, iconOffsetMain,
    // borderColor, the four fonts, textureIconItem, textureIconMain and texture from the
    // element, else the profile. Fails without fontD, when the element lacks one of the four
    // fonts and there is no profile, and without a texture holding at least one sprite. The
    // control is as high as texture sprite 0 (as wide as `size`, else as that sprite).
    bool Load(const pugi::xml_node& element, const LoadContext& context) override;

    // ISkinComboBox
    void AddItem(std::string_view utf8, int image) override;
    void Select(int index) override;
    int Count() const override { return static_cast<int>(items_.size()); }
    int Selected() const override { return selected_; }
    void Clear();

    bool IsOpen() const { return open_; }
    // The drop-down list's rectangle while open (dialog coordinates), and its first row.
    ImageRect ListRect() const { return listRect_; }
    int ListTop() const { return listTop_; }
    int Highlighted() const { return highlighted_; }
    int ItemHeight() const { return itemHeight_; }

    void SetEnabled(bool enabled) override;
    void Paint(Canvas& canvas, const Region& clip) override;
    void OnMouseMove(int x, int y) override;
    void OnMouseDown(int x, int y) override;
    void OnMouseUp(int x, int y) override;
    void OnMouseLeave() override;
    void OnWheel(int notches) override;
    bool OnKey(platform::WPARAM key, bool shift, bool control) override;
    void OnFocus(bool gained) override;
    void OnCaptureLost() override;
    bool AcceptsFocus() const override { return true; }

private:
    class DropList;
    friend class DropList;

    int IconOf(const std::string& text) const;
    void Open();
    // Closes the list; with `choose` the highlighted item becomes the selection.
    void Close(bool choose);
    // Selects the item as the user's choice: text follows, the dialog hears of a change.
    void Choose(int index);
    void MoveHighlight(int index);
    void RedrawList();
    int ItemAt(int x, int y) const;
    void PaintList(Canvas& canvas);
    int VisibleRows() const { return listRows_; }

    std::vector<std::string> items_;
    std::map<std::string, int> icons_;  // item text -> icon index
    int selected_ = -1;

    FontSet fonts_;
    TextRenderer* renderer_ = nullptr;
    std::vector<Bitmap> sprites_;
    std::vector<Bitmap> itemIcons_;
    std::vector<Bitmap> mainIcons_;
    Pair textOffset_{5, 0};
    Pair iconOffsetItem_;
    Pair iconOffsetMain_;
    ColorRef borderColor_ = 0;
    int itemHeight_ = 1;

    bool hover_ = false;
    bool open_ = false;
    int highlighted_ = -1;
    ImageRect listRect_;
    int listTop_ = 0;   // first item shown in the list
    int listRows_ = 0;  // items the list shows at once
    // The dialog frame's size as last painted: where the list may open.
    int frameWidth_ = 0;
    int frameHeight_ = 0;
    std::unique_ptr<DropList> dropList_;
};

}  // namespace skin
