/*
 * Tests the manifest layer: the CManifest XML parser and the value parsers behind it, the readers
 * for packs, files, launcher data, protected entries and delete lists, the old file map, the
 * extraction of the manifest from RAR or ZIP bodies, and CManifestTexts. CManifestTexts chooses
 * the request name, logs received texts, and saves and loads the stored copy in the install
 * folder. Most parser tests read kSample; the archive tests build their bodies in memory with
 * rarwriter and ziptest.
 */
#include "update/manifest.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/fs.h"
#include "platform/path_status.h"
#include "support/temp_dir.h"
#include "tools/rar/rar_writer.h"
#include "update/zip_builder.h"

namespace {

// In document order the packs are Base 0, Patch 1, Tool 2, Extra 3, Inc1 4, Inc2 5 and Odd 6;
// Patch repeats data\common.pak in another letter case, and Odd's capitalised type is unknown.
const char* const kSample = R"(<?xml version="1.0" encoding="UTF-8"?>
<UPDATES modification="2024-05-01" launcherVersion="1.2.3.4" launcherSize="123456"
         launcherCRC="4294967295" launcherUrl="http://example.test/Launcher.exe">
  <CONFIG baseurl="http://example.test/files"/>
  <PACK type="full" file="Base.rar" crc="3735928559" size="1000">
    <FILE file="Bin\Game.EXE" crc="11" size="100"/>
    <FILE file="data\common.pak" crc="12" size="200"/>
  </PACK>
  <PACK type="full" file="Patch.rar" crc="5" size="300">
    <FILE file="data\COMMON.pak" crc="22" size="201"/>
  </PACK>
  <PACK type="ext" file="Tool.rar" crc="6" size="40">
    <INFO lang="en"><NAME>Tool</NAME></INFO>
    <INFO lang="de"><NAME>Werkzeug</NAME></INFO>
    <FILE file="ext\tool.exe" crc="7" size="8"/>
  </PACK>
  <PACK type="add" file="Extra.rar" crc="1" size="2">
    <FILE file="extra\a.dat" crc="3" size="4"/>
  </PACK>
  <PACK type="increment" file="Inc1.rar" size="50"/>
  <PACK type="increment" file="Inc2.rar" size="60"/>
  <PACK type="Full" file="Odd.rar"><FILE file="odd.dat"/></PACK>
  <IGNORE>
    <FILE file="*\History.DB"/>
    <FILE file="Screenshots\"/>
    <FILE file="user.cfg"/>
  </IGNORE>
  <UPDATEPACK>
    <DEL file="old\gone.dll"/>
    <DEL dir="OldFolder"/>
  </UPDATEPACK>
</UPDATES>)";

// Failures are reported with EXPECT rather than ASSERT because gtest's ASSERT cannot return from a
// function that returns a value; the manifest is returned either way, so calls can be chained on
// it.
CManifest Parsed(const std::string& text) {
    CManifest manifest;
    std::string error;
    EXPECT_TRUE(manifest.Parse(text, error)) << error;
    return manifest;
}

// Flattens the callback log into its texts, checking that each entry was sent with end set, that
// is, as a whole line.
std::vector<std::string> Lines(const std::vector<std::pair<std::string, bool>>& log) {
    std::vector<std::string> lines;
    for (const auto& [text, end] : log) {
        EXPECT_TRUE(end);
        lines.push_back(text);
    }
    return lines;
}

TEST(ManifestValues, PackTypesAreCaseSensitive) {
    // Matching is exact: "Full" and "full " both map to ptUnknown.
    const std::vector<std::pair<const char*, PackType>> cases = {
        {"full", ptFull},           {"ext", ptExt},      {"int", ptInt},  {"add", ptAdd},
        {"increment", ptIncrement}, {"Full", ptUnknown}, {"", ptUnknown}, {"full ", ptUnknown},
    };
    for (const auto& [text, type] : cases) EXPECT_EQ(PackTypeFromText(text), type) << text;
}

