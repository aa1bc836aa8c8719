// The update manifest: the server's description of one release (packages, their files with
// CRC-32 and size, protected entries, delete entries, the launcher build), its two transport
// forms, and the copy of the last applied manifest kept in the installation folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <pugixml.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/log_sink.h"

enum PackType {
    ptFull = 0,
    ptExt = 1,
    ptInt = 2,
    ptAdd = 3,
    ptIncrement = 4,
    ptUnknown = 5,
};

// "full", "ext", "int", "add", "increment" (case-sensitive); anything else is ptUnknown.
PackType PackTypeFromText(std::string_view text);

// Orders names by their lower-cased text, so names differing only in letter case are one entry.
struct LowerLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
using PackNameSet = std::set<std::string, LowerLess>;

struct PackInfo {
    PackType type = ptUnknown;
    std::string file;  // the package's file name on the server, case kept
    std::uint32_t crc = 0;
    std::int32_t size = 0;
    std::string sha256;  // "@sha256": the package file's SHA-256 (hex); empty when absent
};

struct FileInfo {
    std::string path;  // relative path as the manifest spells it ('\' separators), for disk access
    std::string pack;  // file name of the owning PACK
    std::string appKey;  // EXEC text of an ext pack's application; empty otherwise
    PackType type = ptUnknown;
    std::uint32_t crc = 0;
    std::int32_t size = 0;
};

// Lower-cased relative path -> record; a later FILE with the same key replaces the record.
using FileMap = std::map<std::string, FileInfo>;

// Puts the record under the key, replacing an earlier one. Manifests usually list their files in
// path order, so a key past the last one goes in at the end without a search.
void StoreFileInfo(FileMap& map, std::string key, FileInfo record);

struct IncrementInfo {
    std::uint8_t covers = 0;
    std::string file;
    std::int32_t size = 0;
    FileMap files;
};

struct LauncherInfo {
    std::string version;
    std::int32_t size = 0;
    std::uint32_t crc = 0;
    bool crcPresent = false;
    std::string url;
    std::string sha256;  // "launcherSha256": of the file exactly as served; empty when absent
};

// One FILE element of a PACK.
struct ManifestFile {
    std::string path;  // as written
    std::string key;   // platform::LowerPath(path)
    std::uint32_t crc = 0;
    std::int32_t size = 0;
};

// Lower-cased protected entries: relative paths (folders end with '\') and bare file names (or
// "*" followed by an extension).
struct ProtectedEntries {
    std::set<std::string> paths;
    std::set<std::string> names;
};

struct DeleteEntry {
    std::string path;  // relative, as written
    bool isFile = true;
};

// Value syntax shared by every reader of manifest numbers.
// "%u": optional blanks and sign, then the leading digits; no digits gives 0, values past
// 32 bits saturate, a minus sign negates modulo 2^32.
std::uint32_t ParseManifestCrc(std::string_view text);
// The whole text must be a decimal number (optional leading '-') that fits 32 bits.
std::optional<std::int32_t> ParseManifestNumber(std::string_view text);
// ParseManifestNumber, or 0.
std::int32_t ParseManifestSize(std::string_view text);

// Takes the manifest text out of an archived `update.rxml` body: a RAR archive when the body is
// longer than 3 bytes and starts with "Rar!", a ZIP archive otherwise; the member must be named
// exactly "update.xml". False, with the reason in error, for an unreadable archive or a missing
// or damaged member.
bool ExtractArchivedManifest(std::string_view body, std::string& text, std::string& error);

// Owns one parsed manifest document and answers the lookups on it. Lookups on a PACK element
// take the element from Packs(); they stay valid while the document is not parsed again. Used
// by one thread at a time (the installation check's worker).
class CManifest {
public:
    // Parses UTF-8 text. An empty text, or anything that is not one well-formed XML document,
    // is refused with the parser's reason and offset in error; the document is then empty.
    bool Parse(std::string_view text, std::string& error);
    bool IsParsed() const { return parsed_; }
    const pugi::xml_document& Document() const { return document_; }

