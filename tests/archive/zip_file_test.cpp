/*
 * Tests CZipFile, a ZIP reader over a CSimpleMemReadStream, against archives that BuildZip
 * assembles in memory, one fixed archive from another producer, and copies damaged byte by byte
 * with small little-endian writers. OpenZip pairs a stream with a reader and calls Open in its
 * constructor, so most tests start from the open result and then call EntryCount, GetEntryName,
 * FindEntry, LocateEntry, Extract or ExtractTo. The damage helpers find a record by an offset from
 * the end record or by the last occurrence of its signature, then patch a field at its fixed
 * offset in the standard ZIP layout. The last test checks the stream's copy and view modes and its
 * read and seek bounds.
 */
#include "archive/zip_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "archive/mem_read_stream.h"
#include "update/zip_builder.h"

namespace {

using ziptest::BuildZip;
using ziptest::Layout;
using ziptest::Member;

// Made by an independent producer (Python's zipfile): a folder, a deflate and a stored entry.
const char kOutsideZip[] =
    "\x50\x4b\x03\x04\x14\x00\x00\x00\x00\x00\x00\x00\x21\x50\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x05\x00\x00\x00\x64\x6f\x63\x73\x2f\x50\x4b\x03\x04\x14\x00\x00\x00\x08\x00\x00"
    "\x00\x21\x50\x75\x09\xe4\x8b\x2e\x00\x00\x00\xd0\x02\x00\x00\x0f\x00\x00\x00\x64\x6f\x63\x73"
    "\x2f\x72\x65\x61\x64\x6d\x65\x2e\x74\x78\x74\xf3\x48\xcd\xc9\xc9\x57\x48\x2b\xca\xcf\x55\x48"
    "\xcc\x53\xc8\x2f\x2d\x29\xce\x4c\x49\x55\x88\xf2\x0c\x50\x28\x28\xca\x4f\x29\x4d\x4e\x2d\xd2"
    "\xe3\xf2\x18\x55\x33\xaa\x66\x88\xa8\x01\x00\x50\x4b\x03\x04\x14\x00\x00\x00\x00\x00\x00\x00"
    "\x21\x50\xc6\xc7\x84\xa6\x0a\x00\x00\x00\x0a\x00\x00\x00\x07\x00\x00\x00\x72\x61\x77\x2e\x62"
    "\x69\x6e\x30\x31\x32\x33\x34\x35\x36\x37\x38\x39\x50\x4b\x01\x02\x14\x03\x14\x00\x00\x00\x00"
    "\x00\x00\x00\x21\x50\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x05\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x80\x01\x00\x00\x00\x00\x64\x6f\x63\x73\x2f\x50\x4b\x01\x02\x14\x03"
    "\x14\x00\x00\x00\x08\x00\x00\x00\x21\x50\x75\x09\xe4\x8b\x2e\x00\x00\x00\xd0\x02\x00\x00\x0f"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x01\x23\x00\x00\x00\x64\x6f\x63\x73\x2f\x72"
    "\x65\x61\x64\x6d\x65\x2e\x74\x78\x74\x50\x4b\x01\x02\x14\x03\x14\x00\x00\x00\x00\x00\x00\x00"
    "\x21\x50\xc6\xc7\x84\xa6\x0a\x00\x00\x00\x0a\x00\x00\x00\x07\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x80\x01\x7e\x00\x00\x00\x72\x61\x77\x2e\x62\x69\x6e\x50\x4b\x05\x06\x00\x00\x00"
    "\x00\x03\x00\x03\x00\xa5\x00\x00\x00\xad\x00\x00\x00\x00\x00";

std::string Pattern(std::size_t size) {
    std::string data(size, '\0');
    // Byte i is (i*7 + i/251) mod 256, so i=1 gives 7 and i=251 gives 1758 mod 256 = 222; the
    // i/251 term keeps the bytes from repeating every 256 positions.
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return data;
}

// Writes the low 16 bits of v little-endian and ignores the rest; Set16(z, at, 0x1234) stores 0x34
// and then 0x12.
void Set16(std::string& zip, std::size_t at, std::uint32_t v) {
    zip[at] = static_cast<char>(v & 0xFF);
    zip[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// Little-endian through two Set16 calls, low half first, so 0x12345678 becomes the bytes 78 56 34
// 12.
void Set32(std::string& zip, std::size_t at, std::uint32_t v) {
    Set16(zip, at, v & 0xFFFF);
    Set16(zip, at + 2, v >> 16);
}

// The end record has 22 fixed bytes, so this offset holds only when the archive has no comment and
// nothing follows the record.
std::size_t EndRecord(const std::string& zip) { return zip.size() - 22; }

// Where the last occurrence of a four-byte signature starts.
std::size_t Last(const std::string& zip, const char* signature) {
    // Returns std::string::npos if the signature is absent. Taking the last occurrence finds the
    // record nearest the end rather than a match earlier in the archive.
    return zip.rfind(std::string(signature, 4));
}

std::size_t DirectoryStart(const std::string& zip) {
    // Offset 16 of the end record holds the central directory's start offset.
    const auto* p = reinterpret_cast<const unsigned char*>(zip.data() + EndRecord(zip) + 16);
    // p[3] is widened before the shift by 24, so a top byte of 0x80 or more cannot overflow int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::size_t>(p[3]) << 24);
}

// An open archive over its own copy of the bytes.
struct OpenZip {
    // Assign copies the bytes, so the caller's string may change or go away afterwards. Open is
    // called once here and its code is kept in result.
    explicit OpenZip(const std::string& bytes) {
        stream.Assign(bytes.data(), bytes.size());
        result = zip.Open(&stream);
    }
    // Declared before zip, so the stream is built first and destroyed last, and it outlives the
    // reader that holds a pointer to it.
    CSimpleMemReadStream stream;
    CZipFile zip;
    ZipResult result;
};

// The entry's bytes as a sink receives them; every chunk at most CZipFile::kChunkSize.
ZipResult ExtractToString(CZipFile& zip, std::size_t index, std::string& out) {
    out.clear();
    // The sink returns true to ask for more. The checks hold each chunk to between 1 and
    // kChunkSize bytes.
    return zip.ExtractTo(index, [&out](const void* data, std::size_t size) {
        EXPECT_LE(size, CZipFile::kChunkSize);
        EXPECT_GT(size, 0u);
        out.append(static_cast<const char*>(data), size);
        return true;
    });
}

std::string ExtractAll(CZipFile& zip, std::size_t index) {
    std::uint64_t size = 0;
    EXPECT_EQ(zip.GetEntrySize(index, size), kZipOk);
    // With one spare byte, data() points to usable storage even for an empty entry. Extract is
    // still given exactly the entry size as its capacity.
    std::string out(size + 1, '\0');  // never an empty buffer
    const ZipResult result = zip.Extract(index, out.data(), size);
    // The code is printed in hex on failure.
    EXPECT_EQ(result, kZipOk) << std::hex << result;
    out.resize(size);
    return out;
}

TEST(ZipFileTest, ReadsStoredDeflateAndFolderEntries) {
    // The third field is the ZIP method number, 0 for stored and 8 for deflate; "empty.txt"
    // deflates zero bytes.
    const std::vector<Member> members = {
        {"bin/", "", 0},
        {"bin/game.dat", Pattern(300000), 8},
        {"readme.txt", "plain text", 0},
        {"empty.txt", "", 8},
    };
    OpenZip z(BuildZip(members));
    ASSERT_EQ(z.result, kZipOk);
    ASSERT_EQ(z.zip.EntryCount(), members.size());
    // The reader reports names with '\' where the archive has '/'.
    const std::vector<std::string> names = {"bin\\", "bin\\game.dat", "readme.txt", "empty.txt"};
    for (std::size_t i = 0; i < members.size(); ++i) {
        std::string name;
        ASSERT_EQ(z.zip.GetEntryName(i, name), kZipOk);
        EXPECT_EQ(name, names[i]);
        // Starting at 99 makes sure FindEntry really writes the index, because 99 is never a valid
        // index here.
        std::size_t found = 99;
        ASSERT_EQ(z.zip.FindEntry(names[i], found), kZipOk);
        EXPECT_EQ(found, i);
        EXPECT_EQ(ExtractAll(z.zip, i), members[i].data) << names[i];
    }
    ZipEntryData stored;
    // For a stored entry the located data are the raw bytes, so compressedSize bytes read from
    // data equal the content.
    ASSERT_EQ(z.zip.LocateEntry(2, stored), kZipOk);
    EXPECT_EQ(stored.method, kZipMethodStored);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored.data), stored.compressedSize),
              "plain text");
    std::size_t index = 0;
    EXPECT_EQ(z.zip.FindEntry("bin/game.dat", index), kZipInvalidArg);  // names use '\'
    EXPECT_EQ(z.zip.FindEntry("README.TXT", index), kZipInvalidArg);    // exact case
}

