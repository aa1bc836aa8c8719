/*
 * Writes secret data into a new owner-only file, tells whether a file has any group or other
 * permission bits, and creates a folder with an unpredictable name. The three functions share no
 * state.
 */
#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

bool CreatePrivateFile(const std::string& path, std::string_view data, int* error) {
    // O_EXCL with O_NOFOLLOW fails on any existing name, a dangling link included, so nothing
    // already there is written through.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error) *error = errno;
        return false;
    }
    // The umask may only take bits away; the mode is set once more in case the file system
    // inherits others (default ACLs).
    bool ok = fchmod(fd, 0600) == 0;
    for (std::size_t done = 0; ok && done < data.size();) {
        const ssize_t wrote = write(fd, data.data() + done, data.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(wrote);
    }
    ok = ok && fsync(fd) == 0;
    // errno is captured before close can overwrite it, so the first failing call's code is the one
    // reported.
    const int code = errno;
    ok = close(fd) == 0 && ok;
    if (!ok) {
        if (error) *error = code != 0 ? code : EIO;
        // The file was created by this call, so removing it on failure leaves nothing at path.
        unlink(path.c_str());
    }
    return ok;
}

bool OthersMayAccess(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return false;
    return (status.st_mode & (S_IRWXG | S_IRWXO)) != 0;
}

std::string CreatePrivateFolder(const std::string& parent, const std::string& prefix, int* error) {
    std::string pattern = parent + "/" + prefix + "XXXXXX";
    if (!mkdtemp(pattern.data())) {
        if (error) *error = errno;
        return {};
    }
    return pattern;
}

}  // namespace platform
