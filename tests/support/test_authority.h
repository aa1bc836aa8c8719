// A private certificate authority made with the openssl program, and a server certificate it
// signs, for tests and benchmarks that need TLS peers a client can be told to trust. Needs the
// platform library only.
#pragma once

#include <string>

#include "support/nginx_server.h"

namespace testing_support {

// The files of a test authority (PEM). Made in a folder the caller owns and removes.
struct TestAuthority {
    std::string certificate;  // the authority's own certificate: the trust anchor
    std::string key;
    NginxTls server;  // a server certificate signed by the authority, and its key
};

// Makes an authority ("CN=Launcher Test Authority") and a server certificate for altNames (a
// subjectAltName value such as "IP:127.0.0.1" or "DNS:update.test") in folder. False, with the
// failing step in error, when the openssl program fails.
bool MakeTestAuthority(const std::string& folder, const std::string& altNames,
                       TestAuthority* authority, std::string* error);

}  // namespace testing_support