TEST(ZipFileTest, ReadsAnArchiveOfAnotherProducer) {
    // Subtracting 1 leaves out the terminating null that sizeof counts in the string literal.
    OpenZip z(std::string(kOutsideZip, sizeof kOutsideZip - 1));
    ASSERT_EQ(z.result, kZipOk);
    // The count includes the "docs/" folder entry.
    ASSERT_EQ(z.zip.EntryCount(), 3u);
    std::size_t index = 0;
    ASSERT_EQ(z.zip.FindEntry("docs\\readme.txt", index), kZipOk);
    std::string expected;
    // 20 copies of a 36-character line make 720 bytes.
    for (int i = 0; i < 20; ++i) expected += "Hello from an outside ZIP producer.\n";
    EXPECT_EQ(ExtractAll(z.zip, index), expected);
    ASSERT_EQ(z.zip.FindEntry("raw.bin", index), kZipOk);
    EXPECT_EQ(ExtractAll(z.zip, index), "0123456789");
}

TEST(ZipFileTest, KeepsLongNamesWhole) {
    // The name is 300 + 1 + 200 = 501 characters, longer than 255.
    const std::string name = std::string(300, 'n') + "/" + std::string(200, 'm');
    OpenZip z(BuildZip({{name, "x", 0}}));
    ASSERT_EQ(z.result, kZipOk);
    std::string read;
    ASSERT_EQ(z.zip.GetEntryName(0, read), kZipOk);
    EXPECT_EQ(read, std::string(300, 'n') + "\\" + std::string(200, 'm'));
}

