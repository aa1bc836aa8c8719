// CWindowThread: a thread with its own window and message loop, dispatching the window's
// messages through a table of handlers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/thread.h"
#include "platform/message_queue.h"
#include "platform/types.h"

// Owns the thread's name, its OS thread, the started event, the thread's window, the running
// flag and the handler table. Start, Stop, Window and IsRunning are called by the owner's thread;
// the virtual operations, the handlers and the window procedure run on the window thread, which
// also owns the handler table once it runs (register handlers from InitInstance).
//
// A subclass's InitInstance creates the window (CreateThreadWindow), registers its handlers and
// then calls the base InitInstance. To end the thread, post WM_QUIT to its window, then Stop.
class CWindowThread {
public:
    using Callback = platform::LRESULT (*)(void* target, platform::WPARAM, platform::LPARAM);

    explicit CWindowThread(std::string name = {});
    // Does not stop the thread. A thread still in its message loop is asked to quit and waited
    // for, so it never runs on a destroyed object; stop it before destroying the subclass.
    virtual ~CWindowThread();
    CWindowThread(const CWindowThread&) = delete;
    CWindowThread& operator=(const CWindowThread&) = delete;

    // Inserts or replaces the entry of message msg. An entry without target or callback answers
    // the message with 0.
    void RegisterHandler(platform::UINT msg, void* target, Callback callback);
    // The same for a member function of target; T is taken from target alone, so a member of
    // a base class fits too.
    template <class T>
    using Method = platform::LRESULT (std::type_identity_t<T>::*)(platform::WPARAM,
                                                                  platform::LPARAM);
    template <class T>
    void RegisterHandler(platform::UINT msg, T* target, Method<T> method) {
        if (method == nullptr) {
            RegisterHandler(msg, static_cast<void*>(target), Callback{nullptr});
            return;
        }
        RegisterBound(msg, static_cast<void*>(target),
                      [method](void* self, platform::WPARAM w, platform::LPARAM l) {
                          return (static_cast<T*>(self)->*method)(w, l);
                      });
    }

    // Starts the thread and waits for its initialisation (at most startTimeoutMs_; past that the
    // thread is abandoned and ExitInstance runs here). True when InitInstance succeeded. False
    // at once while running or while the thread of an earlier start has not ended.
    bool Start();
    // True at once when not running or without a thread. Otherwise waits up to stopTimeoutMs_
    // for the thread to end: true when it did; false when the time ran out, after abandoning the
    // thread and running ExitInstance here. Does not end the loop itself: post WM_QUIT first.
    bool Stop();

    platform::HWND Window() const { return window_; }
    bool IsRunning() const { return running_; }
    // A thread given up on by Start or Stop still runs on this object.
    bool IsAbandonedAndAlive() const { return thread_.IsAbandonedAndAlive(); }

    // Names the calling thread for debuggers and process tools.
    static void NameCurrentThread(std::string_view name);

protected:
    // Names the thread, runs InitInstance, sets the started event, runs the message loop until
    // WM_QUIT and then ExitInstance.
    virtual void ThreadBody();
    // True when the message was handled here and must not be dispatched.
    virtual bool PreTranslate(const platform::Message& msg);
    // False when there is no window; otherwise routes the window's messages to OnMessage.
    virtual bool InitInstance();
    // Looks msg up in the handler table: false when it has no entry; otherwise result is the
    // callback's answer (0 for an entry without target or callback) and the result is true.
    virtual bool OnMessage(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam,
                           platform::LRESULT& result);
    virtual void ExitInstance();

    // Creates the thread's window (no title) with the shared window procedure; call it on the
    // window thread. 0 when no window could be made.
    platform::HWND CreateThreadWindow(std::string className);

    // How long Start waits for the initialisation and Stop for the thread's end.
    std::uint32_t startTimeoutMs_ = 5000;
    std::uint32_t stopTimeoutMs_ = 5000;

private:
    using BoundCallback =
        std::function<platform::LRESULT(void*, platform::WPARAM, platform::LPARAM)>;
    struct HandlerEntry {
        void* target = nullptr;
        BoundCallback callback;
    };

    void RegisterBound(platform::UINT msg, void* target, BoundCallback callback);
    platform::LRESULT WindowProcedure(platform::HWND hwnd, platform::UINT msg,
                                      platform::WPARAM wParam, platform::LPARAM lParam);
    void SetStarted(bool started);
    bool WaitStarted(std::uint32_t timeoutMs);

    const std::string name_;
    std::atomic<platform::HWND> window_{0};
    std::atomic<bool> running_{false};
    bool attached_ = false;  // window thread only: the window procedure routes to OnMessage
    std::map<platform::UINT, HandlerEntry> handlers_;  // window thread only once it runs

    std::mutex startedMutex_;  // guards started_
    std::condition_variable startedCv_;
    bool started_ = false;  // the started event (manual reset)

    AbandonableThread thread_;  // last member: joined before the members above go
};
