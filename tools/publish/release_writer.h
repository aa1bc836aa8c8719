// Publishing a release: from a folder of client files and a release description to a folder
// that a static web server can serve as the update path (manifest in both transport forms,
// packages, optional increment and launcher).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace publish {

struct PublishOptions {
    std::string filesDir;
    std::string outDir;
    std::string descriptionPath;  // empty: one full pack "client.pkg" with everything
    // A previous release's manifest, update.xml or update.rxml; empty: no increment.
    std::string previousManifestPath;
    std::string launcherPath;  // empty: the manifest names no launcher
    std::string launcherUrl;   // empty: the base URL followed by "Launcher.exe"
    bool force = false;        // replace an existing output folder
    // Private Ed25519 keys (PEM) that sign the manifest into "update.sig"; empty: unsigned. Two
    // during a key rotation, so launchers that know only one of the keys accept the release.
    std::vector<std::string> signKeyPaths;
    // Receives one line per package written and the closing summary.
    std::function<void(const std::string& line)> progress;
    // Receives warnings and what was cleaned up (left-overs of interrupted runs); for stderr.
    std::function<void(const std::string& line)> notice;
    // Asked between files and blocks while the release is written; true abandons it: the
    // unfinished folder is removed and PublishRelease fails with report.interrupted set.
    std::function<bool()> stop;
};

struct PublishedPackage {
    std::string type;
    std::string file;
    std::size_t files = 0;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
};

struct PublishReport {
    std::vector<PublishedPackage> packages;  // in manifest order
    std::size_t files = 0;                   // files of the release
    std::uint64_t bytes = 0;                 // package bytes written
    bool incrementWritten = false;
    bool interrupted = false;  // stop answered true
    std::string manifestText;
    std::vector<std::string> signedBy;  // ids of the keys that signed it
};

// Publishes the release. The output is assembled in a staging folder next to outDir
// (".NAME.PID.publishing") and renamed into place only when complete; an existing outDir is
// replaced only with force (moved aside to ".NAME.PID.replaced" meanwhile). Staging and aside
// folders of the same outDir left by a process that no longer runs are removed first (an aside
// folder is moved back when outDir is missing), each with a notice. False with the reason in
// error (nothing is left behind then). Called on one thread; it keeps no state.
bool PublishRelease(const PublishOptions& options, PublishReport& report, std::string& error);

// "45.6 MiB"
std::string FormatMebibytes(std::uint64_t bytes);

// Reads a manifest file in either transport form: the text itself, or an archive (RAR or ZIP,
// told apart by its first bytes) with the member "update.xml". False with the reason in error.
bool ReadManifestFile(const std::string& path, std::string& text, std::string& error);

// The folder part of a web address or path, for comparing where two files are served from:
// scheme and host dropped, a query or fragment dropped, and everything after the last '/'.
// "https://cdn.example/a/b/Launcher.exe" -> "/a/b/"; "/a/b" -> "/a/".
std::string UrlFolder(std::string_view url);

}  // namespace publish
