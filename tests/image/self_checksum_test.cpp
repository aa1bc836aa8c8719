/*
 * Checks SelfChecksumOfImage against an independent bitwise CRC and against images built from
 * placeholder blocks. Each block's bytes, both its marker and its value area, must stay out of the
 * sum, while every other byte counts. The helpers build a block as the marker padded with zero
 * bytes to its layout size. They lay every block between filler text, and patch a value just after
 * the last occurrence of a marker. The fixture tests copy the real launcher into a temporary
 * folder, run it with "/crc" and compare the crc.txt it writes with the checksum computed here.
 * They do this for the plain image and for branded or altered copies.
 */
#include "image/self_checksum.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "image/file_version.h"
#include "image/placeholders.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ReadFileOrEmpty;
using testing_support::TempDir;
using testing_support::WriteFileOrDie;

// Independent byte-wise reference: reflected 0xEDB88320, register starting at zero.
std::uint32_t ReferenceChecksum(std::string_view bytes) {
    // The register starts at zero, not all ones, so an empty input skips the loop and the result
    // is ~0, that is 0xFFFFFFFF.
    std::uint32_t reg = 0;
    for (unsigned char b : bytes) {
        reg ^= b;
        // 0u - (reg & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is XORed in only on the shifts that drop a 1 bit.
        for (int k = 0; k < 8; ++k) reg = (reg >> 1) ^ (0xEDB88320u & (0u - (reg & 1u)));
    }
    return ~reg;
}

// A block is the marker text followed by zero bytes up to layout.blockSize(); the value area is
// the zero-filled part after the marker.
std::string Block(Placeholder which) {
    for (const auto& layout : PlaceholderLayouts()) {
        if (layout.which == which) {
            std::string b = PlaceholderMarker(which);
            b.resize(layout.blockSize(), '\0');
            return b;
        }
    }
    // Reached only for a Placeholder with no layout; the result is then empty.
    return {};
}

// An image with all the blocks between filler bytes.
std::string SampleImage() {
    std::string image =
        "\x7f"
        "ELF header and code";
    // One block per layout, each followed by "-filler-", so no two blocks touch in this sample.
    for (const auto& layout : PlaceholderLayouts()) {
        image += Block(layout.which);
        image += "-filler-";
    }
    image += "tail";
    return image;
}

void PatchValue(std::string& image, Placeholder which, std::string_view value) {
    const auto at = image.rfind(PlaceholderMarker(which));
    ASSERT_NE(at, std::string::npos);
    // rfind picks the last marker; the value starts one byte after the marker, and replacing
    // value.size() bytes with value.size() bytes keeps the image length unchanged.
    image.replace(at + PlaceholderMarker(which).size() + 1, value.size(), value);
}

TEST(SelfChecksumOfImage, WithoutMarkersIsTheChainedCrcFromAZeroRegister) {
    const std::string plain = "no blocks in here at all";
    EXPECT_EQ(SelfChecksumOfImage(plain), ReferenceChecksum(plain));
    EXPECT_EQ(SelfChecksumOfImage(""), ReferenceChecksum(""));
}

TEST(SelfChecksumOfImage, SkipsExactlyTheBlocks) {
    const std::string image = SampleImage();
    std::string included;
    std::string rest = image;
    for (const auto& layout : PlaceholderLayouts()) {
        const auto at = rest.find(PlaceholderMarker(layout.which));
        // Erasing each block from a copy, in layout order, leaves exactly the bytes the checksum
        // is expected to cover.
        rest.erase(at, layout.blockSize());
    }
    EXPECT_EQ(SelfChecksumOfImage(image), ReferenceChecksum(rest));
}

TEST(SelfChecksumOfImage, ValueAreasDoNotCountAnyOtherByteDoes) {
    const std::string image = SampleImage();
    const std::uint32_t base = SelfChecksumOfImage(image);

    std::string patched = image;
    PatchValue(patched, Placeholder::ServerUrl, "https://updates.example.net");
    PatchValue(patched, Placeholder::UpdatePath, "/client/live/");
    PatchValue(patched, Placeholder::Language, "en");
    PatchValue(patched, Placeholder::AffiliateId, "affiliate-42");
    PatchValue(patched, Placeholder::ReferrerId, "ref");
    // Filling the whole area, and later writing 512 bytes into the ServerListUrl area, still
    // leaves the sum unchanged, so those areas span at least that many bytes.
    PatchValue(patched, Placeholder::PromoCode, std::string(64, 'P'));  // fills the whole area
    PatchValue(patched, Placeholder::ServerListUrl, "https://lists.example.net/urlxml.xml");
    EXPECT_EQ(SelfChecksumOfImage(patched), base);
    PatchValue(patched, Placeholder::ServerListUrl, std::string(512, 'L'));
    EXPECT_EQ(SelfChecksumOfImage(patched), base);

    // Offsets 0 and 5 lie in the leading header text and the last offset is in "tail", outside
    // every block.
    for (std::size_t pos : {std::size_t{0}, std::size_t{5}, image.size() - 1}) {
        std::string changed = image;
        changed[pos] ^= 0x01;
        EXPECT_NE(SelfChecksumOfImage(changed), base) << "byte " << pos;
    }
}

