// Records and numbers shared by the network library and its clients: the transport thread's
// message numbers, error kinds, the error and statistics records handed to clients, and the
// settings records of the HTTP transport and of the net logs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

namespace NetEx {

// The transport thread's own messages to its window, whose parameters are plain numbers; the
// work of the posting calls reaches the thread as tasks instead.
enum ENetMessage : platform::UINT {
    eNetMessage_HttxStatus = platform::WM_USER + 11,      // libcurl has work; no parameters
    eNetMessage_SocketResolved = platform::WM_USER + 19,  // resolution handle; error << 16
    eNetMessage_SocketEvent = platform::WM_USER + 20,     // socket; event | error << 16
};

// Kinds of CNetErrorInfo (4 is not used).
enum ENetError : std::int32_t {
    eNetError_HttxNotOpen = 1,
    eNetError_HttxCreateFailed = 2,
    eNetError_HttxNoContext = 3,
    eNetError_SocketNotOpen = 5,
    eNetError_SocketNoContext = 6,
    eNetError_SocketCreateFailed = 7,
    eNetError_SocketResolve = 8,
    eNetError_SocketConnect = 9,
    eNetError_SocketRead = 10,
    eNetError_SocketWrite = 11,
    eNetError_SocketSsl = 12,
    eNetError_SocketClosed = 13,
};

// An error report handed to a client, which owns it from then on.
struct CNetErrorInfo {
    std::int32_t kind = 0;
    std::int32_t code = 0;  // Win32/WinInet/Winsock error number or 0
    std::int32_t id = 0;    // the context concerned or 0
};

// Traffic totals of the transport, handed to a client, which owns them from then on.
struct CNetStatistics {
    std::uint64_t httxSent = 0;
    std::uint64_t httxReceived = 0;
    std::uint64_t socketSent = 0;
    std::uint64_t socketReceived = 0;
};

// How the net logs of a transport's contexts are written.
struct CNetLogParams {
    bool flush = false;             // flush the file after each entry
    std::string folder;             // prepended verbatim to the file name; empty = current folder
    std::vector<std::uint8_t> key;  // empty: plain logs
    std::int32_t cipherBufferSize = 4096;
    std::int32_t maxWriteSize = 4096;  // a single longer write is cut
};

// Proxy use of the HTTP transport (access types of CHttxOpenParams).
enum EHttxAccess : std::int32_t {
    eHttxAccess_Preconfig = 0,  // the proxy settings of the environment (http_proxy, no_proxy)
    eHttxAccess_Direct = 1,     // no proxy
    eHttxAccess_Proxy = 3,      // the named proxy, except for the hosts of the bypass list
};

// Settings of the synchronous HTTP open; read by the transport thread during the call.
struct CHttxOpenParams {
    std::string agent;
    std::int32_t accessType = eHttxAccess_Preconfig;
    std::string proxy;
    std::string proxyBypass;
};

// The name fields of a certificate's subject or issuer (each at most 255 bytes).
struct CSslCertName {
    std::string organization;
    std::string unit;
    std::string commonName;
    std::string mail;
    std::string country;
    std::string stateProvince;
    std::string town;
    std::string other;  // the whole name in one line
};

// Certificate details of a TLS socket's peer; produced by the socket transport.
struct CSslCertData {
    virtual ~CSslCertData() = default;
    CSslCertName subject;
    CSslCertName issuer;
    std::uint8_t thumbprint[20] = {};  // SHA-1 of the certificate
};

// An object of the reserved notification; no transport produces one.
struct CNetObject {
    virtual ~CNetObject() = default;
};

}  // namespace NetEx