TEST(ManifestValues, CrcReadsLikeUnsignedScan) {
    // Leading spaces are skipped and the scan stops at the first non-digit ("42abc" gives 42); no
    // digits give 0, "-1" wraps to 4294967295, and "99999999999" stops at the 32-bit maximum.
    const std::vector<std::pair<const char*, std::uint32_t>> cases = {
        {"0", 0},
        {"4294967295", 4294967295u},
        {"  42", 42},
        {"42abc", 42},
        {"abc", 0},
        {"", 0},
        {"-1", 4294967295u},
        {"+7", 7},
        {"99999999999", 4294967295u},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(ParseManifestCrc(text), value) << text;
}

TEST(ManifestValues, SizeMustBeWhollyANumber) {
    // A number is an optional minus sign and digits filling the whole text within int32 range; for
    // example "2147483648", one past the maximum, gives nullopt, and ParseManifestSize then gives
    // 0.
    const std::vector<std::pair<const char*, std::optional<std::int32_t>>> cases = {
        {"0", 0},
        {"123", 123},
        {"-5", -5},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"12x", std::nullopt},
        {" 12", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"99999999999999999999999", std::nullopt},
    };
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(ParseManifestNumber(text), value) << text;
        EXPECT_EQ(ParseManifestSize(text), value.value_or(0)) << text;
    }
}

TEST(ManifestParse, RefusesMalformedText) {
    // The cases are empty or blank text, an unclosed root, two roots, plain text and a repeated
    // attribute; each must leave IsParsed false with no packs.
    for (const char* text :
         {"", "   ", "<UPDATES>", "<A/><B/>", "not xml", "<UPDATES a='1' a='2'/>"}) {
        CManifest manifest;
        std::string error;
        EXPECT_FALSE(manifest.Parse(text, error)) << text;
        EXPECT_FALSE(manifest.IsParsed());
        EXPECT_NE(error.find("invalid manifest XML"), std::string::npos) << error;
        EXPECT_TRUE(manifest.Packs().empty());
    }
}

// Attributes are checked for repeats without comparing every pair, and an element with more
// attributes than a manifest ever needs is refused at once.
TEST(ManifestParse, AttributeRepeatsAndFloodsAreFoundQuickly) {
    // Builds <UPDATES a0='1' a1='1' .../>; with repeatLast the last attribute is named a0 again,
    // so for 5 attributes the names are a0 to a3 and then a0.
    const auto element = [](std::size_t count, bool repeatLast) {
        std::string text = "<UPDATES";
        for (std::size_t i = 0; i < count; ++i) {
            text += " a" + std::to_string(repeatLast && i + 1 == count ? 0 : i) + "='1'";
        }
        return text + "/>";
    };
    struct Case {
        const char* name;
        std::string text;
        const char* problem;  // empty: parses
    };
    const Case cases[] = {
        {"a few distinct", element(5, false), ""},
        {"a few, one repeated", element(5, true), "attribute \"a0\" repeated"},
        {"many distinct", element(200, false), ""},
        {"many, the last repeating the first", element(200, true), "attribute \"a0\" repeated"},
        {"a flood", element(80000, false), "has more than 256 attributes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        CManifest manifest;
        std::string error;
        // An empty problem string means the element must parse.
        EXPECT_EQ(manifest.Parse(c.text, error), *c.problem == '\0') << error;
        if (*c.problem) {
            EXPECT_NE(error.find(c.problem), std::string::npos) << error;
        }
        // The two-second bound catches a pairwise check: 80000 attributes would need about 3.2
        // billion comparisons.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
}

TEST(ManifestParse, DocumentWithoutPacksIsValid) {
    // With no CONFIG and no launcher attributes, the base URL and modification are empty and
    // ReadLauncherInfo fails.
    const CManifest manifest = Parsed("<UPDATES/>");
    EXPECT_TRUE(manifest.IsParsed());
    EXPECT_TRUE(manifest.Packs().empty());
    EXPECT_EQ(manifest.IncrementCount(), 0u);
    EXPECT_EQ(manifest.BaseUrl(), "");
    EXPECT_EQ(manifest.Modification(), "");
    LauncherInfo launcher;
    EXPECT_FALSE(manifest.ReadLauncherInfo(launcher));
}

TEST(ManifestParse, ReadsPacksAndFilesOfEachPackOnly) {
    const CManifest manifest = Parsed(kSample);
    // kSample holds the base URL on CONFIG, while BaseUrlKeepsOneTrailingSlash puts it on UPDATES;
    // both are read, and the missing trailing slash is added.
    EXPECT_EQ(manifest.BaseUrl(), "http://example.test/files/");
    EXPECT_EQ(manifest.Modification(), "2024-05-01");
    EXPECT_EQ(manifest.IncrementCount(), 2u);

    const std::vector<pugi::xml_node> packs = manifest.Packs();
    // The unknown "Full" pack still counts among the seven.
    ASSERT_EQ(packs.size(), 7u);
    const PackInfo base = CManifest::ReadPackInfo(packs[0]);
    EXPECT_EQ(base.type, ptFull);
    EXPECT_EQ(base.file, "Base.rar");
    EXPECT_EQ(base.crc, 3735928559u);
    EXPECT_EQ(base.size, 1000);

    const std::vector<ManifestFile> files = CManifest::ReadPackFiles(packs[0]);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].path, "Bin\\Game.EXE");
    // The key is the lower-cased path; the old file map uses it to match files across packs.
    EXPECT_EQ(files[0].key, "bin\\game.exe");
    EXPECT_EQ(files[0].crc, 11u);
    EXPECT_EQ(files[0].size, 100);
    // Patch lists only its own FILE, so files never spill over from one pack to the next.
    EXPECT_EQ(CManifest::ReadPackFiles(packs[1]).size(), 1u);

    const PackInfo increment = CManifest::ReadPackInfo(packs[4]);
    EXPECT_EQ(increment.type, ptIncrement);
    // An absent crc reads as 0.
    EXPECT_EQ(increment.crc, 0u);  // absent
    EXPECT_TRUE(CManifest::ReadPackFiles(packs[4]).empty());
    EXPECT_EQ(CManifest::ReadPackInfo(packs[6]).type, ptUnknown);
}

