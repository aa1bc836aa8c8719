// Named manual-reset events that any process, in any language, can signal.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Owns one named event: a file "<ipc dir>/event-NAME" (the exact form is documented for client
// authors in docs/client-contract.md). Created not signalled; stays signalled once set, until
// Reset. Used by the thread that created it; Signal may be called from any process.
class NamedEvent {
public:
    NamedEvent() = default;
    ~NamedEvent();  // closes (the event file is removed)
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    // Creates the event not signalled (an existing one of that name is reset).
    bool Create(const std::string& name);
    // Waits at most timeoutMs (kInfinite: no limit) for the event to be signalled; true when it
    // is (at once when it already was).
    bool Wait(std::uint32_t timeoutMs);
    bool IsSignaled() const;
    void Reset();
    void Close();

    // Sets the event of that name; false when no such event exists.
    static bool Signal(const std::string& name);

private:
    std::string name_;
    std::string path_;
};

}  // namespace platform