TEST(ZipFileTest, RefusesArchivesItCannotOpen) {
    const std::string good = BuildZip({{"a.txt", "alpha", 0}});
    const std::string zip64 = BuildZip({{"a.txt", "alpha", 0}}, "", {.zip64 = true});
    // bytes is a function, so each damaged copy is built inside the loop from good or zip64, which
    // are captured by reference and outlive the cases.
    struct Case {
        const char* label;
        std::function<std::string()> bytes;
        ZipResult expected;
    };
    const std::vector<Case> cases = {
        {"no end record", [] { return std::string(100, 'x'); }, kZipNoEndOfDirectory},
        {"comment shorter than its stated length",
         [&] {
             std::string z = good;
             // Offset 20 of the end record is the comment length. Claiming 5 bytes that are not
             // there must make the record unusable.
             Set16(z, EndRecord(z) + 20, 5);
             return z;
         },
         kZipNoEndOfDirectory},
        {"bytes other than zeros after the end record", [&] { return good + "junk"; },
         kZipNoEndOfDirectory},
        {"end record further back than the longest comment",
         [&] { return good + std::string(65536, 'x'); }, kZipNoEndOfDirectory},
        {"Zip64 locator pointing past itself",
         [&] {
             std::string z = zip64;
             // Offset 8 of the Zip64 locator is the Zip64 end record's offset. Pointing it at the
             // archive's own size puts the target beyond the last byte.
             Set32(z, Last(z, "PK\x06\x07") + 8, static_cast<std::uint32_t>(z.size()));
             return z;
         },
         kZipBadData},
        {"no Zip64 end record where the locator points",
         [&] {
             std::string z = zip64;
             z[Last(z, "PK\x06\x06")] = 'X';
             return z;
         },
         kZipBadData},
        {"Zip64 entry count beyond the directory",
         [&] {
             std::string z = zip64;
             Set32(z, Last(z, "PK\x06\x06") + 36, 1);  // high half of the count
             return z;
         },
         kZipBadData},
        {"Zip64 directory larger than the archive",
         [&] {
             std::string z = zip64;
             Set32(z, Last(z, "PK\x06\x06") + 44, 1);  // high half of the size
             return z;
         },
         kZipBadData},
        {"Zip64 extra field missing",
         [&] {
             std::string z = zip64;
             // The central header has 46 fixed bytes, and "a.txt" adds 5, so this is the first
             // extra field's id. Changing it hides the Zip64 field.
             Set16(z, Last(z, "PK\x01\x02") + 46 + 5, 0x0099);  // the extra field's id
             return z;
         },
         kZipBadData},
        {"Zip64 extra field shorter than its marked values",
         [&] {
             std::string z = zip64;
             // Two bytes past the id is the extra field's data length, cut to 16.
             Set16(z, Last(z, "PK\x01\x02") + 46 + 5 + 2, 16);
             return z;
         },
         kZipBadData},
        {"shorter than an end record", [] { return std::string("PK\x05\x06", 4); }, kZipBadData},
        {"empty", [] { return std::string(); }, kZipBadData},
        {"directory larger than the archive",
         [&] {
             std::string z = good;
             // Offset 12 of the end record is the directory size.
             Set32(z, EndRecord(z) + 12, 0x7FFFFFFF);
             return z;
         },
         kZipBadData},
        {"directory entry signature",
         [&] {
             std::string z = good;
             z[DirectoryStart(z)] = 'X';
             return z;
         },
         kZipBadData},
        {"more entries than the directory holds",
         [&] {
             std::string z = good;
             // Offset 10 of the end record is the total entry count; the archive holds one entry.
             Set16(z, EndRecord(z) + 10, 2);
             return z;
         },
         kZipBadData},
        {"name past the end",
         [&] {
             std::string z = good;
             // Offset 28 of a central header is the name length; 0xFFFF reaches past the archive.
             Set16(z, DirectoryStart(z) + 28, 0xFFFF);
             return z;
         },
         kZipBadData},
    };
    // Whatever the failure, the reader must stay closed with no entries and a non-empty error
    // text.
    for (const Case& c : cases) {
        OpenZip z(c.bytes());
        EXPECT_EQ(z.result, c.expected) << c.label;
        EXPECT_FALSE(z.zip.IsOpen()) << c.label;
        EXPECT_EQ(z.zip.EntryCount(), 0u) << c.label;
        EXPECT_NE(z.zip.Error(), "") << c.label;
    }
}

