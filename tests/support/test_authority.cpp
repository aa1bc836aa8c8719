/*
 * Creates a short-lived certificate authority and a server certificate by running the openssl
 * program three times. The first run makes a self-signed authority certificate and key. The second
 * makes a server key and signing request, and the third has the authority sign that request with
 * an extensions file written beforehand. The paths are set in the TestAuthority before anything
 * runs, and the steps are chained with &&, so the first step that fails stops the rest and leaves
 * its message in error.
 */
#include "support/test_authority.h"

#include <vector>

#include "platform/fs.h"
#include "platform/process.h"

namespace testing_support {

namespace {

constexpr const char* kOpenSsl = "/usr/bin/openssl";

bool RunOpenSsl(const std::vector<std::string>& args, std::string* error) {
    // The arguments are joined into the single command line that Spawn takes.
    const int pid = platform::Spawn(kOpenSsl, platform::JoinCommandLine(args));
    int exitCode = -1;
    // Fails when Spawn fails, when there is no exit within 60 seconds, or on a nonzero exit. The
    // message names the subcommand, for example "openssl req failed (exit code 1)", and keeps -1
    // when no exit code was reported.
    if (pid > 0 && platform::WaitProcess(pid, 60000, &exitCode) && exitCode == 0) return true;
    *error = "openssl " + args.front() + " failed (exit code " + std::to_string(exitCode) + ")";
    return false;
}

}  // namespace

bool MakeTestAuthority(const std::string& folder, const std::string& altNames,
                       TestAuthority* authority, std::string* error) {
    authority->certificate = folder + "/authority.crt";
    authority->key = folder + "/authority.key";
    authority->server.certificate = folder + "/server.crt";
    authority->server.key = folder + "/server.key";
    const std::string request = folder + "/server.csr";
    const std::string extensions = folder + "/server.ext";
    // The caller's subjectAltName, plus constraints that mark the certificate as a non-authority
    // for TLS server use; the file is used by the signing step.
    if (!platform::WriteWholeFile(extensions, "subjectAltName=" + altNames +
                                                  "\nbasicConstraints=CA:FALSE\n"
                                                  "keyUsage=digitalSignature,keyEncipherment\n"
                                                  "extendedKeyUsage=serverAuth\n")) {
        *error = "cannot write " + extensions;
        return false;
    }
    // Both certificates are valid for two days, -nodes leaves both keys unencrypted, and the
    // server certificate always gets serial 1. The request and extensions files stay in the
    // folder.
    return RunOpenSsl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                       "/O=Launcher Tests/CN=Launcher Test Authority", "-addext",
                       "basicConstraints=critical,CA:TRUE", "-addext",
                       "keyUsage=critical,keyCertSign,cRLSign", "-keyout", authority->key, "-out",
                       authority->certificate},
                      error) &&
           RunOpenSsl({"req", "-newkey", "rsa:2048", "-nodes", "-subj",
                       "/O=Launcher Tests/CN=Test Update Server", "-keyout", authority->server.key,
                       "-out", request},
                      error) &&
           RunOpenSsl({"x509", "-req", "-in", request, "-CA", authority->certificate, "-CAkey",
                       authority->key, "-set_serial", "1", "-days", "2", "-extfile", extensions,
                       "-out", authority->server.certificate},
                      error);
}

}  // namespace testing_support
