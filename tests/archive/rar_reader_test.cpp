// The store-only RAR writer and the RAR reader together, read through the archive interface:
// round trips in both formats, damage the decoder alone would miss (CRC-32 and BLAKE2sp), refused
// archives and entries, and the streaming writer; CRarReader's own lookups and the name -> bytes
// helper.
#include "archive/rar_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive_test_util.h"
#include "common/blake2sp.h"
#include "common/crc32.h"
#include "platform/fs.h"
#include "support/temp_dir.h"
#include "tools/rar/rar_writer.h"

namespace {

using archivetest::ReadCurrent;
using archivetest::SetRar4Flags;
using rarwriter::Format;
using rarwriter::Member;
using testing::HasSubstr;
using testing_support::ReadFileOrEmpty;
using testing_support::TempDir;
using testing_support::WriteFileOrDie;

// Fills size bytes from a seeded linear congruential sequence, keeping the top eight bits of each
// step, so the same seed always gives the same bytes and different seeds give different data.
std::string Pattern(std::size_t size, unsigned seed) {
    std::string data(size, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (char& c : data) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return data;
}

// What the reader should give for one entry: its name in reader form, whether it is a folder, and
// its bytes.
struct Expected {
    std::string name;
    bool folder;
    std::string data;
};

std::unique_ptr<ArchiveReader> RarReader() { return MakeArchiveReader(ArchiveFormat::Rar); }

// Reads every entry and compares it with `expected`, in order: what the headers say of it (the
// writer stores, so its data takes its size; a file carries the CRC-32 or the BLAKE2sp hash of
// its bytes) and its bytes.
void ExpectEntries(ArchiveReader& reader, const std::vector<Expected>& expected) {
    // ASSERT here because the loop calls Next once per expected entry.
    ASSERT_EQ(reader.EntryCount(), expected.size());
    for (const Expected& e : expected) {
        ASSERT_EQ(reader.Next(), ArchiveStep::Entry) << reader.Error();
        const ArchiveEntry& entry = reader.Current();
        EXPECT_EQ(entry.name, e.name);
        EXPECT_EQ(entry.IsFolder(), e.folder) << e.name;
        EXPECT_EQ(entry.size, e.data.size()) << e.name;
        if (e.folder) {
            // A folder must carry neither checksum.
            EXPECT_FALSE(entry.hasCrc || entry.hasBlake2) << e.name;
        } else {
            EXPECT_EQ(entry.packedSize, e.data.size()) << e.name;
            // A file may carry either hash; each one present is checked against the bytes.
            EXPECT_TRUE(entry.hasCrc || entry.hasBlake2) << e.name;
            if (entry.hasCrc) {
                EXPECT_EQ(entry.crc, Crc32(0, e.data.data(), e.data.size())) << e.name;
            }
            if (entry.hasBlake2) {
                EXPECT_TRUE(entry.blake2 == Blake2sp::Of(e.data.data(), e.data.size())) << e.name;
            }
        }
        // Prefilled so a read that leaves the string untouched would show.
        std::string data = "stale";
        EXPECT_TRUE(ReadCurrent(reader, data)) << e.name << ": " << reader.Error();
        EXPECT_TRUE(data == e.data) << e.name;
    }
    // End twice shows the reader stays at the end with no entry current.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(reader.Next(), ArchiveStep::End) << reader.Error();
        EXPECT_EQ(reader.Current().name, "");
    }
}

// "docs" is given as a folder without a trailing separator and "logs\" with one; both read back
// with it, and the last name uses multi-byte UTF-8 in a folder name and a file name.
const std::vector<Member> kSample = {
    {"docs", "", true},
    {"docs\\readme.txt", "read me\r\n", false},
    {"empty.dat", "", false},
    {"a\\b\\c\\deep.bin", std::string("\0\x01\xFF\0binary", 10), false},
    {"logs\\", "", true},  // a folder given with its trailing separator
    {"donn\xC3\xA9"
     "es\\\xC3\xA9t\xC3\xA9 \xE2\x82\xAC.txt",
     "non-ASCII name", false},
};
const std::vector<Expected> kSampleRead = {
    {"docs\\", true, ""},
    {"docs\\readme.txt", false, "read me\r\n"},
    {"empty.dat", false, ""},
    {"a\\b\\c\\deep.bin", false, std::string("\0\x01\xFF\0binary", 10)},
    {"logs\\", true, ""},
    {"donn\xC3\xA9"
     "es\\\xC3\xA9t\xC3\xA9 \xE2\x82\xAC.txt",
     false, "non-ASCII name"},
};

class RarFormatTest : public testing::TestWithParam<Format> {
protected:
    Format format() const { return GetParam(); }
    // The sample written in the instance's format.
    std::string Sample() const { return rarwriter::Write(kSample, format()); }
};

INSTANTIATE_TEST_SUITE_P(BothFormats, RarFormatTest, testing::Values(Format::Rar4, Format::Rar5),
                         [](const auto& info) {
                             return info.param == Format::Rar4 ? "Rar4" : "Rar5";
                         });

TEST_P(RarFormatTest, RoundTripsNamesFoldersAndData) {
    const std::string archive = Sample();
    // Each format keeps its own separator on disk; the reader gives '\' for both.
    const char* stored = format() == Format::Rar4 ? "a\\b\\c\\deep.bin" : "a/b/c/deep.bin";
    // Searching the raw bytes shows the separator as stored before any conversion by the reader.
    EXPECT_NE(archive.find(stored), std::string::npos);

    const auto reader = RarReader();
    ASSERT_TRUE(reader->Open(archive.data(), archive.size())) << reader->Error();
    ExpectEntries(*reader, kSampleRead);
}

TEST_P(RarFormatTest, EmptyArchive) {
    // An archive with no members opens, counts 0 entries and is at its end at once.
    const std::string archive = rarwriter::Write({}, format());
    const auto reader = RarReader();
    ASSERT_TRUE(reader->Open(archive.data(), archive.size())) << reader->Error();
    ExpectEntries(*reader, {});
}

TEST_P(RarFormatTest, LargeMemberComesInBoundedChunks) {
    // (5 << 20) + 123 = 5243003 bytes, so chunks of at most 1 MiB take at least 6 calls: five full
    // ones and one for the last 123 bytes.
    const std::string big = Pattern((5 << 20) + 123, 7);
    const std::string archive =
        rarwriter::Write({{"big.bin", big, false}, {"after.txt", "after", false}}, format());
    const auto reader = RarReader();
    ASSERT_TRUE(reader->Open(archive.data(), archive.size())) << reader->Error();

    ASSERT_EQ(reader->Next(), ArchiveStep::Entry);
    std::string got;
    std::vector<std::size_t> chunks;
    ASSERT_TRUE(reader->Extract([&](const void* data, std::size_t size) {
        got.append(static_cast<const char*>(data), size);
        chunks.push_back(size);
        return true;
    })) << reader->Error();
    EXPECT_TRUE(got == big);
    EXPECT_GE(chunks.size(), 6u);
    // Every chunk stays within 1 MiB whatever the format.
    for (std::size_t size : chunks) EXPECT_LE(size, 1u << 20);

    // A second extraction of the same entry is refused rather than giving nothing.
    EXPECT_FALSE(ReadCurrent(*reader, got));
    EXPECT_EQ(reader->Error(), "big.bin was extracted already");
    // A refused second extraction still lets Next move on.
    ASSERT_EQ(reader->Next(), ArchiveStep::Entry);
    EXPECT_EQ(reader->Current().name, "after.txt");
}

TEST_P(RarFormatTest, SinkCanStopAnExtraction) {
    const std::string archive = rarwriter::Write(
        {{"big.bin", Pattern(3 << 20, 1), false}, {"after.txt", "after", false}}, format());
    const auto reader = RarReader();
    ASSERT_TRUE(reader->Open(archive.data(), archive.size()));
    ASSERT_EQ(reader->Next(), ArchiveStep::Entry);
    int calls = 0;
    // The sink asks to stop on its second call, leaving most of the 3 MiB unread.
    EXPECT_FALSE(reader->Extract([&](const void*, std::size_t) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);
    EXPECT_THAT(reader->Error(), HasSubstr("stopped"));
    // Stopping is not damage: the next entry still reads.
    ASSERT_EQ(reader->Next(), ArchiveStep::Entry) << reader->Error();
    std::string data;
    EXPECT_TRUE(ReadCurrent(*reader, data));
    EXPECT_EQ(data, "after");
}

// Offset of the first byte of `needle` in the archive (a name inside a header, or data).
std::size_t OffsetOf(const std::string& archive, const std::string& needle) {
    // The first match is used; a missing needle is recorded as a failure and npos is returned.
    const std::size_t at = archive.find(needle);
    EXPECT_NE(at, std::string::npos) << needle;
    return at;
}

TEST_P(RarFormatTest, DamagedHeaderIsRefusedAtOpen) {
    std::string archive = Sample();
    // 0x20 changes the case of the first letter of "readme" inside its header, so the header CRC
    // no longer matches and Open refuses the archive.
    archive[OffsetOf(archive, "readme")] ^= 0x20;
    const auto reader = RarReader();
    EXPECT_FALSE(reader->Open(archive.data(), archive.size()));
    EXPECT_THAT(reader->Error(), HasSubstr("header CRC error"));
    // The name-to-bytes helper loads through the same reader, so it refuses the same damage.
    CArchiveHelperRar helper;
    EXPECT_FALSE(helper.Load(archive.data(), archive.size()));
}

TEST_P(RarFormatTest, DamagedDataFailsTheEntryCrc) {
    std::string archive = Sample();
    // The first "read me" is the data, since the name is "readme"; +3 turns its 'd' into 'e',
    // leaving every header intact, so Open succeeds.
    archive[OffsetOf(archive, "read me") + 3] ^= 0x01;
    const auto reader = RarReader();
    ASSERT_TRUE(reader->Open(archive.data(), archive.size())) << reader->Error();
    ASSERT_EQ(reader->Next(), ArchiveStep::Entry);  // docs
    ASSERT_EQ(reader->Next(), ArchiveStep::Entry);  // docs\readme.txt
    std::string data;
    EXPECT_FALSE(ReadCurrent(*reader, data));
    EXPECT_THAT(reader->Error(), HasSubstr("CRC error in the data of docs\\readme.txt"));

    CArchiveHelperRar helper;
    EXPECT_FALSE(helper.Load(archive.data(), archive.size()));
    EXPECT_THAT(helper.Error(), HasSubstr("CRC error"));
    // CRarReader's own string extraction gives nothing of a damaged entry.
    CRarReader rar;
    ASSERT_TRUE(rar.Open(archive.data(), archive.size())) << rar.Error();
    // Two steps: the docs folder, then the damaged file.
    ASSERT_TRUE(rar.NextEntry());
    ASSERT_TRUE(rar.NextEntry());
    data = "stale";
    EXPECT_FALSE(rar.Extract(data));
    EXPECT_EQ(data, "");
    std::string found;
    // Find reads the entry the same way, so it also fails and leaves found empty.
    EXPECT_FALSE(rar.Find("docs\\readme.txt", found));
    EXPECT_EQ(found, "");
}

// Cutting the archive anywhere never gives wrong data: the open fails, or (RAR 4 only, whose end
// block older archivers leave out) the cut fell right after a file's data and the entries before
// it read intact.
TEST_P(RarFormatTest, TruncatedArchiveNeverReadsWrong) {
    const std::string archive = Sample();
    // Every prefix from 0 bytes up to one byte short of the whole archive is tried.
    for (std::size_t cut = 0; cut < archive.size(); ++cut) {
        const auto reader = RarReader();
        // A refused prefix must always say why.
        if (!reader->Open(archive.data(), cut)) {
            EXPECT_FALSE(reader->Error().empty());
            continue;
        }
        // A RAR 5 archive needs its end header, so no cut opens; only RAR 4 prefixes may.
        ASSERT_EQ(format(), Format::Rar4) << "RAR 5 archive cut at " << cut << " was opened";
        ASSERT_LE(reader->EntryCount(), kSampleRead.size()) << cut;
        // An opened prefix must give exactly the first EntryCount sample entries, with their full
        // data.
        std::vector<Expected> prefix(kSampleRead.begin(),
                                     kSampleRead.begin() + reader->EntryCount());
        ExpectEntries(*reader, prefix);
    }
}

TEST(RarReader, RefusesWhatIsNotARar) {
    // The cases below: bytes that never complete a signature are "not a RAR archive"; the 7-byte
    // RAR 4 signature alone fails later with no archive header, and RAR 5 starts fail for lack of
    // an end header or on a zeroed header.
    const std::string rar4Start = rarwriter::ArchiveStart(Format::Rar4);
    const std::string rar5Start = rarwriter::ArchiveStart(Format::Rar5);
    const struct {
        std::string bytes;
        const char* error;
    } cases[] = {
        {"", "not a RAR archive"},
        {"Rar!", "not a RAR archive"},
        {std::string("Rar!\x1A\x07", 6), "not a RAR archive"},
        {std::string("Rar!\x1A\x07\x02\x00", 8), "not a RAR archive"},
        {std::string("PK\x03\x04\x14\0\0\0\0\0", 10), "not a RAR archive"},
        {rar4Start.substr(0, 7), "no archive header"},  // the signature alone
        {rar5Start.substr(0, 8), "ends without its end header"},
        {rar5Start, "ends without its end header"},
        {rar4Start + "junk", "truncated block header"},
        {rar5Start + std::string(12, '\0'), "bad header size"},
    };
    for (const auto& c : cases) {
        const auto reader = RarReader();
        EXPECT_FALSE(reader->Open(c.bytes.data(), c.bytes.size())) << c.error;
        EXPECT_THAT(reader->Error(), HasSubstr(c.error));
        EXPECT_EQ(reader->Next(), ArchiveStep::Refused);
    }
    const auto reader = RarReader();
    // A null buffer of length 0 is refused too.
    EXPECT_FALSE(reader->Open(nullptr, 0));
}

// Test-side editing of the writer's fixed layouts (SetRar4Flags for RAR 4); RAR 5 main header at
// 8: CRC(4) size(1) type flags archive-flags.
std::string Rar5Header(const std::string& body) {
    // Builds a RAR 5 header as this file edits them: one size byte counting the body, then the
    // body, preceded by the little-endian CRC-32 of both; e.g. body {1, 0, 1} gives 4 + 1 + 3 = 8
    // bytes.
    std::string sized(1, static_cast<char>(body.size()));
    sized += body;
    const std::uint32_t crc = Crc32(0, sized.data(), sized.size());
    std::string header;
    for (int i = 0; i < 4; ++i) header.push_back(static_cast<char>(crc >> (8 * i)));
    return header + sized;
}

TEST(RarReader, RefusesEncryptedMultiVolumeAndSolidRar4Archives) {
    const std::string rar4 = rarwriter::Write({{"f.txt", "data", false}}, Format::Rar4);
    const std::string rar5 = rarwriter::Write({{"f.txt", "data", false}}, Format::Rar5);
    // The RAR 5 signature takes 8 bytes and the writer's main header another 8 (CRC 4, size 1,
    // body 3), so rar5Rest begins at the first entry.
    const std::size_t rar5Main = 8, rar5MainSize = 8;
    const std::string rar5Rest = rar5.substr(rar5Main + rar5MainSize);
    const struct {
        const char* what;
        std::function<std::string()> make;
        const char* error;
    } cases[] = {
        {"rar4 volume",
         [&] {
             std::string a = rar4;
             // Block 7 is the RAR 4 main header, block 20 the first file header, as laid out by
             // the writer.
             SetRar4Flags(a, 7, 0x0001);
             return a;
         },
         "multi-volume"},
        {"rar4 header password",
         [&] {
             std::string a = rar4;
             SetRar4Flags(a, 7, 0x0080);
             return a;
         },
         "encrypted"},
        {"rar4 split file",
         [&] {
             std::string a = rar4;
             SetRar4Flags(a, 20, 0x0002);
             return a;
         },
         "multi-volume"},
        {"rar4 file password",
         [&] {
             std::string a = rar4;
             SetRar4Flags(a, 20, 0x0004);
             return a;
         },
         "encrypted"},
        {"rar4 solid file",
         [&] {
             std::string a = rar4;
             SetRar4Flags(a, 20, 0x0010);
             return a;
         },
         "solid RAR 4 archives are not supported"},
        {"rar5 volume",
         [&] {
             // The main header is swapped for one of type 1 with archive flags 1.
             return rar5.substr(0, rar5Main) + Rar5Header({1, 0, 1}) + rar5Rest;
         },
         "multi-volume"},
        {"rar5 header encryption",
         [&] {
             // A type 4 header is placed between the main header and the first entry.
             return rar5.substr(0, rar5Main + rar5MainSize) + Rar5Header({4, 0, 0, 0}) + rar5Rest;
         },
         "encrypted"},
        {"rar5 not last volume",
         [&] {
             // The writer's RAR 5 end header is the last 8 bytes; it is replaced by an end header
             // with flags 1.
             return rar5.substr(0, rar5.size() - 8) + Rar5Header({5, 0, 1});
         },
         "multi-volume"},
        {"rar5 unknown header",
         [&] {
             // A type 9 header after the main header; the reason gives the type in hexadecimal.
             return rar5.substr(0, rar5Main + rar5MainSize) + Rar5Header({9, 0}) + rar5Rest;
         },
         "unknown header type 0x9"},
    };
    for (const auto& c : cases) {
        const std::string archive = c.make();
        const auto reader = RarReader();
        EXPECT_FALSE(reader->Open(archive.data(), archive.size())) << c.what;
        EXPECT_THAT(reader->Error(), HasSubstr(c.error)) << c.what;
    }
    // The untouched archives open: the edits above are what is refused.
    const auto reader = RarReader();
    EXPECT_TRUE(reader->Open(rar4.data(), rar4.size())) << reader->Error();
    EXPECT_TRUE(reader->Open(rar5.data(), rar5.size())) << reader->Error();
}

// Callers tell folders by the trailing "\", so a file entry named like one is damage.
TEST(RarReader, FileEntryNamedLikeAFolderIsDamage) {
    // Built by hand because the writer refuses a file named with a trailing separator.
    std::string body = {2, 2, 1, 4, 1, 0x20};  // file header, 1 data byte, CRC-32 present
    const std::uint32_t crc = Crc32(0, "x", 1);
    for (int i = 0; i < 4; ++i) body.push_back(static_cast<char>(crc >> (8 * i)));
    // The stored name "a/" becomes "a\" in reader form, a file entry that would look like a
    // folder.
    body += std::string{0, 0, 2} + "a/";  // stored, Windows, name
    const std::string archive = rarwriter::ArchiveStart(Format::Rar5) + Rar5Header(body) + "x" +
                                rarwriter::ArchiveEnd(Format::Rar5);
    const auto reader = RarReader();
    // Open accepts the archive; the refusal comes when Next reaches the entry.
    ASSERT_TRUE(reader->Open(archive.data(), archive.size())) << reader->Error();
    EXPECT_EQ(reader->Next(), ArchiveStep::Refused);
    EXPECT_THAT(reader->Error(), HasSubstr("a file entry named like a folder: a\\"));
    // The refused entry is not made current.
    EXPECT_EQ(reader->Current().name, "");
    EXPECT_EQ(reader->Next(), ArchiveStep::Refused);  // and nothing more after it
}

// A link would be written as a file holding the target's name: refused instead.
TEST(RarReader, LinkEntryIsRefused) {
    std::string archive = rarwriter::Write({{"ln", "target", false}}, Format::Rar4);
    const std::size_t file = 20;  // the file header, after the main header
    // Offset 15 of the RAR 4 file header is the host OS and offset 28 the attributes, written low
    // byte first: 0xA1FF is 0120777.
    archive[file + 15] = 3;       // host OS: Unix, so the attributes are a mode
    archive[file + 28] = '\xFF';  // mode 0120777: a symbolic link
    archive[file + 29] = '\xA1';
    SetRar4Flags(archive, file, 0);  // only recomputes the header CRC
    const auto reader = RarReader();
    ASSERT_TRUE(reader->Open(archive.data(), archive.size())) << reader->Error();
    // Open accepts the archive; the link is refused once Next reaches it.
    EXPECT_EQ(reader->Next(), ArchiveStep::Refused);
    EXPECT_THAT(reader->Error(), HasSubstr("links and special files are not supported: ln"));
}

// RAR 5 entries hashed with BLAKE2sp in place of a CRC-32 read back intact, and their data is
// checked against the hash, also in a member that comes in several blocks.
TEST(RarReader, Blake2spHashedEntriesAreChecked) {
    using rarwriter::Checksum;
    // (3 << 20) + 17 bytes, large enough that damage at the 2 MiB mark lies in a later block of
    // the hash.
    const std::string big = Pattern((3 << 20) + 17, 5);
    const std::vector<Member> members = {
        {"docs", "", true},
        {"docs\\alpha.txt", "alpha data", false, Checksum::Blake2sp},
        {"empty", "", false, Checksum::Blake2sp},
        {"big.bin", big, false, Checksum::Blake2sp},
        {"crc.txt", "checked by its CRC-32", false, Checksum::Crc32},
    };
    const std::string archive = rarwriter::Write(members, Format::Rar5);
    {
        const auto reader = RarReader();
        ASSERT_TRUE(reader->Open(archive.data(), archive.size())) << reader->Error();
        ExpectEntries(*reader, {{"docs\\", true, ""},
                                {"docs\\alpha.txt", false, "alpha data"},
                                {"empty", false, ""},
                                {"big.bin", false, big},
                                {"crc.txt", false, "checked by its CRC-32"}});
    }

    const struct {
        std::string flipIn;  // a byte of this member's data is flipped
        int skip;            // entries before it
        std::string name;
    } damages[] = {
        {"alpha data", 1, "docs\\alpha.txt"},
        {big.substr(2 << 20, 64), 3, "big.bin"},  // in a later block
    };
    for (const auto& d : damages) {
        std::string damaged = archive;
        // Five bytes into the matched data one bit is flipped, leaving the headers intact so the
        // archive still opens.
        damaged[OffsetOf(damaged, d.flipIn) + 5] ^= 0x01;
        const auto reader = RarReader();
        ASSERT_TRUE(reader->Open(damaged.data(), damaged.size())) << reader->Error();
        // skip + 1 steps leave the damaged entry current.
        for (int i = 0; i <= d.skip; ++i) {
            ASSERT_EQ(reader->Next(), ArchiveStep::Entry) << reader->Error();
        }
        ASSERT_EQ(reader->Current().name, d.name);
        std::string data;
        EXPECT_FALSE(ReadCurrent(*reader, data)) << d.name;
        EXPECT_EQ(reader->Error(), "BLAKE2sp hash error in the data of " + d.name);
        // The helper loads through the same checks, so it refuses on the hash as well.
        CArchiveHelperRar helper;
        EXPECT_FALSE(helper.Load(damaged.data(), damaged.size()));
        EXPECT_THAT(helper.Error(), HasSubstr("BLAKE2sp hash error"));
    }

    // RAR 4 headers have no room for the hash.
    EXPECT_THROW(rarwriter::Write({{"a.txt", "a", false, Checksum::Blake2sp}}, Format::Rar4),
                 std::invalid_argument);
}

// A RAR 5 archive of one stored file "d/x.txt" holding `data`, its header carrying a CRC-32
// (right, or wrong when badCrc) when withCrc and the given extra area.
std::string Rar5FileWithExtra(const std::string& data, bool withCrc, const std::string& extra,
                              bool badCrc = false) {
    // Header type 2 (file); header flags 3 instead of 2 add an extra area whose one-byte size
    // follows, so data and extra must both be short.
    std::string body = {2, static_cast<char>(extra.empty() ? 2 : 3)};
    if (!extra.empty()) body.push_back(static_cast<char>(extra.size()));
    body += {static_cast<char>(data.size()), static_cast<char>(withCrc ? 4 : 0),
             static_cast<char>(data.size()), 0x20};
    if (withCrc) {
        // badCrc flips the lowest bit, so the header states a CRC the data does not match.
        const std::uint32_t crc = Crc32(0, data.data(), data.size()) ^ (badCrc ? 1 : 0);
        for (int i = 0; i < 4; ++i) body.push_back(static_cast<char>(crc >> (8 * i)));
    }
    // Name length 7 is the length of "d/x.txt".
    body += std::string{0, 0, 7} + "d/x.txt" + extra;  // stored, Windows, name
    return rarwriter::ArchiveStart(Format::Rar5) + Rar5Header(body) + data +
           rarwriter::ArchiveEnd(Format::Rar5);
}

// RAR 5 names are UTF-8; anything else is refused before the decoder converts it.
TEST(RarReader, Rar5NamesMustBeUtf8) {
    const struct {
        std::string name;
        bool valid;
    } cases[] = {
        {"plain.txt", true},
        {"\xC3\xA9t\xC3\xA9.txt", true},  // two-byte sequences
        {"\xE2\x82\xAC.txt", true},       // three bytes
        {"\xF0\x9D\x84\x9E.txt", true},   // four bytes
        {"a\x8c.txt", false},             // a lone continuation byte
        {"cut\xC3", false},               // a sequence cut short
        {"\xC0\xAF.txt", false},          // overlong '/'
        {"\xED\xA0\x80.txt", false},      // a surrogate
        {"\xF4\x90\x80\x80.txt", false},  // past U+10FFFF
        {"\xFF.txt", false},
    };
    for (const auto& c : cases) {
        // The writer takes any bytes as a name, so any refusal comes from the reader's Open.
        const std::string archive = rarwriter::Write({{c.name, "data", false}}, Format::Rar5);
        const auto reader = RarReader();
        EXPECT_EQ(reader->Open(archive.data(), archive.size()), c.valid) << c.name;
        if (!c.valid) {
            EXPECT_THAT(reader->Error(), HasSubstr("entry name is not valid UTF-8"));
        }
    }
}

// One extra record: its size, then type and body.
std::string Record(std::string typeAndBody) {
    // The leading byte counts the type and body together; one byte only holds short records.
    return std::string(1, static_cast<char>(typeAndBody.size())) + typeAndBody;
}

// What the extra area of a RAR 5 file header may say: links and copies of other entries, which
// are refused with their kind named, and hashes, which are checked when they are BLAKE2sp.
TEST(RarReader, Rar5ExtraRecordsOfAFileEntry) {
    const std::string data = "entry data";
    // The 32-byte BLAKE2sp digest of data, as raw bytes to place in a hash record.
    const std::string blake2 = [&] {
        const Blake2sp::Digest digest = Blake2sp::Of(data.data(), data.size());
        return std::string(digest.begin(), digest.end());
    }();
    std::string wrongBlake2 = blake2;
    // One bit of the last digest byte changed.
    wrongBlake2[31] ^= 0x40;
    // A record of type 5 with the given link type, flags 0 and the 5-byte target "t.txt".
    const auto link = [](char type) { return Record(std::string{5, type, 0, 5} + "t.txt"); };
    // The name as the reader reports it: "d/x.txt" with '\'.
    const std::string x = "d\\x.txt";
    const struct {
        const char* label;
        bool withCrc;
        std::string extra;
        std::string openError;     // empty: the archive opens
        std::string extractError;  // empty: the entry reads intact
        bool badCrc = false;
    } cases[] = {
        {"unix symbolic link", true, link(1), "symbolic link entry is not supported: " + x, ""},
        {"windows symbolic link", true, link(2), "symbolic link entry is not supported: " + x, ""},
        {"junction", true, link(3), "junction entry is not supported: " + x, ""},
        {"hard link", true, link(4), "hard link entry is not supported: " + x, ""},
        {"duplicate file", true, link(5),
         "duplicate-file entry (a reference to another file) is not supported: " + x, ""},
        {"link of an unknown type", true, link(9),
         "link entry of unknown type 9 is not supported: " + x, ""},
        {"link record without its type", true, Record({5}), "bad link record", ""},
        {"encryption record", true, Record({1, 0, 0}), "encrypted entries are not supported", ""},
        {"record past the extra area", true, std::string{9, 2, 0}, "bad extra record", ""},
        {"hash record cut short", false, Record(std::string{2, 0} + blake2.substr(0, 20)),
         "bad hash record", ""},
        {"BLAKE2sp alone", false, Record(std::string{2, 0} + blake2), "", ""},
        {"wrong BLAKE2sp alone", false, Record(std::string{2, 0} + wrongBlake2), "",
         "BLAKE2sp hash error in the data of " + x},
        {"right BLAKE2sp beside a right CRC-32", true, Record(std::string{2, 0} + blake2), "", ""},
        {"wrong BLAKE2sp beside a right CRC-32", true, Record(std::string{2, 0} + wrongBlake2), "",
         "BLAKE2sp hash error in the data of " + x},
        {"right BLAKE2sp beside a wrong CRC-32", true, Record(std::string{2, 0} + blake2), "",
         "CRC error in the data of " + x, true},
        {"unknown hash beside a CRC-32", true, Record(std::string{2, 7} + wrongBlake2), "", ""},
        {"unknown hash alone", false, Record(std::string{2, 7} + blake2),
         "entry without a CRC-32 or BLAKE2sp hash", ""},
        {"no checksum at all", false, "", "entry without a CRC-32 or BLAKE2sp hash", ""},
        {"other records are skipped", true, Record({3, 3, 0, 0, 0, 0}) + Record({6, 0}), "", ""},
    };
    // Per the cases: hash records of type 0 are checked as BLAKE2sp, other hash types are ignored,
    // so one alone leaves no checksum and Open refuses; a record whose size, 9, passes the 3-byte
    // area is refused as bad.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string archive = Rar5FileWithExtra(data, c.withCrc, c.extra, c.badCrc);
        const auto reader = RarReader();
        const bool opened = reader->Open(archive.data(), archive.size());
        // Refused at Open: nothing further to check.
        if (!c.openError.empty()) {
            EXPECT_FALSE(opened);
            EXPECT_THAT(reader->Error(), HasSubstr(c.openError));
            continue;
        }
        ASSERT_TRUE(opened) << reader->Error();
        ASSERT_EQ(reader->Next(), ArchiveStep::Entry) << reader->Error();
        std::string got;
        // Opened: the entry reads intact, or extraction fails with exactly the expected reason.
        if (c.extractError.empty()) {
            EXPECT_TRUE(ReadCurrent(*reader, got)) << reader->Error();
            EXPECT_EQ(got, data);
        } else {
            EXPECT_FALSE(ReadCurrent(*reader, got));
            EXPECT_EQ(reader->Error(), c.extractError);
        }
    }
}

TEST_P(RarFormatTest, FindStartsOverAndMatchesExactly) {
    const std::string archive = Sample();
    CRarReader reader;
    ASSERT_TRUE(reader.Open(archive.data(), archive.size()));
    // Move past the wanted entry first: Find starts from the beginning again.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(reader.NextEntry());
    std::string data;
    ASSERT_TRUE(reader.Find("docs\\readme.txt", data)) << reader.Error();
    EXPECT_EQ(data, "read me\r\n");
    // Find leaves the reader right after the entry it found, so the next step gives the third
    // entry.
    ASSERT_TRUE(reader.NextEntry());
    EXPECT_EQ(reader.Name(), "empty.dat");

    // Names must match exactly: case differs here and the separator on the next line.
    EXPECT_FALSE(reader.Find("DOCS\\README.TXT", data));
    EXPECT_THAT(reader.Error(), HasSubstr("no entry named DOCS\\README.TXT"));
    EXPECT_FALSE(reader.Find("docs/readme.txt", data));
    ASSERT_TRUE(reader.Find(kSampleRead.back().name, data)) << reader.Error();
    EXPECT_EQ(data, "non-ASCII name");
}

TEST_P(RarFormatTest, HelperMapsEveryFileByExactName) {
    CArchiveHelperRar helper;
    const std::string other = rarwriter::Write({{"old.txt", "old", false}}, format());
    // Loading another archive first lets the lookups below show that Load empties the map.
    ASSERT_TRUE(helper.Load(other.data(), other.size()));
    const std::string archive = Sample();
    ASSERT_TRUE(helper.Load(archive.data(), archive.size())) << helper.Error();

    // Six entries less the two folders.
    EXPECT_EQ(helper.Count(), 4u);  // the folders are not in the map
    std::string data;
    for (const Expected& e : kSampleRead) {
        EXPECT_EQ(helper.Lookup(e.name, data), !e.folder) << e.name;
        if (!e.folder) {
            EXPECT_EQ(data, e.data);
        }
    }
    EXPECT_FALSE(helper.Lookup("old.txt", data));  // Load empties the map first
    EXPECT_FALSE(helper.Lookup("Empty.dat", data));
    // A folder is not in the map by either spelling of its name.
    EXPECT_FALSE(helper.Lookup("docs", data));
}

TEST_P(RarFormatTest, StreamingWriterMatchesTheInMemoryOne) {
    TempDir dir;
    const std::string big = Pattern((6 << 20) + 5, 3);
    // (6 << 20) + 5 bytes, so the streamed member spans several megabytes.
    WriteFileOrDie(dir / "big.bin", big);
    WriteFileOrDie(dir / "small.txt", "small");
    WriteFileOrDie(dir / "empty", "");
    const std::vector<rarwriter::FileMember> files = {
        {"data", "", true},
        {"data\\big.bin", dir / "big.bin", false},
        {"data\\small.txt", dir / "small.txt", false},
        {"empty", dir / "empty", false},
    };
    std::string error;
    ASSERT_TRUE(rarwriter::WriteFile(dir / "out.rar", files, format(), &error)) << error;

    const std::string written = ReadFileOrEmpty(dir / "out.rar");
    const std::string inMemory = rarwriter::Write({{"data", "", true},
                                                   {"data\\big.bin", big, false},
                                                   {"data\\small.txt", "small", false},
                                                   {"empty", "", false}},
                                                  format());
    // The streamed archive must equal the in-memory one byte for byte, and the reader checks it
    // again.
    EXPECT_TRUE(written == inMemory) << "sizes " << written.size() << " " << inMemory.size();
    const auto reader = RarReader();
    ASSERT_TRUE(reader->Open(written.data(), written.size())) << reader->Error();
    ExpectEntries(*reader, {{"data\\", true, ""},
                            {"data\\big.bin", false, big},
                            {"data\\small.txt", false, "small"},
                            {"empty", false, ""}});
}

TEST_P(RarFormatTest, StreamingWriterFailureLeavesNoArchive) {
    TempDir dir;
    WriteFileOrDie(dir / "a.txt", "a");
    const struct {
        std::vector<rarwriter::FileMember> members;
        std::string error;
    } cases[] = {
        {{{"a.txt", dir / "a.txt", false}, {"b.txt", dir / "missing.txt", false}},
         dir / "missing.txt"},
        {{{"sub", dir.path(), false}}, dir.path()},  // a folder as a file's source
        {{{"", dir / "a.txt", false}}, "empty member name"},
    };
    for (const auto& c : cases) {
        std::string error;
        // Each failure names its cause and leaves no out.rar behind.
        EXPECT_FALSE(rarwriter::WriteFile(dir / "out.rar", c.members, format(), &error));
        EXPECT_THAT(error, HasSubstr(c.error));
        EXPECT_FALSE(platform::PathExists(dir / "out.rar"));
    }
    std::string error;
    // An output in a folder that does not exist fails before any member is read.
    EXPECT_FALSE(rarwriter::WriteFile(dir / "no-such-dir/out.rar", {}, format(), &error));
    EXPECT_THAT(error, HasSubstr("cannot create"));
}

TEST_P(RarFormatTest, WriterRefusesNamesTheFormatCannotCarry) {
    for (const Member& bad : std::vector<Member>{{"", "x", false},
                                                 {"\\", "", true},
                                                 {"dir\\", "x", false},
                                                 {std::string(70000, 'n'), "x", false}}) {
        // 70000 does not fit in 16 bits; RAR 5 takes such a name, RAR 4 must refuse it.
        if (format() == Format::Rar5 && bad.name.size() == 70000) continue;  // RAR 5 allows it
        EXPECT_THROW(rarwriter::Write({bad}, format()), std::invalid_argument) << bad.name;
    }
}

// Sizes past 4 GiB: the headers carry them (RAR 4 large-file fields, RAR 5 vints) as the
// decoder reads them. Only the header is built: the reader's walk then sees the missing data.
TEST_P(RarFormatTest, HeadersCarrySizesBeyondFourGiB) {
    // (5 << 30) + 7 = 5368709127 bytes, which does not fit in 32 bits.
    const std::uint64_t size = (5ull << 30) + 7;
    const std::string bytes =
        rarwriter::ArchiveStart(format()) +
        rarwriter::EntryHeader("huge.bin", false, size, 0x12345678u, format());
    // libarchive reads the header alone as a second decoder and must report the full size and the
    // name.
    struct archive* a = archive_read_new();
    archive_read_support_format_rar(a);
    archive_read_support_format_rar5(a);
    ASSERT_EQ(archive_read_open_memory(a, bytes.data(), bytes.size()), ARCHIVE_OK);
    archive_entry* entry = nullptr;
    ASSERT_EQ(archive_read_next_header(a, &entry), ARCHIVE_OK) << archive_error_string(a);
    EXPECT_EQ(static_cast<std::uint64_t>(archive_entry_size(entry)), size);
    EXPECT_STREQ(archive_entry_pathname(entry), "huge.bin");
    archive_read_free(a);

    const auto reader = RarReader();
    // Our reader checks each entry's data is present at Open, so the header without its data is
    // refused as truncated.
    EXPECT_FALSE(reader->Open(bytes.data(), bytes.size()));
    EXPECT_THAT(reader->Error(), HasSubstr("truncated"));
}

}  // namespace
