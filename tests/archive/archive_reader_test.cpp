// The archive interface over both readers: the same files read alike from RAR 4, RAR 5 and ZIP
// packages, the reader chosen by a package's first bytes, and hostile packages refused at the
// same step by each reader with the reason it has always given.
#include "archive/archive_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive_test_util.h"
#include "common/blake2sp.h"
#include "common/crc32.h"
#include "tools/rar/rar_writer.h"
#include "update/zip_builder.h"

namespace {

using archivetest::ReadCurrent;
using archivetest::SetRar4Flags;
using testing::HasSubstr;

// The four packages every parameterized test runs through: both RAR formats made by the RAR
// writer, and ZIP with its members either stored or deflated.
enum class Kind { Rar4, Rar5, ZipStored, ZipDeflate };

// Gives the names used for test instances and traces; the final "?" is reached only by a value
// outside the enum.
const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::Rar4:
            return "Rar4";
        case Kind::Rar5:
            return "Rar5";
        case Kind::ZipStored:
            return "ZipStored";
        case Kind::ZipDeflate:
            return "ZipDeflate";
    }
    return "?";
}

bool IsRar(Kind kind) { return kind == Kind::Rar4 || kind == Kind::Rar5; }

// Callers pass only RAR kinds; any other kind falls to RAR 5.
rarwriter::Format RarFormat(Kind kind) {
    return kind == Kind::Rar4 ? rarwriter::Format::Rar4 : rarwriter::Format::Rar5;
}

// One member of a test package, in the reader's form of a name, so the same list serves both
// writers.
struct File {
    std::string name;  // '\' separators; a folder ends with '\'
    std::string data;
    std::uint32_t unixMode = 0;  // made on Unix with these bits; 0: made elsewhere
};

// Writes little-endian into bytes that must already exist, because it indexes and never appends;
// Put32 writes the low half first.
void Put16(std::string& bytes, std::size_t at, std::uint32_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    Put16(bytes, at, value & 0xFFFF);
    Put16(bytes, at + 2, value >> 16);
}

// Where the n-th occurrence (from 0) of a four-byte ZIP signature starts.
std::size_t Nth(const std::string& bytes, const char* signature, int n) {
    // Each search restarts one byte past the last hit, so n counts every occurrence, data
    // included; throwing turns an edit aimed at a missing header into a test failure instead of an
    // out-of-range write.
    std::size_t at = bytes.find(std::string(signature, 4));
    while (n-- > 0 && at != std::string::npos) at = bytes.find(std::string(signature, 4), at + 1);
    if (at == std::string::npos) throw std::logic_error("signature not in the archive");
    return at;
}

const char kLocalHeader[] = "PK\x03\x04";
const char kDirectoryEntry[] = "PK\x01\x02";

// The files as a package of that kind, in their order.
std::string Package(Kind kind, const std::vector<File>& files) {
    // RAR packages are built header by header: a header, then the member's bytes stored as they
    // are, so a test can rely on the data sitting right after its header.
    if (IsRar(kind)) {
        std::string bytes = rarwriter::ArchiveStart(RarFormat(kind));
        for (const File& f : files) {
            // A trailing '\' marks a folder; the writer takes the name without it and a folder
            // flag, so the name must not be empty.
            const bool folder = f.name.back() == '\\';
            const std::string name = folder ? f.name.substr(0, f.name.size() - 1) : f.name;
            bytes += rarwriter::EntryHeader(name, folder, f.data.size(),
                                            Crc32(0, f.data.data(), f.data.size()), RarFormat(kind),
                                            f.unixMode);
            bytes += f.data;
        }
        return bytes + rarwriter::ArchiveEnd(RarFormat(kind));
    }
    // ZIP names use '/', and the third member field is the ZIP method: 0 stores, 8 deflates.
    std::vector<ziptest::Member> members;
    for (const File& f : files) {
        std::string name = f.name;
        for (char& c : name) {
            if (c == '\\') c = '/';
        }
        members.push_back(
            {name, f.data, static_cast<std::uint16_t>(kind == Kind::ZipStored ? 0 : 8)});
    }
    std::string bytes = ziptest::BuildZip(members);
    // Made on Unix: "version made by" names the host, the external attributes carry the mode.
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i].unixMode == 0) continue;
        const std::size_t entry = Nth(bytes, kDirectoryEntry, static_cast<int>(i));
        bytes[entry + 5] = 3;
        Put32(bytes, entry + 38, (0100000 | files[i].unixMode) << 16);
    }
    return bytes;
}

