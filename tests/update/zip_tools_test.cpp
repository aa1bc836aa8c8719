// ZIP archives made at test time by the common tools (Info-ZIP zip, Python's zipfile module,
// bsdtar), in the forms they write: deflate and stored, streamed to a pipe (data descriptors),
// Zip64, with an archive comment, with and without a "./" prefix. Each one must unpack, through
// the unpack tool and through the unpacker thread, to exactly the tree it was made from.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/mem_read_stream.h"
#include "archive/zip_file.h"
#include "common/crc32.h"
#include "common/messages.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/mapped_file.h"
#include "platform/message_queue.h"
#include "platform/window.h"
#include "support/random_bytes.h"
#include "support/sync.h"
#include "support/temp_dir.h"
#include "update/temp_file_store.h"
#include "update/unpacker_thread.h"

namespace {

using testing_support::RandomBytes;
using testing_support::ReadFileOrEmpty;
using testing_support::TempDir;
using testing_support::WriteFileOrDie;

// Writes a ZIP of the folder SRC (walked in sorted order, folders included) to OUT, or to
// standard output when OUT is "-" (a pipe: zipfile then writes data descriptors).
//   zipit.py SRC OUT deflate|store plain|zip64 COMMENT_LENGTH
const char* const kZipIt = R"(
import os, sys, zipfile
src, out, method, form, comment = sys.argv[1:]
compression = zipfile.ZIP_DEFLATED if method == "deflate" else zipfile.ZIP_STORED
target = sys.stdout.buffer if out == "-" else open(out, "wb")
with zipfile.ZipFile(target, "w", compression) as z:
    for root, dirs, files in os.walk(src):
        dirs.sort()
        rel = os.path.relpath(root, src)
        if rel != ".":
            z.write(root, rel)
        for f in sorted(files):
            path, name = os.path.join(root, f), os.path.normpath(os.path.join(rel, f))
            if form == "zip64":
                with open(path, "rb") as i, z.open(name, "w", force_zip64=True) as o:
                    o.write(i.read())
            else:
                z.write(path, name)
    z.comment = b"c" * int(comment)
)";

// Compressible text: lines of words, repeating every 64 KiB.
std::string Text(std::size_t size) {
    static const std::string kWords = "the quick brown fox jumps over the lazy dog; ";
    std::string block;
    for (std::size_t i = 0; block.size() < (64u << 10); ++i) block += kWords.substr(i % 7) + "\n";
    std::string text;
    text.reserve(size + block.size());
    while (text.size() < size) text += block;
    text.resize(size);
    return text;
}

// Relative path -> file bytes, or "<folder>" for a folder.
using Tree = std::map<std::string, std::string>;

Tree ReadTree(const std::string& folder) {
    Tree tree;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::string relative = std::filesystem::relative(it->path(), folder).string();
        tree[relative] = it->is_directory() ? "<folder>" : ReadFileOrEmpty(it->path().string());
    }
    return tree;
}

// Names the difference between two trees, or empty when they are equal.
std::string Difference(const Tree& expected, const Tree& actual) {
    std::string text;
    for (const auto& [path, bytes] : expected) {
        const auto it = actual.find(path);
        if (it == actual.end()) {
            text += "missing " + path + "\n";
        } else if (it->second != bytes) {
            text += "differs " + path + "\n";
        }
    }
    for (const auto& [path, bytes] : actual) {
        if (!expected.count(path)) text += "extra " + path + "\n";
    }
    return text;
}

struct ProcessRun {
    int exitCode = -1;
    std::string output;
};

// Runs a shell command in folder with a UTF-8 locale; its output and errors go to the file log.
ProcessRun Shell(const std::string& folder, const std::string& command, const std::string& log) {
    ProcessRun run;
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(126);
        setenv("LC_ALL", "C.UTF-8", 1);
        const std::string line = "(" + command + ") > '" + log + "' 2>&1";
        execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.output = ReadFileOrEmpty(log);
    std::filesystem::remove(log);
    return run;
}

std::string Quote(const std::string& text) { return "'" + text + "'"; }

class ZipToolsTest : public ::testing::Test {
protected:
    ZipToolsTest() {
        WriteFileOrDie(dir_ / "zipit.py", kZipIt);
        const std::vector<std::pair<std::string, std::string>> files = {
            {"readme.txt", Text(20000)},
            {"zero.bin", ""},
            {"data/world.bin", RandomBytes(300000, 1)},
            {"data/maps/first.map", Text(200000)},
            {"Ünïcödé/名前.txt", "non-ASCII names"},
            {"données.bin", RandomBytes(1000, 2)},
            {"a/b/c/deep.txt", "deep"},
        };
        for (const auto& [path, bytes] : files) {
            const std::string full = source_ + "/" + path;
            platform::CreateFolderPath(full.substr(0, full.rfind('/')));
            WriteFileOrDie(full, bytes);
        }
        platform::CreateFolderPath(source_ + "/empty");
        platform::CreateFolderPath(source_ + "/a/b/empty too");
    }

