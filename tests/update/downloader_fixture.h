// What the downloader tests stand on: a scripted HTTP server that records what reaches it, a
// notify sink that records every call, and a controller thread with a window that receives the
// downloader's messages and runs its completion handler, as the launcher's dialog thread does.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/messages.h"
#include "platform/loopback.h"
#include "platform/message_queue.h"
#include "platform/window.h"
#include "support/http_request_reader.h"
#include "support/sync.h"
#include "update/downloader.h"

namespace downloader_testing {

// One request as it reached the server.
struct SeenRequest {
    std::string method;
    std::string target;  // path and query
    std::string range;
    std::string contentType;
    std::string cookie;
    std::string body;
};

// The answer of a route. announced > body size makes the server close the connection early.
struct Answer {
    int status = 200;
    std::string headers{};  // extra lines, each ending in "\r\n"
    std::string body{};
    std::size_t announced = std::string::npos;  // Content-Length; npos: the body's size
    // When set, the request is read and then nothing is said until it turns true (or the
    // server stops): a server that accepts and hangs.
    const std::atomic<bool>* release = nullptr;
};

// Owns a listener on 127.0.0.1, the accepting thread and one thread per connection; each
// connection serves one request and is closed. Routes are matched on the path without query;
// anything else is 404. Built, scripted and destroyed by the test's thread; the recorded
// requests are read under the lock.
class ScriptedServer {
public:
    ScriptedServer() : acceptor_([this] { AcceptLoop(); }) {}
    ~ScriptedServer() {
        stopping_ = true;
        acceptor_.join();
        std::lock_guard lock(mutex_);
        for (std::thread& thread : connections_) thread.join();
    }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(listener_.Port()); }
    void Route(const std::string& path, Answer answer) {
        std::lock_guard lock(mutex_);
        routes_[path] = std::move(answer);
    }
    std::vector<SeenRequest> Requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void AcceptLoop() {
        while (!stopping_) {
            std::shared_ptr<platform::LoopbackConnection> connection = listener_.Accept(20);
            if (!connection) continue;
            std::lock_guard lock(mutex_);
            connections_.emplace_back([this, connection] { Serve(*connection); });
        }
    }

    bool Read(platform::LoopbackConnection& connection, SeenRequest& seen) {
        testing_support::ReceivedRequest request;
        if (!testing_support::ReadHttpRequest(connection, stopping_, request)) return false;
        seen.method = request.method;
        seen.target = request.target;
        seen.range = request.Header("range");
        seen.contentType = request.Header("content-type");
        seen.cookie = request.Header("cookie");
        seen.body = request.body;
        return true;
    }

    void Serve(platform::LoopbackConnection& connection) {
        SeenRequest seen;
        if (!Read(connection, seen)) return;
        Answer answer;
        answer.status = 404;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(seen);
            const auto route = routes_.find(seen.target.substr(0, seen.target.find('?')));
            if (route != routes_.end()) answer = route->second;
        }
        while (answer.release != nullptr && !*answer.release && !stopping_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const std::size_t announced =
            answer.announced == std::string::npos ? answer.body.size() : answer.announced;
        connection.Write("HTTP/1.1 " + std::to_string(answer.status) +
                         " Scripted\r\nContent-Length: " + std::to_string(announced) +
                         "\r\nConnection: close\r\n" + answer.headers + "\r\n" + answer.body);
        connection.Close();
    }

    std::atomic<bool> stopping_{false};
    platform::LoopbackListener listener_;
    std::mutex mutex_;  // guards routes_, requests_ and connections_
    std::map<std::string, Answer> routes_;
    std::vector<SeenRequest> requests_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;  // last: starts once everything above exists
};

// One call the downloader made on its notify interface.
struct NotifyCall {
    std::string what{};  // "license", "manifest", "part", "file", "progress", "quit", "error"
    std::string body{};
    std::int64_t a = 0;  // part: partial flag; progress: bytes; error: request id
    std::int64_t b = 0;  // progress: flag; error: error code
    std::int64_t c = 0;  // error: HTTP status
    std::int64_t size = 0;
};

