// LogSink: where a component writes its log lines. The owner decides which thread may call it;
// an empty sink writes nothing.
#pragma once

#include <functional>
#include <string_view>
#include <type_traits>
#include <utility>

class LogSink {
public:
    using Write = std::function<void(std::string_view text, bool lineEnd)>;

    LogSink() = default;
    LogSink(std::nullptr_t) {}
    // A receiver of texts that says whether each one ends its line.
    template <class F>
    requires(std::is_invocable_v<F&, std::string_view, bool> &&
             !std::is_same_v<std::decay_t<F>, LogSink>) LogSink(F write)
        : write_(std::move(write)) {}
    // A receiver of whole lines: every text written is one line.
    template <class F>
    requires(std::is_invocable_v<F&, std::string_view> &&
             !std::is_invocable_v<F&, std::string_view, bool>) LogSink(F line)
        : write_([line = std::move(line)](std::string_view text, bool) mutable { line(text); }) {}

    void operator()(std::string_view text, bool lineEnd = true) const {
        if (write_) write_(text, lineEnd);
    }
    explicit operator bool() const { return static_cast<bool>(write_); }

private:
    Write write_;
};