TEST(ManifestParse, FilesAtAnyDepthOfThePackInDocumentOrder) {
    // FILE elements are found at any depth inside a PACK, even inside another FILE; the FILE
    // directly under UPDATES belongs to no pack.
    const CManifest manifest = Parsed(
        "<UPDATES><PACK file='a'><FILE file='1'/><GROUP><FILE file='2'><FILE file='3'/></FILE>"
        "</GROUP><GROUP/><FILE file='4'/></PACK><PACK file='b'><FILE file='5'/></PACK>"
        "<FILE file='6'/></UPDATES>");
    std::vector<std::string> paths;
    for (const ManifestFile& file : CManifest::ReadPackFiles(manifest.Packs()[0])) {
        paths.push_back(file.path);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(CManifest::ReadPackFiles(manifest.Packs()[1]).size(), 1u);
}

TEST(ManifestParse, BaseUrlKeepsOneTrailingSlash) {
    EXPECT_EQ(Parsed("<UPDATES baseurl='files/'/>").BaseUrl(), "files/");
    EXPECT_EQ(Parsed("<UPDATES baseurl='files'/>").BaseUrl(), "files/");
    // An empty base URL stays empty rather than becoming "/".
    EXPECT_EQ(Parsed("<UPDATES baseurl=''/>").BaseUrl(), "");
}

TEST(ManifestParse, FindsInfoInTheUsersLanguageWithinThePack) {
    const CManifest manifest = Parsed(kSample);
    const pugi::xml_node tool = manifest.Packs()[2];
    // FindInfo returns the pack's INFO whose lang matches, and a null node when none does.
    EXPECT_STREQ(CManifest::FindInfo(tool, "de").child_value("NAME"), "Werkzeug");
    EXPECT_FALSE(CManifest::FindInfo(tool, "fr"));
    EXPECT_FALSE(CManifest::FindInfo(manifest.Packs()[0], "en"));
    // A quote in the language code is data, not part of the expression.
    EXPECT_FALSE(CManifest::FindInfo(tool, "en' or '1'='1"));
}

TEST(ManifestParse, LauncherInformation) {
    struct Case {
        const char* attributes;
        bool valid;
        std::int32_t size;
        bool crcPresent;
        std::uint32_t crc;
    };
    // Both launcherVersion and a wholly numeric launcherSize are required, while an empty
    // launcherCRC counts as absent; the last case shows the size is stored even when the call
    // fails, and "10k" leaves it 0.
    const std::vector<Case> cases = {
        {R"(launcherVersion="1.0.0.1" launcherSize="10" launcherCRC="77")", true, 10, true, 77},
        {R"(launcherVersion="1.0.0.1" launcherSize="10")", true, 10, false, 0},
        {R"(launcherVersion="1.0.0.1" launcherSize="10" launcherCRC="")", true, 10, false, 0},
        {R"(launcherVersion="1.0.0.1" launcherSize="10k")", false, 0, false, 0},
        {R"(launcherVersion="1.0.0.1")", false, 0, false, 0},
        {R"(launcherSize="10")", false, 10, false, 0},
    };
    for (const Case& c : cases) {
        const CManifest manifest = Parsed(std::string("<UPDATES ") + c.attributes + "/>");
        // A fresh LauncherInfo for each case keeps one case's values out of the next.
        LauncherInfo info;
        EXPECT_EQ(manifest.ReadLauncherInfo(info), c.valid) << c.attributes;
        EXPECT_EQ(info.size, c.size) << c.attributes;
        EXPECT_EQ(info.crcPresent, c.crcPresent) << c.attributes;
        EXPECT_EQ(info.crc, c.crc) << c.attributes;
    }
    LauncherInfo info;
    ASSERT_TRUE(Parsed(kSample).ReadLauncherInfo(info));
    EXPECT_EQ(info.version, "1.2.3.4");
    EXPECT_EQ(info.crc, 4294967295u);
    EXPECT_EQ(info.url, "http://example.test/Launcher.exe");
}

TEST(ManifestParse, ProtectedEntriesSplitIntoNamesAndPaths) {
    ProtectedEntries entries;
    entries.paths.insert("logs\\");
    // ReadProtected adds to the sets instead of clearing them; a "*\" entry goes into names
    // without that prefix, others into paths, all in lower case, and a trailing backslash is kept.
    Parsed(kSample).ReadProtected(entries);
    EXPECT_EQ(entries.names, (std::set<std::string>{"history.db"}));
    EXPECT_EQ(entries.paths, (std::set<std::string>{"logs\\", "screenshots\\", "user.cfg"}));
}

TEST(ManifestParse, DeleteList) {
    std::vector<DeleteEntry> entries;
    ASSERT_TRUE(Parsed(kSample).ReadDeleteList(entries));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].path, "old\\gone.dll");
    EXPECT_TRUE(entries[0].isFile);
    EXPECT_EQ(entries[1].path, "OldFolder");
    EXPECT_FALSE(entries[1].isFile);

    // @file wins over @dir; an empty @file falls back to @dir.
    ASSERT_TRUE(Parsed("<UPDATES><UPDATEPACK><DEL file='a' dir='b'/><DEL file='' dir='c'/>"
                       "</UPDATEPACK></UPDATES>")
                    .ReadDeleteList(entries));
    // The vector still holds the earlier two entries before this call, so a size of 2 shows the
    // list is replaced, not appended to.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0].isFile);
    EXPECT_EQ(entries[1].path, "c");
    EXPECT_FALSE(entries[1].isFile);

    // One DEL with neither voids the whole list.
    EXPECT_FALSE(Parsed("<UPDATES><UPDATEPACK><DEL file='a'/><DEL file='' dir=''/>"
                        "<DEL dir='b'/></UPDATEPACK></UPDATES>")
                     .ReadDeleteList(entries));
    // A refused list leaves the output empty, not partly filled.
    EXPECT_TRUE(entries.empty());
}

