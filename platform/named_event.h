// Named manual-reset events that any process, in any language, can signal.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Owns one named event: a file "<IPC folder>/event-NAME" (mode 0600, in the user's IPC folder,
// ipc_folder.h) whose first byte is '1' while
// the event is set; anything else (empty, "0") means not set. Signalling is writing "1" into the
// existing file, e.g. from a shell: printf 1 > "$dir/event-NAME" (docs/ipc-wire.md). Names may
// not be empty, "." or "..", nor hold '/' or NUL.
//
// Created not signalled; stays signalled once set, until Reset. Used by the thread that created
// it; Signal may be called from any thread of any process.
class NamedEvent {
public:
    NamedEvent() = default;
    ~NamedEvent();  // closes (the event file is removed)
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    // Creates the event not signalled (an existing one of that name is replaced by a new one).
    // False when the IPC folder is refused or the file cannot be made; Error() says why.
    bool Create(const std::string& name);
    // Why the last Create failed.
    const std::string& Error() const { return error_; }
    // Waits at most timeoutMs (kInfinite: no limit) for the event to be signalled; true when it
    // is (at once when it already was).
    bool Wait(std::uint32_t timeoutMs);
    bool IsSignaled() const;
    void Reset();
    void Close();

    // Sets the event of that name; false when no such event exists (or the IPC folder is
    // refused), with the reason in *error when given.
    static bool Signal(const std::string& name, std::string* error = nullptr);
    // The file of an event name (the folder is not checked).
    static std::string PathOf(const std::string& name);

private:
    std::string name_;
    std::string path_;
    std::string error_;
};

}  // namespace platform
