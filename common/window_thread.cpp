#include "common/window_thread.h"

#include <chrono>

#include "platform/thread_name.h"
#include "platform/window.h"

CWindowThread::CWindowThread(std::string name) : name_(std::move(name)) {}

CWindowThread::~CWindowThread() {
    // Left running, the loop would go on dispatching into this object after it is gone.
    if (running_ && window_ != 0) platform::PostMessage(window_, platform::WM_QUIT, 0, 0);
    thread_.Join(platform::kInfinite);
}

void CWindowThread::RegisterHandler(platform::UINT msg, void* target, Callback callback) {
    RegisterBound(msg, target, callback ? BoundCallback(callback) : BoundCallback());
}

void CWindowThread::RegisterBound(platform::UINT msg, void* target, BoundCallback callback) {
    handlers_[msg] = HandlerEntry{target, std::move(callback)};
}

bool CWindowThread::Start() {
    if (running_) return false;
    if (thread_.Present()) {
        if (!thread_.Finished()) return false;
        thread_.Join(platform::kInfinite);  // the earlier thread has ended: release it
    }
    SetStarted(false);
    if (!thread_.Start([this] { ThreadBody(); })) return false;
    if (!WaitStarted(startTimeoutMs_)) {
        thread_.Join(0);  // gives up on it (unless it ended just now)
        ExitInstance();
    }
    SetStarted(false);
    return running_;
}

bool CWindowThread::Stop() {
    if (!running_ || !thread_.Present()) {
        // A thread that already left its loop is released so that Start works again.
        if (thread_.Finished()) thread_.Join(platform::kInfinite);
        return true;
    }
    if (thread_.Join(stopTimeoutMs_)) return true;
    ExitInstance();
    return false;
}

void CWindowThread::NameCurrentThread(std::string_view name) {
    platform::SetCurrentThreadName(name);
}

void CWindowThread::ThreadBody() {
    if (!name_.empty()) NameCurrentThread(name_);
    const bool initialised = InitInstance();
    // Once Start has given up on this thread it has run ExitInstance and reported failure:
    // the thread must not report itself running or enter its loop any more.
    const bool current = AbandonableThread::UnlessCurrentThreadAbandoned([&] {
        running_ = initialised;
        SetStarted(true);
    });
    if (!current || !initialised) return;

    platform::Message msg;
    while (platform::GetMessage(msg)) {
        if (!PreTranslate(msg)) platform::DispatchMessage(msg);
    }
    // After a Stop time-out, Stop has already run ExitInstance for this thread.
    if (!AbandonableThread::CurrentThreadAbandoned()) ExitInstance();
}

bool CWindowThread::PreTranslate(const platform::Message&) { return false; }

bool CWindowThread::InitInstance() {
    if (window_ == 0) return false;
    attached_ = true;
    return true;
}

bool CWindowThread::OnMessage(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam,
                              platform::LRESULT& result) {
    const auto it = handlers_.find(msg);
    if (it == handlers_.end()) return false;
    const HandlerEntry& entry = it->second;
    result = (entry.target && entry.callback) ? entry.callback(entry.target, wParam, lParam) : 0;
    return true;
}

void CWindowThread::ExitInstance() { running_ = false; }

platform::HWND CWindowThread::CreateThreadWindow(std::string className) {
    window_ = platform::CreateWindow(
        std::move(className), std::string(),
        [this](platform::HWND hwnd, platform::UINT msg, platform::WPARAM w, platform::LPARAM l) {
            return WindowProcedure(hwnd, msg, w, l);
        });
    return window_;
}

platform::LRESULT CWindowThread::WindowProcedure(platform::HWND hwnd, platform::UINT msg,
                                                 platform::WPARAM wParam, platform::LPARAM lParam) {
    platform::LRESULT result = 0;
    if (attached_ && hwnd == window_ && OnMessage(msg, wParam, lParam, result)) return result;
    return platform::DefWindowProc(hwnd, msg, wParam, lParam);
}

void CWindowThread::SetStarted(bool started) {
    {
        std::lock_guard lock(startedMutex_);
        started_ = started;
    }
    if (started) startedCv_.notify_all();
}

bool CWindowThread::WaitStarted(std::uint32_t timeoutMs) {
    std::unique_lock lock(startedMutex_);
    const auto isSet = [this] { return started_; };
    if (timeoutMs == platform::kInfinite) {
        startedCv_.wait(lock, isSet);
        return true;
    }
    return startedCv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), isSet);
}
