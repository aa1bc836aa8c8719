/*
 * Streams or checks a source file against the size and CRC-32 recorded when the release was
 * scanned, so a file edited mid-publish is refused rather than packed. CopySourceFile reads in 1
 * MiB blocks, gives up as soon as more bytes than expected arrive, and compares the total and the
 * running CRC only after end of file. CheckSourceBytes makes the same comparison in one step for
 * data already in memory.
 */
#include "tools/publish/source_copy.h"

#include <cstring>
#include <vector>

#include "common/crc32.h"
#include "platform/input_file.h"

namespace publish {

namespace {

constexpr std::size_t kCopyBlock = 1u << 20;

std::string Changed(const std::string& sourcePath) {
    return sourcePath + " changed while the release was being published";
}

}  // namespace

bool CopySourceFile(const std::string& sourcePath, std::uint64_t size, std::uint32_t crc,
                    const std::function<bool(const void*, std::size_t)>& sink, std::string& error) {
    platform::InputFile input;
    int code = 0;
    if (!input.Open(sourcePath, &code)) {
        error = "cannot open " + sourcePath + ": " + std::strerror(code);
        return false;
    }
    std::vector<char> block(kCopyBlock);
    std::uint64_t total = 0;
    std::uint32_t running = 0;
    while (true) {
        std::size_t got = 0;
        if (!input.Read(block.data(), block.size(), got, &code)) {
            error = "cannot read " + sourcePath + ": " + std::strerror(code);
            return false;
        }
        if (got == 0) break;
        total += got;
        // Checked before the CRC and the sink, so the extra bytes of a file that grew are never
        // passed on: with size 8 and a 10-byte file, the first block already fails.
        if (total > size) {
            error = Changed(sourcePath);
            return false;
        }
        running = Crc32(running, block.data(), got);
        if (!sink(block.data(), got)) {
            // A reason the sink put into error is kept; the generic message is used only when
            // error is still empty.
            if (error.empty()) error = "cannot write the data of " + sourcePath;
            return false;
        }
    }
    // A file that shrank or changed in place is caught only here, after the sink has already
    // received its bytes.
    if (total != size || running != crc) {
        error = Changed(sourcePath);
        return false;
    }
    return true;
}

bool CheckSourceBytes(const std::string& sourcePath, const void* data, std::size_t length,
                      std::uint64_t size, std::uint32_t crc, std::string& error) {
    if (length != size || Crc32(0, data, length) != crc) {
        error = Changed(sourcePath);
        return false;
    }
    return true;
}

}  // namespace publish
