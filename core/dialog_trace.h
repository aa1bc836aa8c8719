// What both dialogs (the skinned one and the plain stand-in) share: the "[dialog] ..." lines they
// write to the main log about what the controller asks of them, and the making of their window.
// The lines are read by people and by the end-to-end tests, so both dialogs write the same ones.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/message_queue.h"
#include "platform/types.h"

// Writes to the main log when one is set. Used on the dialog thread.
class DialogTrace {
public:
    void Line(const std::string& line);

    void Created(std::string_view title) {
        Line("[dialog] created \"" + std::string(title) + "\"");
    }
    void Window(std::string_view backendName) {
        Line("[dialog] window: " + std::string(backendName));
    }
    void NoWindow(const std::string& error) { Line("[dialog] no window: " + error); }
    void FrameRefused() { Line("[dialog] the window did not take its frame"); }
    void CloseRequested() { Line("[dialog] close requested"); }
    void Title(std::string_view title) { Line("[dialog] title \"" + std::string(title) + "\""); }
    void Version(std::string_view text) { Line("[dialog] version \"" + std::string(text) + "\""); }
    void FullName(std::string_view name) {
        Line("[dialog] full name \"" + std::string(name) + "\"");
    }
    void StepCounter(bool show) {
        Line(std::string("[dialog] step counter ") + (show ? "shown" : "hidden"));
    }
    void Step(int step, int sizeVariant);
    void StepNumber(int step, int number, int total) {
        Line("[dialog] step " + std::to_string(step) + " counts " + std::to_string(number) + "/" +
             std::to_string(total));
    }
    void Checked(int controlId, bool checked);
    void Text(int controlId, std::string_view text);
    void Enabled(int controlId, bool enable);
    void Shown(int controlId, bool show);
    void Focused(int controlId);
    // A click asked for from outside that the control did not take (hidden, disabled, unknown).
    void ClickRefused(int controlId, std::string_view why);
    void ListCleared(int controlId);
    void ListAdded(int controlId, std::string_view text);
    // Writes only a change of the bar's value.
    void Progress(int controlId, int percent);
    void ComboAdded(int controlId, std::string_view text, int image);
    void ComboSelected(int controlId, int index);
    void WindowShown(bool shown) { Line(shown ? "[dialog] shown" : "[dialog] hidden"); }

private:
    std::map<int, int> progress_;  // the last value per bar
};

// The class name of the dialog window, by which tools and tests find it.
inline constexpr const char* kDialogClassName = "LauncherPlainDialog";

// Creates the dialog window with the procedure and publishes it, so other processes (the
// assistant, tools, tests) can click its buttons with WM_COMMAND; a window that cannot be
// published works on and is logged. Writes the "created" line. 0 when no window can be made.
platform::HWND CreateDialogWindow(std::string_view title, platform::WindowProc proc,
                                  DialogTrace& trace);
