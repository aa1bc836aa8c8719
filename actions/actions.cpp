#include "actions/actions.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <system_error>
#include <vector>

#include "actions/changes_file.h"
#include "actions/edit_journal.h"
#include "actions/sed_arguments.h"
#include "common/safe_path.h"
#include "image/file_version.h"
#include "platform/durable_file.h"
#include "platform/fs.h"
#include "platform/mapped_file.h"
#include "platform/path_status.h"
#include "platform/process.h"
#include "platform/sysroot.h"
#include "platform/text.h"
#include "platform/types.h"

namespace {

constexpr std::uint32_t kEditorWaitMs = 10000;
constexpr const char* kEditorName = "sed.exe";

// One element of an action list: its node (for the kind's own attributes) and the values every
// kind shares.
struct ActionElement {
    pugi::xml_node node;
    ActionKey key;
    std::string idError;  // not empty: the id attribute is not a number
};

std::string Attribute(const pugi::xml_node& node, const char* name) {
    return node.attribute(name).as_string();
}

// An id: absent or empty is 0, otherwise a 32-bit signed decimal number (blanks around ignored).
bool ParseId(std::string_view text, std::int32_t& out) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    out = 0;
    if (text.empty()) return true;
    const bool negative = text.front() == '-';
    if (negative || text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.size() > 10) return false;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return false;
    out = static_cast<std::int32_t>(value);
    return true;
}

std::string IdText(const ActionElement& action) { return std::to_string(action.key.id); }

// The text with '/' as the only separator and lower-cased, for comparing two manifest names.
std::string NameKey(std::string_view name) {
    std::string key = platform::LowerPath(name);
    for (char& c : key) {
        if (c == '\\') c = '/';
    }
    return key;
}

std::string RandomHex(unsigned digits) {
    static std::random_device device;
    std::uniform_int_distribution<unsigned> hexDigit(0, 15);
    std::string text;
    for (unsigned i = 0; i < digits; ++i) text += "0123456789ABCDEF"[hexDigit(device)];
    return text;
}

// One actions run: the installation, the loaded "changes.dat" and the extracted editor. Lives on
// the controller's thread for the duration of ApplyActions.
class CActionsRunner {
public:
    explicit CActionsRunner(const ActionsRun& run)
        : run_(run), root_(platform::ToPosixPath(run.installFolder)), changes_(std::string()) {
        while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
    }

    // Locates "changes.dat"; false when it cannot be used safely (then nothing runs).
    bool Prepare() {
        std::string path, reason;
        if (!ResolveInside(root_, "changes.dat", path, reason)) {
            Log("Actions skipped: changes.dat refused (" + reason + ")");
            return false;
        }
        changes_ = CChangesFile(path);
        if (!ResolveInside(root_, EditJournal::kFileName, journalPath_, reason)) {
            Log(std::string("Actions skipped: ") + EditJournal::kFileName + " refused (" + reason +
                ")");
            return false;
        }
        UndoUnfinishedEdit();
        return true;
    }

    bool SetLongName();
    void Renames();
    void SetStrs();
    void RecordClientVersion();
    void RemoveEditor();

private:
    void Log(const std::string& line) const {
        if (run_.log) run_.log(line);
    }

    // The elements of one kind in document order; empty when any of them lacks a required
    // attribute.
    std::vector<ActionElement> ReadList(const char* kind,
                                        std::initializer_list<const char*> required) const;
    // Tests the action against freshly read "changes.dat"; a bad id or version is logged.
    bool Applicable(const char* kind, const ActionElement& action);
    // Records the action's id in "changes.dat"; false when it could not be written.
    bool Record(const ActionElement& action);
    // An edit the last run started but did not record is undone from its journal, so it runs
    // again from the same files; when that fails the edits of this run wait.
    void UndoUnfinishedEdit();
    // Writes the journal of an edit before it starts; false (logged) when it cannot be written.
    bool BeginEdit(const ActionElement& action, const std::vector<std::string>& files);
    void EndEdit();
    void Refuse(const char* kind, const ActionElement& action, const std::string& reason) const {
        Log(std::string("Refused ") + kind + " action (id " + IdText(action) + "): " + reason);
    }

    bool StartRenamingCopy(const ActionElement& action);
    void Rename(const ActionElement& action);
    void MoveFile(const ActionElement& action, const std::string& name, const std::string& toName);
    void SetStr(const ActionElement& action, const std::vector<std::string>& canonical);
    bool ExtractEditor();

