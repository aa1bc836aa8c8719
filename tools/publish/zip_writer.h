// ZipWriter: writes a ZIP archive member by member to a file, deflating through libdeflate, with
// one fixed timestamp so the same input always gives the same bytes, no archive comment, and
// Zip64 fields and records only where a count, size or offset needs them.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/output_file.h"

struct libdeflate_compressor;

namespace publish {

// Owns the archive file being written and the central directory collected so far. Used by the
// one thread that publishes the release.
class ZipWriter {
public:
    // Members larger than this are stored rather than deflated, so that deflating never needs
    // more than this much memory for its output.
    static constexpr std::uint64_t kDeflateLimit = 64u << 20;

    // maxLength: the archive file never grows past this many bytes.
    explicit ZipWriter(std::uint64_t maxLength = std::numeric_limits<std::uint64_t>::max());
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    bool Create(const std::string& path, std::string& error);
    // The member name uses '\' separators (stored with '/'). The source file must still have
    // the size and CRC-32 given (measured when the release was scanned).
    // A non-zero unixMode records the member as made on Unix with those permission bits.
    bool AddFile(const std::string& name, const std::string& sourcePath, std::uint64_t size,
                 std::uint32_t crc, std::string& error, std::uint32_t unixMode = 0);
    bool AddData(const std::string& name, std::string_view data, std::string& error,
                 std::uint32_t unixMode = 0);
    // Writes the central directory and closes the file.
    bool Finish(std::string& error);
    std::uint64_t Length() const { return length_; }

private:
    struct Entry {
        std::string name;
        std::uint16_t method = 0;
        std::uint32_t crc = 0;
        std::uint64_t compressedSize = 0;
        std::uint64_t size = 0;
        std::uint64_t offset = 0;
        std::uint32_t unixMode = 0;
    };
    struct CompressorDeleter {
        void operator()(libdeflate_compressor* compressor) const;
    };

    bool WriteEntry(Entry entry, std::string_view stored, std::string& error);
    bool StartEntry(Entry& entry, std::string& error);
    bool Write(const void* data, std::size_t size, std::string& error);
    bool Flush(std::string& error);  // writes what Write gathered
    std::string LocalHeader(const Entry& entry) const;
    std::string DirectoryEntry(const Entry& entry) const;
    std::string EndRecords(std::uint64_t directoryOffset, std::uint64_t directorySize) const;

    std::uint64_t maxLength_;
    std::string path_;
    platform::OutputFile out_;
    static constexpr std::size_t kWriteBuffer = 1u << 20;
    std::string pending_;       // written bytes not yet in the file
    std::uint64_t length_ = 0;  // of the archive, pending bytes included
    std::vector<Entry> entries_;
    std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor_;  // made on first use
};

}  // namespace publish
