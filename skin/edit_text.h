// The text of an edit field with its caret and selection: UTF-8 lines separated by line feeds,
// positions as byte offsets that always sit on a character boundary. Knows nothing of fonts or
// pixels (the edit control turns points into positions).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace skin {

// A value type; used by one thread.
class EditText {
public:
    const std::string& Text() const { return text_; }
    // Replaces the text (CR LF and lone CR become LF); caret and selection go to the start.
    void SetText(std::string_view utf8);

    std::size_t Caret() const { return caret_; }
    std::size_t Anchor() const { return anchor_; }
    bool HasSelection() const { return caret_ != anchor_; }
    std::size_t SelectionStart() const { return caret_ < anchor_ ? caret_ : anchor_; }
    std::size_t SelectionEnd() const { return caret_ < anchor_ ? anchor_ : caret_; }
    std::string SelectedText() const;

    // Puts the caret at the offset (moved back to a character boundary, kept inside the text);
    // with `extend` the selection's other end stays, otherwise the selection collapses.
    void MoveCaret(std::size_t offset, bool extend);
    void SelectAll();

    // Replaces the selection (or inserts at the caret) with the text, line breaks normalised;
    // the caret follows it.
    void Insert(std::string_view utf8);
    // Removes the selection, else the character before (Backspace) or after (Delete) the caret.
    // False when nothing changed.
    bool DeleteBackward();
    bool DeleteForward();

    // One character to the left or right; without `extend` a selection collapses to its start
    // or end instead.
    void Left(bool extend);
    void Right(bool extend);

    // Lines: the number, the line that holds an offset, and a line's [begin, end) without its
    // line feed.
    std::size_t LineCount() const;
    std::size_t LineOf(std::size_t offset) const;
    std::size_t LineBegin(std::size_t line) const;
    std::size_t LineEnd(std::size_t line) const;

    // The character boundaries around an offset.
    std::size_t PreviousBoundary(std::size_t offset) const;
    std::size_t NextBoundary(std::size_t offset) const;

private:
    std::size_t Boundary(std::size_t offset) const;

    std::string text_;
    std::size_t caret_ = 0;
    std::size_t anchor_ = 0;
};

}  // namespace skin