    const ActionsRun& run_;
    std::string root_;  // the installation folder, POSIX path without a trailing '/'
    CChangesFile changes_;
    std::string editorFolder_;  // a folder of this run only, holding the editor
    std::string editorPath_;
    bool editorExtracted_ = false;
    std::string journalPath_;    // "changes.journal.log"
    bool editsBlocked_ = false;  // an unfinished edit could not be undone
};

std::vector<ActionElement> CActionsRunner::ReadList(
    const char* kind, std::initializer_list<const char*> required) const {
    std::vector<ActionElement> list;
    const std::string query = std::string("//ACTIONS/") + kind;
    for (const pugi::xpath_node& found : run_.manifest->select_nodes(query.c_str())) {
        ActionElement action;
        action.node = found.node();
        for (const char* name : required) {
            if (Attribute(action.node, name).empty()) {
                Log(std::string(kind) + " actions skipped: an element has no " + name);
                return {};
            }
        }
        const std::string id = Attribute(action.node, "id");
        if (!ParseId(id, action.key.id)) action.idError = "id \"" + id + "\" is not a number";
        action.key.verStart = Attribute(action.node, "verStart");
        action.key.verEnd = Attribute(action.node, "verEnd");
        list.push_back(std::move(action));
    }
    return list;
}

bool CActionsRunner::Applicable(const char* kind, const ActionElement& action) {
    if (!action.idError.empty()) {
        Refuse(kind, action, action.idError);
        return false;
    }
    if (!changes_.Load()) Log("changes.dat cannot be read; it counts as empty");
    Applicability applicability = Applicability::OutOfRange;
    std::string error;
    if (!changes_.Test(action.key, applicability, error)) {
        Refuse(kind, action, error);
        return false;
    }
    return applicability == Applicability::Applicable;
}

bool CActionsRunner::Record(const ActionElement& action) {
    if (!changes_.Load()) Log("changes.dat cannot be read; it counts as empty");
    if (changes_.AddId(action.key.id) && !changes_.Save()) {
        Log("changes.dat cannot be written (id " + IdText(action) + ")");
        return false;
    }
    return true;
}

// --- the edit journal ---------------------------------------------------------------------

void CActionsRunner::UndoUnfinishedEdit() {
    std::string data;
    int error = 0;
    if (!platform::ReadWholeFile(journalPath_, data, &error)) {
        if (error != ENOENT) {
            Log(std::string("SETSTR: the journal of an unfinished edit cannot be read (") +
                std::strerror(error) + "); the edits wait");
            editsBlocked_ = true;
        }
        return;
    }
    EditJournal journal;
    if (!EditJournal::Decode(data, journal)) {
        // Written whole or not at all: a damaged journal is not ours to trust or to act on.
        Log(std::string("SETSTR: ") + EditJournal::kFileName + " is damaged; the edits wait");
        editsBlocked_ = true;
        return;
    }
    const std::string what = "SETSTR action (id " + std::to_string(journal.id) + "): ";
    if (!changes_.Load()) Log("changes.dat cannot be read; it counts as empty");
    if (journal.id != 0 && changes_.HasId(journal.id)) {
        Log(what + "the last run recorded its edit");
        EndEdit();
        return;
    }
    for (const JournalFile& file : journal.files) {
        std::string path, reason;
        bool restored = ResolveInside(root_, file.name, path, reason);
        if (restored && file.existed) {
            restored = platform::ReplaceFileDurably(path, file.bytes, &error);
            if (!restored) reason = std::strerror(error);
        } else if (restored && platform::PathExists(path)) {
            // Removed through its folder held open below the installation.
            HeldName held;
            restored = ResolveInsideHeld(root_, file.name, false, held, reason) &&
                       held.folder.DeleteEntry(held.name);
            if (!restored && reason.empty()) reason = std::strerror(errno);
        }
        if (!restored) {
            Log(what + "the edit the last run left unfinished cannot be undone in " + file.name +
                " (" + reason + "); the edits wait");
            editsBlocked_ = true;
            return;
        }
    }
    Log(what + "the edit the last run left unfinished was undone");
    EndEdit();
}

