// CRC-32 throughput of the launcher's routine (libdeflate) against zlib's crc32, over the same
// 1 GiB buffer in 1 MiB calls, measured in the same run. Prints "name value unit" lines.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>

#include "common/crc32.h"

namespace {

constexpr std::size_t kTotal = std::size_t{1} << 30;
constexpr std::size_t kCall = std::size_t{1} << 20;
constexpr int kRounds = 3;

struct Timing {
    double bestSeconds = 1e30;
    std::uint32_t crc = 0;
};

template <typename Fn>
void TimeOnce(const unsigned char* data, Fn fn, Timing& timing) {
    const auto start = std::chrono::steady_clock::now();
    std::uint32_t crc = 0;
    for (std::size_t offset = 0; offset < kTotal; offset += kCall) crc = fn(crc, data + offset);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    timing.bestSeconds = std::min(timing.bestSeconds, elapsed.count());
    timing.crc = crc;
}

double GbPerSecond(const Timing& timing) { return kTotal / timing.bestSeconds / 1e9; }

}  // namespace

int main() {
    const auto data = std::make_unique_for_overwrite<unsigned char[]>(kTotal);
    std::mt19937_64 random(12345);
    for (std::size_t i = 0; i < kTotal; i += 8) {
        const std::uint64_t word = random();
        for (int b = 0; b < 8; ++b) data[i + b] = static_cast<unsigned char>(word >> (8 * b));
    }

    const auto ours = [](std::uint32_t crc, const unsigned char* p) {
        return Crc32(crc, p, kCall);
    };
    const auto zlib = [](std::uint32_t crc, const unsigned char* p) {
        return static_cast<std::uint32_t>(crc32(crc, p, static_cast<uInt>(kCall)));
    };
    // Alternating rounds, best of each: both see the same machine load as far as possible.
    Timing oursTiming, zlibTiming;
    for (int round = 0; round < kRounds; ++round) {
        TimeOnce(data.get(), ours, oursTiming);
        TimeOnce(data.get(), zlib, zlibTiming);
    }
    if (oursTiming.crc != zlibTiming.crc) {
        std::fprintf(stderr, "crc_bench: values differ: %08x vs %08x\n", oursTiming.crc,
                     zlibTiming.crc);
        return 1;
    }
    std::printf("crc32_libdeflate %.2f GB/s\n", GbPerSecond(oursTiming));
    std::printf("crc32_zlib %.2f GB/s\n", GbPerSecond(zlibTiming));
    return 0;
}
