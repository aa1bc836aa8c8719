// The multi-line edit field: white text in a small fixed font straight on the dialog (no
// background of its own), with a caret, a selection by keys or pointer, the clipboard and typed
// text from the input method.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "skin/control.h"
#include "skin/edit_text.h"

namespace skin {

// Used on the dialog thread only.
class CSkinEdit : public SkinControl {
public:
    static constexpr const char* kFace = "Tahoma";
    static constexpr int kFontHeight = 11;
    static constexpr ColorRef kTextColor = 0xFFFFFF;
    static constexpr std::uint32_t kSelectionArgb = 0xFF0078D7;
    // The text the field shows from its first paint when nothing was set before.
    static std::string DefaultText();

    CSkinEdit() : SkinControl(kTypeEdit) {}
    // Gives back the pointer if it still holds it.
    ~CSkinEdit() override;

    // Common attributes; `img` (element only, with its mask) is required and gives the size.
    bool Load(const pugi::xml_node& element, const LoadContext& context) override;

    void SetText(std::string_view utf8) override;
    std::string Text() const override { return text_.Text(); }
    const EditText& Content() const { return text_; }
    // The first line shown and the horizontal scroll in pixels.
    std::size_t FirstLine() const { return firstLine_; }
    int ScrollX() const { return scrollX_; }

    void Paint(Canvas& canvas, const Region& clip) override;
    void OnMouseDown(int x, int y) override;
    void OnMouseMove(int x, int y) override;
    void OnMouseUp(int x, int y) override;
    bool OnKey(platform::WPARAM key, bool shift, bool control) override;
    void OnTextInput(std::string_view utf8) override;
    void OnFocus(bool gained) override;
    void OnCaptureLost() override;
    bool AcceptsFocus() const override { return true; }

private:
    int LineHeight() const;
    int VisibleLines() const;
    // The pixel width of the part of a line before the offset.
    int XOf(std::size_t offset) const;
    // The offset in the line nearest the pixel x (relative to the line's start).
    std::size_t OffsetInLine(std::size_t line, int x) const;
    std::size_t OffsetAt(int x, int y) const;
    // After a change: scroll so the caret shows, repaint.
    void Changed();
    void MoveVertically(int lines, bool extend);
    bool OnControlKey(platform::WPARAM key);

    EditText text_;
    std::unique_ptr<Font> font_;
    TextRenderer* renderer_ = nullptr;
    bool painted_ = false;
    bool dragging_ = false;
    std::size_t firstLine_ = 0;
    int scrollX_ = 0;
};

}  // namespace skin