// Records every notify call with the thread it came on. Written by the controller thread, read
// by the test's thread, both under the lock.
class RecordingNotify : public IDownloaderNotify {
public:
    void OnLicenseReceived(const CBuffer& body) override { Add({"license", body.ToString()}); }
    void OnManifestReceived(const CBuffer& body) override { Add({"manifest", body.ToString()}); }
    void filePartReceived(const CBuffer& body, PartKind kind) override {
        Add({"part", body.ToString(), static_cast<int>(kind)});
    }
    void OnFileReceived() override { Add({"file"}); }
    void OnProgress(std::int64_t bytes, ProgressKind kind) override {
        Add({"progress", {}, bytes, static_cast<int>(kind)});
    }
    void OnQuitRequested() override { Add({"quit"}); }
    void OnNetworkError(int requestId, int errorCode, int httpStatus) override {
        Add({"error", {}, requestId, errorCode, httpStatus});
    }

    // The calls except progress reports.
    std::vector<NotifyCall> Results() {
        std::lock_guard lock(mutex_);
        std::vector<NotifyCall> results;
        for (const NotifyCall& call : calls_) {
            if (call.what != "progress") results.push_back(call);
        }
        return results;
    }
    std::vector<NotifyCall> Progress() {
        std::lock_guard lock(mutex_);
        std::vector<NotifyCall> progress;
        for (const NotifyCall& call : calls_) {
            if (call.what == "progress") progress.push_back(call);
        }
        return progress;
    }
    // Waits (at most five seconds) until count results arrived; then gives them.
    std::vector<NotifyCall> WaitResults(std::size_t count) {
        testing_support::WaitUntil([&] { return Results().size() >= count; });
        return Results();
    }
    bool AllOnThread(std::thread::id id) {
        std::lock_guard lock(mutex_);
        for (const std::thread::id thread : threads_) {
            if (thread != id) return false;
        }
        return true;
    }

private:
    void Add(NotifyCall call) {
        call.size = static_cast<std::int64_t>(call.body.size());
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
        threads_.push_back(std::this_thread::get_id());
    }

    std::mutex mutex_;  // guards calls_ and threads_
    std::vector<NotifyCall> calls_;
    std::vector<std::thread::id> threads_;
};

// The controller's side: a thread with a window whose procedure turns msg::kDownloaderProgress into
// a progress report (flag 1); its loop runs the tasks the downloader posts with finished requests.
// The test's thread runs work on it with Run. Posting WM_QUIT ends it after the messages already
// posted have been handled.
class ControllerThread {
public:
    ControllerThread(CDownloader& downloader, IDownloaderNotify& notify)
        : downloader_(downloader), notify_(notify), thread_([this] { Loop(); }) {
        testing_support::WaitUntil([this] { return window_.load() != 0; });
    }
    ~ControllerThread() {
        platform::PostMessage(window_, platform::WM_QUIT, 0, 0);
        thread_.join();
    }
    ControllerThread(const ControllerThread&) = delete;
    ControllerThread& operator=(const ControllerThread&) = delete;

    platform::HWND window() const { return window_; }
    std::thread::id id() const { return thread_.get_id(); }
    // Runs fn on the controller thread and waits for it.
    void Run(std::function<void()> fn) {
        EXPECT_TRUE(platform::SendTask(window_, std::move(fn), platform::kInfinite));
    }

private:
    void Loop() {
        const platform::HWND window = platform::CreateWindow(
            "DownloaderTestController", "",
            [this](platform::HWND hwnd, platform::UINT msg, platform::WPARAM w,
                   platform::LPARAM l) -> platform::LRESULT {
                if (msg == msg::kDownloaderProgress) {
                    notify_.OnProgress(l, ProgressKind::InFlight);
                } else {
                    return platform::DefWindowProc(hwnd, msg, w, l);
                }
                return 0;
            });
        window_ = window;
        platform::Message msg;
        while (platform::GetMessage(msg)) platform::DispatchMessage(msg);
    }

    CDownloader& downloader_;
    IDownloaderNotify& notify_;
    std::atomic<platform::HWND> window_{0};
    std::thread thread_;  // last: starts once everything above exists
};

}  // namespace downloader_testing
