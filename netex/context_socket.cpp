/*
 * Sets up and tears down a socket context. CloseContext closes the socket and drops the connector,
 * resolution and assembler before the base close.
 */
#include "netex/context_socket.h"

namespace NetEx {

CContextSocket::~CContextSocket() { platform::CloseTcpSocket(socket_); }

bool CContextSocket::Setup(std::int32_t id, std::string_view name, std::string_view url,
                           std::uint32_t framing, std::uint8_t terminator) {
    SetId(id);
    if (!name.empty()) SetName(std::string(name));
    framing_ = framing;
    terminator_ = terminator;
    return Url().Parse(url);
}

void CContextSocket::CloseContext() {
    platform::CloseTcpSocket(socket_);
    // The -1 marks that no socket is open when the destructor closes it again.
    socket_ = -1;
    connector_.reset();
    resolution_.reset();
    assembler_.reset();
    CContextBase::CloseContext();
}

}  // namespace NetEx
