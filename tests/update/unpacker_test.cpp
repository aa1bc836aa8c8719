/*
 * Tests for CUnpackerThread, which reads downloads out of a TempFileStore and writes their
 * contents into an installation folder. Each test builds a package in memory as RAR4, RAR5 or ZIP,
 * or takes plain files for copy tasks. It feeds the bytes into the store in parts, as a download
 * would arrive, then queues the work and calls Finish. It then handles this thread's window
 * messages until the finished message arrives, and checks the written files, the recorded progress
 * and finish messages, and the error text, reason and write error. The fixture owns a temporary
 * folder holding install/ and install/tmp, a window whose procedure records every message in
 * posted_, and the store and unpacker pair. Most tests loop over cases, rebuilding the folder and
 * clearing posted_ each round.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "common/messages.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/message_queue.h"
#include "platform/window.h"
#include "support/sync.h"
#include "support/temp_dir.h"
#include "tools/rar/rar_writer.h"
#include "update/tmpfs_mount.h"
#include "update/unpacker_thread.h"
#include "zip_builder.h"

namespace {

using platform::LPARAM;
using platform::UINT;
using testing_support::ReadFileOrEmpty;
using testing_support::TempDir;
using testing_support::TmpfsMount;
using testing_support::WriteFileOrDie;

// The two message ids the unpacker posts to the fixture's window. PumpUntilDone stops at kDone and
// returns its lParam as the result code; Progress() keeps only the kProgress messages, whose
// lParam is a running byte count.
constexpr UINT kDone = msg::kUnpackFinished;
constexpr UINT kProgress = msg::kUnpackProgress;

// One message as the window received it. The defaulted == lets whole vectors be compared with
// EXPECT_EQ, and the operator<< below lets gtest print them when a comparison fails.
struct Posted {
    UINT message;
    LPARAM value;
    bool operator==(const Posted&) const = default;
};

// Printed as {message, value}, so a failing check shows which message id and which value differed.
std::ostream& operator<<(std::ostream& out, const Posted& p) {
    return out << "{" << p.message << ", " << p.value << "}";
}

// Deterministic filler whose contents depend on both the position and the seed. This lets files of
// the same size differ and makes a misplaced or shifted byte show up as a mismatch.
std::string Pattern(std::size_t size, unsigned seed) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // The i / 509 term adds one every 509 bytes, so the bytes do not repeat with the 256-byte
        // period of i * 31. For example, seed 1 gives 1 at i = 0, 32 at i = 1, and at i = 509
        // gives (15779 + 1 + 1) & 0xFF = 165.
        data[i] = static_cast<char>((i * 31 + seed + i / 509) & 0xFF);
    }
    return data;
}

// The archive format Package builds; Zip goes through the ZIP builder, and both RAR kinds go
// through the RAR writer.
enum class Kind { Rar4, Rar5, Zip };

// A package entry as the tests declare it. Package converts the name for the ZIP builder and
// strips the trailing separator for the RAR writer.
struct File {
    std::string name;  // '\' separators; a folder ends with '\'
    std::string data;
};

// The package in one of the three forms the launcher reads.
std::string Package(Kind kind, const std::vector<File>& files) {
    // ZIP members take '/' separators. Their method follows the parity of the data size: 0
    // (stored) for an odd size and 8 (deflate) for an even one. For example, "welcome" (7 bytes)
    // and Pattern(300001) are stored, while Pattern(70000) and the empty folder entries (size 0)
    // use deflate.
    if (kind == Kind::Zip) {
        std::vector<ziptest::Member> members;
        for (const File& f : files) {
            std::string name = platform::ToPosixPath(f.name);
            // Deflate for most files, stored for the rest, so both are streamed to disk.
            members.push_back(
                {name, f.data, static_cast<std::uint16_t>(f.data.size() % 2 ? 0 : 8)});
        }
        return ziptest::BuildZip(members);
    }
    // A RAR member is a folder when its name ends in '\'. The empty check keeps back() from being
    // called on an empty name, and "bin\\" becomes the folder member "bin".
    std::vector<rarwriter::Member> members;
    for (const File& f : files) {
        const bool folder = !f.name.empty() && f.name.back() == '\\';
        members.push_back({folder ? f.name.substr(0, f.name.size() - 1) : f.name, f.data, folder});
    }
    // Zip has already returned above, so every kind other than Rar4 that reaches this line is
    // written as RAR5.
    return rarwriter::Write(members,
                            kind == Kind::Rar4 ? rarwriter::Format::Rar4 : rarwriter::Format::Rar5);
}

// Every path below folder, relative to it ("/" separators).
std::set<std::string> Tree(const std::string& folder) {
    // Iteration errors end the loop without throwing, so a folder that does not exist yields an
    // empty set. The default options of recursive_directory_iterator do not descend into symlinked
    // folders. A link in the folder is therefore listed as one path and its target's contents are
    // not listed.
    std::set<std::string> paths;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // For example, install/bin/deep/level.map is stored as "bin/deep/level.map".
        paths.insert(std::filesystem::relative(it->path(), folder).string());
    }
    return paths;
}

// The tests treat any path below the folder that contains ".unpack-" as a leftover of an
// unfinished write. Each test checks that none remains after a success or a failure.
bool HasTemporaryFiles(const std::string& folder) {
    for (const std::string& path : Tree(folder)) {
        if (path.find(".unpack-") != std::string::npos) return true;
    }
    return false;
}

// Fixture for all unpacker tests. Members are destroyed in reverse order, so unpacker_ goes before
// store_, which it reads from. The window is destroyed last, in the destructor body.
class UnpackerTest : public ::testing::Test {
protected:
    // The window procedure appends every message, with its lParam, to posted_. This is how the
    // tests observe what the unpacker reported and in which order.
    UnpackerTest() {
        window_ = platform::CreateWindow(
            "UnpackerTest", "",
            [this](platform::HWND, UINT msg, platform::WPARAM, LPARAM value) -> platform::LRESULT {
                posted_.push_back({msg, value});
                return 0;
            });
        platform::CreateFolderPath(temp_);
    }
    // The unpacker is released first so that its thread is gone before the window it reports to is
    // destroyed.
    ~UnpackerTest() override {
        unpacker_.reset();
        platform::DestroyWindow(window_);
    }

    // A started unpacker that reports to this test's window.
    CUnpackerThread& Start(bool ignoreWriteErrors = false, bool unpackNow = true,
                           std::size_t spillBound = TempFileStore::kDefaultSpillBound) {
        // The old unpacker holds a reference to the old store, so it must be destroyed before
        // store_ is replaced on the next line.
        unpacker_.reset();
        // As the tests use it, a small bound (20000) makes buffered parts spill to disk, while a
        // huge one (1 << 30) keeps a download in memory.
        store_ = std::make_unique<TempFileStore>(spillBound);
        unpacker_ = std::make_unique<CUnpackerThread>(*store_);
        // With unpackNow false, queued tasks are only collected. They wait for Release, and a
        // Finish before Release drops them, as CollectedTasksWaitForReleaseOrAreDroppedByFinish
        // shows.
        unpacker_->Configure(install_, window_, ignoreWriteErrors, unpackNow);
        // EXPECT rather than ASSERT, because an ASSERT cannot return from a function that returns
        // a reference. A failed start is recorded and the test goes on.
        EXPECT_TRUE(unpacker_->Start());
        return *unpacker_;
    }

    // Downloads bytes into the store as the controller does: in parts, then closed.
    std::string Download(const std::string& name, const std::string& bytes,
                         std::size_t partSize = 7000) {
        // The empty append first opens the store's entry for this path, before any data arrives,
        // and Close marks the download complete. The returned path is what tests queue.
        const std::string path = temp_ + "/" + name;
        EXPECT_TRUE(store_->Append(path, nullptr, 0));
        // substr clamps the last part, so 15000 bytes with the default part size arrive as 7000,
        // 7000 and 1000.
        for (std::size_t at = 0; at < bytes.size(); at += partSize) {
            const std::string part = bytes.substr(at, partSize);
            EXPECT_TRUE(store_->Append(path, part.data(), part.size()));
        }
        EXPECT_TRUE(store_->Close(path));
        return path;
    }

    // Handles this thread's messages until the unpacker reports the end of its work (or five
    // seconds pass: -1); returns the result.
    LPARAM PumpUntilDone() {
        // The loop polls without blocking and sleeps 1 ms when the queue is empty, so it neither
        // spins nor blocks. It returns -1 after 5 seconds, and callers compare the result with a
        // result code, so a timeout fails the test.
        const auto start = testing_support::Clock::now();
        while (testing_support::MsSince(start) < 5000) {
            platform::Message msg;
            if (platform::PeekMessage(msg)) {
                platform::DispatchMessage(msg);
                // The message is dispatched before returning, so kDone is already in posted_.
                // Messages queued after it stay queued for a later Pump.
                if (msg.message == kDone) return msg.lParam;
            } else {
                platform::SleepMs(1);
            }
        }
        return -1;
    }

    // Handles this thread's messages for ms milliseconds.
    void Pump(int ms) {
        // Same polling as PumpUntilDone, but for a fixed time. Tests use it to show that nothing
        // is posted in that time, or to drain late messages.
        const auto start = testing_support::Clock::now();
        while (testing_support::MsSince(start) < ms) {
            platform::Message msg;
            if (platform::PeekMessage(msg)) {
                platform::DispatchMessage(msg);
            } else {
                platform::SleepMs(1);
            }
        }
    }

    // Keeps the order in which the progress messages were received, which the tests check for
    // monotony and for the final total.
    std::vector<Posted> Progress() const {
        std::vector<Posted> progress;
        for (const Posted& p : posted_) {
            if (p.message == kProgress) progress.push_back(p);
        }
        return progress;
    }

    // dir_ is declared first because members are initialised in declaration order, and install_
    // and temp_ are built from it. temp_ lies inside install_, so DeleteTree(install_) also
    // removes the downloads, which is why each round recreates temp_.
    TempDir dir_;
    const std::string install_ = dir_ / "install";
    const std::string temp_ = dir_ / "install/tmp";
    platform::HWND window_ = 0;
    std::vector<Posted> posted_;
    // Declared before unpacker_ so it outlives the unpacker that reads from it.
    std::unique_ptr<TempFileStore> store_;  // the downloads the unpacker reads
    std::unique_ptr<CUnpackerThread> unpacker_;
};

// Covers explicit folder entries, an empty file, a nested folder (bin\deep) with no entry of its
// own, an empty folder (logs\), and both ZIP methods: 300001 and 7 bytes are stored, 70000 and 0
// use deflate.
const std::vector<File> kGameFiles = {
    {"bin\\", ""},
    {"bin\\game.dat", Pattern(300001, 1)},
    {"readme.txt", "welcome"},
    {"bin\\deep\\empty.txt", ""},
    {"bin\\deep\\level.map", Pattern(70000, 2)},
    {"logs\\", ""},
};

// Runs the same package through all three formats and checks the tree, the untouched download, the
// total and the progress sequence.
TEST_F(UnpackerTest, UnpacksEachPackageKindIntoTheFolder) {
    for (const Kind kind : {Kind::Rar4, Kind::Rar5, Kind::Zip}) {
        SCOPED_TRACE(static_cast<int>(kind));
        posted_.clear();
        platform::DeleteTree(install_);
        platform::CreateFolderPath(temp_);
        // A 20000-byte bound is smaller than each built package, so its parts spill to disk before
        // the unpacker reads them.
        CUnpackerThread& unpacker = Start(false, true, 20000);  // the parts spill to disk
        const std::string package = Package(kind, kGameFiles);
        const std::string path = Download("game.pkg", package);
        unpacker.QueuePackage(path);
        unpacker.Finish();
        ASSERT_EQ(PumpUntilDone(), CUnpackerThread::kUnpackOk) << unpacker.ErrorText();

        for (const File& f : kGameFiles) {
            const std::string full = install_ + "/" + platform::ToPosixPath(f.name);
            if (f.name.back() == '\\') {
                EXPECT_TRUE(platform::IsDirectory(full)) << f.name;
            } else {
                EXPECT_TRUE(platform::IsRegularFile(full)) << f.name;
                EXPECT_EQ(ReadFileOrEmpty(full), f.data) << f.name;
            }
        }
        // Reading the package leaves its file in place with the same bytes.
        EXPECT_EQ(ReadFileOrEmpty(path), package);  // the package stays; it was read, not moved
        EXPECT_FALSE(HasTemporaryFiles(install_));
        EXPECT_EQ(unpacker.ErrorText(), "");
        // The total counts the package's bytes, not the bytes of the unpacked files. For
        // kGameFiles it is package.size(), not the 370008 bytes of file data.
        EXPECT_EQ(unpacker.UnpackedTotal(), static_cast<std::int64_t>(package.size()));

        // Progress grows up to the package's size, which is the last report before the end.
        const std::vector<Posted> progress = Progress();
        ASSERT_FALSE(progress.empty());
        // Each report is no smaller than the one before it.
        for (std::size_t i = 1; i < progress.size(); ++i) {
            EXPECT_LE(progress[i - 1].value, progress[i].value);
        }
        // The last two messages are the final progress, equal to the package size, and then the
        // finish. At least two messages are needed for that index.
        ASSERT_GE(posted_.size(), 2u);
        EXPECT_EQ(posted_[posted_.size() - 2],
                  (Posted{kProgress, static_cast<LPARAM>(package.size())}));
        EXPECT_EQ(posted_.back(), (Posted{kDone, CUnpackerThread::kUnpackOk}));
        // The unpacker is reset so its thread ends before the next round deletes the folder it
        // writes into.
        unpacker_.reset();
    }
}

// Copy tasks report a cumulative count: 5000 after tool.bin, then 5000 + 10 = 5010 after the
// 10-byte "some notes". The exact vector also proves there is one progress per copy and nothing
// else. The target bin\tools must be created by the unpacker.
TEST_F(UnpackerTest, CopyTasksWriteTheirFileAndCountTheTotal) {
    CUnpackerThread& unpacker = Start();
    const std::string first = Download("tool.bin", Pattern(5000, 3));
    const std::string second = Download("notes.txt", "some notes");
    unpacker.QueueCopy(first, "bin\\tools\\tool.bin");
    unpacker.QueueCopy(second, "notes.txt");
    unpacker.Finish();
    ASSERT_EQ(PumpUntilDone(), CUnpackerThread::kUnpackOk);
    EXPECT_EQ(ReadFileOrEmpty(install_ + "/bin/tools/tool.bin"), Pattern(5000, 3));
    EXPECT_EQ(ReadFileOrEmpty(install_ + "/notes.txt"), "some notes");
    const std::vector<Posted> expected = {
        {kProgress, 5000}, {kProgress, 5010}, {kDone, CUnpackerThread::kUnpackOk}};
    EXPECT_EQ(posted_, expected);
}

// A file that exists with mode 0750 must end up with the new contents and still mode 0750, and not
// with the mode a newly created file would get.
TEST_F(UnpackerTest, AReplacedFileKeepsItsPermissions) {
    WriteFileOrDie(install_ + "/run.sh", "old");
    ASSERT_EQ(chmod((install_ + "/run.sh").c_str(), 0750), 0);
    CUnpackerThread& unpacker = Start();
    unpacker.QueuePackage(Download("p.pkg", Package(Kind::Rar5, {{"run.sh", "new"}})));
    unpacker.Finish();
    ASSERT_EQ(PumpUntilDone(), CUnpackerThread::kUnpackOk);
    EXPECT_EQ(ReadFileOrEmpty(install_ + "/run.sh"), "new");
    struct stat st {};
    ASSERT_EQ(stat((install_ + "/run.sh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
}

// Flips one byte of the first occurrence of text in bytes.
std::string Damage(std::string bytes, const std::string& text) {
    const std::size_t at = bytes.find(text);
    if (at == std::string::npos) throw std::logic_error("text not in the package");
    bytes[at + text.size() / 2] ^= 0x55;
    return bytes;
}

// Overwrites the four bytes after the first occurrence of text (a ZIP entry's data after its name).
std::string Overwrite(std::string bytes, const std::string& text) {
    const std::size_t at = bytes.find(text);
    if (at == std::string::npos) throw std::logic_error("text not in the package");
    bytes.replace(at + text.size(), 4, "\xFF\xFF\xFF\xFF");
    return bytes;
}

// Each broken package must fail with an exact error text, replace nothing and leave no partial
// files. It must also stop the thread and write out a download still buffered in the store, after
// which the store refuses more data.
TEST_F(UnpackerTest, BrokenPackagesFailWithTheirErrorText) {
    const std::vector<File> files = {{"good.txt", "good data"}, {"target.txt", "fresh data"}};
    // The reason field defaults to empty because the RAR and missing-file cases carry nothing
    // after the path in ErrorText.
    struct Case {
        const char* label;
        std::string bytes;  // empty: no file at all
        std::string error;  // the text before the package's path
        bool withPath;
        bool goodWritten;         // the entry before the damage is unpacked
        std::string reason = "";  // the text after the package's path
    };
    // Header and truncation damage gives "file error or empty", and nothing is written. Data
    // damage gives "unpack error" after good.txt was written. ZIP reasons follow the path in
    // parentheses, and the missing package's text has no path. In the ZIP members, 0 means stored,
    // 8 deflate and 14 an unknown method; a fourth field of true yields a CRC-32 mismatch. The
    // 14-byte "just some text" is too short to hold the record, and 1000 't' bytes are long enough
    // but hold none.
    const std::vector<Case> cases = {
        {"damaged rar header", Damage(Package(Kind::Rar5, files), "target.txt"),
         "pkg(rar) file error or empty : ", true, false},
        {"damaged rar4 data", Damage(Package(Kind::Rar4, files), "fresh data"),
         "pkg(rar) unpack error : ", true, true},
        {"damaged rar5 data", Damage(Package(Kind::Rar5, files), "fresh data"),
         "pkg(rar) unpack error : ", true, true},
        {"truncated rar", Package(Kind::Rar5, files).substr(0, 60),
         "pkg(rar) file error or empty : ", true, false},
        {"zip without entries", ziptest::BuildZip({}), "pkg file error or empty : ", true, false,
         " (no entries)"},
        {"not an archive", "just some text", "pkg file error or empty : ", true, false,
         " (too short for an end-of-central-directory record)"},
        {"not an archive, longer", std::string(1000, 't'), "pkg file error or empty : ", true,
         false, " (no end-of-central-directory record)"},
        {"zip entry of an unknown method",
         ziptest::BuildZip({{"good.txt", "good data", 0}, {"target.txt", "fresh data", 14}}),
         "pkg unpack error : ", true, true, " (target.txt: compression method 14)"},
        {"damaged deflate data",
         Overwrite(ziptest::BuildZip(
                       {{"good.txt", "good data", 0}, {"target.txt", std::string(1000, 'f'), 8}}),
                   "target.txt"),
         "pkg unpack error : ", true, true,
         " (target.txt: its deflate data is damaged or does not fit its size)"},
        {"zip entry whose bytes do not match its CRC-32",
         ziptest::BuildZip({{"good.txt", "good data", 0}, {"target.txt", "fresh data", 8, true}}),
         "pkg unpack error : ", true, true, " (target.txt: CRC-32 mismatch)"},
        {"zip entry with a data descriptor whose bytes do not match its CRC-32",
         ziptest::BuildZip({{"good.txt", "good data", 0}, {"target.txt", "fresh data", 0, true}},
                           "", {.dataDescriptors = true}),
         "pkg unpack error : ", true, true, " (target.txt: CRC-32 mismatch)"},
        {"missing package", "", "pkg/bin file can not be open", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        posted_.clear();
        platform::DeleteTree(install_);
        platform::CreateFolderPath(temp_);
        // The old target lets each case prove that the failure replaced nothing.
        WriteFileOrDie(install_ + "/target.txt", "old data");
        CUnpackerThread& unpacker = Start();
        // An unfinished download that is never closed. After the failure, its seven bytes must be
        // on disk and the store must refuse further appends.
        const std::string pending = temp_ + "/other.tmp";
        ASSERT_TRUE(store_->Append(pending, "pending", 7));  // a download still buffered
        // An empty case byte string stands for a path that was never downloaded.
        const std::string path =
            c.bytes.empty() ? temp_ + "/missing.pkg" : Download("broken.pkg", c.bytes);
        unpacker.QueuePackage(path);
        unpacker.Finish();
        ASSERT_EQ(PumpUntilDone(), CUnpackerThread::kUnpackFailed);
        // For example, the CRC case expects "pkg unpack error : " + path + " (target.txt: CRC-32
        // mismatch)".
        EXPECT_EQ(unpacker.ErrorText(), c.withPath ? c.error + path + c.reason : c.error);
        EXPECT_EQ(ReadFileOrEmpty(install_ + "/target.txt"), "old data");
        EXPECT_EQ(platform::IsRegularFile(install_ + "/good.txt"), c.goodWritten);
        EXPECT_FALSE(HasTemporaryFiles(install_));
        // The failure stopped the thread and flushed the store.
        EXPECT_TRUE(unpacker.Wait(1000));
        EXPECT_EQ(ReadFileOrEmpty(pending), "pending");
        EXPECT_FALSE(store_->Append(pending, "more", 4));
        unpacker_.reset();
    }
}

// A package may write only what the manifest declares for its files: no member larger than the
// largest declared file, no more than all of them together. The member that does not fit is
// never written and replaces nothing.
TEST_F(UnpackerTest, MembersBeyondTheDeclaredSizesAreRefused) {
    // The limits read as (sizes known, largest file, total), which the cases check against 9 + 10
    // = 19 bytes of files. {true, 10, 19} fits exactly. A largest of 9 refuses target.txt (10
    // bytes), and a total of 18 is one byte short. With {true, 0, 0}, the first member already
    // exceeds a largest of 0, and {} sets no limit at all.
    const std::vector<File> files = {{"good.txt", "good data"}, {"target.txt", "fresh data"}};
    struct Case {
        const char* label;
        UnpackLimits limits;
        const char* reason;  // empty: unpacked
    };
    const Case cases[] = {
        {"no sizes known", {}, ""},
        {"exactly the declared sizes", {true, 10, 19}, ""},
        {"a member larger than any declared file", {true, 9, 100}, "larger than any file"},
        {"more than the declared files together", {true, 10, 18}, "unpacks to more than the 18"},
        {"a package that declares no files", {true, 0, 0}, "larger than any file"},
    };
    for (const Kind kind : {Kind::Rar4, Kind::Rar5, Kind::Zip}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + " kind " + std::to_string(static_cast<int>(kind)));
            posted_.clear();
            platform::DeleteTree(install_);
            platform::CreateFolderPath(temp_);
            WriteFileOrDie(install_ + "/target.txt", "old data");
            CUnpackerThread& unpacker = Start();
            unpacker.QueuePackage(Download("p.pkg", Package(kind, files)), c.limits);
            unpacker.Finish();
            const LPARAM result = PumpUntilDone();
            // An empty reason marks the cases expected to unpack.
            if (*c.reason == '\0') {
                EXPECT_EQ(result, CUnpackerThread::kUnpackOk) << unpacker.ErrorText();
                EXPECT_EQ(ReadFileOrEmpty(install_ + "/target.txt"), "fresh data");
            } else {
                EXPECT_EQ(result, CUnpackerThread::kUnpackFailed);
                // Text and reason are joined, so the expected words are found whichever of the two
                // the format puts them in.
                const std::string said = unpacker.ErrorText() + " " + unpacker.ErrorReason();
                EXPECT_NE(said.find(c.reason), std::string::npos) << said;
                // The refused member left the old target in place, in every format.
                EXPECT_EQ(ReadFileOrEmpty(install_ + "/target.txt"), "old data");
            }
            EXPECT_FALSE(HasTemporaryFiles(install_));
            unpacker_.reset();
        }
    }
}

// A RAR package its reader refuses carries the reader's reason beside the error text, as one
// line whatever the entry names hold; a failure that is not the reader's carries none.
TEST_F(UnpackerTest, RarFailuresCarryTheReadersReason) {
    using rarwriter::Checksum;
    // The newline in an entry name must not split the reason: the expected reasons show it as '?'
    // in "bad?name.txt".
    const std::vector<File> files = {{"good.txt", "good data"}, {"bad\nname.txt", "fresh data"}};
    // The same files hashed with BLAKE2sp, so that damaged data is reported as a hash error rather
    // than a CRC error.
    const std::string hashed =
        rarwriter::Write({{"good.txt", "good data", false, Checksum::Blake2sp},
                          {"bad\nname.txt", "fresh data", false, Checksum::Blake2sp}},
                         rarwriter::Format::Rar5);
    struct Case {
        const char* label;
        std::string bytes;
        std::string error;   // the text before the package's path
        std::string reason;  // a part of the reason; empty: no reason
        LPARAM code = CUnpackerThread::kUnpackFailed;
        bool goodBlocked = false;  // a folder stands where good.txt goes
    };
    // The first four cases are the reader's refusals: the text is the error plus the path, and the
    // reason contains the quoted words. The last case is a write failure: the text names the
    // entry, and the reason is the full path plus the system's message.
    const std::vector<Case> cases = {
        {"damaged header", Damage(Package(Kind::Rar5, files), "good.txt"),
         "pkg(rar) file error or empty : ", "header CRC error at offset "},
        {"truncated archive", Package(Kind::Rar4, files).substr(0, 40),
         "pkg(rar) file error or empty : ", "truncated"},
        {"damaged data", Damage(Package(Kind::Rar5, files), "fresh data"),
         "pkg(rar) unpack error : ", "CRC error in the data of bad?name.txt"},
        {"damaged data hashed with BLAKE2sp", Damage(hashed, "fresh data"),
         "pkg(rar) unpack error : ", "BLAKE2sp hash error in the data of bad?name.txt"},
        // The reason of a write failure is the file and the system's error.
        {"file that cannot be created", Package(Kind::Rar5, files),
         "unpacker: file can't be create : good.txt", "/good.txt: Is a directory",
         CUnpackerThread::kUnpackWriteFailed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        posted_.clear();
        platform::DeleteTree(install_);
        platform::CreateFolderPath(temp_);
        // A folder standing where good.txt goes makes creating that file fail with EISDIR.
        if (c.goodBlocked) platform::CreateFolderPath(install_ + "/good.txt");
        CUnpackerThread& unpacker = Start();
        const std::string path = Download("broken.pkg", c.bytes);
        unpacker.QueuePackage(path);
        unpacker.Finish();
        ASSERT_EQ(PumpUntilDone(), c.code);
        // A write failure has no package path in its text, but carries an errno. The reader's
        // failures carry no write error, and their reason holds the reader's words.
        if (c.code == CUnpackerThread::kUnpackWriteFailed) {
            EXPECT_EQ(unpacker.ErrorText(), c.error);
            EXPECT_EQ(unpacker.ErrorReason(), install_ + c.reason);
            EXPECT_EQ(unpacker.WriteError().error, EISDIR);
        } else {
            EXPECT_FALSE(unpacker.WriteError().Failed());
            EXPECT_EQ(unpacker.ErrorText(), c.error + path);
            EXPECT_THAT(unpacker.ErrorReason(), testing::HasSubstr(c.reason));
        }
        unpacker_.reset();
    }
}

// The target file is marked read-only. Without ignoring errors, the run stops at locked.txt:
// after.txt is never created, and the error names the entry, the full path and NoRights. With
// errors ignored, locked.txt is skipped, after.txt is still written and the result is OK. In both
// runs, locked.txt keeps "old" and no temporary file remains.
TEST_F(UnpackerTest, AReadOnlyTargetFailsUnlessWriteErrorsAreIgnored) {
    for (const bool ignore : {false, true}) {
        SCOPED_TRACE(ignore);
        posted_.clear();
        platform::DeleteTree(install_);
        platform::CreateFolderPath(temp_);
        WriteFileOrDie(install_ + "/locked.txt", "old");
        ASSERT_TRUE(platform::SetReadOnly(install_ + "/locked.txt", true));
        CUnpackerThread& unpacker = Start(ignore);
        unpacker.QueuePackage(Download(
            "p.pkg", Package(Kind::Rar5, {{"locked.txt", "new"}, {"after.txt", "after"}})));
        unpacker.Finish();
        const LPARAM result = PumpUntilDone();
        EXPECT_EQ(ReadFileOrEmpty(install_ + "/locked.txt"), "old");
        EXPECT_FALSE(HasTemporaryFiles(install_));
        if (ignore) {
            EXPECT_EQ(result, CUnpackerThread::kUnpackOk);
            EXPECT_EQ(ReadFileOrEmpty(install_ + "/after.txt"), "after");
        } else {
            EXPECT_EQ(result, CUnpackerThread::kUnpackWriteFailed);
            EXPECT_EQ(unpacker.ErrorText(), "unpacker: file can't be create : locked.txt");
            // The read-only mark is the file system's refusal: a matter of rights.
            EXPECT_EQ(unpacker.ErrorReason(), install_ + "/locked.txt: Permission denied");
            EXPECT_EQ(unpacker.WriteError().Cause(), WriteCause::NoRights);
            EXPECT_EQ(unpacker.CurrentEntryName(), "locked.txt");
            EXPECT_FALSE(platform::PathExists(install_ + "/after.txt"));
        }
        unpacker_.reset();
    }
}

// Each name either leaves the folder through "..", an absolute or drive path, or passes through
// symlinks that point outside it. Each case must fail with kUnpackWriteFailed even when write
// errors are ignored. The failure carries no system error but does carry a reason. It must leave
// both the outside folder and the installation exactly as they were, so later.txt is never written
// either.
TEST_F(UnpackerTest, MembersLeavingTheFolderAreRefusedAndNeverWritten) {
    const std::string outside = dir_ / "outside";
    platform::CreateFolderPath(outside);
    WriteFileOrDie(outside + "/victim.txt", "untouched");
    struct Case {
        Kind kind;
        std::string name;
    };
    const std::vector<Case> cases = {
        {Kind::Zip, "..\\evil.txt"},
        {Kind::Zip, "sub\\..\\..\\evil.txt"},
        {Kind::Zip, platform::ToWindowsPath(outside) + "\\evil.txt"},  // absolute
        {Kind::Zip, "C:\\evil.txt"},
        {Kind::Zip, "link\\evil.txt"},  // through a link to the outside folder
        {Kind::Zip, "victim.txt"},      // a link in the folder to a file outside
        {Kind::Zip, "link\\"},          // a folder entry through the link
        {Kind::Rar5, "..\\evil.txt"},
        {Kind::Rar4, "link\\evil.txt"},
    };
    // Taken once: the outside folder only ever holds victim.txt, and each round must leave it that
    // way.
    const std::set<std::string> outsideBefore = Tree(outside);
    for (const bool ignore : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + (ignore ? " ignoring write errors" : ""));
            posted_.clear();
            platform::DeleteTree(install_);
            platform::CreateFolderPath(temp_);
            // The links are recreated every round because DeleteTree(install_) removed them. Tree
            // lists both links but does not descend through them.
            ASSERT_EQ(symlink(outside.c_str(), (install_ + "/link").c_str()), 0);
            ASSERT_EQ(
                symlink((outside + "/victim.txt").c_str(), (install_ + "/victim.txt").c_str()), 0);
            const std::set<std::string> installBefore = Tree(install_);
            CUnpackerThread& unpacker = Start(ignore);
            unpacker.QueuePackage(
                Download("p.pkg", Package(c.kind, {{c.name, "evil"}, {"later.txt", "later"}})));
            unpacker.Finish();
            EXPECT_EQ(PumpUntilDone(), CUnpackerThread::kUnpackWriteFailed);
            EXPECT_EQ(unpacker.ErrorText(), "unpacker: file can't be create : " + c.name);
            // Refused for its name: no system error, and the reason says why.
            EXPECT_FALSE(unpacker.WriteError().Failed());
            EXPECT_NE(unpacker.ErrorReason(), "");
            EXPECT_EQ(Tree(outside), outsideBefore);
            EXPECT_EQ(ReadFileOrEmpty(outside + "/victim.txt"), "untouched");
            // The place where "..\\evil.txt" would land if it were resolved from the installation
            // folder.
            EXPECT_FALSE(platform::PathExists(dir_ / "evil.txt"));
            std::set<std::string> installAfter = Tree(install_);
            // The download itself is the only path allowed to appear. installBefore was taken
            // before the download was stored.
            installAfter.erase("tmp/p.pkg");
            EXPECT_EQ(installAfter, installBefore);
            unpacker_.reset();
        }
    }
}

// The same hostile package in each format fails alike: nothing of it replaces a file or lands
// outside the folder, and the failure is worded as that format's failures always were (a RAR
// package's reason beside the error text, a ZIP package's inside it with the entry's name).
TEST_F(UnpackerTest, HostilePackagesFailAlikeInEveryFormat) {
    // The same four hostile packages are tried in each format with the outcome expected for it.
    // The RAR outcome puts the reader's words in ErrorReason, while the ZIP outcome puts them in
    // ErrorText after the entry's name, with an empty reason.
    const std::string good = "good data";
    const std::string fresh = "fresh data";
    const std::vector<File> files = {{"good.txt", good}, {"target.txt", fresh}};
    // Writes value little-endian: 1 << 20 becomes the bytes 00 00 10 00 at offsets at to at + 3.
    const auto put32 = [](std::string& bytes, std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
    };
    // Where the second ZIP central directory entry starts.
    const auto secondEntry = [](const std::string& bytes) {
        const std::string signature("PK\x01\x02", 4);
        return bytes.find(signature, bytes.find(signature) + 1);
    };
    struct Outcome {
        LPARAM code;
        std::string text;    // "{}" stands for the package's path
        std::string reason;  // a part of ErrorReason(); empty: it is empty
        bool goodWritten;    // the entry before the hostile one is unpacked
    };
    struct Case {
        const char* label;
        std::function<std::string(Kind)> package;
        UnpackLimits limits;
        Outcome rar;  // both RAR formats
        Outcome zip;
    };
    const LPARAM failed = CUnpackerThread::kUnpackFailed;
    const std::vector<Case> cases = {
        {"a header cut short",
         [&](Kind kind) {
             std::string bytes = Package(kind, files);
             // The RAR package is cut 3 bytes into "target.txt", inside its header.
             if (kind != Kind::Zip) return bytes.substr(0, bytes.find("target.txt") + 3);
             // Offsets 28 and 29 of a central-directory entry hold its name length, which becomes
             // 65535.
             bytes[secondEntry(bytes) + 28] = '\xFF';  // its name's length runs past the directory
             bytes[secondEntry(bytes) + 29] = '\xFF';
             return bytes;
         },
         {},
         {failed, "pkg(rar) file error or empty : {}", "truncated ", false},
         {failed,
          "pkg file error or empty : {} (central directory entry 1: runs past the central "
          "directory)",
          "", false}},
        {"an entry's data past the end of the package",
         [&](Kind kind) {
             if (kind == Kind::Zip) {
                 std::string bytes = Package(kind, files);
                 // A ZIP local header has 30 fixed bytes before the name. Offsets 18 and 22 hold
                 // the compressed and uncompressed sizes, as do offsets 20 and 24 of the central
                 // entry. All four are set to 1 MiB, so the sizes agree with each other but run
                 // past the data.
                 const std::size_t local = bytes.find("target.txt") - 30;
                 const std::size_t entry = secondEntry(bytes);
                 for (const std::size_t at : {local + 18, local + 22, entry + 20, entry + 24}) {
                     put32(bytes, at, 1u << 20);
                 }
                 return bytes;
             }
             const auto format =
                 kind == Kind::Rar4 ? rarwriter::Format::Rar4 : rarwriter::Format::Rar5;
             // Built by hand so that target.txt's header declares 1 MiB while only the 10 bytes of
             // "fresh data" follow. The CRC matches the real bytes, so the size is the only fault.
             return rarwriter::ArchiveStart(format) +
                    rarwriter::EntryHeader("good.txt", false, good.size(),
                                           Crc32(0, good.data(), good.size()), format) +
                    good +
                    rarwriter::EntryHeader("target.txt", false, 1u << 20,
                                           Crc32(0, fresh.data(), fresh.size()), format) +
                    fresh + rarwriter::ArchiveEnd(format);
         },
         {},
         {failed, "pkg(rar) file error or empty : {}", "truncated data of the ", false},
         {failed, "pkg unpack error : {} (target.txt: its data runs past the archive's entries)",
          "", true}},
        {"a name leading out of the folder",
         [&](Kind kind) {
             // Both formats must refuse "..\\evil.txt" with the same text and reason, after
             // good.txt has been unpacked.
             return Package(kind, {{"good.txt", good}, {"..\\evil.txt", "evil"}});
         },
         {},
         {CUnpackerThread::kUnpackWriteFailed, "unpacker: file can't be create : ..\\evil.txt",
          "name leads out of the folder", true},
         {CUnpackerThread::kUnpackWriteFailed, "unpacker: file can't be create : ..\\evil.txt",
          "name leads out of the folder", true}},
        {"a member larger than any file the manifest declares",
         [&](Kind kind) { return Package(kind, files); },
         {true, 9, 100},
         {failed, "pkg(rar) unpack error : {}",
          "member \"target.txt\" is larger than any file the manifest declares (9 bytes)", true},
         {failed,
          "pkg unpack error : {} (target.txt: member \"target.txt\" is larger than any file the "
          "manifest declares (9 bytes))",
          "", true}},
    };
    for (const Case& c : cases) {
        for (const Kind kind : {Kind::Rar4, Kind::Rar5, Kind::Zip}) {
            SCOPED_TRACE(std::string(c.label) + " kind " + std::to_string(static_cast<int>(kind)));
            // Both RAR kinds share one expected outcome, and ZIP has its own.
            const Outcome& expected = kind == Kind::Zip ? c.zip : c.rar;
            posted_.clear();
            platform::DeleteTree(install_);
            platform::CreateFolderPath(temp_);
            WriteFileOrDie(install_ + "/target.txt", "old data");
            CUnpackerThread& unpacker = Start();
            const std::string path = Download("hostile.pkg", c.package(kind));
            unpacker.QueuePackage(path, c.limits);
            unpacker.Finish();
            ASSERT_EQ(PumpUntilDone(), expected.code);
            std::string text = expected.text;
            // Only the first "{}" is replaced, and each text holds at most one.
            if (const std::size_t at = text.find("{}"); at != std::string::npos) {
                text.replace(at, 2, path);
            }
            EXPECT_EQ(unpacker.ErrorText(), text);
            if (expected.reason.empty()) {
                EXPECT_EQ(unpacker.ErrorReason(), "");
            } else {
                EXPECT_THAT(unpacker.ErrorReason(), testing::HasSubstr(expected.reason));
            }
            EXPECT_EQ(ReadFileOrEmpty(install_ + "/target.txt"), "old data");
            // good.txt must hold its data when the entry before the hostile one was unpacked, and
            // be empty otherwise.
            EXPECT_EQ(ReadFileOrEmpty(install_ + "/good.txt"), expected.goodWritten ? good : "");
            EXPECT_FALSE(platform::PathExists(dir_ / "evil.txt"));
            EXPECT_FALSE(HasTemporaryFiles(install_));
            unpacker_.reset();
        }
    }
}

// Writes refused by a real file system: the unpacker's failure carries the system's error and the
// file, whether a member cannot be written (a full disk) or created (a read-only file system),
// or the download's own bytes cannot reach its temporary file before unpacking.
TEST_F(UnpackerTest, AWriteRefusedByTheFileSystemCarriesItsError) {
    // Every case mounts a 64 KiB tmpfs, too small for the 200000-byte member. Mounted at data, the
    // member's write fails with ENOSPC, or its creation fails with EROFS once remounted read-only.
    // Mounted at tmp, the download's own bytes fail with ENOSPC before anything is unpacked.
    const struct {
        const char* label;
        const char* mountAt;  // below the installation
        bool readOnly;
        std::string text;    // the error text
        std::string target;  // the file named in the reason, below the installation
        int error;
    } cases[] = {
        {"full disk under the member", "data", false,
         "unpacker: file can't be write : data\\big.bin", "/data/big.bin", ENOSPC},
        {"read-only file system under the member", "data", true,
         "unpacker: file can't be create : data\\big.bin", "/data/big.bin", EROFS},
        {"full disk under the download", "tmp", false,
         "pkg/bin file can't be write : " + temp_ + "/p.pkg", "/tmp/p.pkg", ENOSPC},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        posted_.clear();
        platform::DeleteTree(install_);
        platform::CreateFolderPath(temp_);
        // The mount is unmounted when the loop body ends, so each case starts on the plain folder.
        // Without root, the test is skipped with the mount's reason.
        TmpfsMount disk(install_ + "/" + c.mountAt, 64 << 10);
        if (!disk.mounted()) GTEST_SKIP() << disk.SkipReason();
        if (c.readOnly) ASSERT_TRUE(disk.MakeReadOnly());
        // The download stays in memory until the unpacker maps it.
        CUnpackerThread& unpacker = Start(false, false, 1u << 30);
        unpacker.QueuePackage(
            Download("p.pkg", Package(Kind::Rar5, {{"data\\big.bin", Pattern(200000, 3)}})));
        unpacker.Release();
        unpacker.Finish();
        ASSERT_EQ(PumpUntilDone(), CUnpackerThread::kUnpackWriteFailed);
        EXPECT_EQ(unpacker.ErrorText(), c.text);
        // The reason is the full path, a colon and the system's message, such as
        // ".../data/big.bin: " followed by strerror(ENOSPC).
        EXPECT_EQ(unpacker.ErrorReason(), install_ + c.target + ": " + std::strerror(c.error));
        EXPECT_EQ(unpacker.WriteError().error, c.error);
        EXPECT_EQ(unpacker.WriteError().path, install_ + c.target);
        EXPECT_FALSE(HasTemporaryFiles(install_));
        unpacker_.reset();
    }
}

// With unpackNow false, a queued package does nothing for 100 ms: nothing is posted and nothing is
// written. Release followed by Finish then unpacks it. In the second half, Finish before Release
// reports only OK, with no progress. The package is neither unpacked nor lost, a later Release
// finds nothing to do, and Stop writes the buffered package out whole.
TEST_F(UnpackerTest, CollectedTasksWaitForReleaseOrAreDroppedByFinish) {
    CUnpackerThread& unpacker = Start(false, false);
    const std::string path = Download("p.pkg", Package(Kind::Zip, {{"a.txt", "alpha"}}));
    unpacker.QueuePackage(path);
    Pump(100);
    EXPECT_TRUE(posted_.empty());
    EXPECT_FALSE(platform::PathExists(install_ + "/a.txt"));
    unpacker.Release();
    unpacker.Finish();
    ASSERT_EQ(PumpUntilDone(), CUnpackerThread::kUnpackOk);
    EXPECT_EQ(ReadFileOrEmpty(install_ + "/a.txt"), "alpha");

    // Finish before release: the collected package stays where it is for a later run.
    posted_.clear();
    // Start replaces the first unpacker and its store, so unpacker is not used after this line.
    CUnpackerThread& silent = Start(false, false);
    const std::string package = Package(Kind::Zip, {{"b.txt", "beta"}});
    const std::string later = Download("later.pkg", package);
    silent.QueuePackage(later);
    silent.Finish();
    ASSERT_EQ(PumpUntilDone(), CUnpackerThread::kUnpackOk);
    const std::vector<Posted> onlyDone = {{kDone, CUnpackerThread::kUnpackOk}};
    EXPECT_EQ(posted_, onlyDone);
    EXPECT_FALSE(platform::PathExists(install_ + "/b.txt"));
    silent.Release();  // nothing left to release
    Pump(50);
    EXPECT_EQ(posted_, onlyDone);
    silent.Stop();  // shutdown: the package reaches its file, whole, for the next run
    EXPECT_EQ(ReadFileOrEmpty(later), package);
}

// A Finish with an empty queue still reports OK, and the same thread then accepts more work and a
// second Finish. Two finishes give exactly two finish messages with no duplicates arriving later.
TEST_F(UnpackerTest, EveryFinishReportsOnceTheQueueIsDone) {
    CUnpackerThread& unpacker = Start();
    unpacker.Finish();
    ASSERT_EQ(PumpUntilDone(), CUnpackerThread::kUnpackOk);
    // The thread keeps serving: more work and a second finish.
    unpacker.QueuePackage(Download("p.pkg", Package(Kind::Rar4, {{"a.txt", "alpha"}})));
    unpacker.Finish();
    ASSERT_EQ(PumpUntilDone(), CUnpackerThread::kUnpackOk);
    EXPECT_EQ(ReadFileOrEmpty(install_ + "/a.txt"), "alpha");
    Pump(50);
    EXPECT_EQ(posted_.back(), (Posted{kDone, CUnpackerThread::kUnpackOk}));
    EXPECT_EQ(std::count(posted_.begin(), posted_.end(), Posted{kDone, 0}), 2);
}

// After Stop the thread has ended, the store refuses data, and queueing or finishing posts
// nothing. Configure clears that state, so the store accepts appends again.
TEST_F(UnpackerTest, StopEndsTheThreadAndRefusesFurtherWork) {
    CUnpackerThread& unpacker = Start();
    const std::string path = temp_ + "/p.pkg";
    unpacker.Stop();
    EXPECT_TRUE(unpacker.Wait(1000));
    EXPECT_FALSE(store_->Append(path, "x", 1));
    unpacker.QueuePackage(path);
    unpacker.Finish();
    Pump(50);
    EXPECT_TRUE(posted_.empty());
    // Configuring again clears the stop flag.
    unpacker.Configure(install_, window_, false, true);
    EXPECT_TRUE(store_->Append(path, "x", 1));
}

// Two appends under the default bound stay buffered, so the file does not exist yet. Stop must
// write all 10000 bytes to it. A new store opening the same path then reports their size and
// CRC-32, which is what a later run resumes from.
TEST_F(UnpackerTest, StopWritesTheBufferedPartsSoTheNextRunResumesAfterThem) {
    const std::string path = temp_ + "/big.pkg";
    const std::string bytes = Pattern(10000, 4);
    {
        CUnpackerThread& unpacker = Start();
        ASSERT_TRUE(store_->Append(path, nullptr, 0));
        ASSERT_TRUE(store_->Append(path, bytes.data(), 6000));
        ASSERT_TRUE(store_->Append(path, bytes.data() + 6000, 4000));
        EXPECT_FALSE(platform::PathExists(path));
        unpacker.Stop();
        EXPECT_TRUE(unpacker.Wait(1000));
        EXPECT_EQ(ReadFileOrEmpty(path), bytes);
        unpacker_.reset();
    }
    TempFileStore next;
    ASSERT_TRUE(next.Append(path, nullptr, 0));
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    ASSERT_TRUE(next.Query(path, size, crc));
    EXPECT_EQ(size, bytes.size());
    EXPECT_EQ(crc, Crc32(0, bytes.data(), bytes.size()));
}

// 600 files of 2000 bytes each give enough work for the rate limit to matter. The 1 MiB part size
// stores the package in few parts, and the clock starts only after the download, so elapsed covers
// the unpacking.
TEST_F(UnpackerTest, ProgressIsReportedAtMostEvery55Ms) {
    std::vector<File> files;
    for (int i = 0; i < 600; ++i) files.push_back({"f\\" + std::to_string(i), Pattern(2000, i)});
    const std::string package = Package(Kind::Rar5, files);
    CUnpackerThread& unpacker = Start();
    const std::string path = Download("many.pkg", package, 1 << 20);
    const auto start = testing_support::Clock::now();
    unpacker.QueuePackage(path);
    unpacker.Finish();
    ASSERT_EQ(PumpUntilDone(), CUnpackerThread::kUnpackOk);
    const long long elapsed = testing_support::MsSince(start);
    const std::vector<Posted> progress = Progress();
    // One per 55 ms during the package, plus the first one and the package's final total.
    EXPECT_LE(static_cast<long long>(progress.size()), elapsed / 55 + 2) << elapsed << " ms";
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().value, static_cast<LPARAM>(package.size()));
    for (const Posted& p : progress) EXPECT_LE(p.value, static_cast<LPARAM>(package.size()));
    // The last of the 600 entries exists, so the whole package was unpacked.
    EXPECT_TRUE(platform::IsRegularFile(install_ + "/f/599"));
}

}  // namespace
