// One D-Bus connection (sd-bus) driven by a thread of its own.
#pragma once

#include <systemd/sd-bus.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

// Owns a bus connection and the thread that serves it: incoming calls and signals are handled
// on that thread, and every other use of the connection is handed to it as a task, since an
// sd-bus connection must never be used by two threads at once. Tasks run in the order they were
// given. Any thread may call Run and Post; the destructor (owner thread) stops the thread, then
// closes the connection.
class SdBusLoop {
public:
    using Task = std::function<void(sd_bus*)>;

    // Connects to the bus at `address` (a D-Bus address such as "unix:path=/run/user/1000/bus")
    // as a client and starts the thread; null with error set when it cannot.
    // The thread is named threadName.
    static std::unique_ptr<SdBusLoop> Connect(const std::string& address,
                                              const std::string& threadName, std::string* error);
    ~SdBusLoop();
    SdBusLoop(const SdBusLoop&) = delete;
    SdBusLoop& operator=(const SdBusLoop&) = delete;

    // Runs task on the bus thread and waits until it has run (on the bus thread itself it runs at
    // once). False when the loop has stopped, and the task did not run.
    bool Run(const Task& task);
    // Queues task for the bus thread without waiting; dropped when the loop has stopped.
    void Post(Task task);
    // The connection's unique name (":1.42"); fixed once connected.
    const std::string& UniqueName() const { return uniqueName_; }

private:
    SdBusLoop(sd_bus* bus, int wakeFd, std::string uniqueName, std::string threadName);
    void Serve(const std::string& threadName);
    bool RunTasks();
    void Wake();

    sd_bus* const bus_;  // used on the bus thread only, until the thread has ended
    const int wakeFd_;   // an eventfd: written by Post, read by the bus thread
    const std::string uniqueName_;
    std::thread thread_;

    std::mutex mutex_;  // guards tasks_ and stopping_
    std::deque<Task> tasks_;
    bool stopping_ = false;
};

// "name: message" of an sd-bus error, or the text of errno value r when the error is unset.
std::string BusErrorText(const sd_bus_error* error, int r);

}  // namespace platform
