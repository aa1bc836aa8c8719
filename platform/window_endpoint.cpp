/*
 * Publishes this process's windows as Unix sockets in the IPC directory, each with an info file
 * beside it, and reads other processes' info files to find live published windows. One Receiver,
 * created on first use and never deleted, keeps the listening sockets, filters and open
 * connections under a single mutex. The first successful Publish starts a detached receiver thread
 * that polls every listener plus an eventfd. Each accepted connection gets its own detached thread
 * that reads frames, applies the window's filter and passes each message to PostMessage or
 * SendMessageTimeout, writing a reply for sent frames. Readers count an info file as live only
 * while its pid runs (for this process, while the window is still published) and delete stale
 * files as they go.
 */
#include "platform/window_endpoint.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "platform/ipc_folder.h"
#include "platform/ipc_socket.h"
#include "platform/window.h"
#include "platform/window_frame.h"

namespace platform::endpoint {
namespace {

// More connections at a time than any real set of peers needs; later ones are refused, so a
// peer that opens connections without end cannot exhaust the process's threads.
constexpr int kMaxConnections = 64;
// Once a frame header has arrived, its data must follow within this time.
constexpr int kFrameDataTimeoutMs = 5000;
// A larger info file is read as empty text, which ParseInfo rejects because it has no pid.
constexpr off_t kMaxInfoSize = 64 * 1024;

// The endpoints of this process and the connections to them. Owned by the process, never
// destroyed (a connection thread may still run while static objects go away at exit). Publish
// and Unpublish run on any thread; the receiver thread accepts; one thread per connection
// delivers its frames.
class Receiver {
public:
    // The pointer is initialised once, even when threads race to make the first call; the atexit
    // handler and detached threads can keep using the object at exit because it is never deleted.
    static Receiver& Instance() {
        static Receiver* const receiver = new Receiver;
        return *receiver;
    }

    using Filter = std::shared_ptr<const std::function<bool(UINT)>>;

    bool Publish(HWND hwnd, const std::string& className, const std::string& title,
                 std::function<bool(UINT)> accepts);
    bool IsPublished(HWND hwnd) {
        std::lock_guard lock(mutex_);
        return listeners_.count(hwnd) != 0;
    }
    void UpdateInfo(HWND hwnd, const std::string& className, const std::string& title);
    void Unpublish(HWND hwnd);
    void RemoveAllFiles();

private:
    Receiver() = default;
    void Run();
    void Accept(HWND hwnd, int listenFd);
    void Serve(HWND hwnd, int fd);
    bool Deliver(HWND hwnd, int fd, const wire::FrameHeader& header, std::string& data);
    void Wake();
    bool Accepts(HWND hwnd, UINT message);

