// "changes.dat": what the post-update actions remember about one installation - the client
// version seen at the end of the last actions run and the ids of the actions already applied -
// and the rule that decides from it whether an action still applies.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A version text of up to four dot-separated decimal numbers ("1.2" is 1.2.0.0).
using ActionVersion = std::array<std::int64_t, 4>;

// Parses a version text; surrounding blanks are ignored. Refused, with the reason in error: an
// empty text, more than four parts, an empty part, a part that is not all decimal digits or does
// not fit a 32-bit signed number.
bool ParseActionVersion(std::string_view text, ActionVersion& out, std::string& error);

// Negative, zero or positive as a is below, equal to or above b (first differing part decides).
int CompareActionVersions(const ActionVersion& a, const ActionVersion& b);

// What an action lists to be run at most once and only for some client versions.
struct ActionKey {
    std::int32_t id = 0;   // 0: run every time it is in range, never recorded
    std::string verStart;  // empty: no lower bound
    std::string verEnd;    // empty: no upper bound
};

enum class Applicability { Applicable, OutOfRange, AlreadyApplied };

// Owns the values of one "changes.dat": indices 0 to 3 are the recorded client version (major,
// minor, build, revision), the rest the ids of the applied actions in the order applied; all are
// little-endian 32-bit signed integers with no header. Not thread-safe: used by the controller's
// thread during one actions run.
class CChangesFile {
public:
    static constexpr std::size_t kVersionValues = 4;

    // path: the POSIX path of the file. Starts with four zeros until Load().
    explicit CChangesFile(std::string path);

    // Replaces the values with those of the file. A missing or short file reads as zeros up to
    // four values; trailing bytes that do not make a whole value are ignored. False when the file
    // exists but cannot be read (the values are the four zeros then).
    bool Load();
    // Writes every value from offset 0, creating the file when missing. An existing file is not
    // cut: the values never get fewer, so only ignored trailing bytes can stay behind it. The file
    // is replaced whole and durably (a crash leaves the old values or the new ones).
    bool Save() const;

    // The version is unknown while its first three values are all 0.
    bool VersionKnown() const;
    void SetVersion(const std::array<std::int32_t, kVersionValues>& version);
    bool HasId(std::int32_t id) const;
    // Appends the id when it is not 0 and not listed yet; true when the values changed.
    bool AddId(std::int32_t id);

    // Whether an action runs now: out of range when the version is known and outside
    // [verStart, verEnd]; otherwise already applied when its non-zero id is listed. False, with
    // the reason in error, when a version bound cannot be parsed.
    bool Test(const ActionKey& key, Applicability& out, std::string& error) const;

    const std::vector<std::int32_t>& Values() const { return values_; }
    const std::string& Path() const { return path_; }

    // The values of file contents (at least four) and the bytes of values.
    static std::vector<std::int32_t> Decode(std::string_view data);
    static std::string Encode(const std::vector<std::int32_t>& values);

private:
    std::string path_;
    std::vector<std::int32_t> values_;
};
