/*
 * Tests the launcher update checks against the built launcher image at LAUNCHER_EXE_PATH. The
 * first test reads that image's version record, size and self checksum and builds a LauncherInfo
 * that matches it exactly. It then changes one field per case to show that NewLauncherNeeded asks
 * for a new launcher on any difference, and that it skips the checksum when crcPresent is false.
 * The second test feeds version texts to LauncherRollback against a fixed running version. It then
 * checks LauncherImageRollback against the version record read from the image bytes.
 */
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
    // The bool marks the checksum as present, which noCrc later clears; the size is narrowed to
    // the int32 that LauncherInfo holds.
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
    // noCrc starts from otherCrc, so its checksum is still wrong: the expected false shows that an
    // absent checksum is skipped, not that it happens to match.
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

// A launcher that checks signatures refuses to go back: older numbers, in any of the four
// places, or a version text that is no version at all.
TEST(LauncherRollback, OnlyTheSameOrANewerVersionIsNotARollback) {
    const FileVersion running{2, 5, 10, 3};
    struct Case {
        const char* version;
        bool rollback;
    };
    const Case cases[] = {
        {"2.5.10.3", false},    {"2.5.10.4", false},  {"2.6.0.0", false},
        {"10.0.0.0", false},    {"2.5.10.2", true},   {"2.5.9.99", true},
        {"2.4.65535.0", true},  {"1.99.99.99", true}, {"", true},
        {"2.5.10", true},       {"2.5.10.3.1", true}, {"2.5.10.x", true},
        {"2.5.10.65536", true}, {" 2.5.10.3", true},  {"-2.5.10.3", true},
    };
    for (const Case& c : cases) {
        LauncherInfo info;
        info.version = c.version;
        EXPECT_EQ(LauncherRollback(info, running), c.rollback) << c.version;
    }

    // The image check reads the version record of the bytes themselves.
    std::string image;
    ASSERT_TRUE(platform::ReadWholeFile(LAUNCHER_EXE_PATH, image));
    const FileVersion own = *ReadFileVersion(image);
    EXPECT_FALSE(LauncherImageRollback(image, own));
    FileVersion newer = own;
    ++newer.revision;
    // Raising the running revision by one makes the image's own version older than the running
    // one.
    EXPECT_TRUE(LauncherImageRollback(image, newer));
    EXPECT_TRUE(LauncherImageRollback("no version record here", FileVersion{}));
}

}  // namespace
