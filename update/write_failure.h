// WriteFailure: why bytes could not reach a file, as the system said it, carried from the thread
// that wrote them to the controller that tells the player.
#pragma once

#include <string>

// What the player is told about a failed write.
enum class WriteCause {
    None,      // no failure
    DiskFull,  // no space left on the disk, or the account's quota is used up
    NoRights,  // the file system or its permissions refuse the write (also a read-only mount)
    Other,     // anything else: the file itself cannot be written
};

// A failed write: the system's error number of the failing call and the file (or folder) it was
// for. A plain value, copied between threads under their owners' locks.
struct WriteFailure {
    int error = 0;     // errno of the failing call; 0: nothing failed
    std::string path;  // what could not be written

    bool Failed() const { return error != 0; }
    WriteCause Cause() const;
    // "<path>: <the system's text for error>", for the log.
    std::string Describe() const;
};

WriteCause WriteCauseOf(int error);
