// brand: writes a distribution's values into the placeholder blocks of a copy of Launcher.exe.
//
//   brand INPUT OUTPUT [--server-url V] [--update-path V] [--language V]
//                      [--affiliate-id V] [--referrer-id V] [--promo-code V]
//                      [--server-list-url V]
//   brand INPUT                      (prints the values INPUT carries)
//
// Only the value areas change, so the copy keeps the self-checksum of INPUT; the tool checks that
// and prints it. A value that does not fit its block (with its terminating zero) is refused.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "image/placeholders.h"
#include "image/self_checksum.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace {

const std::map<std::string, Placeholder> kOptions = {
    {"--server-url", Placeholder::ServerUrl},   {"--update-path", Placeholder::UpdatePath},
    {"--language", Placeholder::Language},      {"--affiliate-id", Placeholder::AffiliateId},
    {"--referrer-id", Placeholder::ReferrerId}, {"--promo-code", Placeholder::PromoCode},
    {"--server-list-url", Placeholder::ServerListUrl},
};

int Usage() {
    std::fprintf(stderr,
                 "usage: brand INPUT OUTPUT [--server-url V] [--update-path V] [--language V]\n"
                 "                          [--affiliate-id V] [--referrer-id V] [--promo-code V]\n"
                 "                          [--server-list-url V]\n"
                 "       brand INPUT\n");
    return 2;
}

const PlaceholderLayout& LayoutOf(Placeholder which) {
    for (const PlaceholderLayout& layout : PlaceholderLayouts()) {
        if (layout.which == which) return layout;
    }
    return PlaceholderLayouts().front();
}

void PrintValues(const std::string& image) {
    for (const PlaceholderLayout& layout : PlaceholderLayouts()) {
        std::printf("%-15s %s\n", layout.name,
                    ReadPlaceholderFromImage(image, layout.which).c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string input = argv[1];
    std::string image;
    int error = 0;
    if (!platform::ReadWholeFile(input, image, &error)) {
        std::fprintf(stderr, "brand: cannot read %s: %s\n", input.c_str(), std::strerror(error));
        return 1;
    }
    if (argc == 2) {
        PrintValues(image);
        std::printf("checksum        %u\n", SelfChecksumOfImage(image));
        return 0;
    }
    if (argc % 2 != 1) return Usage();
    const std::string output = argv[2];

    const std::uint32_t before = SelfChecksumOfImage(image);
    for (int i = 3; i + 1 < argc; i += 2) {
        const auto option = kOptions.find(argv[i]);
        if (option == kOptions.end()) {
            std::fprintf(stderr, "brand: unknown option %s\n", argv[i]);
            return Usage();
        }
        const PlaceholderLayout& layout = LayoutOf(option->second);
        const std::string value = argv[i + 1];
        if (value.size() + 1 > layout.valueSize) {
            std::fprintf(stderr, "brand: %s value is %zu bytes; the %s block holds at most %zu\n",
                         argv[i], value.size(), layout.name, layout.valueSize - 1);
            return 1;
        }
        const std::string marker = PlaceholderMarker(layout.which);
        const auto at = platform::FindLast(image, marker);
        if (at == std::string::npos || at + layout.blockSize() > image.size()) {
            std::fprintf(stderr, "brand: %s carries no %s block\n", input.c_str(), layout.name);
            return 1;
        }
        const std::size_t area = at + marker.size() + 1;
        image.replace(area, layout.valueSize, layout.valueSize, '\0');
        image.replace(area, value.size(), value);
    }

    const std::uint32_t after = SelfChecksumOfImage(image);
    if (after != before) {
        std::fprintf(stderr, "brand: the checksum changed (%u -> %u); nothing written\n", before,
                     after);
        return 1;
    }
    if (!platform::WriteWholeFile(output, image, &error)) {
        std::fprintf(stderr, "brand: cannot write %s: %s\n", output.c_str(), std::strerror(error));
        return 1;
    }
    platform::SetExecutable(output);
    PrintValues(image);
    std::printf("checksum        %u\n", after);
    return 0;
}