    std::mutex mutex_;                           // guards every member below
    std::unordered_map<HWND, int> listeners_;    // published window -> listening socket
    std::unordered_map<HWND, Filter> filters_;   // published window -> what it takes from outside
    std::map<HWND, std::set<int>> connections_;  // open connections per window
    std::vector<int> closing_;                   // listeners the receiver thread closes
    // Counts connections across all windows: Accept checks it against kMaxConnections and Serve
    // decrements it when its connection ends.
    int connectionCount_ = 0;
    int wakeFd_ = -1;  // eventfd that interrupts the receiver thread's poll
    // Set once the receiver thread exists, so at most one is ever started.
    bool started_ = false;
};

// clean turns newline, CR and NUL into spaces so a field cannot add lines: the title "a\npid=1" is
// written as "title=a pid=1". The content goes to a temporary file that is then renamed, so a
// reader sees the old file or the new one, never a partial write.
bool WriteInfoFile(HWND hwnd, const std::string& className, const std::string& title) {
    auto clean = [](std::string text) {
        for (char& c : text) {
            if (c == '\n' || c == '\r' || c == '\0') c = ' ';
        }
        return text;
    };
    const std::string content = "pid=" + std::to_string(getpid()) + "\nclass=" + clean(className) +
                                "\ntitle=" + clean(title) + "\n";
    const std::string path = InfoPath(hwnd);
    if (path.empty()) return false;
    const std::string temp = path + ".tmp";
    // O_EXCL fails when anything, a symlink included, already sits at the temporary name, so a
    // leftover is unlinked first.
    unlink(temp.c_str());
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool written =
        write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    close(fd);
    // On a short write or a failed rename only the temporary file is removed; any previous info
    // file stays as it was.
    if (!written || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

bool Receiver::Publish(HWND hwnd, const std::string& className, const std::string& title,
                       std::function<bool(UINT)> accepts) {
    // The shared_ptr lets Accepts copy the filter and call it unlocked while a republish swaps in
    // another.
    auto filter = std::make_shared<const std::function<bool(UINT)>>(std::move(accepts));
    std::lock_guard lock(mutex_);
    // Republishing replaces only the filter; the info file keeps the class name and title it
    // already has.
    if (listeners_.count(hwnd) != 0) {
        filters_[hwnd] = std::move(filter);
        return true;
    }
    // Created once, on the first publish, and kept for the life of the process.
    if (wakeFd_ < 0) {
        wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeFd_ < 0) return false;
    }
    const std::string socketPath = SocketPath(hwnd);
    if (socketPath.empty()) return false;
    // The handle carries this process's id, so a file of that name was left by a process that
    // had the same id before.
    RemoveEndpointFiles(hwnd);
    const int fd = ipc::ListenAt(socketPath, SOMAXCONN);
    if (fd < 0) return false;
    if (!WriteInfoFile(hwnd, className, title)) {
        close(fd);
        unlink(socketPath.c_str());
        return false;
    }
    // Started while the lock is held: Run's first loop takes the same lock, so it waits until this
    // listener is in listeners_.
    if (!started_) {
        try {
            std::thread([this] { Run(); }).detach();
        } catch (const std::system_error&) {
            close(fd);
            RemoveEndpointFiles(hwnd);
            return false;
        }
        started_ = true;
        // At a normal exit, the files of windows still published are unlinked.
        std::atexit([] { Receiver::Instance().RemoveAllFiles(); });
    }
    listeners_.emplace(hwnd, fd);
    filters_[hwnd] = std::move(filter);
    // The receiver thread rebuilds its poll set on waking, so the new listener gets polled.
    Wake();
    return true;
}

void Receiver::UpdateInfo(HWND hwnd, const std::string& className, const std::string& title) {
    std::lock_guard lock(mutex_);
    // Holding mutex_ means Unpublish cannot unlink the files between the check and the write,
    // which would leave an info file for a window that is no longer published.
    if (listeners_.count(hwnd) != 0) WriteInfoFile(hwnd, className, title);
}

void Receiver::Unpublish(HWND hwnd) {
    {
        std::lock_guard lock(mutex_);
        const auto it = listeners_.find(hwnd);
        if (it == listeners_.end()) return;
        // Unlinked first, so nobody connects between here and the receiver closing the socket.
        RemoveEndpointFiles(hwnd);
        // Not closed here, because the receiver thread may be inside poll on this descriptor;
        // after Wake it closes it at the top of its next loop.
        closing_.push_back(it->second);
        listeners_.erase(it);
        filters_.erase(hwnd);
        // The connection threads see the end of their stream and finish.
        const auto open = connections_.find(hwnd);
        if (open != connections_.end()) {
            // shutdown, not close: Serve still owns each descriptor and closes it after removing
            // it from connections_.
            for (const int fd : open->second) shutdown(fd, SHUT_RDWR);
        }
    }
    Wake();
}

void Receiver::RemoveAllFiles() {
    std::lock_guard lock(mutex_);
    // Only the files are unlinked; sockets and threads are left as they are.
    for (const auto& [hwnd, fd] : listeners_) RemoveEndpointFiles(hwnd);
}

void Receiver::Wake() {
    // Adds 1 to the eventfd counter, so several wakes before the receiver reads collapse into one.
    // A failed write (a full counter on the non-blocking fd) is ignored.
    const std::uint64_t one = 1;
    if (wakeFd_ >= 0) [[maybe_unused]]
        auto n = write(wakeFd_, &one, sizeof one);
}

void Receiver::Run() {
    std::vector<pollfd> polled;
    std::vector<HWND> owners;
    for (;;) {
        // Rebuilt on every pass: polled[0] is always the eventfd, with owner 0, and owners[i]
        // names the window of listener polled[i].
        polled.clear();
        owners.clear();
        {
            std::lock_guard lock(mutex_);
            for (int fd : closing_) close(fd);
            closing_.clear();
            polled.push_back(pollfd{wakeFd_, POLLIN, 0});
            owners.push_back(0);
            for (const auto& [hwnd, fd] : listeners_) {
                polled.push_back(pollfd{fd, POLLIN, 0});
                owners.push_back(hwnd);
            }
        }
        // A failed poll, such as one interrupted by a signal, simply starts a new pass.
        if (poll(polled.data(), polled.size(), -1) < 0) continue;
        if (polled[0].revents != 0) {
            // Reading resets the counter to zero, so the next poll blocks again.
            std::uint64_t count = 0;
            [[maybe_unused]] auto n = read(wakeFd_, &count, sizeof count);
        }
        for (std::size_t i = 1; i < polled.size(); ++i) {
            // POLLERR or POLLHUP also lands here; Accept then gets no connection and returns.
            if (polled[i].revents != 0) Accept(owners[i], polled[i].fd);
        }
    }
}

void Receiver::Accept(HWND hwnd, int listenFd) {
    int fd = ipc::AcceptFrom(listenFd);
    if (fd < 0) return;
    if (!ipc::PeerIsTrusted(fd)) {
        ipc::CloseFd(fd);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        const auto it = listeners_.find(hwnd);
        // The descriptor check covers a window unpublished, or republished with a new socket,
        // after the poll set was built.
        if (it == listeners_.end() || it->second != listenFd ||
            connectionCount_ >= kMaxConnections) {
            ipc::CloseFd(fd);
            return;
        }
        ++connectionCount_;
        // Registered before its thread starts, so Unpublish can shut the connection down even
        // before Serve runs.
        connections_[hwnd].insert(fd);
    }
    try {
        std::thread([this, hwnd, fd] { Serve(hwnd, fd); }).detach();
    } catch (const std::system_error&) {
        std::lock_guard lock(mutex_);
        --connectionCount_;
        connections_[hwnd].erase(fd);
        close(fd);
    }
}

void Receiver::Serve(HWND hwnd, int fd) {
    std::string data;
    for (;;) {
        unsigned char bytes[wire::kFrameHeaderSize];
        // The header wait has no limit, since a connection may stay idle between messages; only
        // the data that follows is bounded by kFrameDataTimeoutMs.
        if (ipc::ReadAll(fd, bytes, sizeof bytes, -1) != ipc::ReadStatus::kOk) break;
        wire::FrameHeader header;
        std::string error;
        // A malformed frame or one for another window ends the connection: nothing after it in
        // the stream can be trusted to be framed right.
        if (!wire::DecodeFrameHeader(bytes, header, error) || header.hwnd != hwnd) break;
        // The buffer is reused for every frame on this connection.
        data.resize(header.dataSize);
        if (header.dataSize > 0 && ipc::ReadAll(fd, data.data(), data.size(),
                                                kFrameDataTimeoutMs) != ipc::ReadStatus::kOk) {
            break;
        }
        if (!Deliver(hwnd, fd, header, data)) break;
    }
    std::lock_guard lock(mutex_);
    --connectionCount_;
    const auto it = connections_.find(hwnd);
    if (it != connections_.end()) {
        it->second.erase(fd);
        // Erasing the emptied set stops connections_ from keeping an entry for every window that
        // was ever connected to.
        if (it->second.empty()) connections_.erase(it);
    }
    close(fd);
}

bool Receiver::Accepts(HWND hwnd, UINT message) {
    Filter filter;
    {
        std::lock_guard lock(mutex_);
        const auto it = filters_.find(hwnd);
        if (it != filters_.end()) filter = it->second;
    }
    // Called unlocked: the owner's filter may log, or publish and unpublish windows.
    return filter && *filter && (*filter)(message);
}

// The result tells Serve whether to go on reading: false once the window is no longer published.
bool Receiver::Deliver(HWND hwnd, int fd, const wire::FrameHeader& header, std::string& data) {
    // A refused message never reaches the window's queue; a sender waiting for a reply learns
    // that the window did not handle it, as it would from a window that is gone.
    if (!Accepts(hwnd, header.message)) {
        if (header.kind == wire::FrameKind::kSend) {
            unsigned char bytes[wire::kReplySize];
            // A default-constructed Reply is what the sender gets for a refused message.
            wire::EncodeReply(wire::Reply{}, bytes);
            ipc::WriteAll(fd, bytes, sizeof bytes);
        }
        return IsPublished(hwnd);
    }
    switch (header.kind) {
        case wire::FrameKind::kPost:
        case wire::FrameKind::kNotify:
            // A post and a notify are both queued here; a failed PostMessage is not reported back
            // to the sender.
            PostMessage(hwnd, header.message, header.wParam, header.lParam);
            break;
        case wire::FrameKind::kSend: {
            LPARAM lParam = header.lParam;
            COPYDATASTRUCT copy;
            // For WM_COPYDATA the sender's lParam is replaced by a pointer to this local
            // structure, whose lpData points into data; both stay unchanged until this call
            // returns.
            if (header.message == WM_COPYDATA) {
                copy.dwData = static_cast<std::uintptr_t>(header.dataKind);
                copy.cbData = header.dataSize;
                copy.lpData = data.empty() ? nullptr : data.data();
                lParam = reinterpret_cast<LPARAM>(&copy);
            }
            wire::Reply reply;
            // The local wait uses the timeout the sender put in the frame.
            reply.handled = SendMessageTimeout(hwnd, header.message, header.wParam, lParam,
                                               header.timeoutMs, &reply.result);
            unsigned char bytes[wire::kReplySize];
            wire::EncodeReply(reply, bytes);
            // A sender that gave up has closed its end: the late reply is dropped, and whatever
            // it wrote before giving up is still read and delivered.
            ipc::WriteAll(fd, bytes, sizeof bytes);
            break;
        }
    }
    return IsPublished(hwnd);
}

bool ParsePid(const std::string& text, int& pid) {
    // Accepts only canonical positive numbers: "0" and "0123" fail, and "4294967296" has ten
    // digits but exceeds 0x7FFFFFFF. A long long holds any ten digits without overflow.
    if (text.empty() || text.size() > 10 || text[0] == '0') return false;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > 0x7FFFFFFF) return false;
    pid = static_cast<int>(value);
    return true;
}

std::optional<EndpointInfo> ReadInfoFile(HWND hwnd) {
    const std::string path = InfoPath(hwnd);
    if (path.empty()) return std::nullopt;
    // O_NONBLOCK keeps a FIFO at this name from blocking the open; S_ISREG rejects it afterwards.
    // The owner must pass ipc::IsTrustedUid.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::string text;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ipc::IsTrustedUid(st.st_uid) &&
        st.st_size <= kMaxInfoSize) {
        text.resize(static_cast<std::size_t>(st.st_size));
        // One read only: a short read leaves truncated text, and a failed read leaves it empty,
        // which ParseInfo rejects.
        const ssize_t n = read(fd, text.data(), text.size());
        text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    close(fd);
    return ParseInfo(text);
}

// "wnd-<decimal>.info" with a canonical positive number.
HWND HandleOfInfoName(const std::string& name) {
    static const std::string prefix = "wnd-";
    static const std::string suffix = ".info";
    // "wnd-42.info" gives 42. "wnd-.info" is too short, "wnd-042.info" fails ParsePid, and a
    // leftover "wnd-42.info.tmp" fails the suffix check.
    if (name.size() <= prefix.size() + suffix.size() ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return 0;
    }
    int value = 0;
    if (!ParsePid(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()), value)) {
        return 0;
    }
    return value;
}

}  // namespace

