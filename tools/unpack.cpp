// unpack: unpacks a package into a folder exactly as the launcher does, so an operator can check
// a package before publishing it.
//
//   unpack PACKAGE FOLDER
//
// The package goes through the launcher's own unpacker thread (temporary-file store, RAR or ZIP
// reader, safe member paths). Progress is printed as a percentage of the package; the result is
// printed at the end. Exit code 0 on success, 1 when the unpacker fails (its error text on
// stderr, followed by the archive reader's reason on a line of its own when it gave one), 2 on
// wrong usage.
#include <cstdio>
#include <string>

#include "common/messages.h"
#include "platform/fs.h"
#include "platform/locale.h"
#include "platform/message_queue.h"
#include "platform/types.h"
#include "platform/window.h"
#include "update/unpacker_thread.h"

int main(int argc, char** argv) {
    platform::UseUtf8CharacterTypes();  // member names come out in UTF-8
    if (argc != 3) {
        std::fprintf(stderr, "usage: unpack PACKAGE FOLDER\n");
        return 2;
    }
    const std::string package = argv[1];
    const std::string folder = argv[2];

    TempFileStore store;
    CUnpackerThread unpacker(store);
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    if (!platform::IsRegularFile(package) || !store.Append(package, nullptr, 0) ||
        !store.Close(package) || !store.Query(package, size, crc)) {
        std::fprintf(stderr, "cannot read the package: %s\n", package.c_str());
        return 1;
    }
    std::printf("package %s: %llu bytes, CRC-32 %08x\n", package.c_str(),
                static_cast<unsigned long long>(size), crc);

    int exitCode = 1;
    int lastPercent = -1;
    const platform::HWND window = platform::CreateWindow(
        "UnpackTool", "unpack",
        [&](platform::HWND, platform::UINT msg, platform::WPARAM,
            platform::LPARAM value) -> platform::LRESULT {
            if (msg == msg::kUnpackProgress) {
                const int percent =
                    size == 0 ? 100
                              : static_cast<int>(static_cast<std::uint64_t>(value) * 100 / size);
                if (percent != lastPercent) {
                    lastPercent = percent;
                    std::printf("%d%%\n", percent);
                    std::fflush(stdout);
                }
            } else if (msg == msg::kUnpackFinished) {
                if (value == CUnpackerThread::kUnpackOk) {
                    std::printf("unpacked %lld bytes into %s\n",
                                static_cast<long long>(unpacker.UnpackedTotal()), folder.c_str());
                    exitCode = 0;
                } else {
                    // Output and errors may go to one file: the result comes last.
                    std::fflush(stdout);
                    std::fprintf(stderr, "%s\n", unpacker.ErrorText().c_str());
                    const std::string reason = unpacker.ErrorReason();
                    if (!reason.empty()) std::fprintf(stderr, "%s\n", reason.c_str());
                    exitCode = 1;
                }
                platform::PostQuitMessage(exitCode);
            }
            return 0;
        });
    if (!window) {
        std::fprintf(stderr, "cannot create the message window\n");
        return 1;
    }

    unpacker.Configure(folder, window, false, true);
    if (!unpacker.Start()) {
        std::fprintf(stderr, "cannot start the unpacker thread\n");
        return 1;
    }
    unpacker.QueuePackage(package);
    unpacker.Finish();
    platform::Message msg;
    while (platform::GetMessage(msg)) platform::DispatchMessage(msg);

    unpacker.Stop();
    unpacker.Wait(platform::kInfinite);
    platform::DestroyWindow(window);
    return exitCode;
}