    // Runs the command that makes the archive in the source folder; the archive's path.
    std::string Make(const std::string& command) {
        const std::string archive = dir_ / "made.zip";
        std::filesystem::remove(archive);
        const ProcessRun run = Shell(source_, command, dir_ / "shell.log");
        EXPECT_EQ(run.exitCode, 0) << command << "\n" << run.output;
        return archive;
    }

    std::string ZipIt(const std::string& out, const std::string& method, const std::string& form,
                      int comment = 0) const {
        return "python3 " + Quote(dir_ / "zipit.py") + " . " + out + " " + method + " " + form +
               " " + std::to_string(comment);
    }

    // Unpacks with the unpack tool into a fresh folder; its tree.
    Tree UnpackWithTool(const std::string& archive) {
        const std::string out = dir_ / "out-tool";
        std::filesystem::remove_all(out);
        const ProcessRun result = Shell(
            dir_.path(), std::string(TOOLS_DIR) + "/unpack " + Quote(archive) + " " + Quote(out),
            dir_ / "shell.log");
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return ReadTree(out);
    }

    // Unpacks with an unpacker thread of this process into a fresh folder; its tree.
    Tree UnpackWithThread(const std::string& archive) {
        const std::string out = dir_ / "out-thread";
        std::filesystem::remove_all(out);
        platform::CreateFolderPath(out);
        platform::LPARAM result = -1;
        const platform::HWND window =
            platform::CreateWindow("ZipToolsTest", "",
                                   [&](platform::HWND, platform::UINT msg, platform::WPARAM,
                                       platform::LPARAM value) -> platform::LRESULT {
                                       if (msg == msg::kUnpackFinished) result = value;
                                       return 0;
                                   });
        TempFileStore store;
        std::string error;
        {
            CUnpackerThread unpacker(store);
            unpacker.Configure(out, window, false, true);
            EXPECT_TRUE(store.Append(archive, nullptr, 0) && store.Close(archive));
            EXPECT_TRUE(unpacker.Start());
            unpacker.QueuePackage(archive);
            unpacker.Finish();
            const auto start = testing_support::Clock::now();
            while (result == -1 && testing_support::MsSince(start) < 60000) {
                platform::Message msg;
                if (platform::PeekMessage(msg)) {
                    platform::DispatchMessage(msg);
                } else {
                    platform::SleepMs(1);
                }
            }
            error = unpacker.ErrorText();
        }
        platform::DestroyWindow(window);
        EXPECT_EQ(result, CUnpackerThread::kUnpackOk) << error;
        return ReadTree(out);
    }

    TempDir dir_;
    const std::string source_ = dir_ / "source";
};

TEST_F(ZipToolsTest, ArchivesOfTheCommonToolsUnpackToTheirSourceTree) {
    const std::string out = Quote(dir_ / "made.zip");
    struct Case {
        const char* label;
        std::string command;
    };
    const std::vector<Case> cases = {
        {"Info-ZIP, deflate", "zip -qr " + out + " ."},
        {"Info-ZIP, stored", "zip -qr0 " + out + " ."},
        {"Info-ZIP, streamed to a pipe", "zip -qr - . | cat > " + out},
        {"Info-ZIP, Zip64 forced", "zip -qr -fz " + out + " ."},
        {"Python, deflate", ZipIt(out, "deflate", "plain")},
        {"Python, stored", ZipIt(out, "store", "plain")},
        {"Python, streamed to a pipe", ZipIt("-", "deflate", "plain") + " | cat > " + out},
        {"Python, Zip64 forced", ZipIt(out, "deflate", "zip64")},
        {"Python, streamed with Zip64 forced", ZipIt("-", "store", "zip64") + " | cat > " + out},
        {"Python, the longest archive comment", ZipIt(out, "deflate", "plain", 65535)},
        {"bsdtar on \".\"", "bsdtar -a -cf " + out + " -C " + Quote(source_) + " ."},
        {"bsdtar on the names", "bsdtar -a -cf " + out + " *"},
        {"bsdtar, stored", "bsdtar --format zip --options zip:compression=store -cf " + out + " ."},
        {"bsdtar, streamed to a pipe", "bsdtar --format zip -cf - . | cat > " + out},
        {"bsdtar, Zip64 forced", "bsdtar --format zip --options zip:zip64 -cf " + out + " ."},
    };
    const Tree source = ReadTree(source_);
    ASSERT_EQ(source.at("empty"), "<folder>");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string archive = Make(c.command);
        EXPECT_EQ(Difference(source, UnpackWithTool(archive)), "");
        EXPECT_EQ(Difference(source, UnpackWithThread(archive)), "");
    }
}

