/*
 * Implements the multi-line edit control on top of an EditText buffer, which holds the text, caret
 * and selection as byte offsets; this code turns those offsets into pixels. Input handlers move
 * the caret or edit the buffer and then call Changed, which adjusts firstLine_ and scrollX_ so the
 * caret shows, then repaints. Paint draws from that scroll state. Load must succeed before any
 * paint or input, because the helpers dereference the font that Load opens.
 */
#include "skin/edit.h"

#include <algorithm>
#include <cstdlib>

#include "platform/ui/window_input.h"

namespace skin {

namespace {

// DefaultText repeats each digit this many times per line, giving nine 23-digit lines each ended
// by a line feed, so the sample has ten lines and the last one is empty.
constexpr int kDigitsPerLine = 23;

// Typed text without control characters (line breaks come from the Enter key).
std::string Printable(std::string_view utf8) {
    std::string result;
    for (char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        // Drops bytes below 0x20 (tab and line feed included) and 0x7F. Bytes from 0x80 up pass,
        // so multi-byte UTF-8 characters stay whole: "a\tb\r" becomes "ab".
        if (byte >= 0x20 && byte != 0x7F) result += c;
    }
    return result;
}

}  // namespace

std::string CSkinEdit::DefaultText() {
    std::string text;
    for (char digit = '1'; digit <= '9'; ++digit) {
        text.append(kDigitsPerLine, digit);
        text += '\n';
    }
    return text;
}

CSkinEdit::~CSkinEdit() {
    // Gives back a capture the control still holds, so the dialog's capture does not stay with a
    // destroyed control.
    if (Host() != nullptr && Host()->HasCapture(*this)) Host()->ReleaseCapture(*this);
}

bool CSkinEdit::Load(const pugi::xml_node& element, const LoadContext& context) {
    LoadCommon(element);
    LoadErrorText().clear();
    Bitmap image;
    std::string error;
    if (!LoadSkinImage("img", element, image, context.images, &error)) {
        LoadErrorText() = "edit: img " + (error.empty() ? std::string("missing") : error);
        return false;
    }
    const ImageRect& rect = Rect();
    // The image's size replaces any size from the element; the position that LoadCommon read
    // stays.
    SetRect({rect.x, rect.y, image.width, image.height});
    SetShape(Region::FromRect(0, 0, image.width, image.height));

    renderer_ = context.text;
    // A null renderer leaves font_ empty, so the load fails here rather than at the first paint.
    if (renderer_ != nullptr) font_ = renderer_->Open({kFace, kFontHeight, 400});
    if (!font_) {
        LoadErrorText() = std::string("edit: font \"") + kFace + "\" cannot be opened";
        return false;
    }
    return true;
}

void CSkinEdit::SetText(std::string_view utf8) {
    text_.SetText(utf8);
    // The scroll returns to the top-left together with the caret, which SetText puts at the start.
    firstLine_ = 0;
    scrollX_ = 0;
    Redraw();
}

// Kept at least 1 so that VisibleLines and OffsetAt never divide by zero.
int CSkinEdit::LineHeight() const { return std::max(1, font_->Height()); }

int CSkinEdit::VisibleLines() const { return std::max(1, Rect().height / LineHeight()); }

int CSkinEdit::XOf(std::size_t offset) const {
    const std::size_t begin = text_.LineBegin(text_.LineOf(offset));
    // Measured from the start of the offset's own line, so scrolling does not enter into it; the
    // offset must lie inside the text.
    return font_->Width(std::string_view(text_.Text()).substr(begin, offset - begin));
}

std::size_t CSkinEdit::OffsetInLine(std::size_t line, int x) const {
    const std::string_view text = text_.Text();
    const std::size_t begin = text_.LineBegin(line);
    const std::size_t end = text_.LineEnd(line);
    std::size_t best = begin;
    // Starts at the line's begin with distance |x| and keeps each boundary whose prefix width is
    // strictly closer, so a tie keeps the earlier offset. With x = 10 and prefixes 6 and 12 pixels
    // wide, the distances 4 and then 2 pick the offset after the second character.
    int bestDistance = std::abs(x);
    for (std::size_t offset = begin; offset < end;) {
        offset = text_.NextBoundary(offset);
        const int distance = std::abs(font_->Width(text.substr(begin, offset - begin)) - x);
        if (distance < bestDistance) {
            best = offset;
            bestDistance = distance;
        }
    }
    return best;
}

std::size_t CSkinEdit::OffsetAt(int x, int y) const {
    const ImageRect& rect = Rect();
    // A point above the control gives row -1, not the 0 that integer division gives for -5 / 13,
    // so dragging above the control moves one line up.
    const int row = (y - rect.y) < 0 ? -1 : (y - rect.y) / LineHeight();
    // The line is clamped to the existing lines, and x becomes relative to the line's start by
    // adding the horizontal scroll.
    const long line = std::clamp<long>(static_cast<long>(firstLine_) + row, 0,
                                       static_cast<long>(text_.LineCount()) - 1);
    return OffsetInLine(static_cast<std::size_t>(line), x - rect.x + scrollX_);
}

void CSkinEdit::Changed() {
    const std::size_t line = text_.LineOf(text_.Caret());
    const std::size_t visible = static_cast<std::size_t>(VisibleLines());
    if (line < firstLine_) firstLine_ = line;
    if (line >= firstLine_ + visible) firstLine_ = line - visible + 1;
    const int caretX = XOf(text_.Caret());
    const int width = Rect().width;
    // One horizontal scroll serves every line. It keeps caretX - scrollX_ within 0..width-1, so
    // with a width of 100 and caretX 130, scrollX_ becomes 31.
    if (caretX < scrollX_) scrollX_ = caretX;
    if (caretX - scrollX_ > width - 1) scrollX_ = caretX - width + 1;
    Redraw();
}

void CSkinEdit::Paint(Canvas& canvas, const Region&) {
    if (!painted_) {
        painted_ = true;
        // The field starts with its sample lines unless a text came before the first paint.
        if (text_.Text().empty()) text_.SetText(DefaultText());
    }
    const ImageRect& rect = Rect();
    const std::string_view text = text_.Text();
    const int lineHeight = LineHeight();
    const std::size_t lines = text_.LineCount();
    const std::size_t selectionStart = text_.SelectionStart();
    const std::size_t selectionEnd = text_.SelectionEnd();
    // Line starts are found by walking forward from here rather than by calling LineBegin for each
    // line, which would scan from the text's start every time.
    std::size_t next = text_.LineBegin(firstLine_);
    for (std::size_t line = firstLine_; line < lines; ++line) {
        const int y = rect.y + static_cast<int>(line - firstLine_) * lineHeight;
        if (y >= rect.y + rect.height) break;
        const std::size_t begin = next;
        const std::size_t feed = text.find('\n', begin);
        const std::size_t end = feed == std::string_view::npos ? text.size() : feed;
        next = end + 1;
        const int x = rect.x - scrollX_;
        // The test also takes an empty line (begin == end) when the selection spans its line
        // break, so that line still gets its highlight.
        if (text_.HasSelection() && selectionStart <= end && selectionEnd > begin) {
            const std::size_t from = std::max(selectionStart, begin);
            const std::size_t to = std::min(selectionEnd, end);
            const int left = x + XOf(from);
            // A selected line break shows as a little room after the line's text.
            const int right = x + XOf(to) + (selectionEnd > end ? font_->Width(" ") : 0);
            const int clippedLeft = std::max(left, rect.x);
            const int clippedRight = std::min(right, rect.x + rect.width);
            const int bottom = std::min(y + lineHeight, rect.y + rect.height);
            if (clippedLeft < clippedRight) {
                canvas.Fill({clippedLeft, y, clippedRight - clippedLeft, bottom - y},
                            kSelectionArgb);
            }
        }
        if (end > begin) {
            renderer_->Draw(canvas, *font_, text.substr(begin, end - begin), x, y, kTextColor,
                            rect);
        }
    }
    // The 1-pixel caret shows only while the control has the focus; OnFocus repaints so the caret
    // appears and disappears.
    if (Host() != nullptr && Host()->HasFocus(*this)) {
        const std::size_t line = text_.LineOf(text_.Caret());
        if (line >= firstLine_) {
            const int x = rect.x - scrollX_ + XOf(text_.Caret());
            const int y = rect.y + static_cast<int>(line - firstLine_) * lineHeight;
            const int bottom = std::min(y + lineHeight, rect.y + rect.height);
            if (x >= rect.x && x < rect.x + rect.width && y < bottom) {
                canvas.Fill({x, y, 1, bottom - y}, OpaqueArgb(kTextColor));
            }
        }
    }
}

void CSkinEdit::OnMouseDown(int x, int y) {
    if (!IsEnabled()) return;
    if (Host() != nullptr) {
        // The capture lets a drag keep reaching the control after the pointer leaves it.
        Host()->Focus(*this);
        Host()->Capture(*this);
    }
    dragging_ = true;
    text_.MoveCaret(OffsetAt(x, y), false);
    Changed();
}

void CSkinEdit::OnMouseMove(int x, int y) {
    if (!dragging_) return;
    const std::size_t offset = OffsetAt(x, y);
    if (offset == text_.Caret()) return;
    text_.MoveCaret(offset, true);
    Changed();
}

void CSkinEdit::OnMouseUp(int x, int y) {
    if (!dragging_) return;
    OnMouseMove(x, y);
    dragging_ = false;
    if (Host() != nullptr) Host()->ReleaseCapture(*this);
}

// The dialog has already taken the capture away, so only the drag ends.
void CSkinEdit::OnCaptureLost() { dragging_ = false; }

void CSkinEdit::OnFocus(bool) { Redraw(); }

void CSkinEdit::MoveVertically(int lines, bool extend) {
    const long target = static_cast<long>(text_.LineOf(text_.Caret())) + lines;
    const long last = static_cast<long>(text_.LineCount()) - 1;
    if (target < 0) {
        text_.MoveCaret(0, extend);
    } else if (target > last) {
        text_.MoveCaret(text_.Text().size(), extend);
    } else {
        // Keeps the caret's pixel offset from the start of its line, measured afresh on each move,
        // so no column is remembered across a shorter line. Moving above the first line or below
        // the last goes to the start or end of the text.
        text_.MoveCaret(OffsetInLine(static_cast<std::size_t>(target), XOf(text_.Caret())), extend);
    }
}

bool CSkinEdit::OnControlKey(platform::WPARAM key) {
    switch (key) {
        case 'A':
            text_.SelectAll();
            break;
        case 'C':
            if (text_.HasSelection() && Host() != nullptr) {
                Host()->SetClipboardText(text_.SelectedText());
            }
            return true;
        case 'X':
            if (!text_.HasSelection()) return true;
            if (Host() != nullptr) Host()->SetClipboardText(text_.SelectedText());
            text_.Insert({});
            break;
        case 'V':
            // Pasted text goes only through Insert, which normalises line breaks but, unlike typed
            // text, does not drop control characters.
            if (Host() != nullptr) text_.Insert(Host()->ClipboardText());
            break;
        case platform::VK_HOME:
            text_.MoveCaret(0, false);
            break;
        case platform::VK_END:
            text_.MoveCaret(text_.Text().size(), false);
            break;
        default:
            return false;
    }
    Changed();
    return true;
}

bool CSkinEdit::OnKey(platform::WPARAM key, bool shift, bool control) {
    if (!IsEnabled()) return false;
    if (control) {
        // Ctrl+Shift+Home and Ctrl+Shift+End extend the selection to the ends of the text; any
        // other Ctrl key, with or without Shift, goes to OnControlKey.
        if (shift && (key == platform::VK_HOME || key == platform::VK_END)) {
            text_.MoveCaret(key == platform::VK_HOME ? 0 : text_.Text().size(), true);
            Changed();
            return true;
        }
        return OnControlKey(key);
    }
    const std::size_t line = text_.LineOf(text_.Caret());
    switch (key) {
        case platform::VK_BACK:
            text_.DeleteBackward();
            break;
        case platform::VK_DELETE:
            text_.DeleteForward();
            break;
        case platform::VK_RETURN:
            text_.Insert("\n");
            break;
        case platform::VK_LEFT:
            text_.Left(shift);
            break;
        case platform::VK_RIGHT:
            text_.Right(shift);
            break;
        case platform::VK_UP:
            MoveVertically(-1, shift);
            break;
        case platform::VK_DOWN:
            MoveVertically(1, shift);
            break;
        case platform::VK_PRIOR:
            MoveVertically(-VisibleLines(), shift);
            break;
        case platform::VK_NEXT:
            MoveVertically(VisibleLines(), shift);
            break;
        case platform::VK_HOME:
            text_.MoveCaret(text_.LineBegin(line), shift);
            break;
        case platform::VK_END:
            text_.MoveCaret(text_.LineEnd(line), shift);
            break;
        default:
            return false;
    }
    Changed();
    return true;
}

void CSkinEdit::OnTextInput(std::string_view utf8) {
    if (!IsEnabled()) return;
    const std::string text = Printable(utf8);
    // Input made only of control characters changes nothing and skips the repaint.
    if (text.empty()) return;
    text_.Insert(text);
    Changed();
}

}  // namespace skin
