#include "tools/publish/zip_writer.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>

#include "common/crc32.h"
#include "platform/mapped_file.h"
#include "tools/publish/source_copy.h"

namespace publish {

namespace {

constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflate = 8;
constexpr std::uint16_t kVersion = 20;        // made by and needed: MS-DOS attributes, ZIP 2.0
constexpr std::uint16_t kMadeOnUnix = 3;      // host byte of "made by" for a member with a mode
constexpr std::uint32_t kUnixFile = 0100000;  // st_mode type bits of a regular file
constexpr std::uint16_t kZip64Version = 45;   // ZIP 4.5 introduced Zip64
constexpr std::uint16_t kUtf8NameFlag = 0x0800;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
// A 32-bit size or offset at or above this value goes into the Zip64 extra field, and the field
// holds the marker instead; likewise a member count at or above the 16-bit marker.
constexpr std::uint64_t kMarker32 = 0xFFFFFFFFu;
constexpr std::uint64_t kMarker16 = 0xFFFFu;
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

void Put64(std::string& out, std::uint64_t v) {
    Put32(out, static_cast<std::uint32_t>(v));
    Put32(out, static_cast<std::uint32_t>(v >> 32));
}

// The value itself, or the marker when it needs the Zip64 form.
std::uint32_t Field32(std::uint64_t v) {
    return static_cast<std::uint32_t>(std::min(v, kMarker32));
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

}  // namespace

ZipWriter::ZipWriter(std::uint64_t maxLength) : maxLength_(maxLength) {}

ZipWriter::~ZipWriter() = default;

void ZipWriter::CompressorDeleter::operator()(libdeflate_compressor* compressor) const {
    libdeflate_free_compressor(compressor);
}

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
    if (size > maxLength_ - length_) {
        error = path_ + " would reach 2 GiB; split the release into more packages";
        return false;
    }
    // Headers and small members are gathered, so a package of many small files does not cost
    // two system calls per member.
    if (pending_.size() + size > kWriteBuffer && !Flush(error)) return false;
    if (size >= kWriteBuffer) {
        int code = 0;
        if (!out_.Write(data, size, &code)) {
            error = "cannot write " + path_ + ": " + std::strerror(code);
            return false;
        }
    } else {
        pending_.append(static_cast<const char*>(data), size);
    }
    length_ += size;
    return true;
}

bool ZipWriter::Flush(std::string& error) {
    int code = 0;
    if (!pending_.empty() && !out_.Write(pending_.data(), pending_.size(), &code)) {
        error = "cannot write " + path_ + ": " + std::strerror(code);
        return false;
    }
    pending_.clear();
    return true;
}

std::string ZipWriter::LocalHeader(const Entry& entry) const {
    // Both sizes are known before the data, so there is never a data descriptor; the Zip64
    // extra field of a local header holds both sizes.
    const bool zip64 = entry.size >= kMarker32 || entry.compressedSize >= kMarker32;
    std::string header;
    Put32(header, 0x04034b50);
    Put16(header, zip64 ? kZip64Version : kVersion);
    Put16(header, Flags(entry.name));
    Put16(header, entry.method);
    Put16(header, kDosTime);
    Put16(header, kDosDate);
    Put32(header, entry.crc);
    Put32(header, zip64 ? kMarker32 : entry.compressedSize);
    Put32(header, zip64 ? kMarker32 : entry.size);
    Put16(header, static_cast<std::uint32_t>(entry.name.size()));
    Put16(header, zip64 ? 20 : 0);
    header += entry.name;
    if (zip64) {
        Put16(header, kZip64ExtraId);
        Put16(header, 16);
        Put64(header, entry.size);
        Put64(header, entry.compressedSize);
    }
    return header;
}

std::string ZipWriter::DirectoryEntry(const Entry& entry) const {
    // The Zip64 extra field holds, in this order, exactly the values whose fields are marked.
    std::string extra;
    if (entry.size >= kMarker32) Put64(extra, entry.size);
    if (entry.compressedSize >= kMarker32) Put64(extra, entry.compressedSize);
    if (entry.offset >= kMarker32) Put64(extra, entry.offset);
    if (!extra.empty()) {
        std::string field;
        Put16(field, kZip64ExtraId);
        Put16(field, static_cast<std::uint32_t>(extra.size()));
        extra = field + extra;
    }
    const std::uint16_t version = extra.empty() ? kVersion : kZip64Version;
    std::string directory;
    Put32(directory, 0x02014b50);
    // Made on Unix when the member has a mode: readers then take it from the external
    // attributes; otherwise MS-DOS attributes, which every reader maps to a plain file.
    Put16(directory, entry.unixMode ? (kMadeOnUnix << 8) | version : version);  // made by
    Put16(directory, version);                                                  // needed
    Put16(directory, Flags(entry.name));
    Put16(directory, entry.method);
    Put16(directory, kDosTime);
    Put16(directory, kDosDate);
    Put32(directory, entry.crc);
    Put32(directory, Field32(entry.compressedSize));
    Put32(directory, Field32(entry.size));
    Put16(directory, static_cast<std::uint32_t>(entry.name.size()));
    Put16(directory, static_cast<std::uint32_t>(extra.size()));
    Put16(directory, 0);  // comment
    Put16(directory, 0);  // disk
    Put16(directory, 0);  // internal attributes
    Put32(directory, entry.unixMode ? (kUnixFile | (entry.unixMode & 07777)) << 16 : 0);
    Put32(directory, Field32(entry.offset));
    directory += entry.name;
    directory += extra;
    return directory;
}

std::string ZipWriter::EndRecords(std::uint64_t directoryOffset,
                                  std::uint64_t directorySize) const {
    const std::uint64_t count = entries_.size();
    std::string end;
    if (count >= kMarker16 || directorySize >= kMarker32 || directoryOffset >= kMarker32) {
        const std::uint64_t recordOffset = directoryOffset + directorySize;
        Put32(end, 0x06064b50);
        Put64(end, 44);  // the rest of the record
        Put16(end, kZip64Version);
        Put16(end, kZip64Version);
        Put32(end, 0);  // this disk
        Put32(end, 0);  // the directory's disk
        Put64(end, count);
        Put64(end, count);
        Put64(end, directorySize);
        Put64(end, directoryOffset);
        Put32(end, 0x07064b50);
        Put32(end, 0);  // the Zip64 end record's disk
        Put64(end, recordOffset);
        Put32(end, 1);  // disks
    }
    const auto count16 = static_cast<std::uint32_t>(std::min(count, kMarker16));
    Put32(end, 0x06054b50);
    Put16(end, 0);
    Put16(end, 0);
    Put16(end, count16);
    Put16(end, count16);
    Put32(end, Field32(directorySize));
    Put32(end, Field32(directoryOffset));
    Put16(end, 0);
    return end;
}

bool ZipWriter::StartEntry(Entry& entry, std::string& error) {
    if (entry.name.empty() || entry.name.size() > 0xFFFF) {
        error = "member name cannot be stored: " + entry.name;
        return false;
    }
    entry.offset = length_;
    const std::string header = LocalHeader(entry);
    return Write(header.data(), header.size(), error);
}

bool ZipWriter::WriteEntry(Entry entry, std::string_view stored, std::string& error) {
    entry.compressedSize = stored.size();
    if (!StartEntry(entry, error) || !Write(stored.data(), stored.size(), error)) return false;
    entries_.push_back(std::move(entry));
    return true;
}

bool ZipWriter::AddData(const std::string& name, std::string_view data, std::string& error,
                        std::uint32_t unixMode) {
    if (data.size() > maxLength_) {
        error = name + " is too large for " + path_;
        return false;
    }
    Entry entry;
    entry.name = StoredName(name);
    entry.unixMode = unixMode;
    entry.crc = Crc32(0, data.data(), data.size());
    entry.size = data.size();
    std::string compressed;
    if (!data.empty()) {
        if (!compressor_) compressor_.reset(libdeflate_alloc_compressor(kDeflateLevel));
        if (!compressor_) {
            error = "out of memory while compressing " + name;
            return false;
        }
        // Deflated only when that is smaller: libdeflate gives 0 when the output does not fit.
        compressed.resize(data.size() - 1);
        const std::size_t n = libdeflate_deflate_compress(
            compressor_.get(), data.data(), data.size(), compressed.data(), compressed.size());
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
                        std::uint32_t crc, std::string& error, std::uint32_t unixMode) {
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
        return AddData(name, data, error, unixMode);
    }
    // Large members are stored and streamed, so memory stays bounded whatever their size.
    Entry entry;
    entry.name = StoredName(name);
    entry.unixMode = unixMode;
    entry.method = kStored;
    entry.crc = crc;
    entry.size = size;
    entry.compressedSize = size;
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
    for (const Entry& entry : entries_) directory += DirectoryEntry(entry);
    directory += EndRecords(length_, directory.size());
    if (!Write(directory.data(), directory.size(), error) || !Flush(error)) return false;
    int code = 0;
    if (!out_.Close(&code)) {
        error = "cannot write " + path_ + ": " + std::strerror(code);
        return false;
    }
    return true;
}

}  // namespace publish
