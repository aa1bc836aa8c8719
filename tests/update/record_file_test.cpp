/*
 * Tests CRecordFile, a file of fixed kRecordSize-byte records that each hold one name as 16-bit
 * little-endian units, zero-terminated unless the name fills all kMaxNameUnits. Read loads the
 * names, and a missing file gives an empty list. Add appends a record and keeps the name in
 * memory, and Contains matches exact spelling. A file whose length is not a whole number of
 * records is marked corrupt and never written to. Parse decodes records from bytes directly.
 */
#include "update/record_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fs.h"
#include "support/sync.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ReadFileOrEmpty;
using testing_support::TempDir;
using testing_support::WriteFileOrDie;
using Names = std::vector<std::string>;

// The 128-byte record of an ASCII name.
std::string AsciiRecord(const std::string& name) {
    // Each ASCII character becomes the low byte of its unit at offset 2 * i; the zero bytes left
    // over give the terminator and padding, so "ab" is 'a', 0, 'b', 0 and then 124 zeros.
    std::string record(CRecordFile::kRecordSize, '\0');
    for (std::size_t i = 0; i < name.size(); ++i) record[2 * i] = name[i];
    return record;
}

class RecordFileTest : public ::testing::Test {
protected:
    Names ReadBack() {
        // A second object reads the file again, so the result reflects the bytes on disk, not the
        // first object's memory.
        CRecordFile again(path_);
        EXPECT_TRUE(again.Read());
        EXPECT_FALSE(again.IsCorrupt());
        return again.Names();
    }

    TempDir dir_;
    // path_ is declared after dir_, so the folder exists when the path is built from it.
    std::string path_ = dir_ / "addpkg.dat";
};

TEST_F(RecordFileTest, MissingFileIsEmptyAndAddCreatesItWithRecordsInOrder) {
    CRecordFile file(path_);
    ASSERT_TRUE(file.Read());
    EXPECT_TRUE(file.Names().empty());
    EXPECT_FALSE(file.IsCorrupt());
    // Reading a missing file does not create it.
    EXPECT_FALSE(platform::PathExists(path_));

    ASSERT_TRUE(file.Add("maps.rar"));
    ASSERT_TRUE(file.Add("voice.rar"));
    EXPECT_TRUE(file.Contains("maps.rar"));
    // Contains compares whole names with exact letter case.
    EXPECT_FALSE(file.Contains("MAPS.RAR"));
    EXPECT_FALSE(file.Contains("maps"));
    EXPECT_EQ(ReadFileOrEmpty(path_), AsciiRecord("maps.rar") + AsciiRecord("voice.rar"));
    EXPECT_EQ(ReadBack(), (Names{"maps.rar", "voice.rar"}));
}

TEST_F(RecordFileTest, AddingAKnownNameAppendsNothing) {
    WriteFileOrDie(path_, AsciiRecord("maps.rar"));
    CRecordFile file(path_);
    ASSERT_TRUE(file.Read());
    ASSERT_TRUE(file.Add("maps.rar"));
    // Adding a name already known succeeds without writing a second record.
    EXPECT_EQ(ReadFileOrEmpty(path_), AsciiRecord("maps.rar"));
    EXPECT_EQ(file.Names(), Names{"maps.rar"});
}

TEST_F(RecordFileTest, NamesRoundTripUpToAFullRecord) {
    const std::string full(CRecordFile::kMaxNameUnits, 'f');
    // Cyrillic (two UTF-8 bytes, one unit) and a character outside the BMP (a surrogate pair):
    // 62 units + one pair fill the record exactly.
    const std::string pair = std::string(62, 'p') + "\xF0\x9F\x8E\xAE";
    const Names names = {full, "\xD0\xBF\xD0\xB0\xD0\xBA.rar", pair};
    CRecordFile file(path_);
    ASSERT_TRUE(file.Read());
    for (const std::string& name : names) ASSERT_TRUE(file.Add(name)) << name;

    const std::string bytes = ReadFileOrEmpty(path_);
    ASSERT_EQ(bytes.size(), 3 * CRecordFile::kRecordSize);
    // A full record has no terminator: the next record starts right after the 64th unit.
    EXPECT_EQ(bytes.substr(0, CRecordFile::kRecordSize), AsciiRecord(full));
    // Only the second record's first two units are compared, low byte first.
    EXPECT_EQ(bytes.substr(CRecordFile::kRecordSize, 4), std::string("\x3F\x04\x30\x04", 4));
    EXPECT_EQ(ReadBack(), names);
}

