/*
 * Maps a whole regular file read-only with mmap after detail::OpenRegularFile opens it and reports
 * its size. The descriptor is closed right after mapping, since the mapping keeps the file alive.
 * The data, size and open flag move together: moves hand them over and leave the source empty and
 * closed, and Close unmaps and resets all three.
 */
#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/regular_file.h"

namespace platform {
using detail::SetError;

MappedFile::~MappedFile() { Close(); }

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      open_(std::exchange(other.open_, false)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        // Releases this object's own mapping before taking over the other's.
        Close();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        open_ = std::exchange(other.open_, false);
    }
    return *this;
}

bool MappedFile::Open(const std::string& path, int* error, LinkPolicy links) {
    Close();
    std::uint64_t fileSize = 0;
    const int fd = detail::OpenRegularFile(path, &fileSize, error, links);
    if (fd < 0) return false;
    // mmap refuses a length of 0, so an empty file opens with null data and size 0.
    if (fileSize > 0) {
        void* mapped =
            mmap(nullptr, static_cast<std::size_t>(fileSize), PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped == MAP_FAILED) {
            SetError(error, errno);
            close(fd);
            return false;
        }
        // Only a read-ahead hint; a failure is ignored.
        madvise(mapped, static_cast<std::size_t>(fileSize), MADV_SEQUENTIAL);
        data_ = static_cast<const std::uint8_t*>(mapped);
        size_ = static_cast<std::size_t>(fileSize);
    }
    close(fd);  // the mapping keeps the file open
    open_ = true;
    return true;
}

void MappedFile::Close() {
    // munmap takes a non-const pointer, hence the const_cast.
    if (data_) munmap(const_cast<std::uint8_t*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
    open_ = false;
}

void MappedFile::DropResidentPages() const {
    // The mapping is private and never written, so dropped pages read back the file's bytes.
    if (data_) madvise(const_cast<std::uint8_t*>(data_), size_, MADV_DONTNEED);
}

}  // namespace platform
