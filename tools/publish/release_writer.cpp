#include "tools/publish/release_writer.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include "image/file_version.h"
#include "image/self_checksum.h"
#include "platform/fs.h"
#include "platform/mapped_file.h"
#include "platform/output_file.h"
#include "platform/process.h"
#include "platform/text.h"
#include "tools/publish/manifest_text.h"
#include "tools/publish/package_writer.h"
#include "tools/publish/release_description.h"
#include "tools/publish/release_plan.h"
#include "tools/publish/source_copy.h"
#include "update/file_crc.h"
#include "update/manifest.h"

namespace publish {

namespace {

namespace fs = std::filesystem;

constexpr const char* kLauncherName = "Launcher.exe";
constexpr const char* kManifestName = "update.xml";
constexpr const char* kArchivedManifestName = "update.rxml";

struct Failure {
    std::string message;
};

std::string UtcStamp() {
    using namespace std::chrono;
    const auto now = floor<seconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date(day);
    const hh_mm_ss<seconds> time(now - day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                  int(time.minutes().count()), int(time.seconds().count()));
    return text;
}

std::string ReadText(const std::string& path, const char* what) {
    std::string text;
    int code = 0;
    if (!platform::ReadWholeFile(path, text, &code)) {
        throw Failure{std::string("cannot read the ") + what + " " + path + ": " +
                      std::strerror(code)};
    }
    return text;
}

// True when inner is outer or lies below it (both resolved as far as they exist).
bool IsWithin(const fs::path& inner, const fs::path& outer) {
    std::error_code ec;
    const fs::path a = fs::weakly_canonical(inner, ec);
    const fs::path b = fs::weakly_canonical(outer, ec);
    auto ai = a.begin();
    for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
        if (bi->empty() && std::next(bi) == b.end()) break;  // trailing separator
        if (ai == a.end() || *ai != *bi) return false;
    }
    return true;
}

// Package names must differ from each other and from the files the folder also holds, ignoring
// case, since a server may well ignore it.
void CheckNames(const std::vector<PlannedPack>& packs, const std::string& incrementFile) {
    std::set<std::string> taken = {platform::LowerPath(kManifestName),
                                   platform::LowerPath(kArchivedManifestName),
                                   platform::LowerPath(kLauncherName)};
    for (const PlannedPack& pack : packs) {
        if (!taken.insert(platform::LowerPath(pack.file)).second) {
            throw Failure{"package name used twice or reserved: " + pack.file};
        }
    }
    if (!incrementFile.empty() && taken.count(platform::LowerPath(incrementFile))) {
        throw Failure{"increment name used twice or reserved: " + incrementFile};
    }
}

// A delete entry must not remove a file this release installs: the launcher applies the delete
// list after comparing, so the file would stay missing until the next update.
void CheckDeletes(const ReleaseDescription& description, const std::vector<ReleaseFile>& files) {
    for (const DeleteDescription& entry : description.deletes) {
        std::string key = platform::LowerPath(entry.path);
        for (char& c : key) {
            if (c == '/') c = '\\';
        }
        if (!entry.isFile && key.back() != '\\') key += '\\';
        for (const ReleaseFile& file : files) {
            const bool hit = entry.isFile ? file.key == key : file.key.rfind(key, 0) == 0;
            if (hit) {
                throw Failure{"description line " + std::to_string(entry.line) + ": delete " +
                              entry.path + " would remove " + file.path +
                              ", which this release installs"};
            }
        }
    }
}

ManifestLauncher ReadLauncher(const PublishOptions& options,
                              const ReleaseDescription& description) {
    ManifestLauncher launcher;
    platform::MappedFile image;
    int code = 0;
    if (!image.Open(options.launcherPath, &code)) {
        throw Failure{"cannot read the launcher " + options.launcherPath + ": " +
                      std::strerror(code)};
    }
    if (image.Size() >= kMaxPublishedSize) {
        throw Failure{"the launcher " + options.launcherPath + " is 2 GiB or larger"};
    }
    const std::string_view bytes(reinterpret_cast<const char*>(image.Data()), image.Size());
    const std::optional<FileVersion> version = ReadFileVersion(bytes);
    if (!version) {
        throw Failure{"the launcher " + options.launcherPath + " carries no version record"};
    }
    launcher.version = FormatFileVersion(*version);
    launcher.size = image.Size();
    const SelfChecksumResult checksum = SelfChecksumOfFile(options.launcherPath);
    if (!checksum.ok) {
        throw Failure{"cannot compute the launcher's self-checksum: " +
                      std::string(std::strerror(checksum.error))};
    }
    launcher.crc = checksum.checksum;
    if (!options.launcherUrl.empty()) {
        launcher.url = options.launcherUrl;
    } else {
        launcher.url = description.baseUrl;
        if (!launcher.url.empty() && launcher.url.back() != '/') launcher.url += '/';
        launcher.url += kLauncherName;
    }
    if (!IsPrintableUtf8(launcher.url)) throw Failure{"the launcher URL holds control characters"};
    return launcher;
}

void CopyLauncher(const std::string& source, const std::string& target) {
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    int code = 0;
    if (!FileCrc32(source, size, crc, &code)) {
        throw Failure{"cannot read the launcher " + source + ": " + std::strerror(code)};
    }
    platform::OutputFile out;
    if (!out.CreateNew(target, &code)) {
        throw Failure{"cannot create " + target + ": " + std::strerror(code)};
    }
    std::string error;
    const bool copied = CopySourceFile(
        source, size, crc,
        [&](const void* data, std::size_t length) {
            if (out.Write(data, length, &code)) return true;
            error = "cannot write " + target + ": " + std::strerror(code);
            return false;
        },
        error);
    if (!copied || !out.Close(&code)) {
        throw Failure{error.empty() ? "cannot write " + target : error};
    }
    platform::SetExecutable(target);
}

void WriteTextFile(const std::string& path, const std::string& text) {
    int code = 0;
    if (!platform::WriteWholeFile(path, text, &code)) {
        throw Failure{"cannot write " + path + ": " + std::strerror(code)};
    }
}

void Report(const PublishOptions& options, const std::string& line) {
    if (options.progress) options.progress(line);
}

// Writes the release into folder.
void WriteRelease(const PublishOptions& options, const std::string& folder, PublishReport& report) {
    ReleaseDescription description;
    std::string descriptionFolder = ".";
    if (!options.descriptionPath.empty()) {
        std::string error;
        if (!ParseReleaseDescription(ReadText(options.descriptionPath, "description"), description,
                                     error)) {
            throw Failure{error};
        }
        descriptionFolder = fs::path(options.descriptionPath).parent_path().string();
        if (descriptionFolder.empty()) descriptionFolder = ".";
    }

    ManifestContent content;
    content.modification = description.modification.empty() ? UtcStamp() : description.modification;
    content.hasBaseUrl = description.hasBaseUrl;
    content.baseUrl = description.baseUrl;
    content.ignores = description.ignores;
    content.deletes = description.deletes;
    if (!description.actionsFile.empty()) {
        const fs::path actionsPath = fs::path(descriptionFolder) / description.actionsFile;
        std::string error;
        if (!PrepareActions(ReadText(actionsPath.string(), "actions file"), content.actions,
                            error)) {
            throw Failure{"description line " + std::to_string(description.actionsLine) + ": " +
                          error};
        }
    }

    std::vector<ReleaseFile> files;
    std::vector<PlannedPack> packs;
    std::string error;
    if (!ScanReleaseFiles(options.filesDir, files, error)) throw Failure{error};
    if (!PlanPacks(description, files, packs, error)) throw Failure{error};
    CheckNames(packs, options.previousManifestPath.empty() ? "" : description.incrementFile);
    CheckDeletes(description, files);
    if (!options.launcherPath.empty()) {
        content.hasLauncher = true;
        content.launcher = ReadLauncher(options, description);
    }

    std::vector<const ReleaseFile*> changed;
    if (!options.previousManifestPath.empty()) {
        PreviousFiles previous;
        if (!ReadPreviousFiles(ReadText(options.previousManifestPath, "previous manifest"),
                               previous, error)) {
            throw Failure{error};
        }
        changed = ChangedFiles(packs, previous);
        if (!changed.empty()) {
            PlannedPack increment;
            increment.type = "increment";
            increment.file = description.incrementFile;
            increment.format = description.incrementFormat;
            increment.files = changed;
            packs.push_back(std::move(increment));
            report.incrementWritten = true;
        } else {
            Report(options, "publish: no file changed since the previous release, no increment");
        }
    }

    for (const PlannedPack& pack : packs) {
        WrittenPackage written;
        if (!WritePackage(folder + "/" + pack.file, pack.format, pack.files, written, error)) {
            throw Failure{error};
        }
        ManifestPack entry;
        entry.type = pack.type;
        entry.file = pack.file;
        entry.crc = written.crc;
        entry.size = written.size;
        entry.infos = pack.infos;
        entry.files = pack.files;
        content.packs.push_back(std::move(entry));
        report.packages.push_back(
            {pack.type, pack.file, pack.files.size(), written.size, written.crc});
        report.bytes += written.size;
        Report(options, "publish: " + pack.file + " " + std::to_string(pack.files.size()) +
                            " files " + FormatMebibytes(written.size));
    }
    report.files = files.size();

    if (content.hasLauncher) CopyLauncher(options.launcherPath, folder + "/" + kLauncherName);

    report.manifestText = BuildManifestText(content);
    CManifest check;
    if (!check.Parse(report.manifestText, error)) {
        throw Failure{"the manifest written does not parse (" + error +
                      "); check the actions file"};
    }
    WriteTextFile(folder + "/" + kManifestName, report.manifestText);
    if (!WriteManifestArchive(folder + "/" + kArchivedManifestName, report.manifestText,
                              description.manifestArchive, error)) {
        throw Failure{error};
    }
}

// Replaces outDir by the finished folder: the old output is moved aside first, so at every
// moment one complete release stands at outDir.
void MoveIntoPlace(const std::string& finished, const std::string& outDir, const std::string& aside,
                   bool exists) {
    std::error_code ec;
    if (exists) {
        fs::rename(outDir, aside, ec);
        if (ec) throw Failure{"cannot move the old " + outDir + " aside: " + ec.message()};
    }
    fs::rename(finished, outDir, ec);
    if (ec) {
        std::error_code ignored;
        if (exists) fs::rename(aside, outDir, ignored);
        throw Failure{"cannot move the release to " + outDir + ": " + ec.message()};
    }
    if (exists) platform::DeleteTree(aside);
}

}  // namespace

