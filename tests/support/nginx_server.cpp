/*
 * Starts a private nginx for one test. It makes a fresh folder, writes a configuration that keeps
 * every file nginx writes inside that folder, spawns nginx on a free loopback port, and polls
 * until the port accepts connections. A start is tried up to kAttempts times, each on a newly
 * picked port. pid_ above zero means running; Stop terminates and reaps the process and sets pid_
 * back to zero, and error_ keeps the last failure.
 */
#include "support/nginx_server.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/loopback.h"
#include "platform/process.h"
#include "platform/types.h"

namespace testing_support {

namespace {
// kAttempts limits how many fresh ports are tried. kStartWaitMs limits how long one start may take
// before it accepts connections.
constexpr int kAttempts = 3;
constexpr int kStartWaitMs = 5000;

// A new folder under the temporary folder; empty when none could be made.
std::string MakeFolder() {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) return {};
    const std::string stem = "nginx-" + std::to_string(platform::CurrentProcessId()) + "-";
    // The process id separates parallel test processes. Within one process, the first unused
    // suffix wins, because create_directory returns false for a folder that already exists.
    for (int n = 0; n < 1000; ++n) {
        const std::filesystem::path candidate = base / (stem + std::to_string(n));
        if (std::filesystem::create_directory(candidate, error)) return candidate.string();
    }
    return {};
}

}  // namespace

NginxServer::NginxServer(std::string root, std::string locationConfig, NginxTls tls)
    : root_(std::move(root)), locationConfig_(std::move(locationConfig)), tls_(std::move(tls)) {
    dir_ = MakeFolder();
    if (dir_.empty()) {
        error_ = "cannot create a folder for nginx";
        return;
    }
    // Each attempt picks a new port and rewrites the configuration. The loop stops at the first
    // attempt that sets pid_; if all attempts fail, error_ holds the last reason.
    for (int attempt = 0; attempt < kAttempts && pid_ <= 0; ++attempt) StartOnce();
}

NginxServer::~NginxServer() { Stop(); }

std::string NginxServer::AccessLog() const {
    std::string text;
    platform::ReadWholeFile(dir_ + "/access.log", text);
    return text;
}

std::string NginxServer::Executable() {
    const char* configured = std::getenv("NGINX");
    // An NGINX variable that is unset or empty falls back to the fixed path.
    return configured != nullptr && *configured != '\0' ? configured : "/usr/sbin/nginx";
}

std::string NginxServer::url() const {
    return (tls_.certificate.empty() ? "http://127.0.0.1:" : "https://127.0.0.1:") +
           std::to_string(port_);
}

bool NginxServer::StartOnce() {
    port_ = platform::FreeLoopbackPort();
    if (port_ == 0) {
        error_ = "no free port";
        return false;
    }
    // One process, in the foreground, as the calling user: it can read whatever the test
    // wrote and a kill ends all of it. Every path nginx would write to is inside dir_.
    const std::string conf = dir_ + "/nginx.conf";
    {
        std::ofstream out(conf, std::ios::trunc);
        // error_page 405 =200 $uri turns nginx's refusal of POST on a static file into serving
        // that file. The log_format produces the lines AccessLog returns. The pid file, log and
        // temporary paths all point into dir_.
        out << "daemon off;\n"
            << "master_process off;\n"
            << "worker_processes 1;\n"
            << "pid " << dir_ << "/nginx.pid;\n"
            << "error_log stderr;\n"
            << "events { worker_connections 256; }\n"
            << "http {\n"
            << "    log_format ranges '$request_method $uri $status $http_range "
               "$body_bytes_sent';\n"
            << "    access_log " << dir_ << "/access.log ranges;\n"
            << "    default_type application/octet-stream;\n"
            << "    sendfile on;\n"
            << "    tcp_nopush on;\n"
            << "    keepalive_requests 100000;\n"
            << "    client_max_body_size 64m;\n"
            << "    client_body_temp_path " << dir_ << "/client_body;\n"
            << "    proxy_temp_path " << dir_ << "/proxy;\n"
            << "    fastcgi_temp_path " << dir_ << "/fastcgi;\n"
            << "    uwsgi_temp_path " << dir_ << "/uwsgi;\n"
            << "    scgi_temp_path " << dir_ << "/scgi;\n"
            << "    server {\n"
            << "        listen 127.0.0.1:" << port_ << (tls_.certificate.empty() ? "" : " ssl")
            << ";\n"
            << (tls_.certificate.empty() ? std::string()
                                         : "        ssl_certificate " + tls_.certificate +
                                               ";\n        ssl_certificate_key " + tls_.key + ";\n")
            << "        root " << root_ << ";\n"
            << "        location / {\n"
            << "            error_page 405 =200 $uri;\n"
            << "            " << locationConfig_ << "\n"
            << "        }\n"
            << "    }\n"
            << "}\n";
        if (!out) {
            error_ = "cannot write " + conf;
            return false;
        }
    }
    // -p makes dir_ the prefix for any relative path nginx resolves, and -c names the
    // configuration just written.
    const std::string commandLine =
        platform::JoinCommandLine({"-p", dir_ + "/", "-c", conf, "-e", "stderr"});
    const int pid = platform::Spawn(Executable(), commandLine);
    if (pid <= 0) {
        error_ = "cannot start " + Executable();
        return false;
    }
    for (int waited = 0; waited < kStartWaitMs; waited += 10) {
        int exitCode = 0;
        // A zero-timeout wait only checks whether nginx has already exited; it never blocks.
        if (platform::WaitProcess(pid, 0, &exitCode)) {
            error_ = "nginx ended at start with " + std::to_string(exitCode);
            return false;  // most likely the port was taken meanwhile: the caller retries
        }
        if (platform::LoopbackAccepts(port_)) {
            pid_ = pid;
            // Clearing error_ drops the message left by an earlier failed attempt.
            error_.clear();
            return true;
        }
        platform::SleepMs(10);
    }
    // An nginx that never accepted connections is terminated and reaped, so it cannot hold the
    // port during the next attempt.
    platform::TerminateProcess(pid);
    platform::WaitProcess(pid, platform::kInfinite, nullptr);
    error_ = "nginx did not accept connections in time";
    return false;
}

void NginxServer::Stop() {
    if (pid_ <= 0) return;
    platform::TerminateProcess(pid_);
    // The infinite wait reaps the process before pid_ is cleared, so nginx no longer runs once
    // Stop returns.
    platform::WaitProcess(pid_, platform::kInfinite, nullptr);
    pid_ = 0;
}

}  // namespace testing_support
