/*
 * Checks and decodes the UTF-16LE bytes of a download task into UTF-8: the whole text, and the
 * pack names split at each '|'. Each unit is checked as it is read, surrogate pairs are joined
 * into one code point, and every code point goes to the full text and either to the name being
 * collected or, for a separator, closes that name. Any fault empties the result and returns false
 * with a reason.
 */
#include "core/task_text.h"

#include <algorithm>
#include <cstdint>

namespace {

// Encodes one code point as 1 to 4 UTF-8 bytes by its range; e.g. 0xE9 becomes C3 A9. Callers pass
// at most 0x10FFFF, the largest a surrogate pair yields.
void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Closes the name collected so far: kept when non-empty and not already listed, and cleared either
// way so the next name starts empty.
void KeepName(std::string& name, std::vector<std::string>& names) {
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) {
        names.push_back(name);
    }
    name.clear();
}

}  // namespace

bool ParseTaskText(std::string_view bytes, TaskText& task, std::string& reason) {
    task = {};
    if (bytes.size() > kMaxTaskTextBytes) {
        reason = std::to_string(bytes.size()) + " bytes, more than the " +
                 std::to_string(kMaxTaskTextBytes) + " a task may have";
        return false;
    }
    if (bytes.size() % 2 != 0) {
        reason = "an odd number of bytes (" + std::to_string(bytes.size()) +
                 "), which is no UTF-16 text";
        return false;
    }
    const auto unitAt = [&bytes](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2 * i])) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2 * i + 1])) << 8);
    };
    const std::size_t units = bytes.size() / 2;
    std::string name;
    for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t code = unitAt(i);
        if (code >= 0xD800 && code <= 0xDBFF) {
            // A high surrogate in the last unit has no partner; reading 0 makes it fail the range
            // test below as a lone one.
            const std::uint32_t low = i + 1 < units ? unitAt(i + 1) : 0;
            if (low < 0xDC00 || low > 0xDFFF) {
                reason = "a lone high surrogate at byte " + std::to_string(2 * i);
                task = {};
                return false;
            }
            // e.g. D83D then DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            reason = "a lone low surrogate at byte " + std::to_string(2 * i);
            task = {};
            return false;
        } else if (code == 0) {
            reason = "a NUL character at byte " + std::to_string(2 * i);
            task = {};
            return false;
        }
        AppendUtf8(task.text, code);
        if (code == '|') {
            KeepName(name, task.names);
        } else {
            AppendUtf8(name, code);
        }
    }
    KeepName(name, task.names);
    return true;
}
