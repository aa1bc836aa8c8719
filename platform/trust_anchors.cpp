/*
 * Reads SSL_CERT_FILE and SSL_CERT_DIR from the environment into TrustAnchors; an unset variable
 * gives an empty string.
 */
#include "platform/trust_anchors.h"

#include <cstdlib>

namespace platform {

namespace {
std::string ValueOf(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}
}  // namespace

TrustAnchors OperatorTrustAnchors() { return {ValueOf("SSL_CERT_FILE"), ValueOf("SSL_CERT_DIR")}; }

}  // namespace platform
