// printf-style formatting of language strings with typed arguments. The format comes from a
// string table, so every conversion is checked against the argument it consumes: a missing or
// mismatched argument is converted or left empty, never read as the wrong type.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

using FormatArg = std::variant<long long, double, std::string>;

// Supports %%, and %[flags][width][.precision] with d i u x X c f F e E g G s.
std::string FormatText(std::string_view format, const std::vector<FormatArg>& args);
