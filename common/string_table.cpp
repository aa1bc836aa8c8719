/*
 * Reads and writes the string table: an 8-byte header of count and reserved field, then each
 * string as a 4-byte length and its bytes. ParseLso checks every length against the bytes that
 * remain before reading, so a short or forged table is refused with a reason instead of read past
 * its end, and strings is filled only when the whole table is valid. WriteLso emits the same
 * layout.
 */
#include "common/string_table.h"

#include <cstdint>

namespace {

constexpr std::size_t kLsoHeaderSize = 8;

// The highest-addressed byte is shifted in first, so bytes 02 01 00 00 give 0x102 = 258; the
// caller must make sure four bytes remain at offset.
std::uint32_t ReadU32(std::string_view bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    }
    return value;
}

// Low byte first, mirroring ReadU32: 258 is written as 02 01 00 00.
void AppendU32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

}  // namespace

bool ParseLso(std::string_view bytes, std::vector<std::string>& strings, std::string& error) {
    // Cleared first, so on any refusal strings stays empty; the parsed list is moved in only at
    // the end.
    strings.clear();
    if (bytes.size() < kLsoHeaderSize) {
        error = "string table is shorter than its 8-byte header";
        return false;
    }
    const std::uint32_t count = ReadU32(bytes, 0);
    const std::uint32_t reserved = ReadU32(bytes, 4);
    if (reserved != 0) {
        error = "string table header: reserved field is " + std::to_string(reserved) + ", not 0";
        return false;
    }
    if (count == 0) {
        error = "string table holds no strings";
        return false;
    }
    // Every string takes at least its 4-byte length, so the count cannot exceed this; checking
    // first keeps a forged count from reserving memory for strings that are not there.
    if (count > (bytes.size() - kLsoHeaderSize) / 4) {
        error = "string table announces " + std::to_string(count) + " strings but holds fewer";
        return false;
    }
    std::vector<std::string> out;
    out.reserve(count);
    std::size_t offset = kLsoHeaderSize;
    for (std::uint32_t i = 0; i < count; ++i) {
        // offset never passes the size, since each step adds at most what remains, so this
        // subtraction cannot wrap.
        if (bytes.size() - offset < 4) {
            error = "string " + std::to_string(i) + ": length runs past the end of the table";
            return false;
        }
        const std::uint32_t length = ReadU32(bytes, offset);
        offset += 4;
        // Compared with what remains instead of offset + length, so a length near 2^32 cannot wrap
        // the sum; with 12 bytes left, a length of 13 is refused.
        if (length > bytes.size() - offset) {
            error = "string " + std::to_string(i) + ": " + std::to_string(length) +
                    " bytes run past the end of the table";
            return false;
        }
        out.emplace_back(bytes.substr(offset, length));
        offset += length;
    }
    // A 16-byte table with count 1 and length 3 ends at offset 15, leaving 1 trailing byte, and is
    // refused.
    if (offset != bytes.size()) {
        error = std::to_string(bytes.size() - offset) + " bytes follow the last string";
        return false;
    }
    strings = std::move(out);
    return true;
}

std::string WriteLso(const std::vector<std::string>& strings) {
    std::string out;
    // An empty list gives an 8-byte table with count 0, which ParseLso refuses.
    AppendU32(out, static_cast<std::uint32_t>(strings.size()));
    AppendU32(out, 0);
    for (const std::string& s : strings) {
        AppendU32(out, static_cast<std::uint32_t>(s.size()));
        out += s;
    }
    return out;
}
