/*
 * Measures each file's size and CRC-32 once and caches the result by path, unreadable files
 * included. MeasureAll fills the cache for many paths at once on several threads and can be
 * stopped. Get measures a single path on demand, and Matches compares the cached measure with an
 * expected CRC and size.
 */
#include "update/file_measures.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/clock.h"
#include "update/file_crc.h"

namespace {

CFileMeasures::Measure TakeMeasure(const std::string& path) {
    CFileMeasures::Measure measure;
    measure.readable = FileCrc32(path, measure.size, measure.crc);
    return measure;
}

}  // namespace

void CFileMeasures::MeasureAll(const std::vector<std::string>& paths,
                               const std::function<bool()>& stop) {
    std::vector<const std::string*> todo;
    for (const std::string& path : paths) {
        // A path listed twice is measured twice, since the cache is written only after all threads
        // finish.
        if (measures_.count(path) == 0) todo.push_back(&path);
    }
    std::vector<Measure> results(todo.size());
    std::vector<char> done(todo.size(), 0);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stopped{false};
    // Each thread takes the next file; reading one file while another thread computes a CRC
    // keeps the disk (or the page-cache copy) and the processors busy together.
    const auto work = [&] {
        unsigned count = 0;
        for (;;) {
            // Once any thread sees the stop request, every thread quits before taking another
            // file. Files not yet taken stay unmeasured and uncached.
            if (stopped.load() || (stop && stop())) {
                stopped = true;
                return;
            }
            const std::size_t i = next.fetch_add(1);
            if (i >= todo.size()) return;
            if (++count % 10 == 0) platform::YieldThread();
            results[i] = TakeMeasure(*todo[i]);
            done[i] = 1;
        }
    };
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    // The calling thread also works. For example, with 8 processors, kMaxThreads of at least 8 and
    // 5 files, this gives min(7, 2) = 2 helpers, so 3 threads in all.
    const std::size_t helpers =
        std::min<std::size_t>(std::min(processors, kMaxThreads) - 1, todo.size() / 2);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < helpers; ++t) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
    // Only finished entries are stored, and only after the joins, so only this thread writes
    // measures_.
    for (std::size_t i = 0; i < todo.size(); ++i) {
        if (done[i]) measures_[*todo[i]] = results[i];
    }
}

const CFileMeasures::Measure& CFileMeasures::Get(const std::string& path) {
    const auto found = measures_.find(path);
    if (found != measures_.end()) return found->second;
    return measures_.emplace(path, TakeMeasure(path)).first->second;
}

// A negative expected size never matches, and neither does an unreadable file.
bool CFileMeasures::Matches(const std::string& path, std::uint32_t crc, std::int32_t size) {
    const Measure& measure = Get(path);
    return measure.readable && size >= 0 && measure.size == static_cast<std::uint64_t>(size) &&
           measure.crc == crc;
}
