#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform::detail {

int OpenRegularFile(const std::string& path, std::uint64_t* size, int* error, LinkPolicy links) {
    const auto fail = [error](int value) {
        if (error) *error = value;
        return -1;
    };
    const int noFollow = links == LinkPolicy::kRefuse ? O_NOFOLLOW : 0;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | noFollow);
    if (fd < 0) return fail(errno);
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        const int e = errno;
        close(fd);
        return fail(e);
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    }
    // Reads of a regular file never wait anyway; the flag goes so the descriptor is an ordinary
    // one for whoever reads it.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int e = errno;
        close(fd);
        return fail(e);
    }
    if (size) *size = static_cast<std::uint64_t>(st.st_size);
    return fd;
}

}  // namespace platform::detail
