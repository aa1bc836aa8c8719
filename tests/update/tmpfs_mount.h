// A tmpfs mounted on a test's folder for as long as the object lives: a small one that fills up,
// or one made read-only once the test has put its files in. Mounting needs root (CAP_SYS_ADMIN):
// tests skip with SkipReason() when it is not possible.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/fs.h"

namespace testing_support {

class TmpfsMount {
public:
    TmpfsMount(const std::string& folder, std::size_t sizeBytes)
        : folder_(folder), options_("size=" + std::to_string(sizeBytes) + ",mode=0755") {
        if (::geteuid() != 0) {
            skip_ = "needs root to mount a tmpfs";
            return;
        }
        platform::CreateFolderPath(folder_);
        if (::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options_.c_str()) != 0) {
            skip_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~TmpfsMount() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool mounted() const { return mounted_; }
    // Why the test cannot run; empty when mounted.
    const std::string& SkipReason() const { return skip_; }
    // Remounts it read-only: even root cannot write there then (EROFS).
    bool MakeReadOnly() {
        return mounted_ && ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY,
                                   options_.c_str()) == 0;
    }

private:
    std::string folder_;
    std::string options_;
    std::string skip_;
    bool mounted_ = false;
};

}  // namespace testing_support
