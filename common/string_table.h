// The string-table file format (".lso"): u32 count, u32 reserved (0), then per string its byte
// length and its UTF-8 bytes, all integers little-endian. Shared by the launcher, which reads the
// tables, and the build tool that compiles them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Refuses a count of 0, a reserved field other than 0, a cut string and bytes after the last
// string, with the reason in `error`.
bool ParseLso(std::string_view bytes, std::vector<std::string>& strings, std::string& error);
std::string WriteLso(const std::vector<std::string>& strings);
