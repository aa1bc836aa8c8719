// A real nginx serving a folder on 127.0.0.1, for tests and benchmarks that need genuine static
// file traffic (ranges, keep-alive, sendfile).
#pragma once

#include <string>

namespace testing_support {

// Owns one nginx process (single process, in the foreground, as the calling user) and the
// folder holding its configuration, pid file and temporary files. Serves `root` at "/" on a
// free port of 127.0.0.1; a POST to a static file is answered with the file (200, or 206 for a
// range). Needs nothing but the platform library, so benchmarks use it too. The constructor
// starts it and waits until it accepts connections; the destructor
// kills it. Used from the test's own thread.
// A certificate and its key (PEM files) for serving HTTPS instead of HTTP.
struct NginxTls {
    std::string certificate;
    std::string key;
};

class NginxServer {
public:
    // locationConfig: extra directives for the location that serves root, e.g. "limit_rate 8m;"
    // or a "return 302 ...;".
    explicit NginxServer(std::string root, std::string locationConfig = "", NginxTls tls = {});
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // True once nginx accepts connections; otherwise error() says why not.
    bool ok() const { return pid_ > 0; }
    const std::string& error() const { return error_; }
    int port() const { return port_; }
    // "http://127.0.0.1:<port>" ("https://" with a certificate)
    std::string url() const;
    const std::string& root() const { return root_; }
    // The access log so far: one line per request, "METHOD URI STATUS RANGE BYTES" (RANGE is the
    // request's Range header, "-" when none).
    std::string AccessLog() const;

    // Where nginx is looked for; the NGINX environment variable overrides it.
    static std::string Executable();

private:
    bool StartOnce();
    void Stop();

    std::string root_;
    std::string locationConfig_;
    NginxTls tls_;
    std::string dir_;  // configuration, pid file and temporary files; removed at the end
    int port_ = 0;
    int pid_ = 0;
    std::string error_;
};

}  // namespace testing_support
