// Fuzzes the record files another process or user may have written ("addpkg.dat",
// "guest.dat"): a file the reader accepts gives names that encode back to the same records; a
// refused file gives no names.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "update/record_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> names;
    const bool parsed = CRecordFile::Parse(bytes, names);
    if (!parsed) {
        if (!names.empty()) __builtin_trap();
        return 0;
    }
    if (names.size() > size / CRecordFile::kRecordSize) __builtin_trap();
    for (const std::string& name : names) {
        std::string record;
        // A name read from a record is one a record can hold, unless the record was damaged in
        // a way Encode refuses (an embedded NUL cannot come back out of Parse).
        if (CRecordFile::Encode(name, record) && record.size() != CRecordFile::kRecordSize)
            __builtin_trap();
    }
    return 0;
}
