/*
 * Keeps registry hives as REGEDIT4-style text files and answers each call by parsing the whole
 * file into a tree of Key objects. Reads go through LoadHive, which parses the file without
 * locking and treats an unreadable file as an empty hive. Writes go through ModifyHive, which
 * locks, re-reads and parses, lets a callback change the tree and, only when the callback reports
 * Changed, serializes the tree into a temporary file that is renamed over the hive. ParseHive and
 * SerializeHive are the two directions of the format, and ParseQuoted and Quote undo each other's
 * escapes.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>

#include "platform/fs.h"
#include "platform/sysroot.h"
#include "platform/text.h"

namespace platform {
namespace {

constexpr std::string_view kHeader = "REGEDIT4";

enum class ValueType { String, ExpandString, Dword };

// Only String and ExpandString use text, and only Dword uses number; the unused field stays at its
// default, which SetValue's comparison relies on.
struct Value {
    std::string name;  // as created; "" is the default value
    ValueType type = ValueType::String;
    std::string text;
    std::uint32_t number = 0;
};

// One key of the in-memory copy of a hive.
struct Key {
    std::string name;  // as created
    std::vector<Value> values;
    // Keyed by the lowered name, so lookups ignore case and iteration, used by WriteKey and
    // SubKeys, runs in case-insensitive order while name keeps the spelling.
    std::map<std::string, std::unique_ptr<Key>> children;  // by LowerPath(name)

    Key* Child(std::string_view childName) const {
        const auto it = children.find(LowerPath(childName));
        return it == children.end() ? nullptr : it->second.get();
    }
    // Returns an existing child whatever its spelling. Only a newly made child sets *created, so a
    // caller can start the flag at false and learn whether any step along a path created a key.
    Key& ChildOrNew(std::string_view childName, bool* created = nullptr) {
        auto& slot = children[LowerPath(childName)];
        if (!slot) {
            slot = std::make_unique<Key>();
            slot->name = std::string(childName);
            if (created) *created = true;
        }
        return *slot;
    }
    // Linear search in creation order with a case-insensitive compare; the const overload does the
    // same for read-only trees.
    Value* FindValue(std::string_view valueName) {
        for (Value& v : values) {
            if (EqualsNoCase(v.name, valueName)) return &v;
        }
        return nullptr;
    }
    const Value* FindValue(std::string_view valueName) const {
        for (const Value& v : values) {
            if (EqualsNoCase(v.name, valueName)) return &v;
        }
        return nullptr;
    }
};

std::string_view HiveName(Hive hive) {
    return hive == Hive::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

// Splits a '\'-separated key path; empty parts are dropped. Fails on names that the file format
// cannot carry (line breaks).
std::optional<std::vector<std::string>> SplitKeyPath(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Using start <= size lets the part after the last '\' be examined too. For example, "\A\\B\"
    // yields {"A", "B"}, and "" yields an empty list, which names the root.
    while (start <= path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        // A line break in any part rejects the whole path, because a section header could not
        // carry it.
        if (part.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
        if (!part.empty()) parts.emplace_back(part);
        start = end + 1;
    }
    return parts;
}

// K is Key or const Key.
template <typename K>
K* FindKey(K& root, const std::vector<std::string>& parts) {
    // Walks one child per part and stops at the first missing one; an empty parts list returns the
    // root itself.
    K* key = &root;
    for (const std::string& part : parts) {
        key = key->Child(part);
        if (!key) return nullptr;
    }
    return key;
}

// ---- Parsing -------------------------------------------------------------------------------

struct ParsedHive {
    Key root;
    std::vector<std::string> problems;
};

// Reads a quoted text starting at line[pos] == '"'; pos ends after the closing quote.
bool ParseQuoted(std::string_view line, std::size_t& pos, std::string& out, std::string& error) {
    if (pos >= line.size() || line[pos] != '"') {
        error = "expected '\"'";
        return false;
    }
    out.clear();
    // These remember positions already found, so each is searched again only after pos has moved
    // past it. A find that gave npos is never repeated. Example: for the text "a\"b" read from pos
    // 0, out becomes a"b and pos ends at 6.
    std::size_t nextQuote = 0;
    std::size_t nextBackslash = 0;
    for (++pos; pos < line.size(); ++pos) {
        // Copy the plain run up to the next quote or backslash in one piece (memchr is far
        // faster than a character loop on large values).
        if (nextQuote < pos) nextQuote = line.find('"', pos);
        if (nextBackslash < pos) nextBackslash = line.find('\\', pos);
        const std::size_t special = std::min(nextQuote, nextBackslash);
        // With no quote left, control falls out of the loop to the unterminated error.
        if (special == std::string_view::npos) break;
        out.append(line.substr(pos, special - pos));
        pos = special;
        if (line[pos] == '"') {
            ++pos;
            return true;
        }
        // A backslash as the last character has nothing to escape, so the text is reported as
        // unterminated.
        if (++pos == line.size()) break;
        switch (line[pos]) {
            case '\\':
                out += '\\';
                break;
            case '"':
                out += '"';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            default:
                error = std::string("unknown escape \\") + line[pos];
                return false;
        }
    }
    error = "unterminated quoted text";
    return false;
}

bool ParseDword(std::string_view digits, std::uint32_t& out) {
    // At most 8 hex digits, so the shifts never lose bits: "0000000a" gives 10 and "ff" gives 255.
    // A sign, a 0x prefix or any trailing text fails.
    if (digits.empty() || digits.size() > 8) return false;
    out = 0;
    for (const char c : digits) {
        int d;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            d = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            d = c - 'A' + 10;
        } else {
            return false;
        }
        out = (out << 4) | static_cast<std::uint32_t>(d);
    }
    return true;
}

bool ParseValueLine(std::string_view line, Value& value, std::string& error) {
    std::size_t pos = 0;
    // line[0] can be read because ParseHive passes only non-empty lines. '@' names the default
    // value, which is stored under the empty name.
    if (line[0] == '@') {
        value.name.clear();
        pos = 1;
    } else if (!ParseQuoted(line, pos, value.name, error)) {
        error = "bad value name: " + error;
        return false;
    }
    if (pos >= line.size() || line[pos] != '=') {
        error = "expected '=' after the value name";
        return false;
    }
    std::string_view rest = line.substr(pos + 1);
    constexpr std::string_view kExpand = "expand:";
    constexpr std::string_view kDword = "dword:";
    // A dword ends with its digits; any trailing character is not a hex digit and makes ParseDword
    // fail.
    if (rest.substr(0, kDword.size()) == kDword) {
        value.type = ValueType::Dword;
        if (!ParseDword(rest.substr(kDword.size()), value.number)) {
            error = "dword needs 1 to 8 hexadecimal digits";
            return false;
        }
        return true;
    }
    value.type = ValueType::String;
    // Without a prefix the data is a plain string. "expand:" only changes the type, and the quoted
    // text is read the same way.
    if (rest.substr(0, kExpand.size()) == kExpand) {
        value.type = ValueType::ExpandString;
        rest.remove_prefix(kExpand.size());
    }
    std::size_t at = 0;
    if (!ParseQuoted(rest, at, value.text, error)) {
        error = "bad value data: " + error;
        return false;
    }
    // The closing quote must end the line; any text after it is an error.
    if (at != rest.size()) {
        error = "unexpected text after the value";
        return false;
    }
    return true;
}

// Section header "[<hive name>\a\b]"; returns the key it names (created), or null with error.
Key* ParseSection(std::string_view line, Hive hive, Key& root, std::string& error) {
    if (line.size() < 2 || line.back() != ']') {
        error = "section header without closing ']'";
        return nullptr;
    }
    // inner drops the brackets. Its first part must name this hive regardless of case, so
    // "[hkey_current_user\A]" is accepted for CurrentUser.
    const std::string_view inner = line.substr(1, line.size() - 2);
    const std::string_view hiveName = inner.substr(0, inner.find('\\'));
    if (!EqualsNoCase(hiveName, HiveName(hive))) {
        error = "section outside " + std::string(HiveName(hive));
        return nullptr;
    }
    Key* key = &root;
    // A header holding only the hive name selects the root.
    if (hiveName.size() == inner.size()) return key;
    std::string_view path = inner.substr(hiveName.size() + 1);
    while (true) {
        const std::size_t end = path.find('\\');
        const std::string_view part = path.substr(0, end);
        // Unlike SplitKeyPath, an empty part here is an error, so a doubled or trailing '\'
        // rejects the header.
        if (part.empty()) {
            error = "empty key name in section header";
            return nullptr;
        }
        // Keys named by a header are created even when no value follows, so empty keys survive a
        // load and a later save.
        key = &key->ChildOrNew(part);
        if (end == std::string_view::npos) return key;
        path.remove_prefix(end + 1);
    }
}

// Parses what can be parsed; every line that cannot be read is reported and skipped. Values
// after a bad section header are skipped with it, since their key is unknown.
ParsedHive ParseHive(std::string_view text, Hive hive) {
    ParsedHive out;
    if (text.empty()) return out;
    Key* current = nullptr;
    // Records whether current is null because the last header failed; it only changes the wording
    // reported for the values that follow.
    bool sectionBroken = false;
    std::size_t lineNo = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNo;
        // CRLF line endings are accepted.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        auto report = [&](const std::string& reason) {
            out.problems.push_back("line " + std::to_string(lineNo) + ": " + reason);
        };
        // A first line other than the header is reported and then still parsed as an ordinary
        // line.
        if (lineNo == 1) {
            if (line == kHeader) continue;
            report("missing \"REGEDIT4\" header");
        }
        if (line.empty()) continue;
        std::string error;
        if (line[0] == '[') {
            current = ParseSection(line, hive, out.root, error);
            sectionBroken = current == nullptr;
            if (!current) report(error);
        } else if (line[0] == '"' || line[0] == '@') {
            // A name repeated within one key replaces the earlier value in its position with the
            // later line's name and data, so each key holds one value per name.
            Value value;
            if (!current) {
                report(sectionBroken ? "value of a skipped section" : "value outside a section");
            } else if (!ParseValueLine(line, value, error)) {
                report(error);
            } else if (Value* existing = current->FindValue(value.name)) {
                *existing = std::move(value);
            } else {
                current->values.push_back(std::move(value));
            }
        } else {
            report("unrecognised line");
        }
    }
    return out;
}

// ---- Writing -------------------------------------------------------------------------------

std::string Quote(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    // Text with none of the four escaped characters is copied whole. Otherwise each backslash,
    // quote, newline and carriage return becomes the two-character escape that ParseQuoted reads
    // back.
    const bool plain =
        text.find('\\') == std::string_view::npos && text.find('"') == std::string_view::npos &&
        text.find('\n') == std::string_view::npos && text.find('\r') == std::string_view::npos;
    if (plain) {
        out.append(text);  // the usual case, in one piece
    } else {
        for (const char c : text) {
            switch (c) {
                case '\\':
                    out += "\\\\";
                    break;
                case '"':
                    out += "\\\"";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                default:
                    out += c;
            }
        }
    }
    out += '"';
    return out;
}

void WriteKey(const Key& key, const std::string& sectionName, bool isRoot, std::string& out) {
    // The root gets a section only when it holds values. Every other key gets one even when empty,
    // so it survives reloading.
    if (!isRoot || !key.values.empty()) {
        out += "\n[" + sectionName + "]\n";
        for (const Value& v : key.values) {
            out += v.name.empty() ? std::string("@") : Quote(v.name);
            out += '=';
            if (v.type == ValueType::Dword) {
                char digits[16];
                // %08x writes exactly eight lowercase digits, for example 10 as 0000000a, which
                // ParseDword accepts.
                std::snprintf(digits, sizeof digits, "%08x", v.number);
                out += "dword:";
                out += digits;
            } else {
                if (v.type == ValueType::ExpandString) out += "expand:";
                out += Quote(v.text);
            }
            out += '\n';
        }
    }
    // Children follow their parent in lowered-name order, and each header carries the full path
    // from the hive name.
    for (const auto& [lower, child] : key.children) {
        WriteKey(*child, sectionName + "\\" + child->name, false, out);
    }
}

std::string SerializeHive(const Key& root, Hive hive) {
    std::string out(kHeader);
    out += '\n';
    WriteKey(root, std::string(HiveName(hive)), true, out);
    return out;
}

// ---- Files ---------------------------------------------------------------------------------

std::string FolderOf(const std::string& file) {
    const auto slash = file.rfind('/');
    // "/a/b.reg" gives "/a", "/b.reg" gives "/" because the slash is at 0, and a name without '/'
    // gives ".".
    return slash == std::string::npos ? std::string(".") : file.substr(0, slash ? slash : 1);
}

// Requested modes are owner-only for the user hive and owner-write, all-read for the machine hive;
// the umask may narrow them.
mode_t HiveMode(Hive hive) { return hive == Hive::CurrentUser ? 0600 : 0644; }

// Loops because write may write less than asked or be interrupted. Returns true only when every
// byte is written and fsync succeeds.
bool WriteAllAndSync(int fd, std::string_view data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return fsync(fd) == 0;
}

// Writes a new file that must not exist yet; false (errno EEXIST) when it does.
bool WriteNewFile(const std::string& path, std::string_view data, mode_t mode) {
    // O_EXCL makes the open fail with EEXIST instead of overwriting an earlier kept copy.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return false;
    const bool ok = WriteAllAndSync(fd, data);
    // errno is saved before close and unlink, so the caller sees the write or sync error.
    const int savedErrno = errno;
    close(fd);
    if (!ok) {
        unlink(path.c_str());
        errno = savedErrno;
    }
    return ok;
}

// Keeps the bytes of a damaged hive beside it under the first free "<hive>.damaged[.N]" name.
bool KeepDamaged(const std::string& file, std::string_view bytes, mode_t mode) {
    for (int n = 1; n < 10000; ++n) {
        const std::string name = file + ".damaged" + (n == 1 ? "" : "." + std::to_string(n));
        if (WriteNewFile(name, bytes, mode)) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

// Syncing the folder makes the rename durable. ModifyHive ignores its result, because the new hive
// is already in place by then.
bool SyncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

// Reads the hive file; a missing file is an empty hive. False on any other read error.
bool ReadHiveFile(Hive hive, std::string& bytes) {
    int error = 0;
    // A missing file counts as success with empty bytes. Any other error also leaves bytes empty
    // but returns false.
    if (ReadWholeFile(HiveFile(hive), bytes, &error)) return true;
    bytes.clear();
    return error == ENOENT;
}

ParsedHive LoadHive(Hive hive) {
    std::string bytes;
    // An unreadable hive reads as empty with no problems listed; HiveProblems reports that case
    // separately.
    if (!ReadHiveFile(hive, bytes)) return {};
    return ParseHive(bytes, hive);
}

// An exclusive flock on "<hive>.lock" for the life of the object.
class HiveLock {
public:
    HiveLock(const std::string& file, mode_t mode) {
        // The lock lives on its own file, which the rename of a new hive never replaces, so every
        // writer locks the same file. The file is created with the hive's mode.
        fd_ = open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode);
        if (fd_ < 0) return;
        // Blocks while another process holds the lock. An interrupted wait is retried; any other
        // failure leaves the lock not held.
        while (flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~HiveLock() {
        if (fd_ >= 0) close(fd_);  // closing releases the lock
    }
    HiveLock(const HiveLock&) = delete;
    HiveLock& operator=(const HiveLock&) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Failed makes ModifyHive return false, Unchanged returns true without writing, and Changed saves.
enum class Change { Failed, Unchanged, Changed };

// Applies one change to the hive under its lock and saves it when the change did something.
bool ModifyHive(Hive hive, const std::function<Change(Key& root)>& change) {
    const std::string file = HiveFile(hive);
    const std::string folder = FolderOf(file);
    const mode_t mode = HiveMode(hive);
    // The folder must exist before the lock file can be created in it.
    if (!CreateFolderPath(folder)) return false;
    HiveLock lock(file, mode);
    if (!lock.Held()) return false;
    std::string bytes;
    if (!ReadHiveFile(hive, bytes)) return false;  // saving now would wipe what we cannot read
    ParsedHive parsed = ParseHive(bytes, hive);
    const Change result = change(parsed.root);
    if (result != Change::Changed) return result == Change::Unchanged;
    // Before saving over a hive that parsed with problems, its bytes are kept. Lines that failed
    // to parse are not in the tree and vanish with the save, so if the copy cannot be made,
    // nothing is saved.
    if (!parsed.problems.empty() && !KeepDamaged(file, bytes, mode)) return false;

    // The temporary file sits in the hive's folder, so rename replaces the hive in one step. A
    // crash before the rename leaves the old hive whole.
    const std::string temp = file + ".tmp." + std::to_string(getpid());
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return false;
    const bool written = WriteAllAndSync(fd, SerializeHive(parsed.root, hive));
    // close is checked too, since a write error can surface there. Any failure removes the
    // temporary file and leaves the hive as it was.
    if (close(fd) != 0 || !written || rename(temp.c_str(), file.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    SyncFolder(folder);
    return true;
}

Change SetValue(Key& root, std::string_view keyPath, Value value) {
    const auto parts = SplitKeyPath(keyPath);
    if (!parts) return Change::Failed;
    Key* key = &root;
    // Missing keys along the path are created, so setting a value also creates its key.
    for (const std::string& part : *parts) key = &key->ChildOrNew(part);
    if (Value* existing = key->FindValue(value.name)) {
        // An identical value is Unchanged, so no file is written.
        if (existing->type == value.type && existing->text == value.text &&
            existing->number == value.number) {
            return Change::Unchanged;
        }
        value.name = existing->name;  // the first spelling stays
        *existing = std::move(value);
    } else {
        key->values.push_back(std::move(value));
    }
    return Change::Changed;
}

const Value* FindValueIn(const ParsedHive& parsed, std::string_view keyPath,
                         std::string_view valueName) {
    const auto parts = SplitKeyPath(keyPath);
    if (!parts) return nullptr;
    const Key* key = FindKey(parsed.root, *parts);
    if (!key) return nullptr;
    return key->FindValue(valueName);
}

}  // namespace

std::string HiveFile(Hive hive) {
    if (hive == Hive::CurrentUser) return UserConfigDirectory() + "/launcher-registry/user.reg";
    return MachinePath("/var/lib/launcher-registry/machine.reg");
}

namespace registry {

bool KeyExists(Hive hive, std::string_view keyPath) {
    const auto parts = SplitKeyPath(keyPath);
    if (!parts) return false;
    const ParsedHive parsed = LoadHive(hive);
    return FindKey(parsed.root, *parts) != nullptr;
}

bool CreateKey(Hive hive, std::string_view keyPath) {
    const auto parts = SplitKeyPath(keyPath);
    if (!parts) return false;
    // An existing key needs no write, so this unlocked check returns early. If another process
    // creates the key before the lock is taken, created stays false and Unchanged still reports
    // success.
    if (KeyExists(hive, keyPath)) return true;
    return ModifyHive(hive, [&](Key& root) {
        bool created = false;
        Key* key = &root;
        for (const std::string& part : *parts) key = &key->ChildOrNew(part, &created);
        return created ? Change::Changed : Change::Unchanged;
    });
}

bool DeleteKeyTree(Hive hive, std::string_view keyPath) {
    const auto parts = SplitKeyPath(keyPath);
    // An empty path names the root, which cannot be deleted.
    if (!parts || parts->empty()) return false;
    return ModifyHive(hive, [&](Key& root) {
        std::vector<std::string> parentPath(parts->begin(), parts->end() - 1);
        Key* parent = FindKey(root, parentPath);
        // Erasing the child's unique_ptr frees its whole sub-tree. A missing parent or child is
        // Failed, so nothing is written.
        if (!parent || parent->children.erase(LowerPath(parts->back())) == 0) {
            return Change::Failed;
        }
        return Change::Changed;
    });
}

std::optional<std::string> GetString(Hive hive, std::string_view keyPath,
                                     std::string_view valueName) {
    const ParsedHive parsed = LoadHive(hive);
    const Value* value = FindValueIn(parsed, keyPath, valueName);
    // String and ExpandString both return their stored text.
    if (!value || value->type == ValueType::Dword) return std::nullopt;
    return value->text;
}

std::optional<std::uint32_t> GetDword(Hive hive, std::string_view keyPath,
                                      std::string_view valueName) {
    const ParsedHive parsed = LoadHive(hive);
    const Value* value = FindValueIn(parsed, keyPath, valueName);
    if (!value || value->type != ValueType::Dword) return std::nullopt;
    return value->number;
}

bool SetString(Hive hive, std::string_view keyPath, std::string_view valueName,
               std::string_view value, bool expand) {
    Value v;
    v.name = std::string(valueName);
    v.type = expand ? ValueType::ExpandString : ValueType::String;
    v.text = std::string(value);
    return ModifyHive(hive, [&](Key& root) { return SetValue(root, keyPath, v); });
}

bool SetDword(Hive hive, std::string_view keyPath, std::string_view valueName,
              std::uint32_t value) {
    Value v;
    v.name = std::string(valueName);
    v.type = ValueType::Dword;
    v.number = value;
    return ModifyHive(hive, [&](Key& root) { return SetValue(root, keyPath, v); });
}

bool DeleteValue(Hive hive, std::string_view keyPath, std::string_view valueName) {
    const auto parts = SplitKeyPath(keyPath);
    if (!parts) return false;
    return ModifyHive(hive, [&](Key& root) {
        Key* key = FindKey(root, *parts);
        if (!key) return Change::Failed;
        // ParseHive and SetValue keep names unique within a key, so removing the first
        // case-insensitive match removes the value.
        for (auto it = key->values.begin(); it != key->values.end(); ++it) {
            if (EqualsNoCase(it->name, valueName)) {
                key->values.erase(it);
                return Change::Changed;
            }
        }
        return Change::Failed;
    });
}

std::vector<std::string> SubKeys(Hive hive, std::string_view keyPath) {
    std::vector<std::string> names;
    const auto parts = SplitKeyPath(keyPath);
    if (!parts) return names;
    const ParsedHive parsed = LoadHive(hive);
    if (const Key* key = FindKey(parsed.root, *parts)) {
        // Names come in lowered-name order with the spelling they were created with.
        for (const auto& [lower, child] : key->children) names.push_back(child->name);
    }
    return names;
}

std::vector<std::string> ValueNames(Hive hive, std::string_view keyPath) {
    std::vector<std::string> names;
    const auto parts = SplitKeyPath(keyPath);
    if (!parts) return names;
    const ParsedHive parsed = LoadHive(hive);
    if (const Key* key = FindKey(parsed.root, *parts)) {
        // Names come in creation order; the default value appears as the empty name.
        for (const Value& v : key->values) names.push_back(v.name);
    }
    return names;
}

std::vector<std::string> HiveProblems(Hive hive) {
    std::string bytes;
    if (!ReadHiveFile(hive, bytes)) {
        // An unreadable file is reported as one problem; a missing file reads as empty and yields
        // none.
        return {"the hive file cannot be read: " + HiveFile(hive)};
    }
    return ParseHive(bytes, hive).problems;
}

}  // namespace registry
}  // namespace platform
