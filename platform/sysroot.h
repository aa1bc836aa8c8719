// Machine-wide and per-user locations. Every machine-wide path lies under the system root, so a
// test that points LAUNCHER_SYSTEM_ROOT at a temporary folder never touches the real machine.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The value of LAUNCHER_SYSTEM_ROOT, or "/" when it is unset or empty. A root process started
// through pkexec (PKEXEC_UID set) has lost the environment of the user who started it: it takes
// the value from its parent's environment when that parent runs as that user.
std::string SystemRoot();
// SystemRoot() followed by absPath: "/var/lib/x" -> "<root>/var/lib/x" (no doubled '/'; with the
// default root the result is absPath itself).
std::string MachinePath(std::string_view absPath);
// $HOME, or the account's home folder from the user database when HOME is unset or empty.
std::string UserHomeDirectory();
// ${XDG_CONFIG_HOME:-$HOME/.config}; a relative XDG_CONFIG_HOME is ignored, as XDG requires.
// Without HOME the account's home folder from the user database is used.
std::string UserConfigDirectory();
// ${XDG_DATA_HOME:-$HOME/.local/share}; a relative XDG_DATA_HOME is ignored.
std::string UserDataDirectory();
// The user's desktop folder: XDG_DESKTOP_DIR of UserConfigDirectory()/user-dirs.dirs ("$HOME/..."
// or an absolute path), otherwise $HOME/Desktop.
std::string UserDesktopDirectory();
// $TMPDIR when set and not empty, otherwise "/tmp".
std::string UserTempDirectory();

}  // namespace platform
