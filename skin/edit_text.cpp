/*
 * Keeps an edit field's text with a caret and an anchor as byte offsets. Every caret move goes
 * through Boundary, which steps back over UTF-8 continuation bytes. Every edit goes through
 * Insert, which replaces the selection and puts the caret after the new text. Line queries count
 * line feeds afresh on each call.
 */
#include "skin/edit_text.h"

#include <algorithm>

namespace skin {

namespace {

// True for bytes of the form 10xxxxxx, which never start a character.
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string NormaliseBreaks(std::string_view utf8) {
    std::string result;
    result.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '\r') {
            result += '\n';
            // "a\r\nb\rc" becomes "a\nb\nc": the LF after a CR is skipped, so the pair gives a
            // single break.
            if (i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
        } else {
            result += utf8[i];
        }
    }
    return result;
}

}  // namespace

void EditText::SetText(std::string_view utf8) {
    text_ = NormaliseBreaks(utf8);
    caret_ = anchor_ = 0;
}

std::string EditText::SelectedText() const {
    return text_.substr(SelectionStart(), SelectionEnd() - SelectionStart());
}

std::size_t EditText::Boundary(std::size_t offset) const {
    offset = std::min(offset, text_.size());
    while (offset > 0 && offset < text_.size() && IsContinuation(text_[offset])) --offset;
    return offset;
}

std::size_t EditText::PreviousBoundary(std::size_t offset) const {
    offset = Boundary(offset);
    if (offset == 0) return 0;
    // Steps back one character: in "aé" (three bytes), offset 3 gives 2, which Boundary moves to
    // 1.
    return Boundary(offset - 1);
}

std::size_t EditText::NextBoundary(std::size_t offset) const {
    offset = Boundary(offset);
    if (offset >= text_.size()) return text_.size();
    ++offset;
    while (offset < text_.size() && IsContinuation(text_[offset])) ++offset;
    return offset;
}

void EditText::MoveCaret(std::size_t offset, bool extend) {
    caret_ = Boundary(offset);
    if (!extend) anchor_ = caret_;
}

void EditText::SelectAll() {
    anchor_ = 0;
    caret_ = text_.size();
}

void EditText::Insert(std::string_view utf8) {
    const std::string inserted = NormaliseBreaks(utf8);
    const std::size_t start = SelectionStart();
    text_.replace(start, SelectionEnd() - start, inserted);
    caret_ = anchor_ = start + inserted.size();
}

bool EditText::DeleteBackward() {
    if (!HasSelection()) {
        if (caret_ == 0) return false;
        // Selecting the character before the caret lets an empty Insert delete it the same way it
        // deletes a selection.
        anchor_ = PreviousBoundary(caret_);
    }
    Insert({});
    return true;
}

bool EditText::DeleteForward() {
    if (!HasSelection()) {
        if (caret_ >= text_.size()) return false;
        anchor_ = NextBoundary(caret_);
    }
    Insert({});
    return true;
}

void EditText::Left(bool extend) {
    if (!extend && HasSelection()) {
        MoveCaret(SelectionStart(), false);
    } else {
        MoveCaret(PreviousBoundary(caret_), extend);
    }
}

void EditText::Right(bool extend) {
    if (!extend && HasSelection()) {
        MoveCaret(SelectionEnd(), false);
    } else {
        MoveCaret(NextBoundary(caret_), extend);
    }
}

std::size_t EditText::LineCount() const {
    // Empty text has one line, and a trailing line feed adds an empty last line.
    return static_cast<std::size_t>(std::count(text_.begin(), text_.end(), '\n')) + 1;
}

std::size_t EditText::LineOf(std::size_t offset) const {
    offset = std::min(offset, text_.size());
    // An offset that sits on a line feed belongs to the line that feed ends; an offset just after
    // it belongs to the next line.
    return static_cast<std::size_t>(std::count(text_.begin(), text_.begin() + offset, '\n'));
}

std::size_t EditText::LineBegin(std::size_t line) const {
    std::size_t offset = 0;
    for (std::size_t i = 0; i < line; ++i) {
        const std::size_t feed = text_.find('\n', offset);
        // A line number past the last line gives the end of the text.
        if (feed == std::string::npos) return text_.size();
        offset = feed + 1;
    }
    return offset;
}

std::size_t EditText::LineEnd(std::size_t line) const {
    const std::size_t feed = text_.find('\n', LineBegin(line));
    return feed == std::string::npos ? text_.size() : feed;
}

}  // namespace skin
