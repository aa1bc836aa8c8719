/*
 * Enforces the manifest's size limits on one package: Admit checks a member's size against the
 * per-member cap, and with earlier members' bytes against the total; Counted wraps a source so
 * each chunk is admitted by the member's running count before it reaches the sink.
 */
#include "update/unpack_limits.h"

bool UnpackBudget::Admit(const std::string& name, std::uint64_t memberBytes) {
    if (!limits_.limited) return true;
    if (memberBytes > limits_.member) {
        exceeded_ = "member \"" + name + "\" is larger than any file the manifest declares (" +
                    std::to_string(limits_.member) + " bytes)";
        return false;
    }
    if (written_ + memberBytes > limits_.total) {
        exceeded_ = "the package unpacks to more than the " + std::to_string(limits_.total) +
                    " bytes the manifest declares for its files";
        return false;
    }
    return true;
}

UnpackBudget::Source UnpackBudget::Counted(const std::string& name, const Source& source) {
    return [this, name, source](const Sink& sink) {
        std::uint64_t member = 0;
        const bool ok = source([&](const void* data, std::size_t size) {
            member += size;
            // The running count, not the chunk size, is checked, so a header that understates the
            // size fails once the bytes pass a limit.
            if (!Admit(name, member)) return false;
            return sink(data, size);
        });
        // Added only after the member's source ends, so written_ covers earlier members alone
        // while this one is checked.
        written_ += member;
        return ok;
    };
}
