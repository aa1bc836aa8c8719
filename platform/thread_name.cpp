#include "platform/thread_name.h"

#include <pthread.h>

namespace platform {
namespace {

// pthread_setname_np refuses names longer than this (16 bytes with the terminator).
constexpr std::size_t kOsNameLimit = 15;

thread_local std::string tName;

}  // namespace

void SetCurrentThreadName(std::string_view name) {
    tName.assign(name);
    std::size_t length = name.size();
    if (length > kOsNameLimit) {
        length = kOsNameLimit;
        // Step back over continuation bytes so the cut does not split a UTF-8 sequence.
        while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
    }
    const std::string osName(name.substr(0, length));
    pthread_setname_np(pthread_self(), osName.c_str());
}

std::string CurrentThreadName() { return tName; }

}  // namespace platform