std::string FormatMebibytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / 1048576.0);
    return text;
}

bool PublishRelease(const PublishOptions& options, PublishReport& report, std::string& error) {
    report = PublishReport{};
    std::string outDir = options.outDir;
    while (outDir.size() > 1 && outDir.back() == '/') outDir.pop_back();
    if (options.filesDir.empty() || outDir.empty()) {
        error = "the files folder and the output folder must be given";
        return false;
    }
    std::error_code ec;
    if (!fs::is_directory(options.filesDir, ec)) {
        error = "not a folder: " + options.filesDir;
        return false;
    }
    if (IsWithin(outDir, options.filesDir) || IsWithin(options.filesDir, outDir)) {
        error = "the output folder and the files folder must not contain each other";
        return false;
    }
    const fs::file_status status = fs::symlink_status(outDir, ec);
    const bool exists = fs::exists(status);
    if (exists && !fs::is_directory(status)) {
        error = outDir + " exists and is not a folder";
        return false;
    }
    if (exists && !options.force) {
        error = outDir + " exists; use --force to replace it";
        return false;
    }

    const fs::path out(outDir);
    const std::string parent = out.parent_path().empty() ? "." : out.parent_path().string();
    const std::string stem =
        "." + out.filename().string() + "." + std::to_string(platform::CurrentProcessId());
    const std::string staging = parent + "/" + stem + ".publishing";
    const std::string aside = parent + "/" + stem + ".replaced";
    if (platform::PathExists(staging)) platform::DeleteTree(staging);
    if (!platform::CreateFolderPath(staging)) {
        error = "cannot create " + staging;
        return false;
    }
    try {
        WriteRelease(options, staging, report);
        MoveIntoPlace(staging, outDir, aside, exists);
    } catch (const Failure& failure) {
        platform::DeleteTree(staging);
        error = failure.message;
        report = PublishReport{};
        return false;
    }
    Report(options, "publish: " + std::to_string(report.packages.size()) + " packages, " +
                        std::to_string(report.files) + " files, " + FormatMebibytes(report.bytes) +
                        " written to " + outDir);
    return true;
}

}  // namespace publish
