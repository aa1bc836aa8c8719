/*
 * Adds each non-zero traffic increment to the context's counters and passes it to the forward
 * callback when one is set. CloseContext drops the log, the client and the forwards, so later
 * counts stay local.
 */
#include "netex/context_base.h"

namespace NetEx {

void CContextBase::AddBytesSent(std::uint64_t amount) {
    if (amount == 0) return;
    bytesSent_ += amount;
    if (sentForward_.fn != nullptr) sentForward_.fn(sentForward_.user, amount);
}

void CContextBase::AddBytesReceived(std::uint64_t amount) {
    if (amount == 0) return;
    bytesReceived_ += amount;
    if (receivedForward_.fn != nullptr) receivedForward_.fn(receivedForward_.user, amount);
}

void CContextBase::CloseContext() {
    log_.reset();
    client_ = nullptr;
    sentForward_ = {};
    receivedForward_ = {};
}

}  // namespace NetEx
