// Desktop entry files (freedesktop "Desktop Entry" format): the text of a shortcut or of a menu
// folder, the escapes of string values and the quoting of Exec arguments, and reading the program
// back from an Exec line. Pure text work; the files are written by install/shortcuts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A string value as written after "Key=": '\' as "\\", line feed, tab and carriage return as
// "\n", "\t", "\r", and blanks at either end as "\s" (readers strip them otherwise).
std::string EscapeDesktopValue(std::string_view text);
std::string UnescapeDesktopValue(std::string_view value);

// One argument of an Exec line before the string escapes: quoted in double quotes when it holds a
// blank or another reserved character (or is empty), with '"', '`', '$' and '\' escaped by '\'
// inside the quotes; '%' is doubled in every case.
std::string QuoteExecArgument(std::string_view argument);
// The arguments of an Exec value (as stored, string escapes included); none when the quoting is
// broken (an open quote, an escape that is not allowed). Field codes other than "%%" stay as they
// are.
std::optional<std::vector<std::string>> SplitExec(std::string_view value);
// The Exec value for a program and its arguments (string escapes included).
std::string FormatExec(const std::vector<std::string>& argv);

// A shortcut (Type=Application) or a menu folder (Type=Directory).
struct DesktopEntry {
    enum class Type { Application, Directory };
    Type type = Type::Application;
    std::string name;
    std::vector<std::string> exec;  // program and arguments (Application only)
    std::string path;               // working folder; not written when empty
    std::string icon;               // an icon name of the theme or an absolute path
    std::vector<std::string> categories;
    // A "Desktop Action" named Uninstall with its own Exec; none when empty.
    std::vector<std::string> uninstallExec;
    std::string uninstallName = "Uninstall";
};
std::string FormatDesktopEntry(const DesktopEntry& entry);
// The program an entry starts: the first argument of the Exec key of its [Desktop Entry] group;
// none without one.
std::optional<std::string> ExecProgramOf(std::string_view fileText);

// The file name of a shortcut: the name with '/' (which cannot be part of a file name) replaced by
// '_', followed by ".desktop".
std::string ShortcutFileName(std::string_view name);
