#include "update/temp_file_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/crc32.h"
#include "platform/fs.h"
#include "platform/mapped_file.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ReadFileOrEmpty;
using testing_support::TempDir;
using testing_support::WriteFileOrDie;

std::uint32_t CrcOf(const std::string& bytes) { return Crc32(0, bytes.data(), bytes.size()); }

class TempFileStoreTest : public ::testing::Test {
protected:
    bool Append(const std::string& bytes) {
        return store_.Append(path_, bytes.data(), bytes.size());
    }

    // Size and CRC the store reports, as one comparable value.
    std::pair<std::uint64_t, std::uint32_t> Query() {
        std::uint64_t size = 0;
        std::uint32_t crc = 0;
        EXPECT_TRUE(store_.Query(path_, size, crc));
        return {size, crc};
    }

    std::pair<std::uint64_t, std::uint32_t> Expect(const std::string& bytes) {
        return {bytes.size(), CrcOf(bytes)};
    }

    TempDir dir_;
    const std::string path_ = dir_ / "game.pkg.tmp";
    TempFileStore store_{100};  // a small spill bound, so spilling is easy to reach
};

TEST_F(TempFileStoreTest, RegistersAFileFromWhatIsOnDisk) {
    EXPECT_FALSE(store_.Contains(path_));
    ASSERT_TRUE(store_.Append(path_, nullptr, 0));
    EXPECT_EQ(Query(), Expect(""));
    EXPECT_FALSE(store_.IsDirty());

    const std::string other = dir_ / "resumed.tmp";
    WriteFileOrDie(other, "bytes of an earlier run");
    ASSERT_TRUE(store_.Append(other, nullptr, 0));
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    ASSERT_TRUE(store_.Query(other, size, crc));
    EXPECT_EQ(size, 23u);
    EXPECT_EQ(crc, CrcOf("bytes of an earlier run"));

    // A name that cannot be read as a file is not registered.
    EXPECT_FALSE(store_.Append(dir_.path(), nullptr, 0));
    EXPECT_FALSE(store_.Contains(dir_.path()));
}

TEST_F(TempFileStoreTest, AppendsKeepSizeAndCrcOfAllBytes) {
    WriteFileOrDie(path_, "disk:");
    ASSERT_TRUE(Append("0123456789"));
    ASSERT_TRUE(Append("0123456789"));
    EXPECT_EQ(Query(), Expect("disk:01234567890123456789"));
    EXPECT_TRUE(store_.IsDirty());
    EXPECT_EQ(store_.BufferedBytes(path_), 20u);
    EXPECT_EQ(ReadFileOrEmpty(path_), "disk:");  // buffered, not written yet

    std::string whole;
    ASSERT_TRUE(store_.ReadWhole(path_, whole));
    EXPECT_EQ(whole, "disk:01234567890123456789");
}

TEST_F(TempFileStoreTest, ClosedEntryRefusesBytesAndChangesNothing) {
    ASSERT_TRUE(Append("0123456789"));
    ASSERT_TRUE(store_.Close(path_));
    EXPECT_FALSE(Append("more"));
    EXPECT_FALSE(store_.Append(path_, nullptr, 0));
    EXPECT_EQ(Query(), Expect("0123456789"));
    EXPECT_EQ(store_.BufferedBytes(path_), 10u);

    // Reset reopens the entry and forgets everything it had.
    ASSERT_TRUE(store_.Reset(path_));
    EXPECT_EQ(Query(), Expect(""));
    EXPECT_EQ(store_.BufferedBytes(path_), 0u);
    ASSERT_TRUE(Append("fresh"));
    EXPECT_EQ(Query(), Expect("fresh"));

    EXPECT_FALSE(store_.Close(dir_ / "unknown"));
    EXPECT_FALSE(store_.Reset(dir_ / "unknown"));
    EXPECT_FALSE(store_.Consume(dir_ / "unknown"));
}

