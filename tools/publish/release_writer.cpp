#include "tools/publish/release_writer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

#include "image/file_version.h"
#include "image/placeholders.h"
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
#include "tools/publish/release_signing.h"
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

std::string LineOf(int line) {
    return line > 0 ? "description line " + std::to_string(line) + ": " : std::string();
}

// Package names must differ from each other and from the files the folder also holds, ignoring
// case, since a server may well ignore it.
void CheckNames(const std::vector<PlannedPack>& packs, const ReleaseDescription& description,
                bool withIncrement) {
    struct Owner {
        std::string file;
        int line = 0;
        std::string meaning;
    };
    std::map<std::string, Owner> taken = {
        {platform::LowerPath(kManifestName), {kManifestName, 0, "the manifest publish writes"}},
        {platform::LowerPath(kArchivedManifestName),
         {kArchivedManifestName, 0, "the archived manifest publish writes"}},
        {platform::LowerPath(kLauncherName),
         {kLauncherName, 0, "the launcher build publish copies with --launcher"}},
        {platform::LowerPath(kSignatureFileName),
         {kSignatureFileName, 0, "the manifest's signature publish writes with --sign-key"}},
    };
    const auto claim = [&](const std::string& file, int line, const std::string& meaning,
                           const char* what) {
        const auto [at, fresh] =
            taken.emplace(platform::LowerPath(file), Owner{file, line, meaning});
        if (fresh) return;
        const Owner& owner = at->second;
        std::string earlier = owner.meaning;
        if (owner.line > 0) earlier += " on description line " + std::to_string(owner.line);
        throw Failure{LineOf(line) + what + " " + file + " is already the name of " + earlier +
                      "; every file of the output folder needs its own name, compared without "
                      "letter case as web servers may"};
    };
    for (const PlannedPack& pack : packs) {
        const std::string meaning = pack.line > 0
                                        ? "pack " + pack.file
                                        : "the full pack " + pack.file +
                                              " that publish adds for the files no pattern claims";
        claim(pack.file, pack.line, meaning, "package name");
    }
    if (withIncrement) {
        claim(description.incrementFile, description.incrementLine, "the increment",
              description.incrementLine > 0 ? "increment name" : "the default increment name");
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
        const std::string use = ReservedUse(key);
        if (!use.empty()) {
            throw Failure{"description line " + std::to_string(entry.line) + ": delete " +
                          entry.path + " would remove " + use};
        }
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

// A baseurl sends every package request elsewhere than the manifest's folder. Kept by hand, it
// is easily left at an older release's folder, and players then fetch packages that do not
// match the manifest, failing their CRC check over and over. When the launcher URL is given too,
// both must name the folder the release is served from, since publish writes the launcher and
// the packages side by side. A baseurl that does not end in the output folder's name is the
// same mistake more often than not: warned about.
void CheckBaseUrl(const PublishOptions& options, const ReleaseDescription& description) {
    if (!description.hasBaseUrl) return;
    std::string base = description.baseUrl;
    if (base.empty()) return;
    if (base.back() != '/') base += '/';
    const std::string baseFolder = UrlFolder(base);
    if (!options.launcherPath.empty() && !options.launcherUrl.empty()) {
        const std::string launcherFolder = UrlFolder(options.launcherUrl);
        if (launcherFolder != baseFolder) {
            throw Failure{LineOf(description.baseUrlLine) + "baseurl " + description.baseUrl +
                          " and --launcher-url " + options.launcherUrl +
                          " name different folders (" + baseFolder + " and " + launcherFolder +
                          "), but publish writes the packages and the launcher into one output "
                          "folder; one of them names another release. Correct it, or leave "
                          "baseurl out so that packages are fetched beside the manifest"};
        }
    }
    std::string outName = fs::path(options.outDir).filename().string();
    if (outName.empty()) outName = fs::path(options.outDir).parent_path().filename().string();
    std::string lastSegment = baseFolder.substr(0, baseFolder.size() - 1);
    lastSegment = lastSegment.substr(lastSegment.rfind('/') + 1);
    if (options.notice && !outName.empty() && lastSegment != outName) {
        options.notice(LineOf(description.baseUrlLine) + "warning: packages will be fetched from " +
                       description.baseUrl +
                       ", whose last folder is not the output folder's name " + outName +
                       "; make sure this release is served there");
    }
}

// A signed release that installs a launcher must install one that accepts it: a build carrying
// none of the signing keys would refuse the next manifest, or check nothing at all.
void CheckLauncherKeys(const std::string& path, std::string_view image,
                       const std::vector<SigningKey>& signing) {
    if (signing.empty()) return;
    std::vector<ReleaseKey> carried;
    std::string error;
    if (!ParseReleaseKeys(ReadPlaceholderFromImage(image, Placeholder::ReleaseKeys), carried,
                          error)) {
        throw Failure{"the launcher " + path + ": " + error};
    }
    std::string signingIds;
    for (const SigningKey& key : signing) {
        for (const ReleaseKey& accepted : carried) {
            if (accepted == key.PublicKey()) return;
        }
        signingIds += (signingIds.empty() ? "" : ", ") + key.Id();
    }
    throw Failure{"the launcher " + path + " accepts " +
                  (carried.empty() ? std::string("no release key")
                                   : "only key " + FormatReleaseKeyIds(carried)) +
                  ", but the release is signed with key " + signingIds +
                  "; brand it with --release-key first (players would get a launcher that " +
                  (carried.empty() ? "checks no signature)" : "refuses this release)")};
}

ManifestLauncher ReadLauncher(const PublishOptions& options, const ReleaseDescription& description,
                              const std::vector<SigningKey>& signing) {
    ManifestLauncher launcher;
    platform::MappedFile image;
    int code = 0;
    if (!image.Open(options.launcherPath, &code)) {
        throw Failure{"cannot read the launcher " + options.launcherPath + ": " +
                      std::strerror(code)};
    }
    if (image.Size() > kMaxPublishedSize) {
        throw Failure{"the launcher " + options.launcherPath +
                      " is larger than 2,147,483,647 bytes, the largest size a manifest can hold"};
    }
    const std::string_view bytes(reinterpret_cast<const char*>(image.Data()), image.Size());
    const std::optional<FileVersion> version = ReadFileVersion(bytes);
    if (!version) {
        throw Failure{"the launcher " + options.launcherPath + " carries no version record"};
    }
    CheckLauncherKeys(options.launcherPath, bytes, signing);
    launcher.version = FormatFileVersion(*version);
    launcher.size = image.Size();
    // The digest is of the file exactly as it is served: branding changes it.
    launcher.sha256 = Sha256Hex(bytes);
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

// The SHA-256 of a written package file.
std::string PackageSha256(const std::string& path) {
    platform::MappedFile file;
    int code = 0;
    if (!file.Open(path, &code)) {
        throw Failure{"cannot read back " + path + ": " + std::strerror(code)};
    }
    return Sha256Hex(std::string_view(reinterpret_cast<const char*>(file.Data()), file.Size()));
}

std::vector<SigningKey> LoadSigningKeys(const PublishOptions& options) {
    if (options.signKeyPaths.size() > kMaxReleaseKeys) {
        throw Failure{"--sign-key is given " + std::to_string(options.signKeyPaths.size()) +
                      " times; a release is signed with at most " +
                      std::to_string(kMaxReleaseKeys) + " keys"};
    }
    std::vector<SigningKey> keys;
    for (const std::string& path : options.signKeyPaths) {
        SigningKey key;
        std::string error;
        if (!LoadSigningKey(path, key, error)) throw Failure{error};
        keys.push_back(std::move(key));
    }
    return keys;
}

// Writes the release into folder.
void WriteRelease(const PublishOptions& options, const std::string& folder, PublishReport& report) {
    const std::vector<SigningKey> signing = LoadSigningKeys(options);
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
    if (!ScanReleaseFiles(options.filesDir, files, error, options.stop)) throw Failure{error};
    if (!PlanPacks(description, files, packs, error)) throw Failure{error};
    CheckNames(packs, description, !options.previousManifestPath.empty());
    if (!CheckReservedPaths(description, files, error)) throw Failure{error};
    if (!CheckApplications(packs, error)) throw Failure{error};
    CheckDeletes(description, files);
    CheckBaseUrl(options, description);
    if (!options.launcherPath.empty()) {
        content.hasLauncher = true;
        content.launcher = ReadLauncher(options, description, signing);
    }

    std::vector<const ReleaseFile*> changed;
    if (!options.previousManifestPath.empty()) {
        PreviousFiles previous;
        std::string previousText;
        if (!ReadManifestFile(options.previousManifestPath, previousText, error) ||
            !ReadPreviousFiles(previousText, previous, error)) {
            throw Failure{"--previous " + options.previousManifestPath + ": " + error};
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
        if (!WritePackage(folder + "/" + pack.file, pack.format, pack.files, written, error,
                          options.stop)) {
            throw Failure{error};
        }
        ManifestPack entry;
        entry.type = pack.type;
        entry.file = pack.file;
        entry.crc = written.crc;
        entry.size = written.size;
        entry.sha256 = PackageSha256(folder + "/" + pack.file);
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
    if (signing.empty()) return;
    // Both forms carry the same text, so one signature serves both.
    std::string signature;
    if (!SignatureFileFor(report.manifestText, signing, signature, error)) throw Failure{error};
    WriteTextFile(folder + "/" + kSignatureFileName, signature);
    for (const SigningKey& key : signing) report.signedBy.push_back(key.Id());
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

// The leftovers of earlier runs for the output folder "name" in parent: ".name.PID.publishing"
// (an unfinished release) and ".name.PID.replaced" (an old release moved aside), whose process
// no longer runs. Removed, or an aside folder moved back when the output folder is missing.
void CleanLeftovers(const PublishOptions& options, const std::string& parent,
                    const std::string& name, const std::string& outDir) {
    std::vector<int> running;
    if (!platform::ListProcessIds(running)) return;  // cannot tell whose they are
    const int self = platform::CurrentProcessId();
    const std::string prefix = "." + name + ".";
    std::error_code ec;
    std::vector<fs::path> found;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        found.push_back(it->path());
    }
    std::sort(found.begin(), found.end());
    for (const fs::path& path : found) {
        const std::string entry = path.filename().string();
        if (entry.rfind(prefix, 0) != 0) continue;
        std::string rest = entry.substr(prefix.size());
        bool replaced = false;
        if (platform::EndsWithNoCase(rest, ".publishing") && rest.size() > 11) {
            rest.resize(rest.size() - 11);
        } else if (platform::EndsWithNoCase(rest, ".replaced") && rest.size() > 9) {
            rest.resize(rest.size() - 9);
            replaced = true;
        } else {
            continue;
        }
        if (rest.empty() || rest.size() > 9 ||
            rest.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const int pid = std::stoi(rest);
        if (pid == self || std::binary_search(running.begin(), running.end(), pid)) continue;
        if (!fs::is_directory(fs::symlink_status(path, ec))) continue;
        const std::string shown = path.string();
        if (replaced && !fs::exists(fs::symlink_status(outDir, ec))) {
            fs::rename(path, outDir, ec);
            if (!ec) {
                if (options.notice) {
                    options.notice("moved " + shown + " back to " + outDir +
                                   ": an earlier run (process " + rest +
                                   ", no longer running) had moved the old release aside and "
                                   "stopped before the new one was in place");
                }
                continue;
            }
        }
        platform::DeleteTree(shown);
        if (options.notice) {
            options.notice(std::string("removed ") + shown + ", left by an earlier run (process " +
                           rest + ", no longer running) " +
                           (replaced ? "that replaced " + outDir
                                     : std::string("that stopped before it finished")));
        }
    }
}

}  // namespace

std::string FormatMebibytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / 1048576.0);
    return text;
}

bool ReadManifestFile(const std::string& path, std::string& text, std::string& error) {
    std::string body;
    int code = 0;
    if (!platform::ReadWholeFile(path, body, &code)) {
        error = "cannot read " + path + ": " + std::strerror(code);
        return false;
    }
    const bool rar = body.size() > 3 && body.compare(0, 4, "Rar!") == 0;
    const bool zip = body.size() > 3 && body.compare(0, 4, "PK\3\4") == 0;
    if (!rar && !zip) {
        text = std::move(body);
        return true;
    }
    if (!ExtractArchivedManifest(body, text, error)) {
        error = path + " is an archive but not an archived manifest: " + error;
        return false;
    }
    return true;
}

std::string UrlFolder(std::string_view url) {
    url = url.substr(0, url.find_first_of("?#"));
    const std::size_t scheme = url.find("://");
    if (scheme != std::string_view::npos) {
        const std::size_t path = url.find('/', scheme + 3);
        url = path == std::string_view::npos ? std::string_view("/") : url.substr(path);
    }
    std::string folder(url.substr(0, url.rfind('/') + 1));
    if (folder.empty() || folder.front() != '/') folder.insert(folder.begin(), '/');
    return folder;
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
    const fs::path out(outDir);
    const std::string parent = out.parent_path().empty() ? "." : out.parent_path().string();
    CleanLeftovers(options, parent, out.filename().string(), outDir);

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

    const std::string stem =
        "." + out.filename().string() + "." + std::to_string(platform::CurrentProcessId());
    const std::string staging = parent + "/" + stem + ".publishing";
    const std::string aside = parent + "/" + stem + ".replaced";
    if (platform::PathExists(staging)) platform::DeleteTree(staging);
    if (!platform::CreateFolderPath(staging)) {
        error = "cannot create " + staging;
        return false;
    }
    const auto stopped = [&] { return options.stop && options.stop(); };
    try {
        WriteRelease(options, staging, report);
        // Once the release is complete, it goes into place: two renames.
        if (stopped()) throw Failure{"interrupted"};
        MoveIntoPlace(staging, outDir, aside, exists);
    } catch (const Failure& failure) {
        platform::DeleteTree(staging);
        const bool interrupted = stopped();
        report = PublishReport{};
        report.interrupted = interrupted;
        error = interrupted ? "interrupted; the unfinished release " + staging + " was removed"
                            : failure.message;
        return false;
    }
    Report(options, "publish: " + std::to_string(report.packages.size()) + " packages, " +
                        std::to_string(report.files) + " files, " + FormatMebibytes(report.bytes) +
                        " written to " + outDir);
    return true;
}

}  // namespace publish
