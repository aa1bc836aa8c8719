// The calling thread's last error text of the client library.
#pragma once

#include <string>
#include <utility>

namespace client_sdk {

void SetLastError(std::string text);
void ClearLastError();

// Stores the text as the calling thread's last error and returns `result`, so that a failing
// function can end with `return Fail(0, "...")`.
template <typename T>
T Fail(T result, std::string text) {
    SetLastError(std::move(text));
    return result;
}

}  // namespace client_sdk
