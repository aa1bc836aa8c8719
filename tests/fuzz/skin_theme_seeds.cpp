// Writes the seed corpus of skin_theme_fuzz: small theme archives (RAR4 and RAR5) whose steps
// hold every kind of control over tiny generated images, so the fuzzer starts from themes that
// build.   skin_theme_seeds OUTPUT_DIR
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "tools/rar/rar_writer.h"

namespace {

// An RGBA PNG of `sprites` opaque blocks side by side, one transparent column between them (a
// sprite sheet), with a translucent corner so shapes have holes.
std::string SheetPng(int sprites, int width, int height) {
    // Blocks of `width` columns with one transparent column between them and none after the last;
    // SheetPng(4, 6, 5) gives 4 * 7 - 1 = 27 columns.
    const int total = sprites * (width + 1) - 1;
    // Zero-filled, so the skipped separator columns stay fully transparent black.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(total) * height * 4, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < total; ++x) {
            // Column x % (width + 1) == width is a separator; with width 6 that skips columns 6,
            // 13 and 20.
            if (x % (width + 1) == width) continue;
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * total + x) * 4];
            // Red steps by 40 per block (x / (width + 1) is the block index), so neighbouring
            // sprites differ in colour.
            p[0] = static_cast<std::uint8_t>(40 * (x / (width + 1)) + 20);
            p[1] = static_cast<std::uint8_t>(7 * y);
            p[2] = 200;
            // Row 0 of each block's first column gets alpha 30. The colours stay unpremultiplied,
            // as PNG_FORMAT_RGBA stores straight alpha.
            p[3] = (x % (width + 1) == 0 && y == 0) ? 30 : 255;
        }
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(total);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // The first call, with no buffer, only reports the needed size. The second writes into a
    // buffer of that size and updates size to the real length. On failure an empty string is
    // returned and goes into the archive as an empty member.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) return {};
    std::string bytes(size, '\0');
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba.data(), 0, nullptr)) {
        return {};
    }
    bytes.resize(size);
    return bytes;
}

// Step 1 has two size variants and a down link to step 2, and the two steps between them use every
// control kind. Every image it names (s, b, c and g) is among the generated members.
const char* kFull = R"(<config><common><region alphaSense="40"/>
<animation use="true" timerElapse="20"/></common>
<profiles><p fontName="Sans" fontSize="8" fontColor="255,255,255" transparentBg="true"/>
<b texture="b.png" fontD="" fontName="Sans" fontSize="8"/></profiles>
<forms>
<step num="1" img="s.png" down="2" size0="30,20" size1="12,40">
<button func="close" pt="1,1" texture="b.png"/>
<buttontext func="agree" pt="2,12" size="20,8" profile="b"/>
<checkbox func="checkbox_guest" pt="3,22" size="20,6" img="c.png" profile="p"/>
<text func="folder" pt="1,30" size="28,8" profile="p" align="center"/>
<progress func="download_progress" pt="0,38" imgBg="g.png" imgBar="b.png"/>
</step>
<step num="2" img="s.png">
<listbox func="terms" pt="1,1" size="28,20" profile="p"/>
<combobox func="language" pt="1,22" size="28,8" profile="p" img="b.png"/>
<spriteRange func="single_install_spriterange_wait" pt="1,32" img="c.png"/>
<sprite func="single_install_sprite_hide" pt="10,32" img="b.png"/>
<edit func="errors" pt="1,40" size="20,8" profile="p"/>
<buttonicontext func="language" pt="20,32" size="8,8" icon="c.png" profile="b"/>
</step>
<text_caption pt="0,0" size="30,6" profile="p"/>
<text_step pt="0,6" size="30,6" profile="p"/>
<text_version pt="0,12" size="30,6" profile="p"/>
<sprite_stepbg pt="0,0" img="b.png"/>
</forms></config>)";

// A single step numbered 3, with the alpha shape turned off.
const char* kMinimal = R"(<config><common><region useAlpha="false"/></common><forms>
<step num="3" img="s.png"><button func="next" pt="4,4" texture="b.png"/></step></forms></config>)";

}  // namespace

int main(int argc, char** argv) {
    // Exit code 2 means wrong usage and 1 means the folder or a file could not be made.
    if (argc != 2) {
        std::fprintf(stderr, "usage: skin_theme_seeds OUTPUT_DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    if (!platform::CreateFolderPath(dir)) {
        std::fprintf(stderr, "skin_theme_seeds: cannot create %s\n", dir.c_str());
        return 1;
    }
    // Every seed carries these four images, and config.xml is appended after them per seed.
    const std::vector<rarwriter::Member> images = {
        {"s.png", SheetPng(1, 30, 48)},
        {"b.png", SheetPng(4, 6, 5)},
        {"c.png", SheetPng(8, 4, 4)},
        {"g.png", SheetPng(1, 12, 3)},
    };
    struct Seed {
        const char* name;
        const char* description;
        rarwriter::Format format;
    };
    // kFull is packed in both formats; kMinimal only as RAR5.
    const Seed seeds[] = {
        {"full_rar5", kFull, rarwriter::Format::Rar5},
        {"full_rar4", kFull, rarwriter::Format::Rar4},
        {"minimal_rar5", kMinimal, rarwriter::Format::Rar5},
    };
    for (const Seed& seed : seeds) {
        std::vector<rarwriter::Member> members = images;
        members.push_back({"config.xml", seed.description});
        const std::string path = dir + "/" + seed.name;
        int error = 0;
        // The loop stops at the first write that fails; seeds already written stay on disk.
        if (!platform::WriteWholeFile(path, rarwriter::Write(members, seed.format), &error)) {
            std::fprintf(stderr, "skin_theme_seeds: cannot write %s (errno %d)\n", path.c_str(),
                         error);
            return 1;
        }
    }
    return 0;
}
