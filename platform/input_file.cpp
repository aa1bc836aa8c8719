/*
 * Opens a regular file through the shared regular-file opener, tells the kernel the file will be
 * read sequentially, and reads it in blocks of the caller's size. Open, Close and the destructor
 * share the one descriptor. Open closes any earlier file first, so one object can be reopened.
 */
#include "platform/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/regular_file.h"

namespace platform {
using detail::SetError;

InputFile::~InputFile() { Close(); }

bool InputFile::Open(const std::string& path, int* error, LinkPolicy links) {
    Close();
    const int fd = detail::OpenRegularFile(path, nullptr, error, links);
    if (fd < 0) return false;
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    fd_ = fd;
    return true;
}

bool InputFile::Read(void* data, std::size_t size, std::size_t& got, int* error) {
    got = 0;
    if (fd_ < 0) {
        SetError(error, EBADF);
        return false;
    }
    char* bytes = static_cast<char*>(data);
    // Loops because read may return fewer bytes than asked. A return of 0 means end of file and
    // leaves got below size.
    while (got < size) {
        const ssize_t n = read(fd_, bytes + got, size - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetError(error, errno);
            return false;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

void InputFile::Close() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

}  // namespace platform
