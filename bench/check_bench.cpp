// The installation check against the disk: a full check of a generated 5,000-file, 1 GiB
// installation from the page cache against a plain loop that reads the same files, and a fast
// check (old manifest trusted, no file read) of a 20,000-file manifest. Prints "name value unit"
// lines.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "common/messages.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/input_file.h"
#include "platform/message_queue.h"
#include "platform/sysroot.h"
#include "platform/window.h"
#include "update/checker_thread.h"
#include "update/file_crc.h"

namespace {

using Clock = std::chrono::steady_clock;

// The generated installation: 5,000 files of 1 GiB in all for the full check, and 20,000 manifest
// entries for the fast check. Each figure printed is the best of kRounds runs.
constexpr int kFiles = 5000;
constexpr std::uint64_t kTotalBytes = std::uint64_t{1} << 30;
constexpr int kFastFiles = 20000;
constexpr int kRounds = 3;

struct Entry {
    std::string path;  // '\' separators, as a manifest writes it
    std::uint32_t crc = 0;
    std::uint32_t size = 0;
};

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Files go 100 to a folder. For example, i = 1234 gives "data12\file1234.bin".
std::string RelativePath(int i) {
    return "data" + std::to_string(i / 100) + "\\file" + std::to_string(i) + ".bin";
}

// File sizes from 4 KiB to about 1 MiB, scaled so that they add up to kTotalBytes.
std::vector<std::uint32_t> Sizes() {
    // Weights run from 4096 up to 4096 + 96 * 10000 = 964096. The multiplier 7919 spreads
    // neighbouring files across those sizes.
    std::vector<std::uint64_t> weights(kFiles);
    std::uint64_t sum = 0;
    for (int i = 0; i < kFiles; ++i) {
        weights[i] = 4096 + (static_cast<std::uint64_t>(i) * 7919 % 97) * 10000;
        sum += weights[i];
    }
    std::vector<std::uint32_t> sizes(kFiles);
    std::uint64_t assigned = 0;
    for (int i = 0; i < kFiles; ++i) {
        // weight * 2^30 is at most about 1.04e15, so the product stays well inside 64 bits.
        // Truncating each share loses less than one byte per file.
        sizes[i] = static_cast<std::uint32_t>(weights[i] * kTotalBytes / sum);
        assigned += sizes[i];
    }
    // The bytes lost to truncation (under 5,000) go to the last file, so the total is exactly
    // kTotalBytes.
    sizes.back() += static_cast<std::uint32_t>(kTotalBytes - assigned);
    return sizes;
}

std::vector<Entry> WriteInstallation(const std::string& root) {
    std::vector<Entry> entries;
    std::string data;
    // The xorshift64 state carries over from file to file, so no two files share their content.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (const std::uint32_t size : Sizes()) {
        const int i = static_cast<int>(entries.size());
        data.resize(size);
        // Only whole 8-byte words are filled. Any tail of under 8 bytes keeps what the string
        // already held. The CRC on the next line covers the same bytes that are written, so the
        // two agree.
        for (std::uint32_t at = 0; at + 8 <= size; at += 8) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            // The state's bytes are copied in host byte order.
            std::copy_n(reinterpret_cast<const char*>(&state), 8, data.data() + at);
        }
        Entry entry{RelativePath(i), Crc32(0, data.data(), data.size()), size};
        const std::string full = root + "/" + platform::ToPosixPath(entry.path);
        // The parent folder is created first: everything up to the last '/' of the POSIX path.
        platform::CreateFolderPath(full.substr(0, full.rfind('/')));
        if (!platform::WriteWholeFile(full, data)) {
            std::fprintf(stderr, "check_bench: cannot write %s\n", full.c_str());
            std::exit(1);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string ManifestOf(const std::vector<Entry>& entries) {
    // Paths and numbers go in without XML escaping. That works because RelativePath never produces
    // a quote or an ampersand.
    std::string xml =
        "<UPDATES modification=\"1\">\n<PACK type=\"full\" file=\"client.zip\" "
        "crc=\"1\" size=\"1\">\n";
    for (const Entry& e : entries) {
        xml += "<FILE file=\"" + e.path + "\" crc=\"" + std::to_string(e.crc) + "\" size=\"" +
               std::to_string(e.size) + "\"/>\n";
    }
    return xml + "</PACK>\n</UPDATES>\n";
}

// Runs one check on this thread's message loop; the seconds from start to its result.
double TimeCheck(CCheckerThread& checker, platform::HWND window, bool& ok, std::size_t& queued) {
    (void)window;
    // Timing stops at the final result message. The checker thread's exit, awaited below, is left
    // out of the figure.
    const auto start = Clock::now();
    checker.Begin();
    for (;;) {
        platform::Message msg;
        if (!platform::GetMessage(msg)) break;
        if (msg.message != msg::kCheckFinished) continue;
        const std::optional<CheckResult> result = checker.TakeResult();
        // A ready message is answered with Continue and an empty argument, and the loop keeps
        // going. Only the next finish message ends the check.
        if (msg.lParam == CCheckerThread::kCheckReady) {
            checker.Continue({});
            continue;
        }
        ok = msg.lParam == CCheckerThread::kCheckOk;
        // A clean installation queues nothing, so a non-zero count means a file did not match.
        queued = result ? result->queue.size() : 0;
        break;
    }
    const double seconds = Seconds(start);
    checker.Wait(platform::kInfinite);
    return seconds;
}

double TimePlainRead(const std::string& root, const std::vector<Entry>& entries,
                     std::uint64_t& bytes) {
    const auto block = std::make_unique_for_overwrite<unsigned char[]>(kFileCrcBlockSize);
    const auto start = Clock::now();
    bytes = 0;
    for (const Entry& e : entries) {
        platform::InputFile file;
        // A file that fails to open is skipped. It then adds nothing to bytes.
        if (!file.Open(root + "/" + platform::ToPosixPath(e.path))) continue;
        std::size_t got = 0;
        while (file.Read(block.get(), kFileCrcBlockSize, got) && got > 0) bytes += got;
    }
    return Seconds(start);
}

}  // namespace

int main() {
    // The tick count in the folder name keeps separate runs from sharing one folder.
    const std::string root =
        platform::UserTempDirectory() + "/check_bench." + std::to_string(platform::TickCount());
    const std::string install = root + "/game";
    platform::CreateFolderPath(install);
    const platform::HWND window =
        platform::CreateWindow("CheckBench", "",
                               [](platform::HWND, platform::UINT, platform::WPARAM,
                                  platform::LPARAM) -> platform::LRESULT { return 0; });

    const std::vector<Entry> entries = WriteInstallation(install);
    std::size_t queued = 0;
    CCheckerThread checker;
    checker.SetInstallFolder(install);
    checker.SetWindow(window);
    checker.SetNewText(ManifestOf(entries));

    std::uint64_t bytes = 0;
    // This unmeasured read loads the files into the page cache. Both timed loops then read from
    // memory rather than disk.
    TimePlainRead(install, entries, bytes);  // into the page cache
    double bestRead = 1e30;
    double bestCheck = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        bestRead = std::min(bestRead, TimePlainRead(install, entries, bytes));
        // The checker is set up again every round because each TimeCheck begins a new check.
        checker.SetupNormal(/*cleanupAllowed=*/false, /*updateMode=*/false, "");
        bool ok = false;
        bestCheck = std::min(bestCheck, TimeCheck(checker, window, ok, queued));
        if (!ok || queued != 0) {
            std::fprintf(stderr, "check_bench: the full check did not find a clean installation\n");
            return 1;
        }
    }
    std::printf("full_check_s %.3f s\n", bestCheck);
    std::printf("plain_read_s %.3f s\n", bestRead);
    // bytes comes from the last round's read. It is divided by the best time and reported in
    // decimal GB.
    std::printf("plain_read_gbps %.2f GB/s\n", bytes / bestRead / 1e9);
    // The files can be deleted here because the fast check reads nothing from disk.
    platform::DeleteTree(root);

    // Fast mode: the same manifest as old and new text, no file on disk at all.
    std::vector<Entry> many;
    for (int i = 0; i < kFastFiles; ++i) {
        // Only each entry's CRC and size vary with i. The CRC product wraps modulo 2^32.
        many.push_back({RelativePath(i), static_cast<std::uint32_t>(i) * 2654435761u,
                        static_cast<std::uint32_t>(i)});
    }
    const std::string text = ManifestOf(many);
    checker.SetNewText(text);
    double bestFast = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        // The same text serves as the old manifest and the new one. A fast check should therefore
        // find no difference and queue nothing.
        checker.SetupFast(text);
        bool ok = false;
        bestFast = std::min(bestFast, TimeCheck(checker, window, ok, queued));
        if (!ok || queued != 0) {
            std::fprintf(stderr, "check_bench: the fast check queued downloads\n");
            return 1;
        }
    }
    std::printf("fast_check_ms %.1f ms\n", bestFast * 1000);
    platform::DestroyWindow(window);
    return 0;
}