TEST(ZipFileTest, RefusesEntriesItCannotExtract) {
    const std::string data = Pattern(5000);
    const std::string deflated = BuildZip({{"d.bin", data, 8}});
    const std::string stored = BuildZip({{"s.bin", data, 0}});
    // Both test names, "d.bin" and "s.bin", are 5 bytes long, so entry data begin at byte 35.
    constexpr std::size_t kDataStart = 30 + 5;  // local header + name
    // zip is taken by value, so each case changes its own copy and leaves deflated and stored
    // intact.
    const auto changed = [](std::string zip, const std::function<void(std::string&)>& change) {
        change(zip);
        return zip;
    };
    // Both headers state the size (local header at 22, directory entry at 24).
    const auto sized = [&](const std::string& zip, std::uint32_t size) {
        return changed(zip, [&](std::string& z) {
            // The local header's uncompressed size is at offset 22 and the directory entry's at
            // offset 24; both are set so that they agree.
            Set32(z, 22, size);
            Set32(z, DirectoryStart(z) + 24, size);
        });
    };
    struct Case {
        const char* label;
        std::string bytes;
        // A LocateEntry result of kZipOk with a failing extraction shows a fault that only
        // decoding the data finds.
        ZipResult located;  // the headers are read; data faults show only when extracted
        ZipResult extracted;
    };
    const std::vector<Case> cases = {
        {"unknown method", BuildZip({{"x.bin", data, 12}}), kZipBadMethod, kZipBadMethod},
        {"encrypted", changed(stored, [](std::string& z) { Set16(z, DirectoryStart(z) + 8, 1); }),
         kZipBadMethod, kZipBadMethod},
        {"local header signature", changed(deflated, [](std::string& z) { z[0] = 'X'; }),
         kZipBadData, kZipBadData},
        {"local header offset past the end",
         changed(deflated, [](std::string& z) { Set32(z, DirectoryStart(z) + 42, 0x7FFFFFF0); }),
         kZipBadData, kZipBadData},
        {"compressed size past the end",
         changed(deflated, [](std::string& z) { Set32(z, 18, 0xFFFFFFF0); }), kZipBadData,
         kZipBadData},
        {"data running into the central directory",
         changed(deflated,
                 [&](std::string& z) {
                     // The stated size ends the data one byte inside the central directory. Both
                     // the local header (offset 18) and the directory entry (offset 20) get it.
                     const auto size =
                         static_cast<std::uint32_t>(DirectoryStart(z) - kDataStart + 1);
                     Set32(z, 18, size);
                     Set32(z, DirectoryStart(z) + 20, size);
                 }),
         kZipBadData, kZipBadData},
        {"local header with another method",
         changed(deflated, [](std::string& z) { Set16(z, 8, 0); }), kZipBadData, kZipBadData},
        {"local CRC-32 other than the directory's",
         changed(deflated, [](std::string& z) { z[14] ^= 1; }), kZipBadData, kZipBadData},
        {"damaged deflate data",
         changed(deflated,
                 [](std::string& z) {
                     // Eight 0xFF bytes at the start of the deflate stream make it undecodable.
                     for (std::size_t i = kDataStart; i < kDataStart + 8; ++i) z[i] = '\xFF';
                 }),
         kZipOk, kZipBadData},
        {"deflate data longer than its stated size",
         sized(deflated, static_cast<std::uint32_t>(data.size() - 1)), kZipOk, kZipBadData},
        {"deflate data shorter than its stated size",
         sized(deflated, static_cast<std::uint32_t>(data.size() + 1)), kZipOk, kZipBadData},
        {"a size deflate cannot make of its data", sized(deflated, 0x7FFFFFFF), kZipBadData,
         kZipBadData},
        {"stored sizes that differ", sized(stored, static_cast<std::uint32_t>(data.size() - 1)),
         kZipBadData, kZipBadData},
        {"stored bytes that do not match the CRC-32",
         BuildZip({{"s.bin", data, 0, /*wrongCrc=*/true}}), kZipOk, kZipBadCrc},
        {"deflate bytes that do not match the CRC-32",
         BuildZip({{"d.bin", data, 8, /*wrongCrc=*/true}}), kZipOk, kZipBadCrc},
        {"bytes that do not match the CRC-32 of a data descriptor",
         BuildZip({{"d.bin", data, 8, /*wrongCrc=*/true}}, "", {.dataDescriptors = true}), kZipOk,
         kZipBadCrc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OpenZip z(c.bytes);
        ASSERT_EQ(z.result, kZipOk);
        ZipEntryData entry;
        EXPECT_EQ(z.zip.LocateEntry(0, entry), c.located);
        // Sixteen spare bytes let every stated size that the checks accept fit, so a wrong size
        // shows up as a result code and not as a buffer-size refusal.
        std::vector<char> buffer(data.size() + 16);
        const ZipResult extracted = z.zip.Extract(0, buffer.data(), buffer.size());
        EXPECT_EQ(extracted, c.extracted) << std::hex << " got " << extracted;
        EXPECT_NE(z.zip.Error(), "");
        // A sink gets the same verdict, from a deflate entry inflated whole or streamed.
        CZipFile streaming(0);
        // The second reader opens the same stream object as z.zip.
        ASSERT_EQ(streaming.Open(&z.stream), kZipOk);
        for (CZipFile* reader : {&z.zip, &streaming}) {
            std::string sunk;
            EXPECT_EQ(ExtractToString(*reader, 0, sunk), c.extracted);
            EXPECT_NE(reader->Error(), "");
        }
    }
}

TEST(ZipFileTest, FindsTheEndRecordBeforeACommentAndBlockPadding) {
    const std::vector<Member> members = {{"a.txt", "alpha", 8}, {"b.txt", "beta", 0}};
    struct Case {
        const char* label;
        std::string comment;
        std::size_t zeros;  // padding after the archive, as a writer of whole blocks leaves
    };
    const std::vector<Case> cases = {
        {"a comment", "a comment", 0},
        {"the longest comment", std::string(65535, 'c'), 0},
        {"a signature in the comment", std::string("PK\x05\x06 is no record"), 0},
        {"zeros to a whole block", "", 10240 - 2 * 30 - 2 * 46 - 22 - 19},
        {"a comment and zeros", "a comment", 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OpenZip z(BuildZip(members, c.comment) + std::string(c.zeros, '\0'));
        ASSERT_EQ(z.result, kZipOk) << z.zip.Error();
        ASSERT_EQ(z.zip.EntryCount(), 2u);
        EXPECT_EQ(ExtractAll(z.zip, 0), "alpha");
        EXPECT_EQ(ExtractAll(z.zip, 1), "beta");
    }
}

// Streaming writers leave CRC-32 and sizes out of the local header (a data descriptor follows
// the data); Zip64 writers mark them and give them in extra fields. Both are read from the
// central directory, and whole and streamed inflating give the same bytes.
TEST(ZipFileTest, ReadsTheLayoutsOfStreamingAndZip64Writers) {
    const std::vector<Member> members = {
        {"bin/", "", 0},
        {"bin/game.dat", Pattern(300000), 8},
        {"readme.txt", "plain text", 0},
        {"empty.txt", "", 8},
    };
    const std::vector<Layout> layouts = {
        {.dataDescriptors = true}, {.zip64 = true}, {.dataDescriptors = true, .zip64 = true}};
    for (const Layout& layout : layouts) {
        // bool converts to int for std::to_string, so the trace reads "10", "01" or "11".
        SCOPED_TRACE(std::to_string(layout.dataDescriptors) + std::to_string(layout.zip64));
        OpenZip z(BuildZip(members, "a comment", layout));
        ASSERT_EQ(z.result, kZipOk) << z.zip.Error();
        ASSERT_EQ(z.zip.EntryCount(), members.size());
        CZipFile streaming(0);
        ASSERT_EQ(streaming.Open(&z.stream), kZipOk);
        for (std::size_t i = 0; i < members.size(); ++i) {
            std::uint64_t size = 0;
            ASSERT_EQ(z.zip.GetEntrySize(i, size), kZipOk);
            EXPECT_EQ(size, members[i].data.size());
            EXPECT_EQ(ExtractAll(z.zip, i), members[i].data) << members[i].name;
            std::string sunk;
            EXPECT_EQ(ExtractToString(streaming, i, sunk), kZipOk) << streaming.Error();
            // EXPECT_TRUE keeps a failure from printing two 300000-byte strings.
            EXPECT_TRUE(sunk == members[i].data) << members[i].name;
        }
    }
}

// An archive made of a folder with its "./" prefix ("bsdtar -C dir ."): the folder itself is no
// entry, and the names inside it lose the prefix.
TEST(ZipFileTest, DropsTheLeadingDotFolder) {
    OpenZip z(BuildZip({{"./", "", 0},
                        {"./a.txt", "alpha", 8},
                        {"./sub/", "", 0},
                        {"././sub/b.txt", "beta", 0},
                        {"c/./d.txt", "delta", 0}}));
    ASSERT_EQ(z.result, kZipOk) << z.zip.Error();
    // Four names come from five members because "./" itself is dropped. Only leading "./" parts
    // are removed, even when repeated, so the inner one in "c/./d.txt" stays.
    const std::vector<std::string> names = {"a.txt", "sub\\", "sub\\b.txt", "c\\.\\d.txt"};
    ASSERT_EQ(z.zip.EntryCount(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string name;
        ASSERT_EQ(z.zip.GetEntryName(i, name), kZipOk);
        EXPECT_EQ(name, names[i]);
    }
    std::size_t index = 0;
    ASSERT_EQ(z.zip.FindEntry("sub\\b.txt", index), kZipOk);
    EXPECT_EQ(ExtractAll(z.zip, index), "beta");
}

// Chunks reach the sink in order, none larger than kChunkSize; a refusing sink stops it all.
TEST(ZipFileTest, ExtractsToASinkInChunksAndStopsWhenItRefuses) {
    // The data are 3 MiB plus 5 bytes, 3145733 in all; the abort check needs the entry to span at
    // least two chunks.
    const std::string data = Pattern((3u << 20) + 5);
    OpenZip z(BuildZip({{"s.bin", data, 0}, {"d.bin", data, 8}}));
    ASSERT_EQ(z.result, kZipOk);
    CZipFile streaming(0);
    ASSERT_EQ(streaming.Open(&z.stream), kZipOk);
    for (CZipFile* reader : {&z.zip, &streaming}) {
        for (std::size_t i = 0; i < 2; ++i) {
            std::string sunk;
            EXPECT_EQ(ExtractToString(*reader, i, sunk), kZipOk) << reader->Error();
            EXPECT_TRUE(sunk == data) << i;
            int calls = 0;
            // The first call returns 1 < 2, true; the second returns 2 < 2, false. So calls ends
            // at 2 only if extraction stops at the first refusal.
            EXPECT_EQ(reader->ExtractTo(i, [&](const void*, std::size_t) { return ++calls < 2; }),
                      kZipAborted);
            EXPECT_EQ(calls, 2);
        }
    }
}

TEST(ZipFileTest, ChecksItsArguments) {
    CZipFile closed;
    std::string name;
    std::uint64_t size = 0;
    std::size_t index = 0;
    char buffer[16];
    ZipEntryData entry;
    // Open rejects a null stream before any state changes, so the later calls still see a closed
    // reader.
    EXPECT_EQ(closed.Open(nullptr), kZipInvalidArg);
    EXPECT_EQ(closed.GetEntryName(0, name), kZipNotOpen);
    EXPECT_EQ(closed.GetEntrySize(0, size), kZipNotOpen);
    EXPECT_EQ(closed.FindEntry("a", index), kZipNotOpen);
    EXPECT_EQ(closed.LocateEntry(0, entry), kZipNotOpen);
    EXPECT_EQ(closed.Extract(0, buffer, sizeof buffer), kZipNotOpen);

    OpenZip z(BuildZip({{"a.txt", "alpha", 8}}));
    ASSERT_EQ(z.result, kZipOk);
    // With one entry, index 1 is out of range.
    EXPECT_EQ(z.zip.GetEntryName(1, name), kZipInvalidArg);
    EXPECT_EQ(z.zip.Extract(1, buffer, sizeof buffer), kZipInvalidArg);
    EXPECT_EQ(z.zip.Extract(0, nullptr, 5), kZipNullPointer);
    // The buffer holds 4 bytes, but "alpha" needs 5.
    EXPECT_EQ(z.zip.Extract(0, buffer, 4), kZipInvalidArg);  // smaller than the entry
    // After Close, calls fail as if the reader had never been opened.
    z.zip.Close();
    EXPECT_EQ(z.zip.Extract(0, buffer, sizeof buffer), kZipNotOpen);
}

TEST(MemReadStreamTest, ReadsSeeksAndRefusesToGoPastTheEnds) {
    std::string source = "0123456789";
    CSimpleMemReadStream copy;
    ASSERT_TRUE(copy.Assign(source.data(), source.size()));
    CSimpleMemReadStream view;
    view.View(source.data(), source.size());
    // Only the view shows this change, as the two reads below check.
    source[0] = 'X';  // the copy keeps the bytes it was given; the view sees the change
    char byte = 0;
    ASSERT_TRUE(copy.Read(&byte, 1));
    EXPECT_EQ(byte, '0');
    ASSERT_TRUE(view.Read(&byte, 1));
    EXPECT_EQ(byte, 'X');

    char four[4] = {};
    // Seeking -4 from the end of 10 bytes lands at position 6.
    EXPECT_TRUE(copy.Seek(-4, CSimpleMemReadStream::Origin::End));
    EXPECT_TRUE(copy.Read(four, 4));
    EXPECT_EQ(std::string(four, 4), "6789");
    EXPECT_FALSE(copy.Read(&byte, 1));  // at the end
    EXPECT_TRUE(copy.Seek(2, CSimpleMemReadStream::Origin::Begin));
    EXPECT_TRUE(copy.Seek(3, CSimpleMemReadStream::Origin::Current));
    EXPECT_EQ(copy.Position(), 5u);
    char six[6];
    // A short read fails whole: it reads nothing and leaves the position at 5.
    EXPECT_FALSE(copy.Read(six, 6));  // only 5 remain: nothing moves
    EXPECT_EQ(copy.Position(), 5u);
    // From 5, -6 would give -1. The next two seeks target 11 and length + 1, both past the 10
    // bytes.
    EXPECT_FALSE(copy.Seek(-6, CSimpleMemReadStream::Origin::Current));
    EXPECT_FALSE(copy.Seek(11, CSimpleMemReadStream::Origin::Begin));
    EXPECT_FALSE(copy.Seek(1, CSimpleMemReadStream::Origin::End));
    // The INT64_MIN and INT64_MAX offsets check that computing the target cannot overflow, and the
    // position below shows none of these failed seeks moved it.
    EXPECT_FALSE(copy.Seek(INT64_MIN, CSimpleMemReadStream::Origin::End));
    EXPECT_FALSE(copy.Seek(INT64_MAX, CSimpleMemReadStream::Origin::Current));
    EXPECT_EQ(copy.Position(), 5u);
    // A position equal to Length, just past the last byte, is allowed.
    EXPECT_TRUE(copy.Seek(0, CSimpleMemReadStream::Origin::End));
    EXPECT_EQ(copy.Position(), copy.Length());
}

}  // namespace