bool CActionsRunner::BeginEdit(const ActionElement& action, const std::vector<std::string>& files) {
    EditJournal journal;
    journal.id = action.key.id;
    for (const std::string& name : files) {
        JournalFile file;
        file.name = name;
        std::string path, reason;
        int error = 0;
        if (!ResolveInside(root_, name, path, reason)) continue;  // the editor refuses it too
        file.existed = platform::ReadWholeFile(path, file.bytes, &error);
        if (!file.existed && error != ENOENT) {
            Log("SETSTR action (id " + IdText(action) + "): " + name + " cannot be read (" +
                std::strerror(error) + "); not applied");
            return false;
        }
        journal.files.push_back(std::move(file));
    }
    int error = 0;
    if (!platform::ReplaceFileDurably(journalPath_, journal.Encode(), &error)) {
        Log("SETSTR action (id " + IdText(action) + "): " + EditJournal::kFileName +
            " cannot be written (" + std::strerror(error) + "); not applied");
        return false;
    }
    return true;
}

void CActionsRunner::EndEdit() {
    if (platform::DeleteFile(journalPath_)) platform::SyncFolder(root_);
}

// --- SETLONGNAME --------------------------------------------------------------------------

bool CActionsRunner::SetLongName() {
    for (const ActionElement& action :
         ReadList("SETLONGNAME", {"newlongname", "oldlongname", "shortname"})) {
        if (!Applicable("SETLONGNAME", action)) continue;
        // Only the first applicable element is used, whatever becomes of it.
        return StartRenamingCopy(action);
    }
    return false;
}

bool CActionsRunner::StartRenamingCopy(const ActionElement& action) {
    const std::string newLong = Attribute(action.node, "newlongname");
    const std::string oldLong = Attribute(action.node, "oldlongname");
    const std::string shortName = Attribute(action.node, "shortname");

    const std::size_t slash = root_.rfind('/');
    const std::string parent = root_.substr(0, slash + 1);
    const std::u16string name = platform::Utf8ToUtf16(root_.substr(slash + 1));
    // Lower-casing keeps the length of UTF-16 text, so a position found in the lower-case
    // name is the same position in the name itself.
    const std::u16string lowerName = platform::LowerPath16(name);
    const std::u16string lowerOld = platform::LowerPath16(platform::Utf8ToUtf16(oldLong));
    if (run_.portable && lowerName != lowerOld) {
        Log("SETLONGNAME action (id " + IdText(action) + "): the portable folder is not \"" +
            oldLong + "\"");
        return false;
    }
    const std::size_t at = lowerName.find(lowerOld);
    if (at == std::u16string::npos) {
        Log("SETLONGNAME action (id " + IdText(action) + "): the folder name has no \"" + oldLong +
            "\"");
        return false;
    }
    const std::string newName = platform::Utf16ToUtf8(
        name.substr(0, at) + platform::Utf8ToUtf16(newLong) + name.substr(at + lowerOld.size()));
    if (newName == "." || newName == ".." || newName.find_first_of("/\\") != std::string::npos) {
        Refuse("SETLONGNAME", action, "new folder name \"" + newName + "\" leaves the parent");
        return false;
    }
    const std::string newFolder = parent + newName;
    const std::string* values[] = {&root_, &newFolder, &shortName, &oldLong, &newLong};
    for (const std::string* value : values) {
        if (value->find('"') != std::string::npos) {
            Refuse("SETLONGNAME", action, "a value contains a double quote: " + *value);
            return false;
        }
    }

    // The copy runs from the temporary folder, so the folder it renames is not in use by it.
    const std::string source =
        run_.launcherPath.empty() ? platform::OwnExecutablePath() : run_.launcherPath;
    std::string image;
    if (!platform::ReadWholeFile(source, image)) {
        Log("SETLONGNAME: the launcher cannot be read: " + source);
        return false;
    }
    const std::string temp = platform::UserTempDirectory();
    std::string copy;
    std::FILE* file = nullptr;
    for (int attempt = 0; attempt < 100 && !file; ++attempt) {
        copy = temp + "/RNM" + RandomHex(4) + ".exe";
        file = std::fopen(copy.c_str(), "wxb");  // never an existing file or link
    }
    if (!file) {
        Log("SETLONGNAME: no temporary file for the launcher copy in " + temp);
        return false;
    }
    bool written = std::fwrite(image.data(), 1, image.size(), file) == image.size();
    written = std::fclose(file) == 0 && written;
    if (!written || !platform::SetExecutable(copy)) {
        platform::DeleteFile(copy);
        Log("SETLONGNAME: the launcher copy cannot be written: " + copy);
        return false;
    }

    // Every value quoted, with its quotes and trailing backslashes escaped, so that a value
    // cannot end early and shift the ones after it.
    std::string commandLine = "/setlongname";
    for (const std::string& value : {root_, newFolder, shortName, oldLong, newLong})
        commandLine += " " + platform::QuoteArgument(value, true);
    commandLine += " " + IdText(action);
    platform::SpawnOptions options;
    options.workingDirectory = temp;
    const int pid = platform::Spawn(copy, commandLine, options);
    if (pid < 0) {
        platform::DeleteFile(copy);
        Log("SETLONGNAME: the launcher copy did not start: " + copy);
        return false;
    }
    Log("SETLONGNAME: renaming \"" + root_ + "\" to \"" + newFolder + "\" by " + copy);
    return true;
}