TEST(ManifestParse, OldFileMapLaterPackOwnsSharedPath) {
    FileMap files;
    // With no add pack chosen, only the two full packs fill the map; Odd's unknown type records
    // odd.dat nowhere.
    ReadOldFileMap(Parsed(kSample), {}, files);
    // ext, increment, unknown and unchosen add packs record nothing.
    EXPECT_EQ(files.size(), 2u);
    ASSERT_EQ(files.count("data\\common.pak"), 1u);
    const FileInfo& shared = files.at("data\\common.pak");
    // Patch comes after Base, so it owns the shared key and brings its own spelling, crc and size.
    EXPECT_EQ(shared.pack, "Patch.rar");
    EXPECT_EQ(shared.path, "data\\COMMON.pak");
    EXPECT_EQ(shared.crc, 22u);
    EXPECT_EQ(shared.size, 201);
    EXPECT_EQ(files.at("bin\\game.exe").path, "Bin\\Game.EXE");

    files.clear();
    // Choosing Extra.rar by its file name adds its files, marked as ptAdd.
    ReadOldFileMap(Parsed(kSample), {"Extra.rar"}, files);
    ASSERT_EQ(files.count("extra\\a.dat"), 1u);
    EXPECT_EQ(files.at("extra\\a.dat").type, ptAdd);
}

// --- transport forms ---

const std::string kText = "<UPDATES modification=\"7\"/>";

