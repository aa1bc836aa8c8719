// Size and CRC-32 of installation files, each measured at most once per installation check, and a
// batch of them measured on several threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

// Owns the measures taken during one check (POSIX path -> result). The check's worker thread
// calls it; MeasureAll runs helper threads of its own and returns when they have ended.
class CFileMeasures {
public:
    struct Measure {
        bool readable = false;
        std::uint64_t size = 0;
        std::uint32_t crc = 0;
    };

    // Up to this many threads read at once; a single-processor machine uses the caller's only.
    static constexpr unsigned kMaxThreads = 4;

    void Clear() { measures_.clear(); }
    // Measures every path not yet measured. Every tenth file a thread reads, it yields the
    // processor; when stop() turns true the threads end early (paths left are not measured).
    // stop is called from every thread.
    void MeasureAll(const std::vector<std::string>& paths, const std::function<bool()>& stop);
    // The measure of one path, taken now when needed.
    const Measure& Get(const std::string& path);
    // The file is readable and has this size and CRC-32.
    bool Matches(const std::string& path, std::uint32_t crc, std::int32_t size);
    // After the file was deleted or replaced.
    void Forget(const std::string& path) { measures_.erase(path); }

private:
    std::unordered_map<std::string, Measure> measures_;
};
