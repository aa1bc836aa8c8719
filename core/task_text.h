// The text of a download task a running game client sends: pack names in UTF-16LE separated by
// "|". The bytes come from another process and are checked before anything is taken from them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The most bytes of task text read for one task (the text buffer holds 2048 with its end).
constexpr std::size_t kMaxTaskTextBytes = 2046;

struct TaskText {
    std::string text;                // the whole text in UTF-8, separators included
    std::vector<std::string> names;  // the non-empty names in UTF-8, in order, each once
};

// Decodes task bytes. False, with `reason` naming the fault, when they are more than
// kMaxTaskTextBytes, an odd number, or not valid UTF-16LE (a lone surrogate) or hold a NUL
// character (no pack name holds one). Empty names (two separators in a row, or one at either
// end) are dropped; a name given twice is kept once.
bool ParseTaskText(std::string_view bytes, TaskText& task, std::string& reason);