TEST_F(RecordFileTest, RefusesNamesThatWouldNotReadBackTheSame) {
    const struct {
        const char* label;
        std::string name;
    } cases[] = {
        {"empty", ""},
        {"65 units", std::string(CRecordFile::kMaxNameUnits + 1, 'x')},
        {"63 units and a pair", std::string(63, 'x') + "\xF0\x9F\x8E\xAE"},
        {"NUL inside", std::string("a\0b.rar", 7)},
        {"invalid UTF-8", "bad\xFF.rar"},
    };
    CRecordFile file(path_);
    ASSERT_TRUE(file.Read());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_FALSE(file.Add(c.name));
        EXPECT_FALSE(file.Contains(c.name));
    }
    EXPECT_TRUE(file.Names().empty());
    EXPECT_FALSE(platform::PathExists(path_));
}

TEST_F(RecordFileTest, FileOfWrongLengthReadsEmptyAndIsNeverAppendedTo) {
    // None of these lengths is a multiple of 128; Add still succeeds and the name is kept in
    // memory, but the file keeps its bytes.
    for (std::size_t length : {1u, 127u, 129u, 255u}) {
        SCOPED_TRACE(length);
        const std::string content = (AsciiRecord("maps.rar") + AsciiRecord("x")).substr(0, length);
        WriteFileOrDie(path_, content);
        CRecordFile file(path_);
        ASSERT_TRUE(file.Read());
        EXPECT_TRUE(file.IsCorrupt());
        EXPECT_TRUE(file.Names().empty());
        EXPECT_TRUE(file.Add("voice.rar"));
        EXPECT_TRUE(file.Contains("voice.rar"));
        EXPECT_EQ(ReadFileOrEmpty(path_), content);
    }
}

TEST_F(RecordFileTest, FileThatBecameCorruptAfterReadingIsNotAppendedTo) {
    CRecordFile file(path_);
    ASSERT_TRUE(file.Read());
    WriteFileOrDie(path_, "abc");
    // The file is checked again when appending: content that changed to three bytes after Read
    // marks it corrupt, and nothing is written.
    EXPECT_TRUE(file.Add("voice.rar"));
    EXPECT_TRUE(file.IsCorrupt());
    EXPECT_EQ(ReadFileOrEmpty(path_), "abc");
}

// A folder or a FIFO in the record file's place: reading and appending fail at once (a FIFO
// would otherwise hold the launcher until some other process opened its other end).
TEST_F(RecordFileTest, UnreadableFileOrFailedAppendIsAnError) {
    struct Case {
        const char* name;
        bool (*make)(const std::string&);
    };
    const Case cases[] = {{"folder", platform::CreateFolderPath},
                          {"fifo", testing_support::MakeFifo}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_ / c.name;
        ASSERT_TRUE(c.make(path));
        CRecordFile file(path);
        // The second callable releases the FIFO's other end, so a body that blocks on opening it
        // can still finish.
        ASSERT_TRUE(testing_support::FinishesWithin(
            5000,
            [&] {
                EXPECT_FALSE(file.Read());
                EXPECT_TRUE(file.Names().empty());
                EXPECT_FALSE(file.Add("maps.rar"));
            },
            [&] { testing_support::ReleaseFifo(path); }))
            << "waited for the FIFO's other end";
        // Unlike the corrupt case, a failed append keeps no name in memory.
        EXPECT_FALSE(file.Contains("maps.rar"));
    }
}

TEST(RecordFileParseTest, DecodesUpToTheFirstNulAndSurvivesBadUnits) {
    std::string afterNul = AsciiRecord("ab");
    // Byte 10 lies after the terminator at unit 2, so it is ignored.
    afterNul[10] = 'z';  // bytes after the terminator are ignored
    std::string loneSurrogate(CRecordFile::kRecordSize, '\0');
    loneSurrogate[0] = 'a';
    // Unit 1 is a high surrogate followed by a zero unit; the parse replaces it instead of
    // failing.
    loneSurrogate[3] = '\xD8';  // high surrogate without its pair
    std::string zeros(CRecordFile::kRecordSize, '\0');
    Names names;
    ASSERT_TRUE(CRecordFile::Parse(afterNul + loneSurrogate + zeros, names));
    EXPECT_EQ(names, (Names{"ab", "a\xEF\xBF\xBD", ""}));
    EXPECT_TRUE(CRecordFile::Parse("", names));
    EXPECT_TRUE(names.empty());
    // 200 bytes is not a multiple of the record size, so the parse fails and leaves no names.
    EXPECT_FALSE(CRecordFile::Parse(std::string(200, 'a'), names));
    EXPECT_TRUE(names.empty());
}

}  // namespace
