// A small world for installation-check tests: manifests written from a table of packs, an
// installation folder on disk, and a checker that reports to this thread's window.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "common/messages.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/message_queue.h"
#include "platform/path_status.h"
#include "platform/window.h"
#include "support/sync.h"
#include "support/temp_dir.h"
#include "update/checker_thread.h"

namespace checkertest {

struct TFile {
    std::string path;  // as the manifest writes it ('\' separators)
    std::string data;
};

struct TPack {
    TPack(std::string type_, std::string file_, std::vector<TFile> files_ = {},
          std::int32_t size_ = 1000, std::string inner_ = {})
        : type(std::move(type_)),
          file(std::move(file_)),
          files(std::move(files_)),
          size(size_),
          inner(std::move(inner_)) {}
    std::string type;
    std::string file;
    std::vector<TFile> files;
    std::int32_t size = 1000;
    std::string inner;  // extra XML inside the PACK (INFO elements)
};

// Escapes only the double quote, ampersand and less-than so text can sit inside a double-quoted
// XML attribute. For example, a&"b becomes a&amp;&quot;b. Every other character, including '>' and
// the apostrophe, is copied unchanged.
inline std::string Attr(std::string text) {
    std::string out;
    for (char c : text) {
        if (c == '"') {
            out += "&quot;";
        } else if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else {
            out += c;
        }
    }
    return out;
}

// CRC-32 of the bytes of data, seeded with 0. It is the same function that fills the crc
// attributes of both PACK and FILE.
inline std::uint32_t CrcOf(const std::string& data) { return Crc32(0, data.data(), data.size()); }

// rootAttributes go on UPDATES; tail is XML placed after the packs (IGNORE, UPDATEPACK).
inline std::string Manifest(const std::vector<TPack>& packs,
                            const std::string& rootAttributes = "modification=\"1\"",
                            const std::string& tail = "") {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<UPDATES " + rootAttributes + ">\n";
    for (const TPack& pack : packs) {
        // A pack's crc is computed from its file name, not from any contents. Its size is the
        // table's number, 1000 unless given, and is not measured. The type is inserted without
        // escaping.
        xml += " <PACK type=\"" + pack.type + "\" file=\"" + Attr(pack.file) + "\" crc=\"" +
               std::to_string(CrcOf(pack.file)) + "\" size=\"" + std::to_string(pack.size) +
               "\">\n";
        // inner goes verbatim before the FILE elements, so it must already be well-formed XML.
        xml += pack.inner;
        for (const TFile& file : pack.files) {
            // A FILE's size is the real byte length of its data and its crc that data's CRC. For
            // example, data "abc" gives size="3".
            xml += "  <FILE file=\"" + Attr(file.path) + "\" crc=\"" +
                   std::to_string(CrcOf(file.data)) + "\" size=\"" +
                   std::to_string(file.data.size()) + "\"/>\n";
        }
        xml += " </PACK>\n";
    }
    return xml + tail + "</UPDATES>\n";
}

// The first three values equal the checker's own final codes, so a posted LPARAM can be cast
// straight to Result.
enum Result : platform::LPARAM {
    kOk = CCheckerThread::kCheckOk,
    kLauncherOnly = CCheckerThread::kCheckLauncherOnly,
    kFailed = CCheckerThread::kCheckFailed,
    kNoResult = -1,  // the check ended (or five seconds passed) without a final message
};

class CheckerTest : public ::testing::Test {
protected:
    // The window procedure handles only kCheckFinished. It records every such (wparam, lparam) in
    // posted_ and takes the checker's result, expecting its code to match the posted LPARAM. On
    // kCheckOk alone it replaces queue_ and total_. checker_ is read only when a message is
    // dispatched, which Run and Drain do after construction.
    CheckerTest() {
        window_ =
            platform::CreateWindow("CheckerTest", "",
                                   [this](platform::HWND, platform::UINT msg, platform::WPARAM w,
                                          platform::LPARAM l) -> platform::LRESULT {
                                       if (msg != msg::kCheckFinished) return 0;
                                       posted_.push_back({w, l});
                                       // The report's queue replaces ours when it has one.
                                       std::optional<CheckResult> result = checker_->TakeResult();
                                       EXPECT_TRUE(result && result->code == l);
                                       if (result && result->code == CCheckerThread::kCheckOk) {
                                           queue_ = std::move(result->queue);
                                           total_ = result->totalBytes;
                                       }
                                       return 0;
                                   });
        install_ = dir_.path() + "/game";
        platform::CreateFolderPath(install_);
        checker_ = std::make_unique<CCheckerThread>();
        checker_->SetInstallFolder(install_);
        checker_->SetLanguage("en");
        checker_->SetWindow(window_);
        // log_ is shared with Logged, and both take logMutex_ around every access.
        checker_->SetLog([this](std::string_view line) {
            std::lock_guard lock(logMutex_);
            log_.emplace_back(line);
        });
    }
    ~CheckerTest() override {
        // The checker is released before the window it was given, the reverse of the order in
        // which they were set up.
        checker_.reset();
        platform::DestroyWindow(window_);
    }

