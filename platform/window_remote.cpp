#include "platform/window_remote.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/clock.h"
#include "platform/ipc_socket.h"
#include "platform/message_queue.h"
#include "platform/window_endpoint.h"

namespace platform::endpoint {
namespace {

using Clock = std::chrono::steady_clock;

// How long a message waits for room in a busy receiver's queue of new connections.
constexpr std::uint32_t kConnectWaitMs = 1000;
// While a send waits for its reply, the calling thread looks at its own sent messages this often.
constexpr int kReplySliceMs = 5;
// Connections kept open to target windows; idle ones beyond this are closed.
constexpr std::size_t kMaxCachedLinks = 32;

// One connection to a window's endpoint. writeMutex keeps frames whole; sendMutex is held by the
// one send that waits for its reply on this connection.
struct Link {
    explicit Link(int descriptor) : fd(descriptor) {}
    ~Link() { close(fd); }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    const int fd;
    std::mutex writeMutex;
    std::mutex sendMutex;
    std::atomic<bool> broken{false};
};

// The connections this process keeps to other processes' windows; shared by all threads.
class LinkCache {
public:
    static LinkCache& Instance() {
        static LinkCache* const cache = new LinkCache;
        return *cache;
    }

    std::shared_ptr<Link> Cached(HWND hwnd) {
        std::lock_guard lock(mutex_);
        const auto it = links_.find(hwnd);
        if (it == links_.end() || it->second->broken) return nullptr;
        return it->second;
    }

    void Store(HWND hwnd, const std::shared_ptr<Link>& link) {
        std::lock_guard lock(mutex_);
        if (links_.size() >= kMaxCachedLinks) {
            std::erase_if(links_, [](const auto& item) {
                return item.second->broken || item.second.use_count() == 1;
            });
        }
        links_[hwnd] = link;
    }

    void Drop(HWND hwnd, const std::shared_ptr<Link>& link) {
        link->broken = true;
        std::lock_guard lock(mutex_);
        const auto it = links_.find(hwnd);
        if (it != links_.end() && it->second == link) links_.erase(it);
    }

private:
    std::mutex mutex_;  // guards links_
    std::unordered_map<HWND, std::shared_ptr<Link>> links_;
};

std::shared_ptr<Link> Connect(HWND hwnd, std::uint32_t waitMs) {
    const std::string path = SocketPath(hwnd);
    if (!ipc::FitsSocketAddress(path)) return nullptr;
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const int fd = ipc::ConnectTo(path);
        if (fd >= 0) {
            if (!ipc::PeerIsTrusted(fd)) {
                close(fd);
                return nullptr;
            }
            return std::make_shared<Link>(fd);
        }
        if (errno == ECONNREFUSED) {
            // Nobody listens on a socket whose info exists: its owner is gone (the info is only
            // written once the socket listens). Without the info it may be a window still being
            // published, which is left alone.
            if (access(InfoPath(hwnd).c_str(), F_OK) == 0) RemoveEndpointFiles(hwnd);
            return nullptr;
        }
        if (errno != EAGAIN || Clock::now() >= deadline) return nullptr;
        SleepMs(1);
    }
}

// The cached link, or a new one that is cached.
std::shared_ptr<Link> SharedLink(HWND hwnd, std::uint32_t waitMs, bool& fresh) {
    auto link = LinkCache::Instance().Cached(hwnd);
    fresh = link == nullptr;
    if (link) return link;
    link = Connect(hwnd, waitMs);
    if (link) LinkCache::Instance().Store(hwnd, link);
    return link;
}

bool WriteFrame(Link& link, const std::string& frame) {
    std::lock_guard lock(link.writeMutex);
    return !link.broken && ipc::WriteAll(link.fd, frame.data(), frame.size());
}

// Waits for the reply to the send just written; the calling thread keeps serving the messages
// sent to it, so two threads that send to each other across processes do not deadlock.
bool AwaitReply(Link& link, std::uint32_t timeoutMs, wire::Reply& reply) {
    const bool limited = timeoutMs != kInfinite;
    const auto deadline = Clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0);
    const auto queue = MessageQueue::Current();
    for (;;) {
        int slice = kReplySliceMs;
        if (limited) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            slice = std::min<int>(slice, static_cast<int>(left.count()));
        }
        if (ipc::WaitReadable(link.fd, slice)) {
            unsigned char bytes[wire::kReplySize];
            if (ipc::ReadAll(link.fd, bytes, sizeof bytes, kReplySliceMs * 200) !=
                ipc::ReadStatus::kOk) {
                return false;
            }
            return wire::DecodeReply(bytes, reply);
        }
        queue->DispatchSent();
    }
}

}  // namespace

