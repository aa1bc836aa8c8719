/*
 * Holds the values of "changes.dat" and decides from them whether an action still runs. Load
 * decodes the file into values_, with the client version in the first four slots and the applied
 * ids after them. Test parses an action's bounds, compares them with the recorded version, then
 * looks for the id. SetVersion and AddId change the values in memory only; Save encodes them and
 * replaces the file whole. Values start as four zeros, so Load must come before Test, HasId or
 * AddId reflect the file.
 */
#include "actions/changes_file.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/durable_file.h"
#include "platform/fs.h"

namespace {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// No sign is accepted, and the limit of 10 digits keeps the value within int64 before the 32-bit
// check; "2147483648" has 10 digits and is refused.
bool ParsePart(std::string_view part, std::int64_t& out) {
    if (part.empty() || part.size() > 10) return false;
    std::int64_t value = 0;
    for (const char c : part) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > std::numeric_limits<std::int32_t>::max()) return false;
    out = value;
    return true;
}

}  // namespace

bool ParseActionVersion(std::string_view text, ActionVersion& out, std::string& error) {
    const std::string_view trimmed = Trim(text);
    ActionVersion parts{};
    std::size_t count = 0;
    std::size_t start = 0;
    bool ok = !trimmed.empty();
    // Each pass takes the text up to the next dot. "1.2" gives parts 1 and 2, with the rest left
    // at 0. "1." and "1..2" end in an empty part and fail, and "1.2.3.4.5" fails on its fifth part
    // because count has reached 4.
    while (ok) {
        const std::size_t dot = trimmed.find('.', start);
        const std::string_view part = trimmed.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        ok = count < parts.size() && ParsePart(part, parts[count]);
        ++count;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (!ok) {
        error = "bad version text \"" + std::string(text) + "\"";
        return false;
    }
    out = parts;
    return true;
}

int CompareActionVersions(const ActionVersion& a, const ActionVersion& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

CChangesFile::CChangesFile(std::string path) : path_(std::move(path)), values_(kVersionValues, 0) {}

std::vector<std::int32_t> CChangesFile::Decode(std::string_view data) {
    std::vector<std::int32_t> values;
    values.reserve(std::max(kVersionValues, data.size() / 4));
    for (std::size_t at = 0; at + 4 <= data.size(); at += 4) {
        std::uint32_t v = 0;
        // Builds each value from the highest byte down, which reads the bytes as little-endian: 01
        // 00 00 00 is 1, and FF FF FF FF is -1. One to three bytes left at the end make no value.
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(data[at + i]);
        values.push_back(static_cast<std::int32_t>(v));
    }
    if (values.size() < kVersionValues) values.resize(kVersionValues, 0);
    return values;
}

std::string CChangesFile::Encode(const std::vector<std::int32_t>& values) {
    std::string data;
    data.reserve(values.size() * 4);
    for (const std::int32_t value : values) {
        const auto v = static_cast<std::uint32_t>(value);
        for (int i = 0; i < 4; ++i) data += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    return data;
}

bool CChangesFile::Load() {
    std::string data;
    int error = 0;
    if (!platform::ReadWholeFile(path_, data, &error)) {
        // A failed read leaves the four zeros, and only a missing file counts as success.
        values_.assign(kVersionValues, 0);
        return error == ENOENT;
    }
    values_ = Decode(data);
    return true;
}

bool CChangesFile::Save() const {
    // The values are written from offset 0 over what the file holds; bytes past them (ignored
    // trailing bytes) stay. The file is replaced whole, so a crash never leaves it half written.
    std::string data = Encode(values_);
    std::string old;
    int error = 0;
    if (!platform::ReadWholeFile(path_, old, &error) && error != ENOENT) return false;
    // Old bytes past the length of the new data are appended again, so they stay in place.
    if (old.size() > data.size()) data.append(old, data.size(), std::string::npos);
    return platform::ReplaceFileDurably(path_, data);
}

bool CChangesFile::VersionKnown() const {
    // A version whose only non-zero part is the revision counts as unknown.
    return values_[0] != 0 || values_[1] != 0 || values_[2] != 0;
}

void CChangesFile::SetVersion(const std::array<std::int32_t, kVersionValues>& version) {
    std::copy(version.begin(), version.end(), values_.begin());
}

bool CChangesFile::HasId(std::int32_t id) const {
    // The search starts after the version slots, so a version part equal to the id is not mistaken
    // for it.
    return std::find(values_.begin() + kVersionValues, values_.end(), id) != values_.end();
}

bool CChangesFile::AddId(std::int32_t id) {
    if (id == 0 || HasId(id)) return false;
    values_.push_back(id);
    return true;
}

bool CChangesFile::Test(const ActionKey& key, Applicability& out, std::string& error) const {
    ActionVersion start{}, end{};
    const bool hasStart = !key.verStart.empty();
    const bool hasEnd = !key.verEnd.empty();
    // The bounds are checked even while the version is unknown: a bad bound is the server's
    // mistake and is reported the same on every machine.
    if ((hasStart && !ParseActionVersion(key.verStart, start, error)) ||
        (hasEnd && !ParseActionVersion(key.verEnd, end, error))) {
        return false;
    }
    // While the version is unknown, the range is not checked and only the id decides.
    if (VersionKnown()) {
        const ActionVersion recorded{values_[0], values_[1], values_[2], values_[3]};
        if ((hasStart && CompareActionVersions(recorded, start) < 0) ||
            (hasEnd && CompareActionVersions(recorded, end) > 0)) {
            out = Applicability::OutOfRange;
            return true;
        }
    }
    out = key.id != 0 && HasId(key.id) ? Applicability::AlreadyApplied : Applicability::Applicable;
    return true;
}
