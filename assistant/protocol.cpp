/*
 * Converts between in-memory assistant settings and the binary command message, and turns result
 * and command codes into log text. The message is a four-byte little-endian command word, then a
 * fixed block of kBlockSize bytes, then one kIconEntrySize record per icon entry. The block
 * repeats the command in its own first four bytes, holds UTF-16LE text fields at the offsets in
 * kLayout, three one-byte flags and a four-byte entry count. WriteCommandMessage and
 * ReadCommandMessage both walk the same kLayout table, so the two directions agree on every
 * offset. ReadCommandMessage delegates to ReadBlock and ReadIconEntry, and all three change their
 * outputs only after the whole input has been accepted.
 */
#include "assistant/protocol.h"

#include <cstring>

#include "platform/text.h"

namespace assistant {

namespace {

// Binds one text member to its byte offset and its size in UTF-16 code units. The name is used
// only in error text.
struct FieldLayout {
    std::string AssistantData::*member;
    const char* name;
    std::size_t offset;
    std::size_t units;
};

// Byte offsets inside the block.
constexpr FieldLayout kLayout[] = {
    {&AssistantData::chInstallFolder, "chInstallFolder", 4, kPathUnits},
    {&AssistantData::chUserName, "chUserName", 524, kUserNameUnits},
    {&AssistantData::chShortName, "chShortName", 588, kShortNameUnits},
    {&AssistantData::chFullName, "chFullName", 652, kNameUnits},
    {&AssistantData::chIconName, "chIconName", 780, kNameUnits},
    {&AssistantData::chRegPath, "chRegPath", 908, kPathUnits},
    {&AssistantData::chHelpLink, "chHelpLink", 1428, kPathUnits},
    {&AssistantData::chUrlInfoAbout, "chUrlInfoAbout", 1948, kPathUnits},
    {&AssistantData::chUrlUpdateInfo, "chUrlUpdateInfo", 2468, kPathUnits},
    {&AssistantData::chLnkDesctopIcon, "chLnkDesctopIcon", 2988, kPathUnits},
    {&AssistantData::chLauncherName, "chLauncherName", 3508, kNameUnits},
    {&AssistantData::chTemp, "chTemp", 3636, kTempUnits},
};
// The three flags take one byte each at 4668..4670. Byte 4671 is never written, so it stays zero
// from the message's initial fill, and readers ignore it.
constexpr std::size_t kIconPrograms = 4668;
constexpr std::size_t kIconProgramsFolder = 4669;
constexpr std::size_t kIconStartMenu = 4670;
constexpr std::size_t kCount = 4672;
// Offsets inside one icon entry. Exec at 128 follows the Name field of kNameUnits code units,
// which is 2 bytes each. Action at 648 leaves 520 bytes for Exec.
constexpr std::size_t kEntryName = 0;
constexpr std::size_t kEntryExec = 128;
constexpr std::size_t kEntryAction = 648;

// Stores the low byte first whatever the host's byte order, so the message layout does not depend
// on the machine.
void PutU32(char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t GetU32(const char* at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= std::uint32_t(static_cast<unsigned char>(at[i])) << (8 * i);
    return value;
}

// Writes the text NUL-padded into units code units; false when it does not fit with its NUL.
bool PutText(char* at, std::size_t units, std::string_view text) {
    const std::u16string wide = platform::Utf8ToUtf16(text);
    // The limit is one unit less than the field, so a terminating NUL always fits. For example, 3
    // units fit a 4-unit field but 4 do not. An embedded NUL is refused because GetText stops at
    // the first NUL and would return a shorter text.
    if (wide.size() >= units || wide.find(u'\0') != std::u16string::npos) return false;
    // Clears the whole field so the NUL and all padding are zero. A text "ab" in 4 units becomes
    // the bytes 61 00 62 00 00 00 00 00.
    std::memset(at, 0, units * 2);
    for (std::size_t i = 0; i < wide.size(); ++i) {
        at[2 * i] = static_cast<char>(wide[i] & 0xFF);
        at[2 * i + 1] = static_cast<char>(wide[i] >> 8);
    }
    return true;
}

// Reads the text up to its NUL; false when the field holds no NUL.
bool GetText(const char* at, std::size_t units, std::string& out) {
    std::u16string wide;
    for (std::size_t i = 0; i < units; ++i) {
        // Assembles the code unit low byte first, matching PutText. Anything after the first NUL
        // is ignored.
        const char16_t unit =
            static_cast<char16_t>(static_cast<unsigned char>(at[2 * i]) |
                                  (static_cast<unsigned char>(at[2 * i + 1]) << 8));
        if (unit == u'\0') {
            out = platform::Utf16ToUtf8(wide);
            return true;
        }
        wide.push_back(unit);
    }
    // A field full of non-NUL units leaves out unchanged and is refused.
    return false;
}

bool GetFlag(const char* at, const char* name, bool& out, std::string& reason) {
    const unsigned char byte = static_cast<unsigned char>(*at);
    // Only 0 and 1 are accepted, so a damaged byte is reported rather than read as true.
    if (byte > 1) {
        reason = std::string(name) + " is " + std::to_string(byte) + ", not 0 or 1";
        return false;
    }
    out = byte == 1;
    return true;
}

}  // namespace

// Holds the log labels of the twelve text members, in the same order as kLayout.
const TextField kTextFields[12] = {
    {"  chInstallFolder = ", &AssistantData::chInstallFolder},
    {"  chUserName = ", &AssistantData::chUserName},
    {"  chShortName = ", &AssistantData::chShortName},
    {"  chFullName = ", &AssistantData::chFullName},
    {"  chIconName = ", &AssistantData::chIconName},
    {"  chRegPath = ", &AssistantData::chRegPath},
    {"  chHelpLink = ", &AssistantData::chHelpLink},
    {"  chUrlInfoAbout = ", &AssistantData::chUrlInfoAbout},
    {"  chUrlUpdateInfo = ", &AssistantData::chUrlUpdateInfo},
    {"  chLnkDesctopIcon = ", &AssistantData::chLnkDesctopIcon},
    {"  chLauncherName = ", &AssistantData::chLauncherName},
    {"  chTemp = ", &AssistantData::chTemp},
};

bool WriteCommandMessage(const AssistantData& data, const std::vector<IconEntry>& entries,
                         std::string& out, std::string& error) {
    // Checked before anything else, so the size computed on the next line stays bounded.
    if (entries.size() > static_cast<std::size_t>(kMaxIconEntries)) {
        error = "more than " + std::to_string(kMaxIconEntries) + " icon entries";
        return false;
    }
    std::string message(kCommandWordSize + kBlockSize + entries.size() * kIconEntrySize, '\0');
    // The command goes into both the command word and the block's first four bytes.
    // ReadCommandMessage refuses a message whose two copies differ.
    PutU32(message.data(), data.command);
    char* block = message.data() + kCommandWordSize;
    PutU32(block, data.command);
    for (const FieldLayout& field : kLayout) {
        if (!PutText(block + field.offset, field.units, data.*field.member)) {
            error = std::string(field.name) + " does not fit its " + std::to_string(field.units) +
                    " characters";
            return false;
        }
    }
    block[kIconPrograms] = data.bIconPrograms ? 1 : 0;
    block[kIconProgramsFolder] = data.bIconProgramsFolder ? 1 : 0;
    block[kIconStartMenu] = data.bIconStartMenu ? 1 : 0;
    // The count written comes from entries.size(), not from data.count, so it always matches the
    // records that follow.
    PutU32(block + kCount, static_cast<std::uint32_t>(entries.size()));
    char* entry = block + kBlockSize;
    for (std::size_t i = 0; i < entries.size(); ++i, entry += kIconEntrySize) {
        const std::string where = "icon entry " + std::to_string(i) + ": ";
        if (!PutText(entry + kEntryName, kNameUnits, entries[i].Name)) {
            error = where + "Name does not fit its 64 characters";
            return false;
        }
        if (!PutText(entry + kEntryExec, kPathUnits, entries[i].Exec)) {
            error = where + "Exec does not fit its 260 characters";
            return false;
        }
        entry[kEntryAction] = entries[i].add ? 1 : 0;
    }
    // On any earlier refusal out is left untouched.
    out = std::move(message);
    return true;
}

bool ReadBlock(std::string_view bytes, AssistantData& out, std::string& reason) {
    if (bytes.size() != kBlockSize) {
        reason = "the block has " + std::to_string(bytes.size()) + " bytes, not " +
                 std::to_string(kBlockSize);
        return false;
    }
    const char* block = bytes.data();
    AssistantData data;
    data.command = GetU32(block);
    for (const FieldLayout& field : kLayout) {
        if (!GetText(block + field.offset, field.units, data.*field.member)) {
            reason = std::string(field.name) + " does not end with a NUL inside its field";
            return false;
        }
    }
    if (!GetFlag(block + kIconPrograms, "bIconPrograms", data.bIconPrograms, reason) ||
        !GetFlag(block + kIconProgramsFolder, "bIconProgramsFolder", data.bIconProgramsFolder,
                 reason) ||
        !GetFlag(block + kIconStartMenu, "bIconStartMenu", data.bIconStartMenu, reason)) {
        return false;
    }
    // The count is stored unsigned but read as signed. A stored value of 0xFFFFFFFF becomes -1 and
    // falls under the negative check.
    data.count = static_cast<std::int32_t>(GetU32(block + kCount));
    if (data.count < 0 || data.count > kMaxIconEntries) {
        reason = "the icon count " + std::to_string(data.count) + " is outside 0.." +
                 std::to_string(kMaxIconEntries);
        return false;
    }
    // data is filled in a local, so a refused block leaves out as it was.
    out = std::move(data);
    return true;
}

bool ReadIconEntry(std::string_view bytes, IconEntry& out, std::string& reason) {
    if (bytes.size() != kIconEntrySize) {
        reason = "an icon entry has " + std::to_string(bytes.size()) + " bytes, not " +
                 std::to_string(kIconEntrySize);
        return false;
    }
    IconEntry entry;
    if (!GetText(bytes.data() + kEntryName, kNameUnits, entry.Name)) {
        reason = "an icon entry's Name does not end with a NUL inside its field";
        return false;
    }
    if (!GetText(bytes.data() + kEntryExec, kPathUnits, entry.Exec)) {
        reason = "an icon entry's Exec does not end with a NUL inside its field";
        return false;
    }
    if (!GetFlag(bytes.data() + kEntryAction, "an icon entry's Action", entry.add, reason)) {
        return false;
    }
    out = std::move(entry);
    return true;
}

bool ReadCommandMessage(std::string_view bytes, AssistantData& data,
                        std::vector<IconEntry>& entries, std::string& reason) {
    // Only the minimum is checked here. The exact length depends on the count read from the block.
    if (bytes.size() < kCommandWordSize + kBlockSize) {
        reason = "the message has " + std::to_string(bytes.size()) + " bytes, fewer than " +
                 std::to_string(kCommandWordSize + kBlockSize);
        return false;
    }
    const std::uint32_t command = GetU32(bytes.data());
    AssistantData block;
    // This also needs the block's flags and count to be valid.
    if (!ReadBlock(bytes.substr(kCommandWordSize, kBlockSize), block, reason)) return false;
    if (block.command != command) {
        reason = "the block's command " + std::to_string(block.command) +
                 " differs from the command word " + std::to_string(command);
        return false;
    }
    const std::string_view rest = bytes.substr(kCommandWordSize + kBlockSize);
    // block.count is already limited to 0..kMaxIconEntries, so the product cannot overflow. With a
    // count of 2, exactly 2 × kIconEntrySize bytes must follow, and one extra byte is refused.
    if (rest.size() != static_cast<std::size_t>(block.count) * kIconEntrySize) {
        reason = "the block announces " + std::to_string(block.count) + " icon entries but " +
                 std::to_string(rest.size()) + " bytes follow";
        return false;
    }
    std::vector<IconEntry> read(static_cast<std::size_t>(block.count));
    for (std::size_t i = 0; i < read.size(); ++i) {
        if (!ReadIconEntry(rest.substr(i * kIconEntrySize, kIconEntrySize), read[i], reason)) {
            // The index is put in front of ReadIconEntry's own reason, so the log names the
            // failing record.
            reason = "icon entry " + std::to_string(i) + ": " + reason;
            return false;
        }
    }
    // Both outputs are replaced together, and only after every entry has been read.
    data = std::move(block);
    entries = std::move(read);
    return true;
}

std::string ResultText(std::uint32_t code, std::int64_t wParam) {
    switch (code) {
        case kOk:
            return " .. OK";
        case kCntCreateDir:
            return " .. error: CntCreateDir";
        case kShortInstallationPath:
            return " .. error: ShortInstallationPath";
        case kEmptyFullNameEx:
            return " .. error: EmptyFullNameEx";
        case kCntSetRights:
            return " .. error: CntSetRights";
        case kCntCreateUninstallRegPath:
            return " .. error: CntCreateUninstallRegPath";
        case kCntPutInstDirToReg:
            return " .. error: CntPutInstDirToReg";
        case kCntDelInstDirFromReg:
            return " .. error: CntDelInstDirFromReg";
        case kCntFoundDir:
            return " .. error: CntFoundDir";
        case kCntMakeSD:
            return " .. error: CntMakeSD";
        case kCntOpenPipe:
            // Only this code uses wParam, which is printed as the number that came with the
            // result.
            return " .. error: CntOpenPipe, GetLastError() = " + std::to_string(wParam);
        case kCntReadPipe:
            return " .. error: CntReadPipe";
        case kUnknownPipeCmd:
            return " .. error: UnknownPipeCmd";
        case kCntKillProcess:
            return " .. error: CntKillProcess";
        default:
            return " .. error: Unknown";
    }
}

std::string CommandLabel(std::uint32_t command) {
    switch (command) {
        case eLauncherCmd_Install:
            return "::eLauncherCmd_Install";
        case eLauncherCmd_GetRights:
            return "::eLauncherCmd_GetRights";
        case eLauncherCmd_Uninstall:
            return "::eLauncherCmd_Uninstall";
        case eLauncherCmd_IconUpdate:
            return "::eLauncherCmd_IconUpdate";
        case eLauncherCmd_KillProcess:
            return "::eLauncherCmd_KillProcess";
        case eLauncherCmd_SetLongName:
            return "::eLauncherCmd_SetLongName";
        // Unknown commands give an empty label instead of a fallback text.
        default:
            return {};
    }
}

std::string PipeNameFor(std::string_view assistantPath) {
    // Either separator ends a folder. "C:\tools\helper.exe" gives "launcher_helper.exe", while a
    // path ending in a separator or an empty path gives just "launcher_".
    const std::size_t slash = assistantPath.find_last_of("/\\");
    return "launcher_" + std::string(slash == std::string_view::npos
                                         ? assistantPath
                                         : assistantPath.substr(slash + 1));
}

}  // namespace assistant