// --- RENAME -------------------------------------------------------------------------------

void CActionsRunner::Renames() {
    for (const ActionElement& action : ReadList("RENAME", {"name"})) {
        if (Applicable("RENAME", action)) Rename(action);
    }
}

void CActionsRunner::Rename(const ActionElement& action) {
    const std::string name = Attribute(action.node, "name");
    const std::string toName = Attribute(action.node, "toname");
    const bool folder = name.back() == '\\' || name.back() == '/';
    std::string from, to, reason;
    if (!ResolveInside(root_, name, from, reason) ||
        (!toName.empty() && !ResolveInside(root_, toName, to, reason))) {
        Refuse("RENAME", action, reason);
        return;
    }
    const std::string what = "RENAME action (id " + IdText(action) + "): ";
    if (toName.empty()) {
        // Removed through the folder held open below the installation: a link swapped in on
        // the way after the check leads nowhere.
        HeldName held;
        const bool done =
            ResolveInsideHeld(root_, name, false, held, reason) &&
            (folder ? held.folder.DeleteSubtree(held.name) : held.folder.DeleteEntry(held.name));
        Log(what + (done ? "deleted " : "could not delete ") + name);
    } else if (NameKey(name) == NameKey(toName)) {
        Log(what + name + " keeps its name");
    } else if (folder) {
        Log(what + "folders are not moved: " + name);
    } else {
        MoveFile(action, name, toName);
    }
    Record(action);
}

void CActionsRunner::MoveFile(const ActionElement& action, const std::string& name,
                              const std::string& toName) {
    const std::string what = "RENAME action (id " + IdText(action) + "): ";
    // Both ends are held open below the installation from the check to the move.
    HeldName from, to;
    std::string reason;
    if (!ResolveInsideHeld(root_, name, false, from, reason)) {
        Log(what + "cannot move " + name + " (" + reason + ")");
        return;
    }
    if (!ResolveInsideHeld(root_, toName, true, to, reason)) {
        Log(what + "cannot create the folder of " + toName + " (" + reason + ")");
        return;
    }
    // A file in the way goes (read-only or not: its folder decides); a folder stays.
    if (to.folder.EntryStatus(to.name) == platform::PathStatus::File) {
        to.folder.DeleteEntry(to.name);
    }
    int error = 0;
    if (!platform::MoveEntry(from.folder, from.name, to.folder, to.name, &error)) {
        // The source stays: it is removed only once its bytes are at the target.
        Log(what + "cannot move " + from.path + " to " + to.path + " (" + std::strerror(error) +
            ")");
        return;
    }
    Log(what + "moved to " + to.path);
}

// --- SETSTR -------------------------------------------------------------------------------

void CActionsRunner::SetStrs() {
    for (const ActionElement& action : ReadList("SETSTR", {"cmd"})) {
        if (!Applicable("SETSTR", action)) continue;
        const std::string cmd = Attribute(action.node, "cmd");
        std::vector<std::string> checked;
        std::string reason;
        if (!CheckSedArguments(platform::SplitCommandLine(cmd), root_, checked, reason)) {
            Refuse("SETSTR", action, reason + " in: " + cmd);
            continue;
        }
        if (editsBlocked_) {
            Log("SETSTR action (id " + IdText(action) + "): waits for an unfinished edit");
            continue;
        }
        if (!editorExtracted_ && !ExtractEditor()) {
            Log("SETSTR: the stream editor cannot be extracted; the edits stop here");
            return;
        }
        SetStr(action, checked);
    }
}

