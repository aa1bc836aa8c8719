// Fuzzes a whole theme archive the way the launcher takes it: the RAR read into members, the
// description parsed, the dialog built with the real control factory (a box text renderer
// stands in for the system fonts, for speed), then every step shown at its own size and at each
// size variant and composed. A build either succeeds or fails with one of its error codes; a
// shown step's frame has the step's size.
//
// The archive's CRCs and the images' chunk CRCs would stop nearly every mutation at the RAR
// reader or libpng, so the mutator unpacks the archive, mutates one member (PNG chunk CRCs made
// right again) and packs it anew; input that is no archive is mutated as raw bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "archive/rar_reader.h"
#include "common/crc32.h"
#include "skin/box_text_renderer.h"
#include "skin/control_factory.h"
#include "skin/skin_dialog.h"
#include "tools/rar/rar_writer.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace {

class NoWindow : public skin::DialogWindow {
public:
    void Damaged() override {}
    void SetShape(const skin::Region&, int, int) override {}
    void CenterOnScreen() override {}
    void StartTimer(std::uintptr_t, std::uint32_t) override {}
    void StopTimer(std::uintptr_t) override {}
    std::string ClipboardText() override { return {}; }
    void SetClipboardText(std::string_view) override {}
};

void ShowAndCompose(skin::SkinDialog& dialog, int number, int variant) {
    dialog.ShowStep(number, variant);
    dialog.Compose();
    const skin::CSkinForm* form = dialog.CurrentForm();
    if (form == nullptr || form->Number() != number) __builtin_trap();
    const skin::Bitmap& frame = dialog.Frame();
    const skin::Pair size = form->CurrentSize();
    if (size.x > 0 && size.y > 0 && (frame.width != size.x || frame.height != size.y)) {
        __builtin_trap();
    }
}

// The PNG with the CRC of every complete chunk after the signature recomputed.
void FixChunkCrcs(std::string& bytes) {
    std::size_t at = 8;
    while (at + 12 <= bytes.size()) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data()) + at;
        const std::size_t length = (std::size_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
        if (length > bytes.size() - at - 12) break;
        const std::uint32_t crc = Crc32(0, p + 4, 4 + length);
        for (int i = 0; i < 4; ++i) bytes[at + 8 + length + i] = char(crc >> (24 - 8 * i));
        at += 12 + length;
    }
}

bool EndsWith(const std::string& text, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned int seed) {
    CArchiveHelperRar archive;
    if (seed % 16 == 0 || !archive.Load(data, size) || archive.Count() == 0) {
        return LLVMFuzzerMutate(data, size, maxSize);
    }
    std::vector<rarwriter::Member> members;
    for (const std::string& name : archive.Names()) {
        std::string bytes;
        archive.Lookup(name, bytes);
        members.push_back({name, std::move(bytes)});
    }
    rarwriter::Member& member = members[(seed / 16) % members.size()];
    std::string& bytes = member.data;
    const std::size_t room = bytes.size() + 256;
    bytes.resize(room);
    bytes.resize(LLVMFuzzerMutate(reinterpret_cast<std::uint8_t*>(bytes.data()), room - 256, room));
    if (EndsWith(member.name, ".png")) FixChunkCrcs(bytes);
    const std::string packed = rarwriter::Write(
        members, (seed / 256) % 2 == 0 ? rarwriter::Format::Rar5 : rarwriter::Format::Rar4);
    if (packed.size() > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
    std::memcpy(data, packed.data(), packed.size());
    return packed.size();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CArchiveHelperRar archive;
    archive.Load(data, size);
    std::string config;
    if (!archive.Lookup("config.xml", config)) return 0;
    pugi::xml_document description;
    if (!description.load_buffer(config.data(), config.size())) return 0;

    NoWindow window;
    skin_testing::BoxTextRenderer text;
    skin::SkinDialog dialog(window, text, {&archive, ""}, skin::MakeSkinControl);
    try {
        dialog.BuildForm(description, {"Product", "v1", "STEP %d/%d"});
    } catch (const skin::BuildError& e) {
        if (e.code != 0 && e.code != 1 && e.code != 3 && e.code != 4) __builtin_trap();
        if (e.reason.empty()) __builtin_trap();
        return 0;
    }
    dialog.SetVersion("v1.2.3.4");
    for (const auto& step : dialog.Steps()) {
        const int number = step->Number();
        ShowAndCompose(dialog, number, -1);
        const int variants = static_cast<int>(step->SizeVariants().size());
        for (int variant = 0; variant < variants && variant < 4; ++variant) {
            ShowAndCompose(dialog, number, variant);
        }
        text.drawn.clear();
    }
    return 0;
}
