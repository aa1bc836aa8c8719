// Task: work handed to a window's thread inside this process, as a closure that owns what it
// carries, instead of pointers hidden in message parameters.
#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/types.h"

namespace platform {

// The message number under which GetMessage and PeekMessage return a task (Message::task set).
// Only PostTask and SendTask make such messages; PostMessage and SendMessage refuse the number,
// so it never arrives from another process either.
constexpr UINT WM_TASK = 0x03FE;

// A move-only closure without arguments or result. It owns its captures: a task that is never
// run still destroys them (a unique_ptr captured by move deletes its object) when it goes.
class Task {
public:
    Task() = default;
    template <class F>
        requires(!std::same_as<std::remove_cvref_t<F>, Task> &&
                 std::invocable<std::decay_t<F>&> && std::move_constructible<std::decay_t<F>>)
    Task(F&& f) : body_(std::make_unique<Body<std::decay_t<F>>>(std::forward<F>(f))) {}
    Task(Task&&) noexcept = default;
    Task& operator=(Task&&) noexcept = default;
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() = default;

    explicit operator bool() const { return body_ != nullptr; }

    // Runs the closure once and destroys it with its captures before returning; the task is
    // empty afterwards (an empty task does nothing). The captures go even when the closure
    // throws.
    void Run() {
        const std::unique_ptr<Base> body = std::move(body_);
        if (body) body->Call();
    }

private:
    struct Base {
        virtual ~Base() = default;
        virtual void Call() = 0;
    };
    template <class F>
    struct Body final : Base {
        template <class G>
        explicit Body(G&& g) : fn(std::forward<G>(g)) {}
        void Call() override { std::invoke(fn); }
        F fn;
    };

    std::unique_ptr<Base> body_;
};

}  // namespace platform
