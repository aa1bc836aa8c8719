// The edit field: its text model (characters, not bytes; selection; line breaks), loading, the
// sample text of its first paint, typing, keys, pointer selection and the clipboard, drawing.
#include "skin/edit.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control_images.h"
#include "platform/ui/window_input.h"
#include "skin/edit_text.h"
#include "test_host.h"
#include "theme_archive.h"

namespace {

using skin::CSkinEdit;
using skin::EditText;
using skin_testing::SolidPng;
using skin_testing::TestHost;
using skin_testing::ThemeArchive;

// Each case starts a fresh EditText from its text. The expected caret and anchor are byte offsets.
TEST(EditTextTest, EditsWholeCharactersAndSelections) {
    struct Case {
        const char* name;
        std::string text;
        std::function<void(EditText&)> act;
        std::string result;
        std::size_t caret;
        std::size_t anchor;
    };
    const std::vector<Case> cases = {
        {"Backspace takes a two-byte character whole", "a\xC3\xA9",
         [](EditText& t) {
             // Offset 3 is the end of the text, just after the two-byte character at bytes 1 and
             // 2. Backspace removes both bytes and leaves "a" with the caret at 1.
             t.MoveCaret(3, false);
             t.DeleteBackward();
         },
         "a", 1, 1},
        {"Delete takes a three-byte character whole", "\xE6\x97\xA5\xE6\x9C\xAC",
         [](EditText& t) { t.DeleteForward(); }, "\xE6\x9C\xAC", 0, 0},
        {"Left steps over a four-byte character",
         "a\xF0\x9F\x98\x80"
         "b",
         [](EditText& t) {
             // Offset 6 is the end of the text: one byte, four bytes, then one byte. The first
             // Left goes to 5, and the second jumps all four bytes back to 1.
             t.MoveCaret(6, false);
             t.Left(false);
             t.Left(false);
         },
         "a\xF0\x9F\x98\x80"
         "b",
         1, 1},
        {"a caret put inside a character moves to its start", "\xE6\x97\xA5",
         [](EditText& t) { t.MoveCaret(2, false); }, "\xE6\x97\xA5", 0, 0},
        {"typing replaces the selection", "hello",
         [](EditText& t) {
             // This selects bytes 1 to 3 ("el"). Inserting "EY" replaces them, and the caret and
             // anchor both end at 3.
             t.MoveCaret(1, false);
             t.MoveCaret(3, true);
             t.Insert("EY");
         },
         "hEYlo", 3, 3},
        {"Backspace with a selection removes only the selection", "hello",
         [](EditText& t) {
             // The anchor stays at 4 while the caret moves to 2, selecting "ll". Backspace then
             // removes only those two bytes.
             t.MoveCaret(4, false);
             t.Left(true);
             t.Left(true);
             t.DeleteBackward();
         },
         "heo", 2, 2},
        {"Left without shift collapses a selection to its start", "hello",
         [](EditText& t) {
             // Without shift, Left lands the caret at 1, the start of the selection, rather than
             // stepping on to 0.
             t.MoveCaret(1, false);
             t.MoveCaret(4, true);
             t.Left(false);
         },
         "hello", 1, 1},
        {"Right without shift collapses it to its end", "hello",
         [](EditText& t) {
             // Here the anchor is at 4 and the caret at 1, so Right without shift collapses the
             // selection to 4, its end.
             t.MoveCaret(4, false);
             t.MoveCaret(1, true);
             t.Right(false);
         },
         "hello", 4, 4},
        {"CR LF and lone CR become LF", "", [](EditText& t) { t.Insert("a\r\nb\rc"); }, "a\nb\nc",
         5, 5},
        {"Backspace at the start and Delete at the end change nothing", "ab",
         [](EditText& t) {
             // DeleteBackward and DeleteForward return false when they have nothing to remove.
             EXPECT_FALSE(t.DeleteBackward());
             t.MoveCaret(2, false);
             EXPECT_FALSE(t.DeleteForward());
         },
         "ab", 2, 2},
        {"select all", "ab\ncd", [](EditText& t) { t.SelectAll(); }, "ab\ncd", 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditText text;
        text.SetText(c.text);
        c.act(text);
        EXPECT_EQ(text.Text(), c.result);
        EXPECT_EQ(text.Caret(), c.caret);
        EXPECT_EQ(text.Anchor(), c.anchor);
    }
}

TEST(EditTextTest, FindsLines) {
    EditText text;
    text.SetText("ab\n\ncd");
    EXPECT_EQ(text.LineCount(), 3u);
    EXPECT_EQ(text.LineOf(2), 0u);
    EXPECT_EQ(text.LineOf(3), 1u);
    EXPECT_EQ(text.LineOf(6), 2u);
    EXPECT_EQ(text.LineBegin(1), 3u);
    EXPECT_EQ(text.LineEnd(1), 3u);
    EXPECT_EQ(text.LineBegin(2), 4u);
    EXPECT_EQ(text.LineEnd(2), 6u);
}

// The field: 100 x 40 at (10, 10); the box font of height 11 makes characters 5 pixels wide and
// shows 3 whole lines.
constexpr int kX = 10;
constexpr int kY = 10;
constexpr int kChar = 5;
constexpr int kLine = 11;

class EditTest : public ::testing::Test {
public:  // the table cases act on the fixture
    // The theme archive holds a single solid 100 by 40 edit.png.
    EditTest() : theme({{"edit.png", SolidPng(100, 40, 0x123456)}}) {}

    // Wraps the edit element, with optional profile markup, in a small config document. It returns
    // false, and keeps the field so LoadError can be read, when the field does not load.
    bool Load(const std::string& attributes, const std::string& profile = "") {
        // Each load starts on a fresh dialog.
        edit.reset();
        host = std::make_unique<TestHost>(200, 100);
        pugi::xml_document document;
        const std::string xml = "<config><profiles>" + profile + "</profiles><edit pt='10,10' " +
                                attributes + "/></config>";
        const pugi::xml_node element = skin_testing::ParseElement(document, xml, "edit");
        skin::LoadContext context{theme.Source(), &host->text,
                                  document.child("config").child("profiles")};
        edit = std::make_unique<CSkinEdit>();
        if (!edit->Load(element, context)) return false;
        // Only a field that loaded is added to the host.
        host->Add(*edit);
        return true;
    }
    // A loaded and painted field with the text, focused by a click at its end.
    void LoadWith(const std::string& text) {
        ASSERT_TRUE(Load("img='edit.png'")) << edit->LoadError();
        host->Paint();  // past the first paint, which fills an empty field
        edit->SetText(text);
        // The click lands on the field's bottom-right pixel, at (109, 49).
        host->MouseDown(kX + 99, kY + 39);
        host->MouseUp(kX + 99, kY + 39);
        ASSERT_EQ(host->focused, edit.get());
    }
    // This sends the key with ctrl held, and with shift held if asked.
    void Ctrl(char key, bool shift = false) { host->Key(platform::WPARAM(key), shift, true); }
    void Press(platform::WPARAM key, int times = 1, bool shift = false) {
        for (int i = 0; i < times; ++i) host->Key(key, shift);
    }
    // The point of the boundary after `column` characters of the visible line `row`.
    static int ColumnX(int column) { return kX + column * kChar; }
    // RowY gives the vertical middle of a row: row 0 is y 15 and row 1 is y 26.
    static int RowY(int row) { return kY + row * kLine + kLine / 2; }

    ThemeArchive theme;
    std::unique_ptr<TestHost> host;
    std::unique_ptr<CSkinEdit> edit;
};

TEST_F(EditTest, LoadsItsSizeFromItsOwnImage) {
    // A field without img fails and gives a non-empty error.
    EXPECT_FALSE(Load(""));
    EXPECT_NE(edit->LoadError(), "");
    // An img given only in the profile is not enough to load the field.
    EXPECT_FALSE(Load("profile='ep'", "<ep img='edit.png'/>")) << "img is read from the element";
    EXPECT_FALSE(Load("img='none.png'"));
    // The size attribute is ignored, and the field's rect takes the image's 100 by 40.
    ASSERT_TRUE(Load("img='edit.png' size='5,5'")) << edit->LoadError();
    EXPECT_EQ(edit->Rect().width, 100);
    EXPECT_EQ(edit->Rect().height, 40);
}

TEST_F(EditTest, FirstPaintFillsOnlyAnEmptyField) {
    std::string digits;
    // The sample text is nine lines, each with 23 copies of one digit from 1 to 9 and ending in a
    // newline.
    for (char d = '1'; d <= '9'; ++d) digits += std::string(23, d) + "\n";
    struct Case {
        const char* name;
        const char* before;  // text set before the first paint; null for none
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"nothing set", nullptr, digits},
        {"a text set before", "licence", "licence"},
        {"an empty text set before", "", digits},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Load("img='edit.png'"));
        if (c.before != nullptr) edit->SetText(c.before);
        host->Paint();
        EXPECT_EQ(edit->Text(), c.shown);
        // Clearing the text after the first paint and painting again must leave the field empty.
        edit->SetText("");
        host->Paint();
        EXPECT_EQ(edit->Text(), "") << "only the first paint fills it";
    }
}