std::string SocketPath(HWND hwnd) { return IpcObjectPath("wnd-" + std::to_string(hwnd)); }
// Whenever IpcObjectPath yields an empty path, both helpers return empty and their callers fail.
std::string InfoPath(HWND hwnd) {
    const std::string socket = SocketPath(hwnd);
    return socket.empty() ? socket : socket + ".info";
}

bool Publish(HWND hwnd, const std::string& className, const std::string& title,
             std::function<bool(UINT)> accepts) {
    return Receiver::Instance().Publish(hwnd, className, title, std::move(accepts));
}

bool IsPublished(HWND hwnd) { return Receiver::Instance().IsPublished(hwnd); }

void UpdateInfo(HWND hwnd, const std::string& className, const std::string& title) {
    Receiver::Instance().UpdateInfo(hwnd, className, title);
}

void Unpublish(HWND hwnd) { Receiver::Instance().Unpublish(hwnd); }

std::optional<EndpointInfo> ParseInfo(const std::string& text) {
    EndpointInfo info;
    bool havePid = false;
    std::size_t start = 0;
    // Lines without '=' and unknown keys are skipped, and a later class or title line overrides an
    // earlier one. The value starts after the first '=', so "title=a=b" keeps "a=b". Any malformed
    // pid line rejects the whole text.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        if (key == "pid") {
            havePid = ParsePid(value, info.pid);
            if (!havePid) return std::nullopt;
        } else if (key == "class") {
            info.className = value;
        } else if (key == "title") {
            info.title = value;
        }
    }
    if (!havePid) return std::nullopt;
    return info;
}

