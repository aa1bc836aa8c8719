/*
 * Checks the resources built into the launcher. The archive under type "ZIP" id 130 must open as
 * RAR and hold exactly the listed members. An unknown id or a differently cased type finds
 * nothing. One member can be written out to a file.
 */
#include "core/resources.h"

#include <gtest/gtest.h>

#include "archive/rar_reader.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ReadFileOrEmpty;

TEST(ResourcesTest, TheBuiltInArchiveCarriesSettingsSkinAndStrings) {
    const std::string_view archive = FindResource("ZIP", 130);
    ASSERT_FALSE(archive.empty());
    CArchiveHelperRar helper;
    ASSERT_TRUE(helper.Load(archive.data(), archive.size())) << helper.Error();
    EXPECT_EQ(helper.Names(),
              (std::vector<std::string>{"Talvora.rar", "TalvoraCompact.rar", "config.xml",
                                        "stringtable_english.lso", "stringtable_german.lso"}));
    // Bytes 1 to 3 of a PNG file's signature spell "PNG", so this shows the icon resource is PNG
    // data.
    EXPECT_EQ(FindResource("ICON", 101).substr(1, 3), "PNG");
    EXPECT_TRUE(FindResource("ZIP", 131).empty());
    EXPECT_TRUE(FindResource("zip", 130).empty());
}

TEST(ResourcesTest, WriteResourceMemberWritesOneMemberOrLeavesAnEmptyFile) {
    testing_support::TempDir dir;
    ASSERT_TRUE(WriteResourceMember(130, "ZIP", "config.xml", dir / "config.xml"));
    EXPECT_NE(
        ReadFileOrEmpty(dir / "config.xml").find("<regPath>Software\\Quennet\\Talvora</regPath>"),
        std::string::npos);

    testing_support::WriteFileOrDie(dir / "missing.bin", "old");
    // A member missing from the archive still empties the target file: the "old" contents are gone
    // and false is returned.
    EXPECT_FALSE(WriteResourceMember(130, "ZIP", "missing.bin", dir / "missing.bin"));
    EXPECT_EQ(ReadFileOrEmpty(dir / "missing.bin"), "");
    EXPECT_FALSE(WriteResourceMember(130, "ZIP", "config.xml", dir / "no/such/folder/x"));
}

}  // namespace
