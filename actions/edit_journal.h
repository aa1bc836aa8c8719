// "changes.journal.log": the stream-editor edit in progress in an installation, so that an edit
// cut short by a crash is undone and done again instead of being applied twice.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One file an edit may change, as it was before the edit.
struct JournalFile {
    std::string name;  // relative to the installation folder, '/' separators
    bool existed = false;
    std::string bytes;  // the whole content before the edit (when it existed)
};

// The edit of one SETSTR action: its id (0 for an action that is never recorded) and the files
// it may change. Written durably before the editor starts and removed once the action is
// recorded in "changes.dat"; a journal found at the start of the next actions run means the edit
// may have happened, in part or whole, without being recorded.
struct EditJournal {
    std::int32_t id = 0;
    std::vector<JournalFile> files;

    static constexpr const char* kFileName = "changes.journal.log";

    // The file bytes: a header line, then per file its name and content with their lengths.
    std::string Encode() const;
    // False for bytes that are not a whole journal (then out is unspecified).
    static bool Decode(std::string_view data, EditJournal& out);
};

// The file operands of a request that CheckSedArguments put in its canonical spelling: the
// operands after "--", without the script operand when no -e or -f gave the script.
std::vector<std::string> EditedFiles(const std::vector<std::string>& canonical);
