// Test helper: write client files into a temporary folder, publish them with a release
// description, and get the output folder with its manifest parsed. Also reads packages back
// (ZIP or RAR, told apart by their first bytes, as the launcher does).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/mem_read_stream.h"
#include "archive/rar_reader.h"
#include "archive/zip_file.h"
#include "platform/fs.h"
#include "support/temp_dir.h"
#include "tools/publish/release_writer.h"
#include "update/manifest.h"

namespace publish_testing {

// Relative path ('/' or '\' separators) -> file bytes.
using FileSet = std::map<std::string, std::string>;

// One published release: where it is and what its manifest says.
struct PublishedRelease {
    std::string outDir;
    std::string manifestText;  // the written update.xml
    CManifest manifest;        // manifestText, parsed
    publish::PublishReport report;
    std::vector<std::string> progress;  // the lines the publisher reported

    std::string Path(const std::string& name) const { return outDir + "/" + name; }
    // The PACK element with this file name (empty when none).
    pugi::xml_node Pack(const std::string& file) const {
        for (const pugi::xml_node& pack : manifest.Packs()) {
            if (file == pack.attribute("file").value()) return pack;
        }
        return {};
    }
};

// A package's members, name ('\' separators) -> bytes, in archive order as a map. Reports a
// gtest failure for an archive our readers refuse.
inline FileSet ReadPackage(const std::string& path) {
    std::string bytes;
    FileSet members;
    if (!platform::ReadWholeFile(path, bytes)) {
        ADD_FAILURE() << "cannot read " << path;
        return members;
    }
    if (bytes.size() > 3 && std::memcmp(bytes.data(), "Rar!", 4) == 0) {
        CRarReader reader;
        if (!reader.Open(bytes.data(), bytes.size())) {
            ADD_FAILURE() << path << ": " << reader.Error();
            return members;
        }
        while (reader.NextEntry() && !reader.Name().empty()) {
            std::string data;
            EXPECT_TRUE(reader.Extract(data)) << path << ": " << reader.Error();
            members[reader.Name()] = data;
        }
        EXPECT_EQ(reader.Error(), "") << path;
        return members;
    }
    CSimpleMemReadStream stream;
    stream.View(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    CZipFile zip;
    if (zip.Open(&stream) != kZipOk) {
        ADD_FAILURE() << path << " is not a readable ZIP archive";
        return members;
    }
    for (std::size_t i = 0; i < zip.EntryCount(); ++i) {
        std::string name;
        std::uint64_t size = 0;
        zip.GetEntryName(i, name);
        zip.GetEntrySize(i, size);
        std::string data(size, '\0');
        EXPECT_EQ(zip.Extract(i, data.data(), data.size()), kZipOk) << path << ": " << name;
        members[name] = data;
    }
    return members;
}

// Owns a temporary folder with "files/" (the release's client files) and the outputs published
// from it. Used by the test's own thread.
class ReleaseFixture {
public:
    ReleaseFixture() { platform::CreateFolderPath(FilesDir()); }

    const std::string& Root() const { return root_.path(); }
    std::string FilesDir() const { return root_ / "files"; }

    // Writes the files below FilesDir(), creating folders on the way.
    void WriteFiles(const FileSet& files) const {
        for (const auto& [path, bytes] : files) {
            const std::string full = FilesDir() + "/" + platform::ToPosixPath(path);
            platform::CreateFolderPath(full.substr(0, full.rfind('/')));
            testing_support::WriteFileOrDie(full, bytes);
        }
    }
    // Writes a file next to the files folder (a description, an actions file) and gives its path.
    std::string WriteSideFile(const std::string& name, const std::string& bytes) const {
        testing_support::WriteFileOrDie(root_ / name, bytes);
        return root_ / name;
    }

    // Publishes FilesDir() into Root()/outName with this description text (none when empty).
    // Fields of options that are set (previous manifest, launcher, force) are used as given.
    // Null on failure, with the publisher's reason in Error().
    std::unique_ptr<PublishedRelease> Publish(const std::string& description = "",
                                              publish::PublishOptions options = {},
                                              const std::string& outName = "out") {
        options.filesDir = FilesDir();
        options.outDir = root_ / outName;
        if (!description.empty()) {
            options.descriptionPath = WriteSideFile(outName + ".description", description);
        }
        auto release = std::make_unique<PublishedRelease>();
        options.progress = [&](const std::string& line) { release->progress.push_back(line); };
        error_.clear();
        if (!publish::PublishRelease(options, release->report, error_)) return nullptr;
        release->outDir = options.outDir;
        if (!platform::ReadWholeFile(release->Path("update.xml"), release->manifestText)) {
            error_ = "no update.xml written";
            return nullptr;
        }
        std::string parseError;
        if (!release->manifest.Parse(release->manifestText, parseError)) {
            error_ = "update.xml does not parse: " + parseError;
            return nullptr;
        }
        return release;
    }

    const std::string& Error() const { return error_; }

private:
    testing_support::TempDir root_;
    std::string error_;
};

}  // namespace publish_testing