TEST_F(TempFileStoreTest, FlushWritesThePartsInOrderAfterTheDiskBytes) {
    WriteFileOrDie(path_, "disk:");
    const std::string second = dir_ / "new.tmp";  // does not exist yet: flush creates it
    ASSERT_TRUE(Append("first,"));
    ASSERT_TRUE(Append("second"));
    ASSERT_TRUE(store_.Append(second, "other", 5));
    ASSERT_TRUE(store_.Flush());
    EXPECT_FALSE(store_.IsDirty());
    EXPECT_EQ(ReadFileOrEmpty(path_), "disk:first,second");
    EXPECT_EQ(ReadFileOrEmpty(second), "other");
    EXPECT_EQ(store_.BufferedBytes(path_), 0u);
    EXPECT_EQ(Query(), Expect("disk:first,second"));

    // Later bytes go after the flushed ones; reading sees both.
    ASSERT_TRUE(Append("+third"));
    std::string whole;
    ASSERT_TRUE(store_.ReadWhole(path_, whole));
    EXPECT_EQ(whole, "disk:first,second+third");
}

TEST_F(TempFileStoreTest, FailedFlushKeepsThePartsForTheNextTry) {
    const std::string folder = dir_ / "later";
    const std::string path = folder + "/x.tmp";
    ASSERT_TRUE(store_.Append(path, "kept", 4));
    EXPECT_FALSE(store_.Flush());  // the folder does not exist
    EXPECT_TRUE(store_.IsDirty());
    EXPECT_EQ(store_.BufferedBytes(path), 4u);
    ASSERT_TRUE(platform::CreateFolderPath(folder));
    ASSERT_TRUE(store_.Flush());
    EXPECT_EQ(ReadFileOrEmpty(path), "kept");
}

TEST_F(TempFileStoreTest, PartsPastTheBoundSpillToTheFile) {
    const std::string a(60, 'a');
    const std::string b(60, 'b');
    ASSERT_TRUE(Append(a));
    EXPECT_FALSE(platform::PathExists(path_));
    EXPECT_EQ(store_.BufferedBytes(path_), 60u);
    ASSERT_TRUE(Append(b));  // 120 bytes buffered: past the bound of 100
    EXPECT_EQ(store_.BufferedBytes(path_), 0u);
    EXPECT_EQ(ReadFileOrEmpty(path_), a + b);
    EXPECT_EQ(Query(), Expect(a + b));
    ASSERT_TRUE(Append("c"));
    EXPECT_EQ(store_.BufferedBytes(path_), 1u);
    std::string whole;
    ASSERT_TRUE(store_.ReadWhole(path_, whole));
    EXPECT_EQ(whole, a + b + "c");
}

TEST_F(TempFileStoreTest, SmallDownloadsTogetherPastTheBoundSpillToo) {
    const std::string other = dir_ / "other.pkg.tmp";
    ASSERT_TRUE(Append(std::string(60, 'a')));
    ASSERT_TRUE(store_.Append(other, std::string(60, 'b').data(), 60));
    // Neither entry is past the bound alone, but 120 bytes wait in memory.
    EXPECT_EQ(store_.BufferedBytes(path_), 0u);
    EXPECT_EQ(store_.BufferedBytes(other), 0u);
    EXPECT_EQ(ReadFileOrEmpty(path_), std::string(60, 'a'));
    EXPECT_EQ(ReadFileOrEmpty(other), std::string(60, 'b'));
}

TEST_F(TempFileStoreTest, ConsumedEntryIsNoLongerReadOrWritten) {
    ASSERT_TRUE(Append("package bytes"));
    ASSERT_TRUE(store_.Consume(path_));
    EXPECT_EQ(store_.BufferedBytes(path_), 0u);
    std::string whole;
    EXPECT_FALSE(store_.ReadWhole(path_, whole));
    platform::MappedFile mapped;
    EXPECT_FALSE(store_.MapWhole(path_, mapped));
    ASSERT_TRUE(store_.Flush());
    EXPECT_FALSE(platform::PathExists(path_));  // its dropped parts were never written
}