// The compressed size a ZIP local header states for the member named `name` ('\' form).
std::uint64_t LocalCompressedSize(const std::string& bytes, std::string name) {
    for (char& c : name) {
        if (c == '\\') c = '/';
    }
    const std::size_t at = bytes.find(name) - 30;  // the local header comes first
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at + 18);
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint64_t>(p[3]) << 24;
}

// Picks the reader from the first bytes as a caller would; EXPECT rather than ASSERT lets the test
// go on, and the reader is returned whether or not it opened.
std::unique_ptr<ArchiveReader> Opened(const std::string& bytes) {
    std::unique_ptr<ArchiveReader> reader =
        MakeArchiveReader(PackageFormat(bytes.data(), bytes.size()));
    EXPECT_TRUE(reader->Open(bytes.data(), bytes.size())) << reader->Error();
    return reader;
}

class ArchiveReaderTest : public testing::TestWithParam<Kind> {
protected:
    Kind kind() const { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(EveryFormat, ArchiveReaderTest,
                         testing::Values(Kind::Rar4, Kind::Rar5, Kind::ZipStored, Kind::ZipDeflate),
                         [](const auto& info) { return KindName(info.param); });

// Covers a folder, a file with a Unix mode, binary data with a NUL and a 0xFF byte, an empty file,
// a second folder and CRLF text; the folders sit before and after files so folder handling is
// checked mid-stream.
const std::vector<File> kFiles = {
    {"bin\\", ""},
    {"bin\\game.exe", "MZ program", 0755},
    {"bin\\data\\level.map", std::string("\0\x01\xFF map", 8)},
    {"empty.txt", ""},
    {"logs\\", ""},
    {"readme.txt", "read me\r\n", 0640},
};

TEST_P(ArchiveReaderTest, GivesEveryEntryInOrderThenTheEnd) {
    const std::string bytes = Package(kind(), kFiles);
    const auto reader = Opened(bytes);
    EXPECT_EQ(reader->Format(), IsRar(kind()) ? ArchiveFormat::Rar : ArchiveFormat::Zip);
    // ASSERT here because the loop below calls Next once per file and would run past the end on a
    // wrong count.
    ASSERT_EQ(reader->EntryCount(), kFiles.size());
    for (const File& f : kFiles) {
        SCOPED_TRACE(f.name);
        ASSERT_EQ(reader->Next(), ArchiveStep::Entry) << reader->Error();
        const ArchiveEntry& entry = reader->Current();
        EXPECT_EQ(entry.name, f.name);
        const bool folder = f.name.back() == '\\';
        EXPECT_EQ(entry.IsFolder(), folder);
        EXPECT_EQ(entry.size, f.data.size());
        EXPECT_EQ(entry.unixMode, f.unixMode);
        if (folder) {
            // Folders carry no checksum in either format.
            EXPECT_FALSE(entry.hasCrc);
        } else {
            EXPECT_TRUE(entry.hasCrc);
            EXPECT_EQ(entry.crc, Crc32(0, f.data.data(), f.data.size()));
            // Stored data takes the entry's size; deflate data what the local header says.
            if (kind() == Kind::ZipDeflate) {
                EXPECT_EQ(entry.packedSize, LocalCompressedSize(bytes, f.name));
            } else {
                EXPECT_EQ(entry.packedSize, f.data.size());
            }
        }
        // Neither writer here adds a BLAKE2sp hash.
        EXPECT_FALSE(entry.hasBlake2);
        // Prefilled so the check also shows that ReadCurrent replaces what the string held.
        std::string data = "stale";
        EXPECT_TRUE(ReadCurrent(*reader, data)) << reader->Error();
        EXPECT_EQ(data, f.data);
    }
    // End is reported twice to show it is a resting state, with no current entry left behind.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(reader->Next(), ArchiveStep::End) << reader->Error();
        EXPECT_EQ(reader->Current().name, "");
    }
    std::string data;
    // After the end there is nothing to extract, with the same reason as before the first entry.
    EXPECT_FALSE(ReadCurrent(*reader, data));
    EXPECT_EQ(reader->Error(), "no current entry");
}

// An entry is extracted at most once; one left unread is passed over, and a stopped extraction
// is not damage: the entries after both still read.
TEST_P(ArchiveReaderTest, ExtractsEachEntryOnceAndPassesOverThoseLeftUnread) {
    // 3 MiB, so the stopped entry's data reaches the sink in at least two chunks and the sink can
    // refuse the second.
    const std::string big(3u << 20, 'b');
    const std::string bytes = Package(
        kind(), {{"skipped.bin", big}, {"stopped.bin", big}, {"read.txt", "read"}, {"dir\\", ""}});
    const auto reader = Opened(bytes);
    std::string data;
    EXPECT_FALSE(ReadCurrent(*reader, data));  // before the first entry
    EXPECT_EQ(reader->Error(), "no current entry");

    // The first entry is passed over without being read; the next call must still land on the
    // following entry.
    ASSERT_EQ(reader->Next(), ArchiveStep::Entry) << reader->Error();
    ASSERT_EQ(reader->Next(), ArchiveStep::Entry) << reader->Error();
    EXPECT_EQ(reader->Current().name, "stopped.bin");
    int calls = 0;
    // The sink returns true on its first call and false on its second, so extraction ends after
    // exactly two calls.
    EXPECT_FALSE(reader->Extract([&](const void*, std::size_t) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);
    EXPECT_THAT(reader->Error(), HasSubstr("stopped"));

    // Neither the skipped entry nor the stopped one blocks the reader from moving on.
    ASSERT_EQ(reader->Next(), ArchiveStep::Entry) << reader->Error();
    EXPECT_EQ(reader->Current().name, "read.txt");
    ASSERT_TRUE(ReadCurrent(*reader, data)) << reader->Error();
    EXPECT_EQ(data, "read");
    // The entry was read in full once; a second extraction is refused, with the entry's name in
    // the reason.
    EXPECT_FALSE(ReadCurrent(*reader, data));
    EXPECT_EQ(reader->Error(), "read.txt was extracted already");

    // A folder extracts as nothing.
    ASSERT_EQ(reader->Next(), ArchiveStep::Entry) << reader->Error();
    ASSERT_TRUE(reader->Current().IsFolder());
    int folderCalls = 0;
    // The sink would return true if it were ever called; folderCalls staying 0 shows a folder
    // never reaches it.
    EXPECT_TRUE(reader->Extract([&](const void*, std::size_t) { return ++folderCalls > 0; }));
    EXPECT_EQ(folderCalls, 0);
    EXPECT_EQ(reader->Next(), ArchiveStep::End);
}

// Opening again starts over, and a refused archive leaves nothing to read.
TEST_P(ArchiveReaderTest, OpeningAgainStartsOver) {
    const std::string first = Package(kind(), {{"first.txt", "1"}});
    const std::string second = Package(kind(), {{"second.txt", "22"}, {"third.txt", "333"}});
    // The first package is left with an entry current, so the reopen must drop that position.
    const auto reader = Opened(first);
    ASSERT_EQ(reader->Next(), ArchiveStep::Entry);
    ASSERT_TRUE(reader->Open(second.data(), second.size())) << reader->Error();
    // The count and the first entry come from the second package alone.
    EXPECT_EQ(reader->EntryCount(), 2u);
    ASSERT_EQ(reader->Next(), ArchiveStep::Entry) << reader->Error();
    EXPECT_EQ(reader->Current().name, "second.txt");

    // 100 bytes with no signature, which the reader must refuse.
    const std::string junk(100, 'j');
    EXPECT_FALSE(reader->Open(junk.data(), junk.size()));
    EXPECT_NE(reader->Error(), "");
    // A refused Open leaves no entries from the package that was open before it.
    EXPECT_EQ(reader->EntryCount(), 0u);
    EXPECT_EQ(reader->Next(), ArchiveStep::Refused);
    EXPECT_EQ(reader->Error(), "no archive open");
}

// Only bytes starting with "Rar!" pick the RAR reader; empty input, a lower-case or short "Rar"
// and a ZIP signature all fall to ZIP.
TEST(PackageFormatTest, TheFirstBytesPickTheReader) {
    const struct {
        std::string bytes;
        ArchiveFormat format;
    } cases[] = {
        {"", ArchiveFormat::Zip},
        {"Rar", ArchiveFormat::Zip},
        {"rar!", ArchiveFormat::Zip},
        {"PK\x03\x04", ArchiveFormat::Zip},
        {"Rar!", ArchiveFormat::Rar},  // too short for either signature: the RAR reader refuses it
        {rarwriter::ArchiveStart(rarwriter::Format::Rar4), ArchiveFormat::Rar},
        {rarwriter::ArchiveStart(rarwriter::Format::Rar5), ArchiveFormat::Rar},
    };
    // Each case also checks that the factory's reader reports the format it was made for.
    for (const auto& c : cases) {
        EXPECT_EQ(PackageFormat(c.bytes.data(), c.bytes.size()), c.format) << c.bytes;
        EXPECT_EQ(MakeArchiveReader(c.format)->Format(), c.format);
    }
    EXPECT_EQ(PackageFormat(nullptr, 0), ArchiveFormat::Zip);
}

// Where a hostile package is refused.
enum class Stage { Open, Next, Extract };

// The same hostile packages through every reader they apply to: each is refused at the step
// where its damage shows, with the reason that reader has always given (logs and messages are
// made of it); an entry before the damage reads intact, and after a refused entry the reader
// gives nothing more.
TEST(ArchiveReaderHostileTest, EachReaderRefusesAtItsStepWithItsReason) {
    // fresh is 10 bytes; it is always the data behind target.txt, whatever its header states.
    const std::string good = "good data";
    const std::string fresh = "fresh data";
    // A package of good.txt and target.txt, target.txt's header stating size and CRC-32.
    const auto package = [&](Kind kind, std::uint64_t targetSize, std::uint32_t targetCrc) {
        if (IsRar(kind)) {
            const rarwriter::Format format = RarFormat(kind);
            return rarwriter::ArchiveStart(format) +
                   rarwriter::EntryHeader("good.txt", false, good.size(),
                                          Crc32(0, good.data(), good.size()), format) +
                   good +
                   rarwriter::EntryHeader("target.txt", false, targetSize, targetCrc, format) +
                   fresh + rarwriter::ArchiveEnd(format);
        }
        std::string bytes = Package(kind, {{"good.txt", good}, {"target.txt", fresh}});
        // The second local header and the second directory entry belong to target.txt; the CRC-32
        // sits at offset 14 in the first and 16 in the second.
        const std::size_t local = Nth(bytes, kLocalHeader, 1);
        const std::size_t entry = Nth(bytes, kDirectoryEntry, 1);
        Put32(bytes, local + 14, targetCrc);
        Put32(bytes, entry + 16, targetCrc);
        if (targetSize != fresh.size()) {
            // Both headers agree on the sizes, whatever the data holds.
            for (const std::size_t at : {local + 18, local + 22, entry + 20, entry + 24}) {
                Put32(bytes, at, static_cast<std::uint32_t>(targetSize));
            }
        }
        return bytes;
    };
    const std::uint32_t freshCrc = Crc32(0, fresh.data(), fresh.size());
    // Where target.txt's header starts in a RAR package: its reasons name the offset.
    const auto at = [&](Kind kind) {
        const rarwriter::Format format = RarFormat(kind);
        const std::size_t offset =
            (rarwriter::ArchiveStart(format) +
             rarwriter::EntryHeader("good.txt", false, good.size(), 0, format) + good)
                .size();
        return " at offset " + std::to_string(offset);
    };
    const std::vector<Kind> every = {Kind::Rar4, Kind::Rar5, Kind::ZipStored, Kind::ZipDeflate};
    // Each field is a function of the kind, since one case can have a different input, step and
    // reason per reader.
    struct Case {
        const char* label;
        std::vector<Kind> kinds;
        std::function<std::string(Kind)> bytes;
        std::function<Stage(Kind)> stage;
        std::function<std::string(Kind)> reason;
    };
    const std::vector<Case> cases = {
        {"a header cut short", every,
         [&](Kind kind) {
             std::string bytes = package(kind, fresh.size(), freshCrc);
             // The cut falls 3 bytes into target.txt's name, so its header ends before its
             // declared length.
             if (IsRar(kind)) return bytes.substr(0, bytes.find("target.txt") + 3);
             // Directory entry 1 is target.txt's, counting from 0.
             Put16(bytes, Nth(bytes, kDirectoryEntry, 1) + 28, 0xFFFF);  // its name's length
             return bytes;
         },
         [](Kind) { return Stage::Open; },
         [&](Kind kind) -> std::string {
             if (kind == Kind::Rar4) return "truncated block" + at(kind);
             if (kind == Kind::Rar5) return "truncated header" + at(kind);
             return "central directory entry 1: runs past the central directory";
         }},
        {"an entry's data past the end of the archive", every,
         [&](Kind kind) { return package(kind, 1u << 20, freshCrc); },
         [](Kind kind) { return IsRar(kind) ? Stage::Open : Stage::Next; },
         [&](Kind kind) -> std::string {
             // The header states 1 << 20 = 1048576 bytes where only 10 follow; RAR refuses at
             // Open, ZIP only when Next reaches the entry.
             if (kind == Kind::Rar4) return "truncated data of the block" + at(kind);
             if (kind == Kind::Rar5) return "truncated data of the header" + at(kind);
             return "its data runs past the archive's entries";
         }},
        {"data that does not match its CRC-32", every,
         [&](Kind kind) { return package(kind, fresh.size(), freshCrc ^ 1); },
         [](Kind) { return Stage::Extract; },
         [](Kind kind) -> std::string {
             // freshCrc ^ 1 differs in its lowest bit; headers stay consistent, so only checking
             // the data at extraction finds it.
             return IsRar(kind) ? "CRC error in the data of target.txt" : "CRC-32 mismatch";
         }},
        {"an encrypted entry",
         {Kind::Rar4, Kind::ZipStored, Kind::ZipDeflate},
         [&](Kind kind) {
             std::string bytes = package(kind, fresh.size(), freshCrc);
             if (IsRar(kind)) {
                 // target.txt's name starts 32 bytes into its RAR 4 file header, so this edits
                 // that header and sets the flag the other RAR tests treat as a file password.
                 SetRar4Flags(bytes, bytes.find("target.txt") - 32, 0x0004);
             } else {
                 // Bit 0 of the general-purpose flags at offset 8 of target.txt's directory entry
                 // is ZIP's encryption bit.
                 Put16(bytes, Nth(bytes, kDirectoryEntry, 1) + 8, 0x0001);
             }
             return bytes;
         },
         [](Kind kind) { return IsRar(kind) ? Stage::Open : Stage::Next; },
         [&](Kind kind) -> std::string {
             return IsRar(kind) ? "encrypted entries are not supported" + at(kind) : "encrypted";
         }},
    };
    for (const Case& c : cases) {
        for (const Kind kind : c.kinds) {
            SCOPED_TRACE(std::string(c.label) + " in " + KindName(kind));
            const std::string bytes = c.bytes(kind);
            const std::string reason = c.reason(kind);
            // The reader is chosen from the first bytes, so every damaged package also goes
            // through format detection.
            const std::unique_ptr<ArchiveReader> reader =
                MakeArchiveReader(PackageFormat(bytes.data(), bytes.size()));
            const bool opened = reader->Open(bytes.data(), bytes.size());
            std::string data;
            // Refused at Open: nothing opened, so Next refuses as well.
            if (c.stage(kind) == Stage::Open) {
                EXPECT_FALSE(opened);
                EXPECT_EQ(reader->Error(), reason);
                EXPECT_EQ(reader->Next(), ArchiveStep::Refused);
                continue;
            }
            // Past Open, good.txt comes before the damage and must read intact.
            ASSERT_TRUE(opened) << reader->Error();
            ASSERT_EQ(reader->Next(), ArchiveStep::Entry) << reader->Error();
            EXPECT_TRUE(ReadCurrent(*reader, data)) << reader->Error();
            EXPECT_EQ(data, good);
            // Refused at Next: the reader stays refused and extracts nothing more.
            if (c.stage(kind) == Stage::Next) {
                EXPECT_EQ(reader->Next(), ArchiveStep::Refused);
                EXPECT_EQ(reader->Error(), reason);
                EXPECT_EQ(reader->Current().name, "target.txt");  // ZIP names it before its data
                EXPECT_FALSE(ReadCurrent(*reader, data));
                EXPECT_EQ(reader->Next(), ArchiveStep::Refused);
                continue;
            }
            // Refused at Extract: the entry is listed but its data is not given.
            ASSERT_EQ(reader->Next(), ArchiveStep::Entry) << reader->Error();
            EXPECT_EQ(reader->Current().name, "target.txt");
            EXPECT_FALSE(ReadCurrent(*reader, data));
            EXPECT_EQ(reader->Error(), reason);
        }
    }
}

}  // namespace