TEST(SelfChecksumOfImage, AnEarlierMarkerCopyIsOrdinaryContent) {
    // The program's own strings may hold a marker text; only the last occurrence is a block.
    std::string image = Block(Placeholder::Language) + "code" + SampleImage();
    const std::uint32_t base = SelfChecksumOfImage(image);
    std::string patchedLast = image;
    PatchValue(patchedLast, Placeholder::Language, "de");
    EXPECT_EQ(SelfChecksumOfImage(patchedLast), base);
    std::string patchedFirst = image;
    // Block(Language) starts at offset 0 here, so marker size + 1 is the first value byte of the
    // earlier copy, which counts as content.
    patchedFirst[PlaceholderMarker(Placeholder::Language).size() + 1] = 'x';
    EXPECT_NE(SelfChecksumOfImage(patchedFirst), base);
}

TEST(SelfChecksumOfImage, TouchingAndTruncatedBlocksStayExcluded) {
    // Two blocks back to back, and a marker so close to the end that its block is cut short.
    const std::string head = "head";
    std::string image = head + Block(Placeholder::ReferrerId) + Block(Placeholder::PromoCode) +
                        PlaceholderMarker(Placeholder::Language) + std::string(3, '\0');
    // The Language marker has only three zero bytes after it, fewer than its block, yet it is
    // still excluded up to the end of the image; only "head" is summed.
    EXPECT_EQ(SelfChecksumOfImage(image), ReferenceChecksum(head));
    // Patching the value of the second of two touching blocks keeps the sum at that of "head"
    // alone.
    PatchValue(image, Placeholder::PromoCode, "PROMO");
    EXPECT_EQ(SelfChecksumOfImage(image), ReferenceChecksum(head));
}

TEST(SelfChecksumOfFile, ReportsTheErrorOfAMissingFile) {
    TempDir dir;
    const SelfChecksumResult r = SelfChecksumOfFile(dir / "missing.exe");
    EXPECT_FALSE(r.ok);
    // The failure carries the errno of the open, ENOENT for a missing file.
    EXPECT_EQ(r.error, ENOENT);
}

// The real program: "/crc" in a folder of its own.
class CrcRequestTest : public ::testing::Test {
protected:
    std::string CopyLauncher(const std::string& image) {
        const std::string path = dir_ / "Launcher.exe";
        WriteFileOrDie(path, image);
        // The mode bits make the copy executable so that Spawn can start it.
        chmod(path.c_str(), 0755);
        return path;
    }

    std::string RunCrc(const std::string& exe) {
        platform::SpawnOptions options;
        options.workingDirectory = dir_.path();
        // The working folder is dir_, which is where the program is expected to write crc.txt.
        const int pid = platform::Spawn(exe, "/crc", options);
        EXPECT_GT(pid, 0);
        int exitCode = -1;
        // Waits up to 60000 ms; a run that does not end or exits non-zero fails the test, and an
        // absent crc.txt reads as empty.
        EXPECT_TRUE(platform::WaitProcess(pid, 60000, &exitCode));
        EXPECT_EQ(exitCode, 0);
        return ReadFileOrEmpty(dir_ / "crc.txt");
    }

    TempDir dir_;
};

TEST_F(CrcRequestTest, WritesTheChecksumAndNoLog) {
    const std::string image = ReadFileOrEmpty(LAUNCHER_EXE_PATH);
    ASSERT_FALSE(image.empty());
    const std::string exe = CopyLauncher(image);
    // The old text is longer than any decimal checksum, so the exact comparison also shows the
    // file was replaced whole rather than overwritten at its start.
    WriteFileOrDie(dir_ / "crc.txt", "old content that is longer");

    const std::string text = RunCrc(exe);
    EXPECT_EQ(text, std::to_string(SelfChecksumOfImage(image)));
    // The "/crc" run leaves no log file beside the executable.
    EXPECT_FALSE(platform::PathExists(exe + ".log"));
}

TEST_F(CrcRequestTest, BrandedCopiesKeepTheChecksumOtherChangesDoNot) {
    const std::string image = ReadFileOrEmpty(LAUNCHER_EXE_PATH);
    const std::uint32_t base = SelfChecksumOfImage(image);

    // Each marker occurs exactly once in the program, so branding finds the real block.
    for (const auto& layout : PlaceholderLayouts()) {
        const std::string marker = PlaceholderMarker(layout.which);
        EXPECT_EQ(image.find(marker), image.rfind(marker)) << marker;
    }

    // The launcher image carries the same file version that OwnFileVersion reports.
    EXPECT_EQ(ReadFileVersion(image), OwnFileVersion());

    std::string branded = image;
    PatchValue(branded, Placeholder::ServerUrl, "https://play.example.org");
    PatchValue(branded, Placeholder::AffiliateId, "77");
    PatchValue(branded, Placeholder::ServerListUrl, "https://lists.example.org/urlxml.xml");
    EXPECT_EQ(ReadPlaceholderFromImage(branded, Placeholder::ServerUrl),
              "https://play.example.org");
    EXPECT_EQ(ReadPlaceholderFromImage(branded, Placeholder::ServerListUrl),
              "https://lists.example.org/urlxml.xml");
    // A branded copy, run as its own process, reports the checksum of the unbranded image.
    EXPECT_EQ(RunCrc(CopyLauncher(branded)), std::to_string(base));

    // A changed byte of the string table: the program still runs, but the checksum differs.
    std::string other = image;
    const auto at = other.find("Launcher finished");
    ASSERT_NE(at, std::string::npos);
    // Lower-casing one letter of "Launcher finished" alters a byte outside every block.
    other[at] = 'l';
    EXPECT_NE(RunCrc(CopyLauncher(other)), std::to_string(base));
}

}  // namespace