bool PostRemote(HWND hwnd, wire::FrameKind kind, UINT msg, WPARAM w, LPARAM l) {
    if (hwnd <= 0 || msg == WM_COPYDATA) return false;
    wire::FrameHeader header;
    header.kind = kind;
    header.hwnd = hwnd;
    header.message = msg;
    header.wParam = w;
    header.lParam = l;
    const std::string frame = wire::EncodeFrame(header, nullptr);
    bool fresh = false;
    auto link = SharedLink(hwnd, kConnectWaitMs, fresh);
    if (!link) return false;
    if (WriteFrame(*link, frame)) return true;
    LinkCache::Instance().Drop(hwnd, link);
    // A kept connection may have been closed by the other side since it was last used (the
    // window was destroyed, its process restarted the endpoint): try once on a new one.
    if (fresh) return false;
    link = SharedLink(hwnd, kConnectWaitMs, fresh);
    if (!link) return false;
    if (WriteFrame(*link, frame)) return true;
    LinkCache::Instance().Drop(hwnd, link);
    return false;
}

bool SendRemote(HWND hwnd, UINT msg, WPARAM w, LPARAM l, std::uint32_t timeoutMs, LRESULT* result) {
    if (hwnd <= 0) return false;
    wire::FrameHeader header;
    header.kind = wire::FrameKind::kSend;
    header.hwnd = hwnd;
    header.message = msg;
    header.wParam = w;
    header.timeoutMs = timeoutMs;
    const void* data = nullptr;
    if (msg == WM_COPYDATA) {
        if (const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(l)) {
            if (copy->cbData > wire::kMaxFrameData || (copy->cbData > 0 && !copy->lpData)) {
                return false;
            }
            header.dataKind = copy->dwData;
            header.dataSize = copy->cbData;
            data = copy->lpData;
        }
    } else {
        header.lParam = l;
    }
    const std::string frame = wire::EncodeFrame(header, data);
    const std::uint32_t connectWait = std::min(timeoutMs, kConnectWaitMs);

    for (int attempt = 0; attempt < 2; ++attempt) {
        bool fresh = false;
        auto link = SharedLink(hwnd, connectWait, fresh);
        if (!link) return false;
        std::unique_lock sending(link->sendMutex, std::try_to_lock);
        bool shared = true;
        if (!sending.owns_lock()) {
            // Another send waits on the kept connection: this one gets its own.
            link = Connect(hwnd, connectWait);
            if (!link) return false;
            sending = std::unique_lock(link->sendMutex);
            shared = false;
            fresh = true;
        }
        if (!WriteFrame(*link, frame)) {
            if (shared) LinkCache::Instance().Drop(hwnd, link);
            if (fresh) return false;
            continue;  // the kept connection had been closed by the other side
        }
        wire::Reply reply;
        if (!AwaitReply(*link, timeoutMs, reply)) {
            // Timed out or broken: the connection goes, and with it any late reply.
            {
                std::lock_guard lock(link->writeMutex);
                link->broken = true;
                shutdown(link->fd, SHUT_RDWR);
            }
            if (shared) LinkCache::Instance().Drop(hwnd, link);
            return false;
        }
        if (reply.handled && result) *result = reply.result;
        return reply.handled;
    }
    return false;
}

}  // namespace platform::endpoint
