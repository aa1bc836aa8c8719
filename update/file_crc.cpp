#include "update/file_crc.h"

#include <memory>

#include "common/crc32.h"
#include "platform/input_file.h"

bool FileCrc32(const std::string& path, std::uint64_t& size, std::uint32_t& crc, int* error) {
    platform::InputFile file;
    // The file is one of an installation: a link put in its place is not measured through.
    if (!file.Open(path, error, platform::LinkPolicy::kRefuse)) return false;
    // On the heap: a block this large does not belong on a thread's stack.
    const auto block = std::make_unique_for_overwrite<unsigned char[]>(kFileCrcBlockSize);
    std::uint64_t total = 0;
    std::uint32_t running = 0;
    for (;;) {
        std::size_t got = 0;
        if (!file.Read(block.get(), kFileCrcBlockSize, got, error)) return false;
        if (got == 0) break;
        running = Crc32(running, block.get(), got);
        total += got;
    }
    size = total;
    crc = running;
    return true;
}
