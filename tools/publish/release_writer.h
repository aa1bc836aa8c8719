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
    std::string descriptionPath;       // empty: one full pack "client.pkg" with everything
    std::string previousManifestPath;  // a previous release's update.xml; empty: no increment
    std::string launcherPath;          // empty: the manifest names no launcher
    std::string launcherUrl;           // empty: the base URL followed by "Launcher.exe"
    bool force = false;                // replace an existing output folder
    // Receives one line per package written and the closing summary.
    std::function<void(const std::string& line)> progress;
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
    std::string manifestText;
};

// Publishes the release. The output is assembled in a temporary folder next to outDir and
// renamed into place only when complete; an existing outDir is replaced only with force. False
// with the reason in error (nothing is left behind then). Called on one thread; it keeps no state.
bool PublishRelease(const PublishOptions& options, PublishReport& report, std::string& error);

// "45.6 MiB"
std::string FormatMebibytes(std::uint64_t bytes);

}  // namespace publish
