/*
 * Tests the applist.dat format and CAppList. Each record encodes to a fixed-size block of UTF-16LE
 * fields. WriteAppList and ReadAppList store and load a sequence of those blocks in a folder.
 * CAppList compares the stored list with what is shipped, both to produce icon add and delete
 * entries and to rewrite the records as downloads start and finish.
 */
#include "install/app_list.h"

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ReadFileOrEmpty;
using testing_support::WriteFileOrDie;

class AppListTest : public ::testing::Test {
protected:
    std::string File() const { return dir_ / "applist.dat"; }
    // Concatenates the encoded records so a test can plant a file byte for byte.
    std::string Encoded(const std::vector<AppListRecord>& records) {
        std::string data;
        for (const AppListRecord& record : records) {
            std::string bytes;
            EXPECT_TRUE(EncodeAppListRecord(record, bytes));
            data += bytes;
        }
        return data;
    }
    testing_support::TempDir dir_;
};

TEST_F(AppListTest, RecordLayoutIsUtf16LeInFixedFields) {
    std::string bytes;
    ASSERT_TRUE(EncodeAppListRecord({"Mapé", "tools\\map.exe"}, bytes));
    // 648 bytes is a 64-unit name field (128 bytes) plus a 260-unit exec field (520 bytes), as the
    // offsets and the full-field case below show.
    ASSERT_EQ(bytes.size(), 648u);
    // The UTF-8 input is stored as 16-bit little-endian units, so "é" becomes the bytes E9 00; the
    // four units take 8 bytes, and 120 zero bytes pad the name field.
    EXPECT_EQ(bytes.substr(0, 8), std::string("M\0a\0p\0\xE9\0", 8));
    EXPECT_EQ(bytes.substr(8, 120), std::string(120, '\0'));
    EXPECT_EQ(bytes.substr(128, 4), std::string("t\0o\0", 4));
    // Full fields carry no terminator and still read back whole.
    const std::string name(64, 'n');
    const std::string exec(260, 'e');
    ASSERT_TRUE(EncodeAppListRecord({name, exec}, bytes));
    std::vector<AppListRecord> read;
    ASSERT_TRUE(DecodeAppList(bytes, read));
    EXPECT_EQ(read, (std::vector<AppListRecord>{{name, exec}}));
    // One character over either field's capacity makes encoding fail.
    EXPECT_FALSE(EncodeAppListRecord({name + "n", exec}, bytes));
    EXPECT_FALSE(EncodeAppListRecord({name, exec + "e"}, bytes));
}

TEST_F(AppListTest, FileRoundTripAndDamagedFileDeleted) {
    const std::vector<AppListRecord> records = {{"", "ext\\setup.exe"}, {"Editor", "edit.exe"}};
    ASSERT_TRUE(WriteAppList(dir_.path(), records));
    // Two records of 648 bytes each give 1296.
    EXPECT_EQ(ReadFileOrEmpty(File()).size(), 1296u);
    std::vector<AppListRecord> read;
    EXPECT_TRUE(ReadAppList(dir_.path(), read));
    EXPECT_EQ(read, records);

    // Writing an empty list deletes the file instead of leaving a zero-length one.
    ASSERT_TRUE(WriteAppList(dir_.path(), {}));
    EXPECT_FALSE(platform::PathExists(File()));
    EXPECT_TRUE(ReadAppList(dir_.path(), read));  // a missing file is an empty list
    EXPECT_TRUE(read.empty());

    WriteFileOrDie(File(), std::string(1000, 'x'));
    platform::SetReadOnly(File(), true);
    // 1000 bytes is not a whole number of 648-byte records, so the read fails; the output is
    // cleared and the file is deleted even though it is read-only.
    EXPECT_FALSE(ReadAppList(dir_.path(), read));
    EXPECT_TRUE(read.empty());
    EXPECT_FALSE(platform::PathExists(File()));
}

TEST_F(AppListTest, IconEntriesDeleteWhatIsNoLongerShippedAndAddWhatIsNew) {
    WriteFileOrDie(File(), Encoded({{"", "ext\\setup.exe"},
                                    {"Old Tool", "old.exe"},
                                    {"Editor", "edit.exe"},
                                    {"Gone", "gone.exe"}}));
    CAppList list;
    list.SetFolder(dir_.path());
    const std::vector<AppIconEntry> entries =
        list.IconEntries({{"Editor 2", "edit.exe"}, {"Viewer", "view.exe"}, {"Case", "OLD.exe"}});
    // Deletions come first in stored order, then additions in shipped order.
    const std::vector<AppIconEntry> expected = {
        {"Old Tool", "old.exe", AppIconAction::Del},
        {"Gone", "gone.exe", AppIconAction::Del},
        {"Viewer", "view.exe", AppIconAction::Add},
        {"Case", "OLD.exe", AppIconAction::Add},  // the comparison is exact
    };
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(list.Records().size(), 4u);  // read, not changed
}

TEST_F(AppListTest, UpdateKeepsStartedExternalsAndRewritesTheInternals) {
    WriteFileOrDie(
        File(),
        Encoded({{"", "ext\\first.exe"}, {"Old Tool", "old.exe"}, {"", "ext\\after-named.exe"}}));
    CAppList list;
    list.SetFolder(dir_.path());
    ASSERT_TRUE(list.Read());
    EXPECT_TRUE(list.Holds("old.exe"));
    EXPECT_FALSE(list.Holds("OLD.exe"));
    const std::vector<ListedApp> externals = {
        {"First", "ext\\first.exe"}, {"Second", "ext\\second.exe"}, {"Unticked", "ext\\no.exe"}};
    const std::set<std::string> chosen = {"ext\\first.exe", "ext\\second.exe"};
    const std::vector<ListedApp> internals = {{"Editor", "edit.exe"},
                                              {"Too long", std::string(261, 'x')}};

    // At download start, the stored external that is still chosen stays, the others go, and only
    // internals that fit are written; the 261-character exec is dropped.
    list.Update(true, externals, chosen, internals);  // as the downloads start
    std::vector<AppListRecord> read;
    ASSERT_TRUE(ReadAppList(dir_.path(), read));
    EXPECT_EQ(read, (std::vector<AppListRecord>{{"", "ext\\first.exe"}, {"Editor", "edit.exe"}}));

    list.Update(false, externals, chosen, internals);  // after the downloads
    ASSERT_TRUE(ReadAppList(dir_.path(), read));
    // After the downloads, the chosen externals are added ahead of the internals, and the unticked
    // one is left out.
    EXPECT_EQ(read, (std::vector<AppListRecord>{
                        {"", "ext\\first.exe"}, {"", "ext\\second.exe"}, {"Editor", "edit.exe"}}));

    list.Update(true, {}, {}, {});
    ASSERT_TRUE(ReadAppList(dir_.path(), read));
    EXPECT_EQ(read.size(), 2u);  // the started externals stay

    CAppList shortFolder;
    shortFolder.SetFolder("/x");
    shortFolder.Update(false, externals, chosen, internals);  // nothing happens
}

}  // namespace
