// What unpacking one package may write, from the sizes its manifest declares for the package's
// files, so a crafted archive cannot fill the disk or memory far past what the release holds.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct UnpackLimits {
    bool limited = false;      // off: nothing is checked (no manifest sizes known)
    std::uint64_t member = 0;  // no member larger than the largest declared file
    std::uint64_t total = 0;   // no more than the declared files together
};

// Counts one package's members against its limits. A member's size as its header declares it
// is checked before anything is written; the bytes themselves while they are written, so a
// header that lies is caught too.
class UnpackBudget {
public:
    using Sink = std::function<bool(const void*, std::size_t)>;
    using Source = std::function<bool(const Sink&)>;

    explicit UnpackBudget(UnpackLimits limits) : limits_(limits) {}

    // False (Exceeded() says why) when a member of memberBytes bytes cannot fit.
    bool Admit(const std::string& name, std::uint64_t memberBytes);
    // The source with its bytes counted; the wrapped source fails once a limit is passed.
    Source Counted(const std::string& name, const Source& source);
    // Why the last member was refused; empty while every member fitted.
    const std::string& Exceeded() const { return exceeded_; }

private:
    UnpackLimits limits_;
    std::uint64_t written_ = 0;  // by the members before the current one
    std::string exceeded_;
};
