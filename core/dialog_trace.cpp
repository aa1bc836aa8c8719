/*
 * Writes the "[dialog] ..." trace lines to the main log and creates and publishes the dialog
 * window. Each line passes through Line, so nothing is written while no main log is set. Progress
 * alone keeps state, the last value per bar, and skips repeats.
 */
#include "core/dialog_trace.h"

#include "common/log_impl.h"
#include "common/messages.h"
#include "core/main_log.h"
#include "platform/ipc_folder.h"
#include "platform/window.h"
#include "skin/control_ids.h"

namespace {

// Names that ControlName knows make the lines readable; any other id is written as its number.
std::string ControlLabel(int id) {
    const char* name = ControlName(id);
    return name ? std::string(name) : std::to_string(id);
}

}  // namespace

// MainLog() is read at each call, so lines written before the log is set or after it is cleared
// are dropped.
void DialogTrace::Line(const std::string& line) {
    if (CLogImplW* log = MainLog()) log->Write(line, true);
}

void DialogTrace::Step(int step, int sizeVariant) {
    Line("[dialog] step " + std::to_string(step) + " (size " + std::to_string(sizeVariant) + ")");
}

void DialogTrace::Text(int controlId, std::string_view text) {
    Line("[dialog] " + ControlLabel(controlId) + " = \"" + std::string(text) + "\"");
}

void DialogTrace::Enabled(int controlId, bool enable) {
    Line("[dialog] " + ControlLabel(controlId) + (enable ? " enabled" : " disabled"));
}

void DialogTrace::Checked(int controlId, bool checked) {
    Line("[dialog] " + ControlLabel(controlId) + (checked ? " checked" : " unchecked"));
}

void DialogTrace::Shown(int controlId, bool show) {
    Line("[dialog] " + ControlLabel(controlId) + (show ? " shown" : " hidden"));
}

void DialogTrace::Focused(int controlId) {
    Line("[dialog] " + ControlLabel(controlId) + " focused");
}

void DialogTrace::ClickRefused(int controlId, std::string_view why) {
    Line("[dialog] " + ControlLabel(controlId) + " not clicked: " + std::string(why));
}

void DialogTrace::ListCleared(int controlId) {
    Line("[dialog] " + ControlLabel(controlId) + " cleared");
}

void DialogTrace::ListAdded(int controlId, std::string_view text) {
    Line("[dialog] " + ControlLabel(controlId) + " + \"" + std::string(text) + "\"");
}

void DialogTrace::Progress(int controlId, int percent) {
    // try_emplace records a bar's first value and logs it; after that only a change is written.
    // For example, 10, 10 and 20 write "10%" and "20%".
    auto [it, inserted] = progress_.try_emplace(controlId, percent);
    if (!inserted && it->second == percent) return;
    it->second = percent;
    Line("[dialog] " + ControlLabel(controlId) + " " + std::to_string(percent) + "%");
}

void DialogTrace::ComboAdded(int controlId, std::string_view text, int image) {
    Line("[dialog] " + ControlLabel(controlId) + " + \"" + std::string(text) + "\" (image " +
         std::to_string(image) + ")");
}

void DialogTrace::ComboSelected(int controlId, int index) {
    Line("[dialog] " + ControlLabel(controlId) + " selects " + std::to_string(index));
}

platform::HWND CreateDialogWindow(std::string_view title, platform::WindowProc proc,
                                  DialogTrace& trace) {
    const platform::HWND window =
        platform::CreateWindow(kDialogClassName, std::string(title), std::move(proc));
    // When the window cannot be made, no "created" line is written.
    if (window == 0) return 0;
    // Other processes (tests, tools) may click its buttons with WM_COMMAND; what else they may
    // post or send is listed with the message ids.
    if (!platform::PublishWindow(window, msg::IsFromOtherProcessAllowed)) {
        // Only other processes lose the way to it: the dialog itself works on.
        const platform::IpcFolder folder = platform::OpenIpcFolder();
        // The IPC folder is opened only to explain the failure: its own error when it is refused,
        // otherwise the endpoint is blamed.
        trace.Line("[dialog] cannot publish the window: " +
                   (folder.ok() ? std::string("its endpoint cannot be made") : folder.error));
    }
    // Written whether or not publishing worked, since the window is used either way.
    trace.Created(title);
    return window;
}