    // Writes files into the installation folder (folders made as needed).
    void Install(const std::vector<TFile>& files) {
        for (const TFile& file : files) {
            // Manifest paths use '\' separators and are turned into '/' before being joined under
            // install_.
            const std::string path = install_ + "/" + platform::ToPosixPath(file.path);
            // rfind always finds a '/', at worst the one added after install_, so the parent
            // folder is always well defined.
            platform::CreateFolderPath(path.substr(0, path.rfind('/')));
            testing_support::WriteFileOrDie(path, file.data);
        }
    }
    bool Exists(const std::string& relative) const {
        return platform::PathExists(install_ + "/" + relative);
    }

    // Runs a normal check of newText against the installation and answers the user's choice with
    // chosen. Returns the final result; stopAtReady stops the check instead of continuing it.
    Result Check(const std::string& newText, const std::string& oldText = "",
                 std::set<std::string> chosen = {}, bool cleanup = true) {
        checker_->SetNewText(newText);
        checker_->SetupNormal(cleanup, true, oldText);
        return Run(std::move(chosen));
    }

    // Polls this thread's queue for up to five seconds, sleeping 1 ms when it is empty. Every
    // kCheckReady increments readyCount_ and is answered with Continue(chosen), unless stopAtReady
    // is set. The first other code waits for the checker thread and is returned. posted_ is
    // cleared first so only this run's messages count.
    Result Run(std::set<std::string> chosen = {}, bool stopAtReady = false) {
        posted_.clear();
        EXPECT_TRUE(checker_->Begin());
        const auto start = testing_support::Clock::now();
        while (testing_support::MsSince(start) < 5000) {
            platform::Message msg;
            if (!platform::PeekMessage(msg)) {
                platform::SleepMs(1);
                continue;
            }
            platform::DispatchMessage(msg);
            if (posted_.empty()) continue;
            const platform::LPARAM result = posted_.back().second;
            if (result == CCheckerThread::kCheckReady) {
                ++readyCount_;
                if (stopAtReady) {
                    checker_->RequestStop();
                    EXPECT_TRUE(checker_->Wait(5000));
                    Drain();
                    // After the stop, a last message still equal to kCheckReady means no final
                    // code arrived, so the result is kNoResult.
                    return posted_.back().second == CCheckerThread::kCheckReady
                               ? kNoResult
                               : static_cast<Result>(posted_.back().second);
                }
                checker_->Continue(chosen);
                continue;
            }
            EXPECT_TRUE(checker_->Wait(5000));
            return static_cast<Result>(result);
        }
        return kNoResult;
    }

    // Dispatches whatever is already queued without waiting, so the window procedure sees messages
    // posted while stopping.
    void Drain() {
        platform::Message msg;
        while (platform::PeekMessage(msg)) platform::DispatchMessage(msg);
    }

    // Names of the tasks in the queue taken from the last kCheckOk; empty before any such result.
    std::vector<std::string> QueueNames() const {
        std::vector<std::string> names;
        for (const DownloadTask& task : queue_) names.push_back(task.name);
        return names;
    }

    // True when any logged line contains part as a substring.
    bool Logged(const std::string& part) {
        std::lock_guard lock(logMutex_);
        for (const std::string& line : log_) {
            if (line.find(part) != std::string::npos) return true;
        }
        return false;
    }

    testing_support::TempDir dir_;
    std::string install_;
    platform::HWND window_ = 0;
    // Filled only by a kCheckOk report; failed or stopped runs leave the previous contents.
    DownloadQueue queue_;
    std::int64_t total_ = 0;
    std::unique_ptr<CCheckerThread> checker_;
    std::vector<std::pair<platform::WPARAM, platform::LPARAM>> posted_;
    // Counted across all runs of one test and never reset by Run.
    int readyCount_ = 0;
    std::mutex logMutex_;
    std::vector<std::string> log_;
};

}  // namespace checkertest
