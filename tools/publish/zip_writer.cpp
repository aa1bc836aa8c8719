#include "tools/publish/zip_writer.h"

#include <libdeflate.h>

#include <cstring>
#include <memory>

#include "common/crc32.h"
#include "platform/mapped_file.h"
#include "tools/publish/source_copy.h"

namespace publish {

namespace {

constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflate = 8;
constexpr std::uint16_t kVersion = 20;
constexpr std::uint16_t kUtf8NameFlag = 0x0800;
// 1980-01-01 00:00:00, the first date a ZIP header can hold.
constexpr std::uint16_t kDosTime = 0;
constexpr std::uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
constexpr int kDeflateLevel = 6;

void Put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void Put32(std::string& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

std::string StoredName(const std::string& name) {
    std::string stored = name;
    for (char& c : stored) {
        if (c == '\\') c = '/';
    }
    return stored;
}

std::uint16_t Flags(const std::string& name) {
    for (char c : name) {
        if (static_cast<unsigned char>(c) >= 0x80) return kUtf8NameFlag;
    }
    return 0;
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

}  // namespace

bool ZipWriter::Create(const std::string& path, std::string& error) {
    path_ = path;
    int code = 0;
    if (!out_.CreateNew(path, &code)) {
        error = "cannot create " + path + ": " + std::strerror(code);
        return false;
    }
    return true;
}

bool ZipWriter::Write(const void* data, std::size_t size, std::string& error) {
    if (length_ + size > maxLength_) {
        error = path_ + " would reach 2 GiB; split the release into more packages";
        return false;
    }
    int code = 0;
    if (!out_.Write(data, size, &code)) {
        error = "cannot write " + path_ + ": " + std::strerror(code);
        return false;
    }
    length_ += size;
    return true;
}

std::string ZipWriter::LocalHeader(const Entry& entry) const {
    std::string header;
    Put32(header, 0x04034b50);
    Put16(header, kVersion);
    Put16(header, Flags(entry.name));
    Put16(header, entry.method);
    Put16(header, kDosTime);
    Put16(header, kDosDate);
    Put32(header, entry.crc);
    Put32(header, entry.compressedSize);
    Put32(header, entry.size);
    Put16(header, static_cast<std::uint32_t>(entry.name.size()));
    Put16(header, 0);
    header += entry.name;
    return header;
}

bool ZipWriter::StartEntry(Entry& entry, std::string& error) {
    if (entry.name.empty() || entry.name.size() > 0xFFFF) {
        error = "member name cannot be stored: " + entry.name;
        return false;
    }
    entry.offset = static_cast<std::uint32_t>(length_);
    const std::string header = LocalHeader(entry);
    return Write(header.data(), header.size(), error);
}

bool ZipWriter::WriteEntry(Entry entry, std::string_view stored, std::string& error) {
    entry.compressedSize = static_cast<std::uint32_t>(stored.size());
    if (!StartEntry(entry, error) || !Write(stored.data(), stored.size(), error)) return false;
    entries_.push_back(std::move(entry));
    return true;
}

bool ZipWriter::AddData(const std::string& name, std::string_view data, std::string& error) {
    if (data.size() > maxLength_) {
        error = name + " is too large for " + path_;
        return false;
    }
    Entry entry;
    entry.name = StoredName(name);
    entry.crc = Crc32(0, data.data(), data.size());
    entry.size = static_cast<std::uint32_t>(data.size());
    std::string compressed;
    if (!data.empty()) {
        std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
            libdeflate_alloc_compressor(kDeflateLevel));
        if (!compressor) {
            error = "out of memory while compressing " + name;
            return false;
        }
        // Deflated only when that is smaller: libdeflate gives 0 when the output does not fit.
        compressed.resize(data.size() - 1);
        const std::size_t n = libdeflate_deflate_compress(
            compressor.get(), data.data(), data.size(), compressed.data(), compressed.size());
        compressed.resize(n);
    }
    if (!compressed.empty()) {
        entry.method = kDeflate;
        return WriteEntry(std::move(entry), compressed, error);
    }
    entry.method = kStored;
    return WriteEntry(std::move(entry), data, error);
}

bool ZipWriter::AddFile(const std::string& name, const std::string& sourcePath, std::uint64_t size,
                        std::uint32_t crc, std::string& error) {
    if (size > maxLength_) {
        error = sourcePath + " is too large for " + path_;
        return false;
    }
    if (size <= kDeflateLimit) {
        platform::MappedFile file;
        int code = 0;
        if (!file.Open(sourcePath, &code)) {
            error = "cannot open " + sourcePath + ": " + std::strerror(code);
            return false;
        }
        if (!CheckSourceBytes(sourcePath, file.Data(), file.Size(), size, crc, error)) {
            return false;
        }
        const std::string_view data(reinterpret_cast<const char*>(file.Data()), file.Size());
        return AddData(name, data, error);
    }
    // Large members are stored and streamed, so memory stays bounded whatever their size.
    Entry entry;
    entry.name = StoredName(name);
    entry.method = kStored;
    entry.crc = crc;
    entry.size = static_cast<std::uint32_t>(size);
    entry.compressedSize = entry.size;
    if (!StartEntry(entry, error)) return false;
    const bool copied = CopySourceFile(
        sourcePath, size, crc,
        [&](const void* data, std::size_t length) { return Write(data, length, error); }, error);
    if (!copied) return false;
    entries_.push_back(std::move(entry));
    return true;
}

bool ZipWriter::Finish(std::string& error) {
    std::string directory;
    for (const Entry& entry : entries_) {
        Put32(directory, 0x02014b50);
        Put16(directory, kVersion);  // made by: MS-DOS attributes, version 2.0
        Put16(directory, kVersion);
        Put16(directory, Flags(entry.name));
        Put16(directory, entry.method);
        Put16(directory, kDosTime);
        Put16(directory, kDosDate);
        Put32(directory, entry.crc);
        Put32(directory, entry.compressedSize);
        Put32(directory, entry.size);
        Put16(directory, static_cast<std::uint32_t>(entry.name.size()));
        Put16(directory, 0);  // extra
        Put16(directory, 0);  // comment
        Put16(directory, 0);  // disk
        Put16(directory, 0);  // internal attributes
        Put32(directory, 0);  // external attributes
        Put32(directory, entry.offset);
        directory += entry.name;
    }
    if (entries_.size() > 0xFFFF) {
        error = path_ + ": more than 65535 members need ZIP64, which is not written";
        return false;
    }
    const std::uint64_t directoryOffset = length_;
    std::string end;
    Put32(end, 0x06054b50);
    Put16(end, 0);
    Put16(end, 0);
    Put16(end, static_cast<std::uint32_t>(entries_.size()));
    Put16(end, static_cast<std::uint32_t>(entries_.size()));
    Put32(end, static_cast<std::uint32_t>(directory.size()));
    Put32(end, static_cast<std::uint32_t>(directoryOffset));
    Put16(end, 0);
    directory += end;
    if (!Write(directory.data(), directory.size(), error)) return false;
    int code = 0;
    if (!out_.Close(&code)) {
        error = "cannot write " + path_ + ": " + std::strerror(code);
        return false;
    }
    return true;
}

}  // namespace publish
