// The publisher's ZIP writer where Zip64 begins: member counts around 65,535 and a member of
// 4 GiB - 1 bytes followed by one at an offset past 4 GiB. Every archive is read back by our
// reader and by Python's zipfile module, an independent implementation.
#include "tools/publish/zip_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/mem_read_stream.h"
#include "archive/zip_file.h"
#include "common/crc32.h"
#include "platform/mapped_file.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ReadFileOrEmpty;
using testing_support::TempDir;
using testing_support::WriteFileOrDie;

// Runs a Python program with arguments; its exit code, output and errors in *output.
int RunPython(const TempDir& dir, const std::string& program, const std::string& args,
              std::string* output) {
    WriteFileOrDie(dir / "check.py", program);
    const std::string command =
        "python3 '" + dir / "check.py" + "' " + args + " > '" + dir / "check.out" + "' 2>&1";
    const int status = std::system(command.c_str());
    *output = ReadFileOrEmpty(dir / "check.out");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HasZip64EndRecord(const std::string& bytes) {
    return bytes.find(std::string("PK\x06\x06", 4)) != std::string::npos &&
           bytes.find(std::string("PK\x06\x07", 4)) != std::string::npos;
}

// Member i is named "d<i mod 7>\<i>" and holds its name as stored ('/' separator).
std::string MemberName(std::size_t i) {
    return "d" + std::to_string(i % 7) + "\\" + std::to_string(i);
}

std::string MemberData(std::size_t i) {
    return "d" + std::to_string(i % 7) + "/" + std::to_string(i);
}

// Counts from 65,535 on take the Zip64 end record; the 16-bit count then holds its marker.
TEST(ZipWriterTest, WritesZip64EndRecordsForManyMembers) {
    const char* const kPythonCheck = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    names = z.namelist()
    assert len(names) == int(sys.argv[2]), len(names)
    last = names[-1]
    assert z.read(last) == last.encode(), last
    print("ok")
)";
    struct Case {
        std::size_t members;
        bool zip64;
    };
    for (const Case& c : {Case{65534, false}, Case{65535, true}, Case{65537, true}}) {
        SCOPED_TRACE(c.members);
        TempDir dir;
        const std::string path = dir / "many.zip";
        publish::ZipWriter writer;
        std::string error;
        ASSERT_TRUE(writer.Create(path, error)) << error;
        for (std::size_t i = 0; i < c.members; ++i) {
            ASSERT_TRUE(writer.AddData(MemberName(i), MemberData(i), error)) << error;
        }
        ASSERT_TRUE(writer.Finish(error)) << error;

        const std::string bytes = ReadFileOrEmpty(path);
        EXPECT_EQ(HasZip64EndRecord(bytes), c.zip64);
        CSimpleMemReadStream stream;
        stream.View(bytes.data(), bytes.size());
        CZipFile zip;
        ASSERT_EQ(zip.Open(&stream), kZipOk) << zip.Error();
        ASSERT_EQ(zip.EntryCount(), c.members);
        for (const std::size_t i : {std::size_t{0}, c.members / 2, c.members - 1}) {
            std::string name;
            ASSERT_EQ(zip.GetEntryName(i, name), kZipOk);
            EXPECT_EQ(name, MemberName(i));
            std::string data(16, '\0');
            std::uint64_t size = 0;
            ASSERT_EQ(zip.GetEntrySize(i, size), kZipOk);
            ASSERT_EQ(zip.Extract(i, data.data(), data.size()), kZipOk) << zip.Error();
            data.resize(size);
            EXPECT_EQ(data, MemberData(i));
        }
        std::string output;
        EXPECT_EQ(
            RunPython(dir, kPythonCheck, "'" + path + "' " + std::to_string(c.members), &output), 0)
            << output;
    }
}

// A member of 4 GiB - 1 bytes (its size takes the Zip64 form) and one after it (its offset
// does), so the central directory starts past 4 GiB too. The big source is a sparse file of
// zeros; the archive is real.
TEST(ZipWriterTest, WritesZip64FieldsForSizesAndOffsetsFrom4GiB) {
    constexpr std::uint64_t kBig = 0xFFFFFFFFu;
    TempDir dir;
    const std::string source = dir / "big.bin";
    const int fd = open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kBig)), 0);
    close(fd);
    std::uint32_t bigCrc = 0;
    {
        const std::vector<char> zeros(1u << 20, '\0');
        for (std::uint64_t done = 0; done < kBig; done += zeros.size()) {
            bigCrc =
                Crc32(bigCrc, zeros.data(), std::min<std::uint64_t>(zeros.size(), kBig - done));
        }
    }

    const std::string path = dir / "big.zip";
    {
        publish::ZipWriter writer;
        std::string error;
        ASSERT_TRUE(writer.Create(path, error)) << error;
        ASSERT_TRUE(writer.AddFile("data\\big.bin", source, kBig, bigCrc, error)) << error;
        ASSERT_TRUE(writer.AddData("after.txt", "after the big one", error)) << error;
        ASSERT_TRUE(writer.Finish(error)) << error;
    }
    unlink(source.c_str());

    const char* const kPythonCheck = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    big, after = z.infolist()
    assert big.filename == "data/big.bin" and big.file_size == 0xFFFFFFFF, big
    assert big.compress_size == 0xFFFFFFFF, big
    assert after.header_offset > 0xFFFFFFFF, after.header_offset
    assert z.read("after.txt") == b"after the big one"
    print("ok")
)";
    std::string output;
    EXPECT_EQ(RunPython(dir, kPythonCheck, "'" + path + "'", &output), 0) << output;

    platform::MappedFile file;
    ASSERT_TRUE(file.Open(path));
    EXPECT_TRUE(HasZip64EndRecord(
        std::string(reinterpret_cast<const char*>(file.Data()) + file.Size() - 200, 200)));
    CSimpleMemReadStream stream;
    stream.View(file.Data(), file.Size());
    CZipFile zip;
    ASSERT_EQ(zip.Open(&stream), kZipOk) << zip.Error();
    ASSERT_EQ(zip.EntryCount(), 2u);
    std::uint64_t size = 0;
    ASSERT_EQ(zip.GetEntrySize(0, size), kZipOk);
    EXPECT_EQ(size, kBig);
    std::uint64_t seen = 0;
    EXPECT_EQ(zip.ExtractTo(0,
                            [&](const void*, std::size_t n) {
                                seen += n;
                                return true;
                            }),
              kZipOk)
        << zip.Error();
    EXPECT_EQ(seen, kBig);
    std::string after(17, '\0');
    ASSERT_EQ(zip.Extract(1, after.data(), after.size()), kZipOk) << zip.Error();
    EXPECT_EQ(after, "after the big one");
}

}  // namespace
