// ZipWriter: writes a ZIP archive member by member to a file, deflating through libdeflate, in
// the subset our ZIP reader takes (no archive comment, no ZIP64, one fixed timestamp so the same
// input always gives the same bytes).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/output_file.h"

namespace publish {

// Owns the archive file being written and the central directory collected so far. Used by the
// one thread that publishes the release.
class ZipWriter {
public:
    // Members larger than this are stored rather than deflated, so that deflating never needs
    // more than this much memory for its output.
    static constexpr std::uint64_t kDeflateLimit = 64u << 20;

    explicit ZipWriter(std::uint64_t maxLength = 0xFFFFFFFFu) : maxLength_(maxLength) {}
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    bool Create(const std::string& path, std::string& error);
    // The member name uses '\' separators (stored with '/'). The source file must still have
    // the size and CRC-32 given (measured when the release was scanned).
    bool AddFile(const std::string& name, const std::string& sourcePath, std::uint64_t size,
                 std::uint32_t crc, std::string& error);
    bool AddData(const std::string& name, std::string_view data, std::string& error);
    // Writes the central directory and closes the file.
    bool Finish(std::string& error);
    std::uint64_t Length() const { return length_; }

private:
    struct Entry {
        std::string name;
        std::uint16_t method = 0;
        std::uint32_t crc = 0;
        std::uint32_t compressedSize = 0;
        std::uint32_t size = 0;
        std::uint32_t offset = 0;
    };

    bool WriteEntry(Entry entry, std::string_view stored, std::string& error);
    bool StartEntry(Entry& entry, std::string& error);
    bool Write(const void* data, std::size_t size, std::string& error);
    std::string LocalHeader(const Entry& entry) const;

    std::uint64_t maxLength_;
    std::string path_;
    platform::OutputFile out_;
    std::uint64_t length_ = 0;
    std::vector<Entry> entries_;
};

}  // namespace publish
