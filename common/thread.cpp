#include "common/thread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>

// What a thread and its handle share; it lives as long as either of them.
struct AbandonableThread::Shared {
    std::mutex mutex;  // guards abandonedAlive, every Run record and the handle's members
    std::condition_variable ended;
    int abandonedAlive = 0;  // abandoned threads still in their body
};

// The record of one started thread.
struct AbandonableThread::Run {
    bool finished = false;   // the body returned (and onEnd ran)
    bool abandoned = false;  // the handle gave up on it
};

// What a thread started by an AbandonableThread knows about itself.
struct AbandonableThread::ThreadRecord {
    std::shared_ptr<Shared> shared;
    std::shared_ptr<Run> run;
};

AbandonableThread::ThreadRecord& AbandonableThread::CurrentRecord() {
    thread_local ThreadRecord record;
    return record;
}

AbandonableThread::AbandonableThread() : shared_(std::make_shared<Shared>()) {}

AbandonableThread::~AbandonableThread() { Join(platform::kInfinite); }

void AbandonableThread::Routine(std::shared_ptr<Shared> shared, std::shared_ptr<Run> run,
                                std::function<void()> body, std::function<void()> onEnd) {
    CurrentRecord() = ThreadRecord{shared, run};
    body();
    {
        std::lock_guard lock(shared->mutex);
        if (run->abandoned) {
            --shared->abandonedAlive;
        } else {
            if (onEnd) onEnd();
            run->finished = true;
        }
    }
    shared->ended.notify_all();
}

bool AbandonableThread::Start(std::function<void()> body, std::function<void()> onEnd) {
    std::lock_guard lock(shared_->mutex);
    if (thread_.joinable()) return false;
    auto run = std::make_shared<Run>();
    try {
        thread_ = std::thread(&AbandonableThread::Routine, shared_, run, std::move(body),
                              std::move(onEnd));
    } catch (const std::system_error&) {
        return false;
    }
    run_ = std::move(run);
    return true;
}

bool AbandonableThread::Present() const {
    std::lock_guard lock(shared_->mutex);
    return thread_.joinable();
}

bool AbandonableThread::Finished() const {
    std::lock_guard lock(shared_->mutex);
    return thread_.joinable() && run_->finished;
}

bool AbandonableThread::Join(std::uint32_t timeoutMs) {
    std::unique_lock lock(shared_->mutex);
    if (!thread_.joinable()) return true;
    const std::shared_ptr<Run> run = run_;
    const auto ended = [&] { return run->finished; };
    bool inTime = true;
    if (timeoutMs == platform::kInfinite) {
        shared_->ended.wait(lock, ended);
    } else {
        inTime = shared_->ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), ended);
    }
    // Another caller may have taken the thread while this one waited.
    if (run_ != run) return true;

    std::thread thread = std::move(thread_);
    run_.reset();
    if (!inTime) {
        run->abandoned = true;
        ++shared_->abandonedAlive;
        thread.detach();
        return false;
    }
    lock.unlock();
    thread.join();
    return true;
}

bool AbandonableThread::IsAbandonedAndAlive() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->abandonedAlive > 0;
}

bool AbandonableThread::CurrentThreadAbandoned() {
    const ThreadRecord& record = CurrentRecord();
    if (!record.run) return false;
    std::lock_guard lock(record.shared->mutex);
    return record.run->abandoned;
}

bool AbandonableThread::UnlessCurrentThreadAbandoned(const std::function<void()>& action) {
    const ThreadRecord& record = CurrentRecord();
    if (!record.run) {
        action();
        return true;
    }
    std::lock_guard lock(record.shared->mutex);
    if (record.run->abandoned) return false;
    action();
    return true;
}

CThread::CThread() : token_(std::make_shared<Token>(1)) {}

CThread::~CThread() = default;

bool CThread::Start() {
    if (!token_->try_acquire()) return false;
    // A previous run has given its token back, so its thread is at its very end: release it.
    thread_.Join(platform::kInfinite);
    const std::shared_ptr<Token> token = token_;
    if (!thread_.Start([this] { Run(); }, [token] { token->release(); })) {
        token_->release();
        return false;
    }
    return true;
}

bool CThread::Wait(std::uint32_t timeoutMs) {
    if (thread_.Join(timeoutMs)) return true;
    // The abandoned thread will not give the token back; do it for it.
    token_->release();
    return false;
}

bool CThread::IsAbandonedAndAlive() const { return thread_.IsAbandonedAndAlive(); }

void CThread::Run() {}