// A deflate member past the whole-inflate limit is streamed: the unpack tool's peak resident
// size stays well below the member's size. (The member is written by Python, so that this
// process stays small: a child's peak starts from its parent's size at the fork.)
TEST_F(ZipToolsTest, AHugeDeflateMemberIsStreamedInBoundedMemory) {
    constexpr std::size_t kHuge = 200u << 20;
    static_assert(kHuge > CZipFile::kWholeInflateLimit);
    std::filesystem::remove_all(source_);
    platform::CreateFolderPath(source_);
    WriteFileOrDie(source_ + "/small.txt", "small");
    const std::string archive = Make(
        "python3 -c 'import itertools, sys\n"
        "line = b\"the quick brown fox jumps over the lazy dog\\n\"\n"
        "with open(\"huge.txt\", \"wb\") as f: f.write((line * 5000000)[:" +
        std::to_string(kHuge) + "])' && " + ZipIt(Quote(dir_ / "made.zip"), "deflate", "plain"));
    ASSERT_EQ(std::filesystem::file_size(source_ + "/huge.txt"), kHuge);
    ASSERT_LT(std::filesystem::file_size(archive), kHuge / 10);

    // The tool runs under Python, which reports the peak of its child alone: this process may
    // be large (other tests ran before), and a child's peak starts from its parent's at the fork.
    const std::string out = dir_ / "out-tool";
    const ProcessRun run =
        Shell(dir_.path(),
              "python3 -c 'import resource, subprocess, sys\n"
              "code = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL).returncode\n"
              "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n"
              "sys.exit(code)' " +
                  std::string(TOOLS_DIR) + "/unpack " + Quote(archive) + " " + Quote(out),
              dir_ / "shell.log");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const long peakKiB = std::atol(run.output.c_str());
    RecordProperty("PeakRssKiB", std::to_string(peakKiB));
    EXPECT_GT(peakKiB, 0) << run.output;
    EXPECT_LT(peakKiB, 150L * 1024) << "peak resident size " << peakKiB << " KiB";
    EXPECT_EQ(Difference(ReadTree(source_), ReadTree(out)), "");
}

// Python's zipfile writes the Zip64 end record for 65,537 entries; the reader finds them all.
TEST_F(ZipToolsTest, AnArchiveOfMoreThan65535EntriesIsReadWhole) {
    constexpr int kEntries = 65537;
    const std::string archive = dir_ / "many.zip";
    WriteFileOrDie(dir_ / "many.py",
                   "import sys, zipfile\n"
                   "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                   "    for i in range(int(sys.argv[2])):\n"
                   "        z.writestr('d%d/%d' % (i % 13, i), str(i))\n");
    const ProcessRun run =
        Shell(dir_.path(), "python3 many.py " + Quote(archive) + " " + std::to_string(kEntries),
              dir_ / "shell.log");
    ASSERT_EQ(run.exitCode, 0) << run.output;

    platform::MappedFile file;
    ASSERT_TRUE(file.Open(archive));
    CSimpleMemReadStream stream;
    stream.View(file.Data(), file.Size());
    CZipFile zip;
    ASSERT_EQ(zip.Open(&stream), kZipOk) << zip.Error();
    ASSERT_EQ(zip.EntryCount(), static_cast<std::size_t>(kEntries));
    for (const int i : {0, 65535, kEntries - 1}) {
        const std::string name = "d" + std::to_string(i % 13) + "\\" + std::to_string(i);
        std::size_t index = 0;
        ASSERT_EQ(zip.FindEntry(name, index), kZipOk) << name;
        EXPECT_EQ(index, static_cast<std::size_t>(i));
        std::string data(8, '\0');
        std::uint64_t size = 0;
        ASSERT_EQ(zip.GetEntrySize(index, size), kZipOk);
        ASSERT_EQ(zip.Extract(index, data.data(), data.size()), kZipOk) << zip.Error();
        data.resize(size);
        EXPECT_EQ(data, std::to_string(i));
    }
}

}  // namespace
