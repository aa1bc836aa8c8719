#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "platform/fs.h"
#include "platform/mapped_file.h"
#include "platform/output_file.h"
#include "support/temp_dir.h"
#include "tools/rar/rar_writer.h"

namespace {

using testing_support::ReadFileOrEmpty;
using testing_support::TempDir;
using testing_support::WriteFileOrDie;

struct ToolRun {
    int exitCode = -1;
    long peakRssKiB = 0;
    std::string out;
    std::string err;
};

// Runs the unpack tool with its output in files of dir; the peak resident size comes from the
// child's own resource usage.
ToolRun RunUnpack(const std::vector<std::string>& args, const std::string& dir) {
    const std::string tool = std::string(TOOLS_DIR) + "/unpack";
    const std::string outPath = dir + "/unpack.out";
    const std::string errPath = dir + "/unpack.err";
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(tool.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
        execv(tool.c_str(), argv.data());
        _exit(127);
    }
    ToolRun run;
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.peakRssKiB = usage.ru_maxrss;
    run.out = ReadFileOrEmpty(outPath);
    run.err = ReadFileOrEmpty(errPath);
    return run;
}

TEST(UnpackToolTest, UnpacksAPackageAndReportsProgress) {
    TempDir dir;
    const std::string package = dir / "game.pkg";
    WriteFileOrDie(package, rarwriter::Write({{"bin", "", true},
                                              {"bin\\game.dat", std::string(100000, 'g')},
                                              {"readme.txt", "read me"}},
                                             rarwriter::Format::Rar4));
    const ToolRun run = RunUnpack({package, dir / "out"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFileOrEmpty(dir / "out/bin/game.dat"), std::string(100000, 'g'));
    EXPECT_EQ(ReadFileOrEmpty(dir / "out/readme.txt"), "read me");
    EXPECT_NE(run.out.find("\n100%\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("unpacked "), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
}

TEST(UnpackToolTest, FailsWithTheUnpackersErrorText) {
    TempDir dir;
    std::string bytes = rarwriter::Write({{"a.txt", "some data"}}, rarwriter::Format::Rar5);
    bytes[bytes.find("some data") + 2] ^= 1;
    const std::string package = dir / "broken.pkg";
    WriteFileOrDie(package, bytes);
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{package, dir / "out"},
         1,
         "pkg(rar) unpack error : " + package + "\nCRC error in the data of a.txt\n"},
        {{dir / "missing.pkg", dir / "out"},
         1,
         "cannot read the package: " + dir / "missing.pkg" + "\n"},
        {{package}, 2, "usage: unpack PACKAGE FOLDER\n"},
    };
    for (const Case& c : cases) {
        const ToolRun run = RunUnpack(c.args, dir.path());
        EXPECT_EQ(run.exitCode, c.exitCode) << c.err;
        EXPECT_EQ(run.err, c.err);
    }
    EXPECT_FALSE(platform::PathExists(dir / "out/a.txt"));
}

// Fills a file with a pattern that differs per seed, in 1 MiB blocks.
bool WritePatternFile(const std::string& path, std::size_t size, unsigned seed) {
    std::string block(1u << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<char>((i * 131 + seed * 7 + i / 4099) & 0xFF);
    }
    platform::OutputFile file;
    if (!file.CreateNew(path)) return false;
    for (std::size_t done = 0; done < size; done += block.size()) {
        if (!file.Write(block.data(), std::min(block.size(), size - done))) return false;
    }
    return file.Close();
}

std::uint32_t FileCrc(const std::string& path) {
    platform::MappedFile file;
    if (!file.Open(path)) return 0;
    return Crc32(0, file.Data(), file.Size());
}

constexpr std::size_t kMemberSize = 8u << 20;
constexpr int kMembers = 256;  // 2 GiB of data
constexpr int kSources = 4;

std::string SourcePath(const std::string& dir, int member) {
    return dir + "/source" + std::to_string(member % kSources);
}

std::string PartName(int member) { return "part" + std::to_string(member) + ".bin"; }

// Writes the sources and the package of kMembers members in a child process: a child's peak
// resident size starts from its parent's at the fork, so this process must stay small for the
// unpack tool's measurement, whatever the generation allocates.
bool GenerateBigPackage(const std::string& dir, const std::string& package) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<rarwriter::FileMember> members = {{"data", "", true}};
        for (int i = 0; i < kMembers; ++i) {
            if (i < kSources && !WritePatternFile(SourcePath(dir, i), kMemberSize, i)) _exit(1);
            members.push_back({"data\\" + PartName(i), SourcePath(dir, i), false});
        }
        std::string error;
        if (!rarwriter::WriteFile(package, members, rarwriter::Format::Rar5, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            _exit(1);
        }
        _exit(0);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// A package of more than 2 GiB in many members unpacks with a small, bounded resident size: the
// package is read from its mapped file and members are streamed to disk.
TEST(UnpackToolTest, UnpacksATwoGiBPackageInBoundedMemory) {
    TempDir dir;
    const std::string package = dir / "big.pkg";
    ASSERT_TRUE(GenerateBigPackage(dir.path(), package));

    const ToolRun run = RunUnpack({package, dir / "out"}, dir.path());
    platform::DeleteFile(package);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    RecordProperty("PeakRssKiB", std::to_string(run.peakRssKiB));
    // AddressSanitizer keeps a shadow byte for every 8 bytes of the mapped package, and the pages
    // of that shadow count as the tool's own (measured here: 87 MiB without the sanitizer, 355
    // MiB with it, 208 MiB of that in the shadow region): in such a build the bound allows for it.
    long boundKiB = 300L * 1024;
#if defined(__SANITIZE_ADDRESS__)
    boundKiB += static_cast<long>(std::uint64_t{kMemberSize} * kMembers / 8 / 1024);
#endif
    EXPECT_LT(run.peakRssKiB, boundKiB) << "peak resident size " << run.peakRssKiB << " KiB";

    for (int i = 0; i < kMembers; ++i) {
        const std::string part = dir / ("out/data/" + PartName(i));
        std::error_code ec;
        EXPECT_EQ(std::filesystem::file_size(part, ec), kMemberSize) << part;
        if (i < kSources || i >= kMembers - kSources) {
            EXPECT_EQ(FileCrc(part), FileCrc(SourcePath(dir.path(), i))) << part;
        }
    }
    platform::DeleteTree(dir / "out");
}

}  // namespace