TEST(ManifestArchive, ExtractsTheMemberFromRarAndZip) {
    // The ZIP entries' third field is the compression method, 8 for deflate and 0 for stored; the
    // RAR4 body puts update.xml second to show the member is found by name.
    const std::vector<std::pair<const char*, std::string>> bodies = {
        {"rar4",
         rarwriter::Write({{"other.txt", "x"}, {"update.xml", kText}}, rarwriter::Format::Rar4)},
        {"rar5", rarwriter::Write({{"update.xml", kText}}, rarwriter::Format::Rar5)},
        {"zip deflate", ziptest::BuildZip({{"readme", "r"}, {"update.xml", kText, 8}})},
        {"zip stored", ziptest::BuildZip({{"update.xml", kText, 0}})},
    };
    for (const auto& [name, body] : bodies) {
        std::string text;
        std::string error;
        EXPECT_TRUE(ExtractArchivedManifest(body, text, error)) << name << ": " << error;
        EXPECT_EQ(text, kText) << name;
    }
}

TEST(ManifestArchive, RefusesBodiesWithoutTheExactMember) {
    // The member must be named exactly update.xml at the archive root; the junk body gets an
    // explicit length of 19 because its embedded zero byte would otherwise end the string.
    const std::vector<std::pair<const char*, std::string>> bodies = {
        {"empty", ""},
        {"three bytes of rar", "Rar"},
        {"plain text", kText},
        {"rar member in a folder", rarwriter::Write({{"sub", "", true}, {"sub\\update.xml", kText}},
                                                    rarwriter::Format::Rar4)},
        {"rar member other case",
         rarwriter::Write({{"Update.xml", kText}}, rarwriter::Format::Rar5)},
        {"zip member in a folder", ziptest::BuildZip({{"sub/update.xml", kText}})},
        {"zip member other name", ziptest::BuildZip({{"update.xml.bak", kText}})},
        {"rar signature then junk", std::string("Rar!\x1A\x07\x00junkjunkjunk", 19)},
    };
    for (const auto& [name, body] : bodies) {
        // Starting from "stale" shows that a refusal also clears the output text.
        std::string text = "stale";
        std::string error;
        EXPECT_FALSE(ExtractArchivedManifest(body, text, error)) << name;
        EXPECT_FALSE(error.empty()) << name;
        EXPECT_TRUE(text.empty()) << name;
    }
}

TEST(ManifestArchive, RefusesDamagedMembers) {
    std::string rar = rarwriter::Write({{"update.xml", kText}}, rarwriter::Format::Rar5);
    // Flipping 0x20 changes the letter case of a byte of the stored text, so the archive stays
    // well-formed and only the CRC check can catch it.
    rar[rar.find("modification") + 1] ^= 0x20;  // data byte: fails the member's CRC-32
    std::string zip = ziptest::BuildZip({{"update.xml", std::string(4000, 'x')}});
    zip[zip.find("update.xml") + 10] ^= 0x55;  // first byte of the deflate stream
    std::string truncated = ziptest::BuildZip({{"update.xml", kText, 0}});
    truncated.resize(truncated.size() - 5);  // end of the central directory cut short
    for (const std::string& body : {rar, zip, truncated}) {
        std::string text;
        std::string error;
        EXPECT_FALSE(ExtractArchivedManifest(body, text, error));
        EXPECT_FALSE(error.empty());
    }
}

// A member of more than 64 MiB is no manifest: refused before it is held in memory whole.
TEST(ManifestArchive, RefusesAMemberLargerThanAnyManifest) {
    // 64 << 20 is 67108864 bytes, and one more makes the member too large; the error must name
    // that limit.
    const std::string huge((64u << 20) + 1, ' ');
    const std::vector<std::pair<const char*, std::string>> bodies = {
        {"zip", ziptest::BuildZip({{"update.xml", huge, 8}})},
        {"rar", rarwriter::Write({{"update.xml", huge}}, rarwriter::Format::Rar5)},
    };
    for (const auto& [name, body] : bodies) {
        std::string text;
        std::string error;
        EXPECT_FALSE(ExtractArchivedManifest(body, text, error)) << name;
        EXPECT_NE(error.find("67108864"), std::string::npos) << name << ": " << error;
        EXPECT_TRUE(text.empty()) << name;
    }
}

// --- the controller's texts and the stored copy ---

class ManifestTextsTest : public testing_support::IsolatedSystemTest {
protected:
    // Every text passed to the callback is kept with its end flag; log_ is declared before texts_,
    // so it is built first.
    ManifestTextsTest()
        : texts_([this](std::string_view text, bool end) { log_.emplace_back(text, end); }) {}

    testing_support::TempDir folder_;
    std::vector<std::pair<std::string, bool>> log_;
    CManifestTexts texts_;
};

