// Record files: a set of names kept in a file of fixed 128-byte records ("addpkg.dat" lists the
// additional packages of an installation; "guest.dat" uses the same format).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Owns the names read from one record file and the path of that file. Each record holds one name
// in UTF-16LE, zero-filled after the name, with no terminator when the name fills all 64 code
// units. A file whose length is not a multiple of the record size is corrupt: it reads as empty
// and is never appended to (names added then are only kept in memory).
//
// Not thread-safe: used by the one thread that owns it (the controller's, for the additional
// packages).
class CRecordFile {
public:
    static constexpr std::size_t kRecordSize = 128;
    static constexpr std::size_t kMaxNameUnits = kRecordSize / 2;

    // path: the POSIX path of the file. Nothing is read until Read().
    explicit CRecordFile(std::string path);

    // Replaces the names in memory with those of the file, in file order. A missing file gives
    // an empty set and is no error. False when the file exists but cannot be read; the set is
    // empty then. A corrupt file gives an empty set, sets IsCorrupt() and returns true.
    bool Read();

    // Exact comparison, as stored.
    bool Contains(std::string_view name) const;

    // Adds the name when it is not in the set yet and appends its record to the end of the file,
    // creating the file when missing; the file is replaced whole and durably, so a crash leaves
    // it with or without the record, never with part of it. True when the name is in the set
    // afterwards and, unless the file is corrupt, on disk. Refused (false, nothing changes): an
    // empty name, a name with a NUL character, and a name longer than 64 UTF-16 code units, since
    // none of these would read back as the same name. When the append fails the name stays out of
    // the set.
    bool Add(std::string_view name);

    const std::vector<std::string>& Names() const { return names_; }
    bool IsCorrupt() const { return corrupt_; }
    const std::string& Path() const { return path_; }

    // Decodes file contents; a length that is not a multiple of kRecordSize gives false.
    static bool Parse(std::string_view data, std::vector<std::string>& names);
    // The record of a name; false for the names Add refuses.
    static bool Encode(std::string_view name, std::string& record);

private:
    std::string path_;
    std::vector<std::string> names_;
    bool corrupt_ = false;
};