    // "//@baseurl" with a '/' appended when it does not end with one; empty stays empty.
    std::string BaseUrl() const;
    // Every PACK element in document order.
    std::vector<pugi::xml_node> Packs() const;
    // Number of PACKs of type "increment".
    std::size_t IncrementCount() const;
    // "/UPDATES/@modification"; empty when absent.
    std::string Modification() const;
    // The /UPDATES/@launcher... attributes (launcherSha256 too). True when the information is
    // valid: launcherVersion exists and launcherSize is a number.
    bool ReadLauncherInfo(LauncherInfo& out) const;
    // Adds the IGNORE/FILE entries to out: "*\name" to the names (without "*\"), anything else
    // to the paths; both lower-cased. Empty values are skipped.
    void ReadProtected(ProtectedEntries& out) const;
    // The UPDATEPACK/DEL entries in document order. False (and out empty) when one DEL has
    // neither a non-empty @file nor a non-empty @dir: the whole list is then not to be applied.
    bool ReadDeleteList(std::vector<DeleteEntry>& out) const;

    static PackInfo ReadPackInfo(const pugi::xml_node& pack);
    // The FILE elements inside this PACK only.
    static std::vector<ManifestFile> ReadPackFiles(const pugi::xml_node& pack);
    // The values of one FILE element.
    static ManifestFile ReadFileElement(const pugi::xml_node& element);
    // The first INFO element inside this PACK whose @lang equals language; empty when none.
    static pugi::xml_node FindInfo(const pugi::xml_node& pack, std::string_view language);

private:
    pugi::xml_document document_;
    bool parsed_ = false;
};

// Fills oldFiles from a parsed old manifest: ext and increment packs are skipped, an add pack
// counts only when its file name is in additionalPacks, unknown packs record nothing; full, int
// and chosen add packs record every FILE with their pack name and type.
void ReadOldFileMap(const CManifest& manifest, const PackNameSet& additionalPacks,
                    FileMap& oldFiles);

// Owns the controller's two manifest texts (new: just received; old: the stored copy), the
// transport form asked for and the installation folder. Called on the controller's thread.
class CManifestTexts {
public:
    static constexpr const char* kPlainName = "update.xml";
    static constexpr const char* kArchivedName = "update.rxml";

    explicit CManifestTexts(LogSink log, bool archived = true);

    // The name to request: "update.rxml" while the archived form is asked for, else "update.xml".
    const char* RequestName() const { return archived_ ? kArchivedName : kPlainName; }
    bool Archived() const { return archived_; }
    // After the archived form was not found: plain form for the rest of the run.
    void UsePlainForm() { archived_ = false; }

    // The name of the stored copy's signature beside it: the signature file the manifest came
    // with, kept so that a later run can check the stored copy again before trusting it.
    static constexpr const char* kStoredSignatureName = "update.sig";

    // The installation folder (POSIX path); the stored copy is its "update.xml".
    void SetInstallFolder(std::string folder) { folder_ = std::move(folder); }
    std::string StoredCopyPath() const;
    std::string StoredSignaturePath() const;

    // Takes a response body as the new manifest (extracting it in the archived form) and logs
    // it. False, new text unchanged, when the archive cannot be read (reason in error).
    bool Receive(std::string_view body, std::string& error);
    // Reads the stored copy into the old text; false (old text empty) when it cannot be read.
    bool LoadOld();
    // Reads the stored copy's signature file; false (text empty) when there is none.
    bool LoadOldSignature(std::string& text) const;
    // Write the new / old text to the stored copy, replacing it whole and durably: after a crash
    // it is the previous copy or the new one, and a link in its place is replaced, never
    // written through. False, writing nothing, when the folder path is shorter than 4 characters
    // or the text is empty, or when the write fails. Save also stores the new text's signature
    // file beside it the same way (or removes a stored one when the new text came without);
    // after a crash between the two the pair does not match, which a check of the signature
    // refuses. SaveOld leaves the stored signature as it is: the stored text stays the same.
    bool Save();
    bool SaveOld();

    const std::string& NewText() const { return newText_; }
    const std::string& OldText() const { return oldText_; }
    void SetNewText(std::string text) { newText_ = std::move(text); }
    // The signature file the new text came with (empty: unsigned).
    void SetNewSignature(std::string text) { newSignature_ = std::move(text); }
    void SetOldText(std::string text) { oldText_ = std::move(text); }

private:
    void Log(std::string_view line);
    bool Store(const std::string& text, const char* logLine);

    LogSink log_;
    bool archived_;
    std::string folder_;
    std::string newText_;
    std::string newSignature_;
    std::string oldText_;
};
