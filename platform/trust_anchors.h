// The trust anchors an operator names for TLS peers, taken from the environment the way OpenSSL
// programs take them.
#pragma once

#include <string>

namespace platform {

// SSL_CERT_FILE (a PEM bundle) and SSL_CERT_DIR (hashed certificate folders, ':'-separated);
// an empty member means "not given": the system's store is used for that part. They add
// anchors for an operator's private authority; nothing here turns verification off.
struct TrustAnchors {
    std::string file;
    std::string directory;
};

TrustAnchors OperatorTrustAnchors();

}  // namespace platform