std::optional<EndpointInfo> ReadLiveEndpoint(HWND hwnd) {
    if (hwnd <= 0) return std::nullopt;
    auto info = ReadInfoFile(hwnd);
    if (!info) return std::nullopt;
    const bool ours = info->pid == getpid();
    // This process's endpoint is live only while the window is still in listeners_; another
    // process's only while its pid is alive. A stale endpoint's files are removed.
    if ((ours && !IsPublished(hwnd)) || (!ours && !ipc::IsProcessAlive(info->pid))) {
        RemoveEndpointFiles(hwnd);
        return std::nullopt;
    }
    return info;
}

std::vector<HWND> ListLiveEndpoints() {
    std::vector<HWND> handles;
    const IpcFolder folder = OpenIpcFolder();
    if (!folder.ok()) return handles;
    DIR* dir = opendir(folder.path.c_str());
    if (!dir) return handles;
    std::vector<HWND> candidates;
    while (const dirent* entry = readdir(dir)) {
        const HWND hwnd = HandleOfInfoName(entry->d_name);
        if (hwnd > 0) candidates.push_back(hwnd);
    }
    closedir(dir);
    // Names are collected before closedir and checked afterwards, so no file is removed while the
    // directory is being read.
    for (const HWND hwnd : candidates) {
        if (ReadLiveEndpoint(hwnd)) handles.push_back(hwnd);
    }
    return handles;
}

void RemoveEndpointFiles(HWND hwnd) {
    const std::string socket = SocketPath(hwnd);
    if (socket.empty()) return;
    // Failures, such as a file that is already gone, are ignored.
    unlink(socket.c_str());
    unlink((socket + ".info").c_str());
}

}  // namespace platform::endpoint