TEST_F(TempFileStoreTest, ReadingFailsWhenTheFileDoesNotMatchTheEntry) {
    WriteFileOrDie(path_, "12345");
    ASSERT_TRUE(Append("678"));
    WriteFileOrDie(path_, "123");  // changed behind the store's back
    std::string whole;
    EXPECT_FALSE(store_.ReadWhole(path_, whole));
    platform::MappedFile mapped;
    EXPECT_FALSE(store_.MapWhole(path_, mapped));

    // A path the store does not know is read as it is on disk.
    const std::string loose = dir_ / "loose.bin";
    WriteFileOrDie(loose, "as on disk");
    ASSERT_TRUE(store_.ReadWhole(loose, whole));
    EXPECT_EQ(whole, "as on disk");
    EXPECT_FALSE(store_.ReadWhole(dir_ / "missing", whole));
}

TEST_F(TempFileStoreTest, MappingWritesTheEntrysPartsFirst) {
    WriteFileOrDie(path_, "disk:");
    ASSERT_TRUE(Append("buffered"));
    platform::MappedFile mapped;
    ASSERT_TRUE(store_.MapWhole(path_, mapped));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mapped.Data()), mapped.Size()),
              "disk:buffered");
    EXPECT_EQ(store_.BufferedBytes(path_), 0u);
    EXPECT_EQ(ReadFileOrEmpty(path_), "disk:buffered");

    // An entry that never got a byte maps as an empty package, file or not.
    const std::string empty = dir_ / "empty.tmp";
    ASSERT_TRUE(store_.Append(empty, nullptr, 0));
    ASSERT_TRUE(store_.MapWhole(empty, mapped));
    EXPECT_EQ(mapped.Size(), 0u);
}

// A spill that cannot be written (a full disk) fails the append that spilled and keeps nothing
// in memory: the entry is what its file holds again.
TEST_F(TempFileStoreTest, AFailedSpillFailsTheAppendAndDropsTheBufferedBytes) {
    WriteFileOrDie(dir_ / "blocker", "a file where a folder should be");
    const std::string blocked = dir_ / "blocker/x.tmp";  // ENOTDIR, for root too
    ASSERT_TRUE(Append(std::string(60, 'a')));
    ASSERT_TRUE(store_.Append(blocked, std::string(30, 'b').data(), 30));
    int error = 0;
    // The total passes the bound: the written entry keeps its bytes on disk, the other drops its.
    EXPECT_FALSE(store_.Append(blocked, std::string(30, 'c').data(), 30, &error));
    EXPECT_EQ(error, ENOTDIR);
    EXPECT_EQ(ReadFileOrEmpty(path_), std::string(60, 'a'));
    EXPECT_EQ(store_.BufferedBytes(blocked), 0u);
    std::uint64_t size = 1;
    std::uint32_t crc = 1;
    ASSERT_TRUE(store_.Query(blocked, size, crc));
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(crc, 0u);
    EXPECT_FALSE(store_.IsDirty());

    // One entry past the bound alone.
    error = 0;
    EXPECT_FALSE(store_.Append(blocked, std::string(120, 'd').data(), 120, &error));
    EXPECT_EQ(error, ENOTDIR);
    EXPECT_EQ(store_.BufferedBytes(blocked), 0u);
}

// The file size limit stands in for a disk that fills up in the middle of a write: the file is
// cut back to its whole parts and the entry matches it.
TEST_F(TempFileStoreTest, ASpillCutShortByTheFileSizeLimitLeavesTheFileAsItWas) {
    WriteFileOrDie(path_, "disk:");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        TempFileStore store(100);
        int error = 0;
        std::uint64_t size = 0;
        std::uint32_t crc = 0;
        const bool first = store.Append(path_, std::string(60, 'a').data(), 60, &error);
        const bool second = store.Append(path_, std::string(60, 'b').data(), 60, &error);
        store.Query(path_, size, crc);
        int failures = 0;
        failures |= (!first) << 0;
        failures |= second << 1;
        failures |= (error != EFBIG) << 2;
        failures |= (store.BufferedBytes(path_) != 0) << 3;
        failures |= (size != 5 || crc != CrcOf("disk:")) << 4;
        _exit(failures);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed checks (bits): " << WEXITSTATUS(status);
    EXPECT_EQ(ReadFileOrEmpty(path_), "disk:");
}

}  // namespace
