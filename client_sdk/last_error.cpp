#include "client_sdk/last_error.h"

#include "client_sdk/launcher_client.h"

namespace client_sdk {
namespace {

// One text per thread, so that a thread reads its own error and no lock is needed.
thread_local std::string lastError;

}  // namespace

void SetLastError(std::string text) { lastError = std::move(text); }

void ClearLastError() { lastError.clear(); }

}  // namespace client_sdk

extern "C" const char* lc_last_error(void) { return client_sdk::lastError.c_str(); }
