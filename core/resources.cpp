/*
 * Looks up resources that the build links into the executable, and extracts single members from
 * those that are RAR archives. Each resource is a pair of linker symbols that bound its bytes. The
 * table pairs those bounds with a type name and an id, FindResource searches that table, and
 * WriteResourceMember passes the bytes it finds to CRarReader.
 */
#include "core/resources.h"

#include "archive/rar_reader.h"
#include "platform/fs.h"

// Bounds of the resources the build links into the program (resources/CMakeLists.txt).
extern "C" {
extern const char launcher_resource_zip130[];
extern const char launcher_resource_zip130_end[];
extern const char launcher_resource_sed131[];
extern const char launcher_resource_sed131_end[];
extern const char launcher_resource_relaymate132[];
extern const char launcher_resource_relaymate132_end[];
extern const char launcher_resource_icon101[];
extern const char launcher_resource_icon101_end[];
}

namespace {

struct Resource {
    std::string_view type;
    int id;
    const char* begin;
    const char* end;
};

const Resource kResources[] = {
    {"ZIP", 130, launcher_resource_zip130, launcher_resource_zip130_end},
    {"SED", 131, launcher_resource_sed131, launcher_resource_sed131_end},
    {"RELAYMATE", 132, launcher_resource_relaymate132, launcher_resource_relaymate132_end},
    {"ICON", 101, launcher_resource_icon101, launcher_resource_icon101_end},
};

}  // namespace

std::string_view FindResource(std::string_view type, int id) {
    for (const Resource& r : kResources) {
        // Both the type and the id must match, and the type comparison is case-sensitive. The
        // table holds four entries.
        if (r.type == type && r.id == id) {
            // The view points into the program image itself, so it stays valid for the whole run
            // without copying.
            return std::string_view(r.begin, static_cast<std::size_t>(r.end - r.begin));
        }
    }
    return {};
}

bool WriteResourceMember(int id, std::string_view type, const std::string& member,
                         const std::string& path) {
    // If the file cannot be created or truncated, the function fails before any lookup.
    if (!platform::WriteWholeFile(path, {})) return false;
    const std::string_view bytes = FindResource(type, id);
    CRarReader reader;
    std::string data;
    // An unknown resource, an archive that will not open and a missing member all end here,
    // leaving the empty file behind.
    if (bytes.empty() || !reader.Open(bytes.data(), bytes.size()) || !reader.Find(member, data)) {
        return false;
    }
    return platform::WriteWholeFile(path, data);
}
