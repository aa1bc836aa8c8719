// The assistant's wire protocol, shared by the launcher (writer) and Relaymate.exe (reader): the
// command and result codes, the command message (command word, the AssistantData block, icon
// entries) and the texts the launcher logs for each code. Pure: no state, any thread.
//
// Layout of a command message, little-endian, texts UTF-16LE NUL-padded to their field:
//   4 bytes command | 4676 bytes AssistantData | count x 650 bytes IconEntry
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace assistant {

enum Command : std::uint32_t {
    eLauncherCmd_Install = 1,
    eLauncherCmd_GetRights = 2,
    eLauncherCmd_Uninstall = 3,
    eLauncherCmd_IconUpdate = 4,
    kProgressCode = 5,  // never a command: the progress code of the work-result message
    eLauncherCmd_KillProcess = 6,
    eLauncherCmd_SetLongName = 7,
    eLauncherCmd_Cancel = 8,  // written on the pipe while a command runs
};

enum Result : std::uint32_t {
    kOk = 0,
    kCntCreateDir = 1,
    kShortInstallationPath = 2,
    kEmptyFullNameEx = 3,
    kCntSetRights = 4,
    kCntCreateUninstallRegPath = 5,
    kUnknown = 6,
    kCntPutInstDirToReg = 7,
    kCntDelInstDirFromReg = 8,
    kCntFoundDir = 9,
    kCntMakeSD = 10,
    kCntOpenPipe = 11,
    kCntReadPipe = 12,
    kUnknownPipeCmd = 13,
    kCntKillProcess = 14,
};

// Sizes on the wire.
constexpr std::size_t kCommandWordSize = 4;
constexpr std::size_t kBlockSize = 4676;
constexpr std::size_t kIconEntrySize = 650;
// Icon entries one message may carry: far above any real list of shortcuts, low enough that a
// reader never reserves more than a few hundred KiB on the word of its peer.
constexpr std::int32_t kMaxIconEntries = 1024;

// Field sizes in UTF-16 code units (a value holds one less, so that it ends with a NUL).
constexpr std::size_t kPathUnits = 260;
constexpr std::size_t kUserNameUnits = 32;
constexpr std::size_t kShortNameUnits = 32;
constexpr std::size_t kNameUnits = 64;
constexpr std::size_t kTempUnits = 516;

struct AssistantData {
    std::uint32_t command = 0;
    std::string chInstallFolder;
    std::string chUserName;
    std::string chShortName;
    std::string chFullName;
    std::string chIconName;
    std::string chRegPath;
    std::string chHelpLink;
    std::string chUrlInfoAbout;
    std::string chUrlUpdateInfo;
    std::string chLnkDesctopIcon;
    std::string chLauncherName;
    std::string chTemp;
    bool bIconPrograms = false;
    bool bIconProgramsFolder = false;
    bool bIconStartMenu = false;
    std::int32_t count = 0;  // icon entries that follow the block
};

struct IconEntry {
    std::string Name;
    std::string Exec;  // relative to the installation folder
    bool add = false;  // the Action byte: 1 "Add", 0 "Del"
};

// One text field of the block: its label in the launcher's log and its member.
struct TextField {
    const char* label;
    std::string AssistantData::*member;
};
extern const TextField kTextFields[12];

// Writes the whole command message (command word, block with count = entries.size(), entries).
// False, with the field named in error, when a value does not fit its field: nothing is cut.
bool WriteCommandMessage(const AssistantData& data, const std::vector<IconEntry>& entries,
                         std::string& out, std::string& error);

// Reads the 4676 bytes of a block. False with the reason for a wrong size, a text that does not
// end with a NUL inside its field, a flag byte other than 0 or 1, or a count below 0 or above
// kMaxIconEntries.
bool ReadBlock(std::string_view bytes, AssistantData& out, std::string& reason);
// Reads the 650 bytes of an icon entry; false with the reason as ReadBlock.
bool ReadIconEntry(std::string_view bytes, IconEntry& out, std::string& reason);
// Reads a whole command message: the command word must equal the block's, and exactly the
// block's count of entries must follow (the count is never trusted beyond the bytes present).
bool ReadCommandMessage(std::string_view bytes, AssistantData& data,
                        std::vector<IconEntry>& entries, std::string& reason);

// The text the launcher appends to a command's log line for a result code (wParam fills the
// error number of code 11).
std::string ResultText(std::uint32_t code, std::int64_t wParam = 0);
// "::eLauncherCmd_Install" .. "::eLauncherCmd_SetLongName"; empty for any other value.
std::string CommandLabel(std::uint32_t command);

// The pipe a launcher and its assistant meet on: "launcher_" + the file name of the assistant's
// path (both sides derive it, the launcher from the path it chose, the assistant from its own).
std::string PipeNameFor(std::string_view assistantPath);

}  // namespace assistant
