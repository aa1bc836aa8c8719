// A named mutex of the user: an flock on "<IPC folder>/mutex-<name>" (ipc_folder.h), where '\'
// and '/' in the name become '_'. The lock lives as long as the holding descriptor, so it is
// released when the holder closes it or dies. Nobody ever waits for it: it only tells whether some
// other holder keeps it (single-instance checks).
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Owns the descriptor that holds the lock (or none). Used by one thread at a time; the lock
// belongs to the process, not to the thread.
class NamedMutex {
public:
    NamedMutex() = default;
    ~NamedMutex();  // releases
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // True when a holder keeps the mutex alive (like opening an existing named mutex). A mutex
    // held by a NamedMutex of this very process counts as well.
    static bool ExistsElsewhere(std::string_view name);
    // Creates it with initial ownership; false when another holder (another process, or another
    // NamedMutex object) already holds it, or when the IPC folder is refused. Releases what this
    // object held before.
    bool Create(std::string_view name);
    bool IsHeld() const;
    void Close();

    // The lock file of a name; empty when the IPC folder is refused.
    static std::string PathOf(std::string_view name);

private:
    int fd_ = -1;
};

}  // namespace platform
