#include "update/launcher_check.h"

#include <gtest/gtest.h>

#include "image/file_version.h"
#include "image/self_checksum.h"
#include "platform/fs.h"

namespace {

TEST(NewLauncherNeeded, ComparesVersionThenSizeThenSelfChecksum) {
    std::string image;
    ASSERT_TRUE(platform::ReadWholeFile(LAUNCHER_EXE_PATH, image));
    const std::optional<FileVersion> version = ReadFileVersion(image);
    ASSERT_TRUE(version.has_value());
    const SelfChecksumResult checksum = SelfChecksumOfFile(LAUNCHER_EXE_PATH);
    ASSERT_TRUE(checksum.ok);
    const LauncherInfo same{FormatFileVersion(*version), static_cast<std::int32_t>(image.size()),
                            checksum.checksum, true, ""};

    struct Case {
        const char* name;
        LauncherInfo info;
        bool needed;
    };
    LauncherInfo otherVersion = same;
    otherVersion.version += "9";
    LauncherInfo otherSize = same;
    otherSize.size += 1;
    LauncherInfo otherCrc = same;
    otherCrc.crc ^= 1;
    LauncherInfo noCrc = otherCrc;
    noCrc.crcPresent = false;
    const Case cases[] = {{"same build", same, false},
                          {"other version", otherVersion, true},
                          {"other size", otherSize, true},
                          {"other checksum", otherCrc, true},
                          {"no checksum given", noCrc, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(NewLauncherNeeded(LAUNCHER_EXE_PATH, c.info), c.needed) << c.name;
    }
    // A file that cannot be read has no version to match.
    EXPECT_TRUE(NewLauncherNeeded("/nonexistent/Launcher.exe", same));
}

}  // namespace
