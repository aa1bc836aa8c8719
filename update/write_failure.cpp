/*
 * Turns the error number of a failed write into the cause shown to the player, and formats the
 * failure as a log line.
 */
#include "update/write_failure.h"

#include <cerrno>
#include <cstring>

WriteCause WriteCauseOf(int error) {
    switch (error) {
        case 0:
            return WriteCause::None;
        case ENOSPC:
        case EDQUOT:
            return WriteCause::DiskFull;
        case EACCES:
        case EPERM:
        case EROFS:
            return WriteCause::NoRights;
        // Any error number not listed falls to Other.
        default:
            return WriteCause::Other;
    }
}

WriteCause WriteFailure::Cause() const { return WriteCauseOf(error); }

std::string WriteFailure::Describe() const { return path + ": " + std::strerror(error); }
