#include "install/write_probe.h"

#include "platform/durable_file.h"
#include "platform/fs.h"

bool WriteTest(const std::string& folder) {
    if (!platform::IsDirectory(folder)) return false;
    // Replaced, never written through: a link planted at the name is not followed.
    const std::string probe = folder + "/" + kWriteProbeFileName;
    if (!platform::ReplaceFileDurably(probe, "")) return false;
    platform::SetReadOnly(probe, false);
    platform::DeleteFile(probe);
    return true;
}
