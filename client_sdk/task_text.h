// Task text of a download request, shared by the encoder function and the download requests.
#pragma once

#include <cstddef>
#include <string>

namespace client_sdk {

// The names as UTF-16LE separated by "|" (UTF-16LE too). False with `error` set when a name is
// NULL, holds "|" or is not valid UTF-8, or the text is empty or longer than the launcher reads.
bool EncodeTask(const char* const* names, std::size_t count, std::string& bytes,
                std::string& error);

}  // namespace client_sdk
