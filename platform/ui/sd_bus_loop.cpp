#include "platform/ui/sd_bus_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <future>

#include "platform/thread_name.h"

namespace platform {
namespace {

constexpr std::uint64_t kCallTimeoutUs = 3000000;

std::uint64_t MonotonicUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

// How long poll may sleep before sd-bus wants to run again (a call's time-out): -1 for no limit.
int PollTimeoutMs(sd_bus* bus) {
    std::uint64_t due = 0;
    if (sd_bus_get_timeout(bus, &due) < 0 || due == UINT64_MAX) return -1;
    const std::uint64_t now = MonotonicUs();
    if (due <= now) return 0;
    const std::uint64_t ms = (due - now + 999) / 1000;
    return ms > 60000 ? 60000 : static_cast<int>(ms);
}

}  // namespace

std::string BusErrorText(const sd_bus_error* error, int r) {
    if (error != nullptr && sd_bus_error_is_set(error)) {
        std::string text = error->name;
        if (error->message != nullptr) text += std::string(": ") + error->message;
        return text;
    }
    return std::strerror(r < 0 ? -r : r);
}

std::unique_ptr<SdBusLoop> SdBusLoop::Connect(const std::string& address,
                                              const std::string& threadName, std::string* error) {
    sd_bus* bus = nullptr;
    int r = sd_bus_new(&bus);
    if (r >= 0) r = sd_bus_set_address(bus, address.c_str());
    if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
    // A peer that never answers holds up the bus thread, and the owner waiting for it, this long.
    if (r >= 0) r = sd_bus_set_method_call_timeout(bus, kCallTimeoutUs);
    if (r >= 0) r = sd_bus_start(bus);
    const char* unique = nullptr;
    // Waits for the bus's Hello answer: a connection that is not served fails here, not later.
    if (r >= 0) r = sd_bus_get_unique_name(bus, &unique);
    if (r < 0) {
        *error = "cannot connect to the session bus at " + address + ": " + std::strerror(-r);
        sd_bus_flush_close_unref(bus);
        return nullptr;
    }
    const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        *error = std::string("cannot make an eventfd for the bus thread: ") + std::strerror(errno);
        sd_bus_flush_close_unref(bus);
        return nullptr;
    }
    return std::unique_ptr<SdBusLoop>(new SdBusLoop(bus, wakeFd, unique, threadName));
}

SdBusLoop::SdBusLoop(sd_bus* bus, int wakeFd, std::string uniqueName, std::string threadName)
    : bus_(bus), wakeFd_(wakeFd), uniqueName_(std::move(uniqueName)) {
    thread_ = std::thread([this, threadName] { Serve(threadName); });
}

SdBusLoop::~SdBusLoop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    Wake();
    thread_.join();
    sd_bus_flush_close_unref(bus_);
    close(wakeFd_);
}

bool SdBusLoop::Run(const Task& task) {
    if (thread_.get_id() == std::this_thread::get_id()) {
        task(bus_);
        return true;
    }
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ran = done->get_future();
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        tasks_.push_back([&task, done](sd_bus* bus) {
            task(bus);
            done->set_value();
        });
    }
    Wake();
    ran.wait();
    return true;
}

void SdBusLoop::Post(Task task) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        tasks_.push_back(std::move(task));
    }
    Wake();
}

void SdBusLoop::Wake() {
    const std::uint64_t one = 1;
    // A full counter already wakes the thread; nothing else can fail here.
    [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
}

// Runs the queued tasks; false once the loop is stopping. Tasks queued before the stop still
// run, so that Run never waits for a task that is dropped.
bool SdBusLoop::RunTasks() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t read_ = read(wakeFd_, &count, sizeof count);
    for (;;) {
        Task task;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty()) return !stopping_;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task(bus_);
    }
}

void SdBusLoop::Serve(const std::string& threadName) {
    SetCurrentThreadName(threadName);
    bool connected = true;
    while (RunTasks()) {
        if (connected) {
            const int r = sd_bus_process(bus_, nullptr);
            if (r > 0) continue;
            // The bus went away (the daemon ended): calls made from now on fail at once, and
            // the thread keeps serving tasks until it is stopped.
            if (r < 0) connected = false;
        }
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {-1, 0, 0}};
        int timeoutMs = -1;
        if (connected) {
            fds[1].fd = sd_bus_get_fd(bus_);
            const int events = sd_bus_get_events(bus_);
            fds[1].events = static_cast<short>(events < 0 ? POLLIN : events);
            timeoutMs = PollTimeoutMs(bus_);
        }
        poll(fds, connected ? 2 : 1, timeoutMs);
    }
}

}  // namespace platform