TEST_F(ManifestTextsTest, ArchivedFormFallsBackToPlain) {
    // The archived form is the default and asks for "update.rxml".
    EXPECT_STREQ(texts_.RequestName(), "update.rxml");
    std::string error;
    const std::string body = ziptest::BuildZip({{"update.xml", kText}});
    ASSERT_TRUE(texts_.Receive(body, error)) << error;
    EXPECT_EQ(texts_.NewText(), kText);
    EXPECT_EQ(Lines(log_),
              (std::vector<std::string>{"update.rxml Received", "", "--- start Update.xml ---", "",
                                        kText, "", "--- end Update.xml ---", ""}));

    log_.clear();
    // A refused body keeps the previous text and logs only the received line.
    EXPECT_FALSE(texts_.Receive("garbage", error));
    EXPECT_EQ(texts_.NewText(), kText);  // unchanged
    EXPECT_EQ(Lines(log_), (std::vector<std::string>{"update.rxml Received"}));

    // After UsePlainForm the request name changes and a plain XML body is taken as it is.
    texts_.UsePlainForm();
    EXPECT_STREQ(texts_.RequestName(), "update.xml");
    log_.clear();
    ASSERT_TRUE(texts_.Receive("<UPDATES/>", error));
    EXPECT_EQ(texts_.NewText(), "<UPDATES/>");
    EXPECT_EQ(Lines(log_).front(), "update.xml Received");
}

TEST_F(ManifestTextsTest, SavesAndLoadsTheStoredCopy) {
    texts_.SetInstallFolder(folder_.path());
    EXPECT_EQ(texts_.StoredCopyPath(), folder_ / "update.xml");
    // No stored copy exists yet; the later log shows this failed load is still logged.
    EXPECT_FALSE(texts_.LoadOld());
    EXPECT_TRUE(texts_.OldText().empty());

    // The log holds no save entry for this call, so a refused Save writes nothing to it.
    EXPECT_FALSE(texts_.Save());  // nothing received yet
    texts_.SetNewText("new manifest");
    // The previous stored text is longer than the new one, so any leftover tail would show on
    // reload.
    ASSERT_TRUE(platform::WriteWholeFile(folder_ / "update.xml", "a much longer previous text"));
    ASSERT_TRUE(texts_.Save());
    ASSERT_TRUE(texts_.LoadOld());
    EXPECT_EQ(texts_.OldText(), "new manifest");  // truncated, not overwritten in place

    texts_.SetOldText("old manifest");
    ASSERT_TRUE(texts_.SaveOld());
    std::string stored;
    ASSERT_TRUE(platform::ReadWholeFile(folder_ / "update.xml", stored));
    EXPECT_EQ(stored, "old manifest");
    EXPECT_EQ(Lines(log_),
              (std::vector<std::string>{"Load old update.xml", "Save update.xml",
                                        "Load old update.xml", "Save old update.xml"}));
}

TEST_F(ManifestTextsTest, SavingReplacesALinkAtTheStoredCopyInsteadOfWritingThroughIt) {
    texts_.SetInstallFolder(folder_.path());
    const std::string outside = folder_ / "elsewhere.cfg";
    ASSERT_TRUE(platform::WriteWholeFile(outside, "another program's file"));
    ASSERT_EQ(symlink(outside.c_str(), (folder_ / "update.xml").c_str()), 0);
    texts_.SetNewText("new manifest");
    ASSERT_TRUE(texts_.Save());
    std::string text;
    ASSERT_TRUE(platform::ReadWholeFile(outside, text));
    EXPECT_EQ(text, "another program's file");
    // GetPathStatusNoFollow looks at the name itself: the link has become a regular file, while
    // the link's target keeps its content.
    EXPECT_EQ(platform::GetPathStatusNoFollow(folder_ / "update.xml"), platform::PathStatus::File);
    ASSERT_TRUE(platform::ReadWholeFile(folder_ / "update.xml", text));
    EXPECT_EQ(text, "new manifest");
}

TEST_F(ManifestTextsTest, RefusesShortFolderPaths) {
    texts_.SetNewText("text");
    texts_.SetOldText("text");
    // Each of these folders is refused by both saves, and the empty log shows the refusal comes
    // before any logging.
    for (const char* folder : {"", "/", "/ab"}) {
        texts_.SetInstallFolder(folder);
        EXPECT_FALSE(texts_.Save()) << folder;
        EXPECT_FALSE(texts_.SaveOld()) << folder;
    }
    EXPECT_TRUE(log_.empty());
}

}  // namespace