bool CActionsRunner::ExtractEditor() {
    // A folder made by this run (mkdir fails on anything that exists, links included), readable
    // by its owner only: no other user can put something in the editor's place.
    const std::string temp = platform::UserTempDirectory();
    for (int attempt = 0; attempt < 100 && editorFolder_.empty(); ++attempt) {
        const std::string folder =
            temp + "/sed-" + std::to_string(platform::CurrentProcessId()) + "-" + RandomHex(8);
        std::error_code error;
        if (std::filesystem::create_directory(folder, error)) editorFolder_ = folder;
    }
    if (editorFolder_.empty()) return false;
    std::error_code error;
    std::filesystem::permissions(editorFolder_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, error);
    editorPath_ = editorFolder_ + "/" + kEditorName;
    if (error || !run_.extractEditor || !run_.extractEditor(editorPath_) ||
        !platform::SetExecutable(editorPath_)) {
        platform::DeleteTree(editorFolder_);
        editorFolder_.clear();
        return false;
    }
    editorExtracted_ = true;
    Log("SETSTR: stream editor extracted to " + editorPath_);
    return true;
}

void CActionsRunner::SetStr(const ActionElement& action,
                            const std::vector<std::string>& canonical) {
    const std::string cmd = Attribute(action.node, "cmd");
    const std::string what = "SETSTR action (id " + IdText(action) + "): ";
    // The files as they are now go to the journal first: a crash from here until the id is
    // recorded is undone on the next run, and the edit done again from the same files.
    const std::vector<std::string> files = EditedFiles(canonical);
    if (!BeginEdit(action, files)) return;
    platform::SpawnOptions options;
    options.workingDirectory = root_;
    const int pid = platform::Spawn(editorPath_, cmd, options);
    if (pid < 0) {
        Log(what + "the stream editor did not start");
    } else {
        int exitCode = 0;
        if (!platform::WaitProcess(pid, kEditorWaitMs, &exitCode)) {
            platform::TerminateProcess(pid);
            platform::WaitProcess(pid, platform::kInfinite, &exitCode);
            Log(what + "the stream editor was stopped after 10 s: " + cmd);
        } else if (exitCode != 0) {
            Log(what + "the stream editor ended with exit code " + std::to_string(exitCode) + ": " +
                cmd);
        } else {
            Log(what + "done: " + cmd);
        }
    }
    // The edited files reach the disk before the record that says they were edited.
    for (const std::string& name : files) {
        std::string path, reason;
        if (ResolveInside(root_, name, path, reason)) platform::SyncFile(path);
    }
    if (Record(action)) EndEdit();
}

void CActionsRunner::RemoveEditor() {
    if (editorExtracted_) platform::DeleteTree(editorFolder_);
}

// --- the client version -------------------------------------------------------------------

void CActionsRunner::RecordClientVersion() {
    std::string path, reason;
    platform::MappedFile image;
    // Opened without following a link at its end: the program is checked and read in one step.
    if (run_.clientProgram.empty() || !ResolveInside(root_, run_.clientProgram, path, reason) ||
        !image.Open(path, nullptr, platform::LinkPolicy::kRefuse)) {
        return;
    }
    const std::optional<FileVersion> version = ReadFileVersion(
        std::string_view(reinterpret_cast<const char*>(image.Data()), image.Size()));
    // Without a version record the text is empty and every part reads as 0: unknown.
    const FileVersion v = version.value_or(FileVersion{});
    if (!changes_.Load()) Log("changes.dat cannot be read; it counts as empty");
    changes_.SetVersion({static_cast<std::int32_t>(v.major), static_cast<std::int32_t>(v.minor),
                         static_cast<std::int32_t>(v.build),
                         static_cast<std::int32_t>(v.revision)});
    if (!changes_.Save()) {
        Log("changes.dat cannot be written");
        return;
    }
    Log("Actions: client version " + (version ? FormatFileVersion(*version) : "unknown") +
        " recorded");
}

}  // namespace

bool ApplyActions(const ActionsRun& run) {
    if (!run.manifest || platform::Utf16Length(run.installFolder) < 4) return false;
    CActionsRunner runner(run);
    if (!runner.Prepare()) return false;
    if (runner.SetLongName()) return true;
    runner.Renames();
    runner.SetStrs();
    runner.RecordClientVersion();
    runner.RemoveEditor();
    return false;
}
