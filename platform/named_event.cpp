#include "platform/named_event.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/ipc_folder.h"
#include "platform/ipc_socket.h"
#include "platform/types.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Without inotify (no instance left for this user) the waiter looks at the file this often.
constexpr int kFallbackPollMs = 10;

// Opens an existing event file without following links or blocking on something that is not a
// regular file.
int OpenEventFile(const std::string& path, int flags) {
    const int fd = open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

bool WriteState(const std::string& path, char state, int extraFlags) {
    const int fd = OpenEventFile(path, O_WRONLY | extraFlags);
    if (fd < 0) return false;
    const bool written = pwrite(fd, &state, 1, 0) == 1;
    close(fd);
    return written;
}

}  // namespace

NamedEvent::~NamedEvent() { Close(); }

std::string NamedEvent::PathOf(const std::string& name) {
    return IpcFolderPath() + "/event-" + name;
}

bool NamedEvent::Create(const std::string& name) {
    Close();
    error_.clear();
    if (!ipc::IsValidObjectName(name)) {
        error_ = "invalid event name \"" + name + "\"";
        return false;
    }
    const IpcFolder folder = OpenIpcFolder();
    if (!folder.ok()) {
        error_ = folder.error;
        return false;
    }
    const std::string path = folder.path + "/event-" + name;
    // A new file renamed over the name: it starts not set even for a client that opened the old
    // one.
    const std::string temp = path + ".tmp-" + std::to_string(getpid());
    unlink(temp.c_str());
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error_ = "cannot create \"" + temp + "\": " + std::strerror(errno);
        return false;
    }
    const bool written = write(fd, "0", 1) == 1;
    const int writeError = errno;
    close(fd);
    if (!written || rename(temp.c_str(), path.c_str()) != 0) {
        error_ = "cannot create \"" + path + "\": " + std::strerror(written ? errno : writeError);
        unlink(temp.c_str());
        return false;
    }
    name_ = name;
    path_ = path;
    return true;
}

bool NamedEvent::IsSignaled() const {
    if (path_.empty()) return false;
    const int fd = OpenEventFile(path_, O_RDONLY);
    if (fd < 0) return false;
    char first = 0;
    const bool set = pread(fd, &first, 1, 0) == 1 && first == '1';
    close(fd);
    return set;
}

bool NamedEvent::Wait(std::uint32_t timeoutMs) {
    if (path_.empty()) return false;
    if (IsSignaled()) return true;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);

    // Watching the folder sees every way to set the file: written in place (also truncated
    // first, as a shell redirection does), or replaced by a rename.
    int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch >= 0) {
        const std::string dir = path_.substr(0, path_.rfind('/'));
        if (inotify_add_watch(watch, dir.c_str(),
                              IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_CREATE | IN_ATTRIB) <
            0) {
            ipc::CloseFd(watch);
        }
    }
    bool set = false;
    for (;;) {
        // Checked after the watch exists, so a signal between the first check and here counts.
        if (IsSignaled()) {
            set = true;
            break;
        }
        int slice = watch >= 0 ? -1 : kFallbackPollMs;
        if (timeoutMs != kInfinite) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) break;
            if (slice < 0 || left.count() < slice) slice = static_cast<int>(left.count());
        }
        if (watch >= 0) {
            pollfd p{watch, POLLIN, 0};
            if (poll(&p, 1, slice) > 0) {
                alignas(inotify_event) char events[4096];
                while (read(watch, events, sizeof events) > 0) {
                }
            }
        } else {
            poll(nullptr, 0, slice);
        }
    }
    ipc::CloseFd(watch);
    return set;
}

void NamedEvent::Reset() {
    if (!path_.empty()) WriteState(path_, '0', O_TRUNC);
}

void NamedEvent::Close() {
    if (!path_.empty()) unlink(path_.c_str());
    name_.clear();
    path_.clear();
}

bool NamedEvent::Signal(const std::string& name, std::string* error) {
    const auto fail = [error](std::string reason) {
        if (error) *error = std::move(reason);
        return false;
    };
    if (!ipc::IsValidObjectName(name)) return fail("invalid event name \"" + name + "\"");
    const IpcFolder folder = OpenIpcFolder();
    if (!folder.ok()) return fail(folder.error);
    const std::string path = folder.path + "/event-" + name;
    if (!WriteState(path, '1', 0)) return fail("no event \"" + path + "\" to set");
    return true;
}

}  // namespace platform