TEST_F(EditTest, TypingAndKeysEditTheText) {
    using namespace platform;
    struct Case {
        const char* name;
        std::string start;
        std::function<void(EditTest&)> act;
        std::string result;
    };
    const std::vector<Case> cases = {
        {"typed text goes in at the caret", "ab", [](EditTest& t) { t.host->TextInput("cd"); },
         "abcd"},
        {"multi-byte text typed and erased character by character", "",
         [](EditTest& t) {
             t.host->TextInput("h\xC3\xA9llo \xE6\x97\xA5\xE6\x9C\xAC");
             // The two backspaces remove the last two characters of the text, which are three
             // bytes each.
             t.Press(VK_BACK, 2);
             t.host->TextInput("\xF0\x9F\x98\x80");
         },
         "h\xC3\xA9llo \xF0\x9F\x98\x80"},
        {"Enter breaks the line", "ab",
         [](EditTest& t) {
             t.Press(VK_LEFT);
             t.Press(VK_RETURN);
         },
         "a\nb"},
        {"control characters in typed text are dropped", "",
         [](EditTest& t) { t.host->TextInput("a\tb\x7F"); }, "ab"},
        {"Delete and Backspace around the caret", "abcd",
         [](EditTest& t) {
             // The caret moves from the end to between b and c. Delete then removes c, and
             // Backspace removes b.
             t.Press(VK_LEFT, 2);
             t.Press(VK_DELETE);
             t.Press(VK_BACK);
         },
         "ad"},
        {"Home and End work on the caret's line", "ab\ncd",
         [](EditTest& t) {
             t.Press(VK_HOME);
             t.host->TextInput("<");
             t.Press(VK_UP);
             t.Press(VK_END);
             t.host->TextInput(">");
         },
         "ab>\n<cd"},
        {"Up and Down keep the caret's column by width",
         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\nabcdef",
         [](EditTest& t) {
             // Every character is 5 pixels wide whatever its byte length. A caret two characters
             // into "abcdef" therefore goes up to just after the second three-byte character.
             t.Press(VK_LEFT, 4);  // after "ab"
             t.Press(VK_UP);       // after the second character
             t.host->TextInput("|");
             t.Press(VK_DOWN);  // the column is now 3 characters wide
             t.host->TextInput("|");
         },
         "\xE6\x97\xA5\xE6\x9C\xAC|\xE8\xAA\x9E\nabc|def"},
        {"Shift with arrows selects, typing replaces", "hello world",
         [](EditTest& t) {
             t.Press(VK_HOME);
             // Five shifted Right presses from Home select "hello".
             t.Press(VK_RIGHT, 5, true);
             t.host->TextInput("bye");
         },
         "bye world"},
        {"Ctrl+Shift+Home selects to the start", "ab\ncd",
         [](EditTest& t) {
             // After Left the caret sits before "d". Ctrl+Shift+Home then selects everything from
             // there back to byte 0, and Delete removes it.
             t.Press(VK_LEFT);
             t.Ctrl(char(VK_HOME), true);
             t.Press(VK_DELETE);
         },
         "d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadWith(c.start);
        c.act(*this);
        EXPECT_EQ(edit->Text(), c.result);
    }
}

TEST_F(EditTest, SelectionGoesThroughTheClipboardAndBack) {
    LoadWith("hello world");
    // Drag over "world" with the pointer.
    host->MouseDown(ColumnX(6), RowY(0));
    EXPECT_EQ(host->captured, edit.get());
    // The point just past ColumnX(11) is beyond the last character, so the drag selects through
    // the end of "world".
    host->MouseMove(ColumnX(11) + 1, RowY(0));
    host->MouseUp(ColumnX(11) + 1, RowY(0));
    EXPECT_EQ(host->captured, nullptr);
    EXPECT_EQ(edit->Content().SelectedText(), "world");
    Ctrl('C');
    EXPECT_EQ(host->clipboard, "world");
    EXPECT_EQ(edit->Text(), "hello world") << "copying leaves the text";

    // End and Enter put the caret on a new last line, where the pasted "world" goes.
    host->Key(platform::VK_END);
    host->Key(platform::VK_RETURN);
    Ctrl('V');
    EXPECT_EQ(edit->Text(), "hello world\nworld");

    Ctrl('A');
    Ctrl('X');
    EXPECT_EQ(host->clipboard, "hello world\nworld");
    EXPECT_EQ(edit->Text(), "");
    // A clipboard holding CR LF is pasted with a plain LF, as EditText does with typed text.
    host->clipboard = "r\xC3\xA9sum\xC3\xA9\r\nline";
    Ctrl('V');
    EXPECT_EQ(edit->Text(), "r\xC3\xA9sum\xC3\xA9\nline");
    // The caret sits after the pasted text with no selection, so the cut removes nothing and
    // leaves the clipboard unchanged.
    Ctrl('X');
    EXPECT_EQ(edit->Text(), "r\xC3\xA9sum\xC3\xA9\nline") << "nothing selected: nothing cut";
}

TEST_F(EditTest, DrawsWhiteLinesSelectionAndCaret) {
    LoadWith("ab\ncdef");
    host->text.drawn.clear();
    // Invalidating the field's rect makes this paint redraw it, so its lines are recorded again.
    host->compositor.Invalidate(edit->Rect());
    host->Paint();
    ASSERT_EQ(host->text.drawn.size(), 2u);
    for (const auto& line : host->text.drawn) {
        EXPECT_EQ(line.face, "Tahoma");
        EXPECT_EQ(line.color, 0xFFFFFFu);
        EXPECT_EQ(line.x, kX);
    }
    EXPECT_EQ(host->text.drawn[1].text, "cdef");
    EXPECT_EQ(host->text.drawn[1].y, kY + kLine);
    // At x 70, beyond the text, the pixel stays 0, even though the field loaded a solid image.
    EXPECT_EQ(host->Pixel(kX + 60, kY + 2), 0u) << "no background of its own";
    // The caret is one pixel wide. It is white at x 30, the boundary after four characters on row
    // 1, and black at the pixel to its right.
    EXPECT_EQ(host->Pixel(ColumnX(4), kY + kLine + 5), 0xFFFFFFFFu) << "the caret after cdef";
    EXPECT_EQ(host->Pixel(ColumnX(4) + 1, kY + kLine + 5), 0u);

    // The box font covers selected characters, so look past them: a selected line break
    // shows as room after its line.
    Ctrl('A');
    host->Paint();
    // With everything selected, the line break after "ab" shows as selection colour just past
    // column 2 on row 0. The pixel one character further on, at x 25, is not coloured.
    EXPECT_EQ(host->Pixel(ColumnX(2) + 2, kY + 5), 0xFF0078D7u) << "the selected line break";
    EXPECT_EQ(host->Pixel(ColumnX(2) + kChar, kY + 5), 0u);
    EXPECT_EQ(host->Pixel(ColumnX(4) + 2, kY + kLine + 5), 0u) << "the text ends there";
}

TEST_F(EditTest, ScrollsToKeepTheCaretInView) {
    LoadWith("");
    std::string text;
    // Six lines that each end in a newline make seven lines, the last one empty.
    for (int i = 0; i < 6; ++i) text += "line" + std::to_string(i) + "\n";
    edit->SetText(text);
    Ctrl(char(platform::VK_END));
    EXPECT_EQ(edit->FirstLine(), 4u) << "7 lines, 3 shown";
    host->text.drawn.clear();
    host->Paint();
    ASSERT_FALSE(host->text.drawn.empty());
    EXPECT_EQ(host->text.drawn[0].text, "line4");
    EXPECT_EQ(host->text.drawn[0].y, kY);
    // A click on the top visible line reaches line 4.
    host->MouseDown(ColumnX(1), RowY(0));
    host->MouseUp(ColumnX(1), RowY(0));
    host->TextInput("_");
    EXPECT_EQ(edit->Text().substr(24, 6), "l_ine4");

    edit->SetText(std::string(30, 'x'));
    host->Key(platform::VK_END);
    // Thirty characters of 5 pixels reach x 150. Scrolling by 150 - 99 = 51 puts the caret on the
    // field's last pixel column, 99.
    EXPECT_EQ(edit->ScrollX(), 30 * kChar - 99) << "the caret's column at the right edge";
    host->Key(platform::VK_HOME);
    EXPECT_EQ(edit->ScrollX(), 0);
}

}  // namespace
