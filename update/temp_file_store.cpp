#include "update/temp_file_store.h"

#include <algorithm>
#include <cerrno>

#include "common/crc32.h"
#include "platform/fs.h"
#include "platform/output_file.h"

namespace {

// Reading an existing file for its CRC gives its pages back this often, so a large file does
// not stay resident.
constexpr std::size_t kScanStep = 64u << 20;

// Size and CRC-32 of the file on disk: 0 and 0 when it does not exist. On failure error receives
// the errno of the open (when asked for).
bool ScanFile(const std::string& path, std::uint64_t& size, std::uint32_t& crc,
              int* error = nullptr) {
    size = 0;
    crc = 0;
    if (!platform::PathExists(path)) return true;
    platform::MappedFile file;
    if (!file.Open(path, error)) return false;
    for (std::size_t done = 0; done < file.Size(); done += kScanStep) {
        crc = Crc32(crc, file.Data() + done, std::min(kScanStep, file.Size() - done));
        file.DropResidentPages();
    }
    size = file.Size();
    return true;
}

}  // namespace

TempFileStore::TempFileStore(std::size_t spillBound) : spillBound_(spillBound) {}

TempFileStore::~TempFileStore() {
    // Bytes still buffered reach their files, so the next run resumes after them.
    std::lock_guard lock(mutex_);
    FlushLocked();
}

bool TempFileStore::Append(const std::string& path, const void* data, std::size_t size,
                           int* error) {
    std::lock_guard lock(mutex_);
    if (!accepting_) return false;
    auto it = entries_.find(path);
    if (it == entries_.end()) {
        Entry entry;
        if (!ScanFile(path, entry.size, entry.crc, error)) return false;
        it = entries_.emplace(path, std::move(entry)).first;
    }
    Entry& entry = it->second;
    if (entry.closed) return false;
    if (!data || size == 0) return true;
    entry.parts.emplace_back(static_cast<const char*>(data), size);
    entry.crc = Crc32(entry.crc, data, size);
    entry.size += size;
    entry.bufferedBytes += size;
    dirty_ = true;
    return SpillLocked(path, error);
}

bool TempFileStore::SpillLocked(const std::string& path, int* error) {
    Entry& entry = entries_.at(path);
    if (entry.bufferedBytes > spillBound_) {
        if (WriteParts(path, entry, error)) return true;
        // Keeping the parts for a later try would keep memory growing with the download.
        RollBackToFile(path, entry);
        return false;
    }
    if (TotalBufferedBytes() <= spillBound_) return true;
    // Many small downloads waiting for the unpacker count together.
    bool ok = true;
    for (auto& [name, other] : entries_) {
        if (other.consumed || WriteParts(name, other, error)) continue;
        RollBackToFile(name, other);
        ok = false;
    }
    dirty_ = false;
    return ok;
}

void TempFileStore::RollBackToFile(const std::string& path, Entry& entry) {
    entry.parts.clear();
    entry.parts.shrink_to_fit();
    entry.bufferedBytes = 0;
    entry.closed = false;
    // A failed write leaves the file at its earlier length, so it holds whole parts only.
    if (!ScanFile(path, entry.size, entry.crc)) {
        entry.size = 0;
        entry.crc = 0;
    }
}

std::size_t TempFileStore::TotalBufferedBytes() const {
    std::size_t total = 0;
    for (const auto& [path, entry] : entries_) total += entry.bufferedBytes;
    return total;
}

bool TempFileStore::Query(const std::string& path, std::uint64_t& size, std::uint32_t& crc) const {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(path);
    if (it == entries_.end()) return false;
    size = it->second.size;
    crc = it->second.crc;
    return true;
}

bool TempFileStore::Contains(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return entries_.count(path) != 0;
}

bool TempFileStore::IsDirty() const {
    std::lock_guard lock(mutex_);
    return dirty_;
}

void TempFileStore::StopAppends() {
    std::lock_guard lock(mutex_);
    accepting_ = false;
    FlushLocked();
}

void TempFileStore::AllowAppends() {
    std::lock_guard lock(mutex_);
    accepting_ = true;
}

bool TempFileStore::Close(const std::string& path) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(path);
    if (it == entries_.end()) return false;
    it->second.closed = true;
    return true;
}

bool TempFileStore::Reset(const std::string& path) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(path);
    if (it == entries_.end()) return false;
    Entry& entry = it->second;
    entry.closed = false;
    entry.parts.clear();
    entry.bufferedBytes = 0;
    entry.crc = 0;
    entry.size = 0;
    return true;
}

bool TempFileStore::Consume(const std::string& path) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(path);
    if (it == entries_.end()) return false;
    Entry& entry = it->second;
    entry.consumed = true;
    entry.parts.clear();
    entry.parts.shrink_to_fit();
    entry.bufferedBytes = 0;
    return true;
}

bool TempFileStore::ReadWhole(const std::string& path, std::string& out) const {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(path);
    if (it == entries_.end()) return platform::ReadWholeFile(path, out);
    const Entry& entry = it->second;
    if (entry.consumed) return false;
    std::string bytes;
    if (platform::PathExists(path) && !platform::ReadWholeFile(path, bytes)) return false;
    for (const std::string& part : entry.parts) bytes += part;
    if (bytes.size() != entry.size) return false;
    out = std::move(bytes);
    return true;
}

bool TempFileStore::MapWhole(const std::string& path, platform::MappedFile& out, int* writeError) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(path);
    if (it == entries_.end()) return out.Open(path);
    Entry& entry = it->second;
    if (entry.consumed || !WriteParts(path, entry, writeError)) return false;
    if (entry.size == 0 && !platform::PathExists(path)) {
        out.Close();  // nothing was ever written: an empty package
        return true;
    }
    if (!out.Open(path)) return false;
    if (out.Size() != entry.size) {
        out.Close();
        return false;
    }
    return true;
}

bool TempFileStore::Flush() {
    std::lock_guard lock(mutex_);
    return FlushLocked();
}

bool TempFileStore::FlushLocked() {
    if (!dirty_) return true;
    bool ok = true;
    for (auto& [path, entry] : entries_) {
        if (!entry.consumed && !WriteParts(path, entry)) ok = false;
    }
    // Parts that could not be written keep the store dirty, so a later flush tries again.
    dirty_ = !ok;
    return ok;
}

std::size_t TempFileStore::BufferedBytes(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(path);
    return it == entries_.end() ? 0 : it->second.bufferedBytes;
}

bool TempFileStore::WriteParts(const std::string& path, Entry& entry, int* error) {
    if (entry.parts.empty()) return true;
    platform::OutputFile file;
    std::uint64_t length = 0;
    if (!file.OpenAppend(path, error)) return false;
    if (!file.Length(length)) {
        if (error) *error = EIO;
        return false;
    }
    for (const std::string& part : entry.parts) {
        if (!file.Write(part.data(), part.size(), error)) {
            // Leave the file as it was, so the parts are not written twice by the next try.
            file.Truncate(length);
            return false;
        }
    }
    if (!file.Close(error)) return false;
    entry.parts.clear();
    entry.parts.shrink_to_fit();
    entry.bufferedBytes = 0;
    return true;
}
