// Which file goes into which package: the description's packs matched against the scanned files,
// the catch-all full pack, and the increment against a previous release.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/publish/release_description.h"
#include "tools/publish/release_files.h"

namespace publish {

// One package to write, with its members in path order.
struct PlannedPack {
    std::string type;  // "full", "ext", "int", "add" or "increment"
    std::string file;
    ArchiveFormat format = ArchiveFormat::Zip;
    std::vector<PackInfoText> infos;
    std::vector<const ReleaseFile*> files;
    int line = 0;  // the description's pack line; 0 for the added client.pkg and the increment
};

// What a previous release's manifest says about one file.
struct PreviousFile {
    std::uint32_t crc = 0;
    std::int32_t size = 0;
};

// Lower-cased path -> record, from the full, ext, int and add packs of a previous manifest.
using PreviousFiles = std::map<std::string, PreviousFile>;

// Parses a previous release's manifest text into its file records. False with a reason when the
// text is not a manifest.
bool ReadPreviousFiles(const std::string& manifestText, PreviousFiles& out, std::string& error);

// What the launcher keeps at this lower-cased release path ('\' separators) of the installation
// folder, when it is one of its own files or folders (or lies below one): a client file there is
// replaced, removed or compared against the launcher's own data, and so downloaded again on
// every launch. Empty for any other path.
std::string ReservedUse(std::string_view key);

// Refuses release files at the launcher's own paths (ReservedUse), all of them in one message,
// each with the include line that claims it where the description has one.
bool CheckReservedPaths(const ReleaseDescription& description, const std::vector<ReleaseFile>& files,
                        std::string& error);

// Gives every file exactly one package. Files claimed by no include pattern go to the full pack
// without include lines, or to an added full pack "client.pkg" when the description has none.
// Refused with a reason: a file claimed by two packs, a pattern that matches nothing, an
// ext/int/add pack without include lines, two catch-all full packs, a pack left empty.
bool PlanPacks(const ReleaseDescription& description, const std::vector<ReleaseFile>& files,
               std::vector<PlannedPack>& packs, std::string& error);

// Every info's exec must name a file of its own pack, spelled as on disk: the launcher starts
// the application by that path and offers it under that key. Refused with the info's line.
bool CheckApplications(const std::vector<PlannedPack>& packs, std::string& error);

// The files of full and int packs that are new or differ in CRC-32 or size from the previous
// release. Ext and add files stay out: an increment is unpacked on every installation it covers,
// and must not bring optional content to one that never chose it.
std::vector<const ReleaseFile*> ChangedFiles(const std::vector<PlannedPack>& packs,
                                             const PreviousFiles& previous);

}  // namespace publish
