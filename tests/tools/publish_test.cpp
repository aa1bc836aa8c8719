// The release publisher: manifests and packages the launcher reads back, pack selection, INFO,
// increments, refusals, replacement of an existing output, determinism and the command line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "image/file_version.h"
#include "image/self_checksum.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "tools/publish/release_description.h"
#include "tools/publish/release_files.h"
#include "tools/publish/zip_writer.h"
#include "tools/publish_fixture.h"
#include "update/file_crc.h"

namespace {

namespace fs = std::filesystem;
using publish_testing::FileSet;
using publish_testing::ReadPackage;
using publish_testing::ReleaseFixture;
using testing::HasSubstr;
using testing_support::ReadFileOrEmpty;

std::uint32_t CrcOf(const std::string& bytes) { return Crc32(0, bytes.data(), bytes.size()); }

// Every FILE of the pack as path -> (crc, size).
std::map<std::string, std::pair<std::uint32_t, std::int32_t>> ListedFiles(
    const pugi::xml_node& pack) {
    std::map<std::string, std::pair<std::uint32_t, std::int32_t>> listed;
    for (const ManifestFile& file : CManifest::ReadPackFiles(pack)) {
        listed[file.path] = {file.crc, file.size};
    }
    return listed;
}

// The pack's crc and size equal those of the package file, and its FILE list and members equal
// the given files exactly.
void ExpectPackHolds(const publish_testing::PublishedRelease& release, const std::string& file,
                     const FileSet& expected) {
    const pugi::xml_node pack = release.Pack(file);
    ASSERT_TRUE(pack) << file;
    const PackInfo info = CManifest::ReadPackInfo(pack);
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    ASSERT_TRUE(FileCrc32(release.Path(file), size, crc));
    EXPECT_EQ(info.crc, crc) << file;
    EXPECT_EQ(static_cast<std::uint64_t>(info.size), size) << file;

    FileSet expectedMembers;
    std::map<std::string, std::pair<std::uint32_t, std::int32_t>> expectedListed;
    for (const auto& [path, bytes] : expected) {
        expectedMembers[path] = bytes;
        expectedListed[path] = {CrcOf(bytes), static_cast<std::int32_t>(bytes.size())};
    }
    EXPECT_EQ(ListedFiles(pack), expectedListed) << file;
    EXPECT_EQ(ReadPackage(release.Path(file)), expectedMembers) << file;
}

std::string Compressible(std::size_t size) {
    std::string text;
    while (text.size() < size) text += "line " + std::to_string(text.size() % 977) + "\n";
    text.resize(size);
    return text;
}

const FileSet kClient = {
    {"bin\\game.exe", "MZ game"}, {"data\\common.pak", Compressible(300000)},
    {"data\\empty.dat", ""},      {"data\\Карта.map", "map"},
    {"readme.txt", "read me"},
};

TEST(Publish, WithoutDescriptionOneFullZipHoldsEverything) {
    ReleaseFixture fixture;
    fixture.WriteFiles(kClient);
    auto release = fixture.Publish();
    ASSERT_TRUE(release) << fixture.Error();

    ASSERT_EQ(release->manifest.Packs().size(), 1u);
    EXPECT_EQ(CManifest::ReadPackInfo(release->manifest.Packs()[0]).type, ptFull);
    ExpectPackHolds(*release, "client.pkg", kClient);
    // Compressible data is deflated.
    EXPECT_EQ(ReadFileOrEmpty(release->Path("client.pkg")).substr(0, 4), "PK\3\4");
    EXPECT_LT(fs::file_size(release->Path("client.pkg")), 100000u);

    // Members and FILE elements come sorted by path.
    std::vector<std::string> order;
    for (const ManifestFile& file : CManifest::ReadPackFiles(release->manifest.Packs()[0])) {
        order.push_back(file.path);
    }
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));

    // The archived form carries the same text; the default archive is RAR.
    const std::string rxml = ReadFileOrEmpty(release->Path("update.rxml"));
    EXPECT_EQ(rxml.substr(0, 4), "Rar!");
    std::string text, error;
    ASSERT_TRUE(ExtractArchivedManifest(rxml, text, error)) << error;
    EXPECT_EQ(text, release->manifestText);
    EXPECT_EQ(ReadPackage(release->Path("update.rxml")).size(), 1u);

    // A modification stamp is written even when none is given; no launcher entry without one.
    EXPECT_FALSE(release->manifest.Modification().empty());
    LauncherInfo launcher;
    EXPECT_FALSE(release->manifest.ReadLauncherInfo(launcher));
    EXPECT_THAT(release->progress,
                testing::Contains(testing::StartsWith("publish: client.pkg 5 files ")));
}

TEST(Publish, ArchiveFormatsReadBack) {
    struct Case {
        const char* description;
        const char* package;
        const char* packageStart;  // "Rar!" or the ZIP local header "PK\3\4"
        const char* manifestStart;
    };
    const Case cases[] = {
        {"pack full client.pkg\n", "client.pkg", "PK\3\4", "Rar!"},
        {"pack full client.pkg format rar\nmanifest-archive zip\n", "client.pkg", "Rar!", "PK\3\4"},
        {"pack full CLIENT.PKG format rar\n", "CLIENT.PKG", "Rar!", "Rar!"},
        {"pack full client.pkg format zip\nmanifest-archive rar\n", "client.pkg", "PK\3\4", "Rar!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        ReleaseFixture fixture;
        fixture.WriteFiles(kClient);
        auto release = fixture.Publish(c.description);
        ASSERT_TRUE(release) << fixture.Error();
        ExpectPackHolds(*release, c.package, kClient);
        EXPECT_EQ(ReadFileOrEmpty(release->Path(c.package)).substr(0, 4), c.packageStart);
        const std::string rxml = ReadFileOrEmpty(release->Path("update.rxml"));
        EXPECT_EQ(rxml.substr(0, 4), c.manifestStart);
        std::string text, error;
        ASSERT_TRUE(ExtractArchivedManifest(rxml, text, error)) << error;
        EXPECT_EQ(text, release->manifestText);
    }
}

TEST(Publish, MembersPastTheDeflateLimitAreStoredAndStreamed) {
    ReleaseFixture fixture;
    const std::string big(publish::ZipWriter::kDeflateLimit + 1, 'x');
    fixture.WriteFiles({{"big.pak", big}, {"small.txt", "small"}});
    auto release = fixture.Publish();
    ASSERT_TRUE(release) << fixture.Error();
    ExpectPackHolds(*release, "client.pkg", {{"big.pak", big}, {"small.txt", "small"}});
    EXPECT_GT(fs::file_size(release->Path("client.pkg")), big.size());
}

constexpr const char* kPackedDescription = R"(# packs of every kind
modification "2026-12-16 release"
baseurl /client/update/
pack full base.pkg
  include bin\
pack ext tools.pkg format rar
  include tools\**
  info en name "Map editor" exec tools\editor.exe help "Edits maps\nfor you" cmdl "-x \"y\"" sel 0
  info de name Karteneditor exec tools\editor.exe
pack int helper.pkg
  include helper\*.exe
  info en name Helper exec helper\helper.exe
pack add hd.pkg
  include textures/HD/*
pack full rest.pkg
ignore *\history.db
ignore screenshots\
delete file old\thing.dll
delete dir old\stuff\
)";

const FileSet kPackedFiles = {
    {"bin\\game.exe", "game"},      {"bin\\sub\\lib.so", "lib"},    {"tools\\editor.exe", "editor"},
    {"tools\\maps\\a.map", "map"},  {"helper\\helper.exe", "help"}, {"helper\\helper.cfg", "cfg"},
    {"textures\\hd\\a.png", "png"}, {"readme.txt", "readme"},
};

TEST(Publish, PacksTakeTheFilesTheirPatternsSelect) {
    ReleaseFixture fixture;
    fixture.WriteFiles(kPackedFiles);
    auto release = fixture.Publish(kPackedDescription);
    ASSERT_TRUE(release) << fixture.Error();

    std::vector<std::string> order;
    for (const pugi::xml_node& pack : release->manifest.Packs()) {
        order.push_back(pack.attribute("type").value() + std::string(":") +
                        pack.attribute("file").value());
    }
    EXPECT_THAT(order, testing::ElementsAre("full:base.pkg", "ext:tools.pkg", "int:helper.pkg",
                                            "add:hd.pkg", "full:rest.pkg"));
    ExpectPackHolds(*release, "base.pkg", {{"bin\\game.exe", "game"}, {"bin\\sub\\lib.so", "lib"}});
    ExpectPackHolds(*release, "tools.pkg",
                    {{"tools\\editor.exe", "editor"}, {"tools\\maps\\a.map", "map"}});
    EXPECT_EQ(ReadFileOrEmpty(release->Path("tools.pkg")).substr(0, 4), "Rar!");
    EXPECT_EQ(ReadFileOrEmpty(release->Path("hd.pkg")).substr(0, 4), "PK\3\4");
    ExpectPackHolds(*release, "helper.pkg", {{"helper\\helper.exe", "help"}});
    ExpectPackHolds(*release, "hd.pkg", {{"textures\\hd\\a.png", "png"}});
    // What no pattern claims goes to the full pack without include lines.
    ExpectPackHolds(*release, "rest.pkg",
                    {{"helper\\helper.cfg", "cfg"}, {"readme.txt", "readme"}});

    EXPECT_EQ(release->manifest.Modification(), "2026-12-16 release");
    EXPECT_EQ(release->manifest.BaseUrl(), "/client/update/");
    ProtectedEntries protectedEntries;
    release->manifest.ReadProtected(protectedEntries);
    EXPECT_THAT(protectedEntries.names, testing::ElementsAre("history.db"));
    EXPECT_THAT(protectedEntries.paths, testing::ElementsAre("screenshots\\"));
    std::vector<DeleteEntry> deletes;
    ASSERT_TRUE(release->manifest.ReadDeleteList(deletes));
    ASSERT_EQ(deletes.size(), 2u);
    EXPECT_EQ(deletes[0].path, "old\\thing.dll");
    EXPECT_TRUE(deletes[0].isFile);
    EXPECT_EQ(deletes[1].path, "old\\stuff\\");
    EXPECT_FALSE(deletes[1].isFile);
}

TEST(Publish, InfoElementsCarryTheApplicationTexts) {
    ReleaseFixture fixture;
    fixture.WriteFiles(kPackedFiles);
    auto release = fixture.Publish(kPackedDescription);
    ASSERT_TRUE(release) << fixture.Error();

    const pugi::xml_node en = CManifest::FindInfo(release->Pack("tools.pkg"), "en");
    ASSERT_TRUE(en);
    EXPECT_STREQ(en.child_value("NAME"), "Map editor");
    EXPECT_STREQ(en.child_value("EXEC"), "tools\\editor.exe");
    EXPECT_STREQ(en.child_value("HELP"), "Edits maps\\nfor you");  // the launcher breaks it
    EXPECT_STREQ(en.child_value("CMDL"), "-x \"y\"");
    EXPECT_EQ(en.attribute("sel").as_int(1), 0);
    const pugi::xml_node de = CManifest::FindInfo(release->Pack("tools.pkg"), "de");
    ASSERT_TRUE(de);
    EXPECT_STREQ(de.child_value("NAME"), "Karteneditor");
    EXPECT_FALSE(de.attribute("sel"));  // absent means ticked
    EXPECT_FALSE(de.child("HELP"));

    const pugi::xml_node helper = CManifest::FindInfo(release->Pack("helper.pkg"), "en");
    EXPECT_STREQ(helper.child_value("NAME"), "Helper");
    EXPECT_STREQ(helper.child_value("EXEC"), "helper\\helper.exe");
    EXPECT_FALSE(CManifest::FindInfo(release->Pack("base.pkg"), "en"));
}

TEST(Publish, IncrementHoldsExactlyTheNewAndChangedFiles) {
    ReleaseFixture fixture;
    const FileSet v1 = {
        {"bin\\game.exe", "game v1"}, {"data\\same.pak", "same"},    {"data\\size.pak", "12345"},
        {"data\\crc.pak", "aaaa"},    {"tools\\editor.exe", "ed 1"}, {"gone.txt", "removed later"},
    };
    fixture.WriteFiles(v1);
    const std::string description =
        "pack ext tools.pkg\n  include tools\\\n"
        "  info en name Editor exec tools\\editor.exe\n";
    auto first = fixture.Publish(description, {}, "v1");
    ASSERT_TRUE(first) << fixture.Error();
    EXPECT_FALSE(first->report.incrementWritten);

    fs::remove(fixture.FilesDir() + "/gone.txt");
    fixture.WriteFiles({
        {"bin\\game.exe", "game v2"},   // changed size
        {"data\\crc.pak", "bbbb"},      // same size, other crc
        {"data\\size.pak", "123456"},   // other size
        {"data\\new.pak", "new"},       // new
        {"tools\\editor.exe", "ed 2"},  // changed, but in an ext pack
    });
    publish::PublishOptions options;
    options.previousManifestPath = first->Path("update.xml");
    auto second = fixture.Publish(description + "increment delta.pkg format rar\n", options, "v2");
    ASSERT_TRUE(second) << fixture.Error();
    EXPECT_TRUE(second->report.incrementWritten);
    EXPECT_EQ(second->manifest.IncrementCount(), 1u);
    EXPECT_EQ(CManifest::ReadPackInfo(second->manifest.Packs().back()).type, ptIncrement);
    EXPECT_EQ(ReadFileOrEmpty(second->Path("delta.pkg")).substr(0, 4), "Rar!");
    ExpectPackHolds(*second, "delta.pkg",
                    {{"bin\\game.exe", "game v2"},
                     {"data\\crc.pak", "bbbb"},
                     {"data\\new.pak", "new"},
                     {"data\\size.pak", "123456"}});

    // Nothing changed since v2: no increment.
    options.previousManifestPath = second->Path("update.xml");
    auto third = fixture.Publish(description, options, "v3");
    ASSERT_TRUE(third) << fixture.Error();
    EXPECT_FALSE(third->report.incrementWritten);
    EXPECT_EQ(third->manifest.IncrementCount(), 0u);
    EXPECT_FALSE(platform::PathExists(third->Path("increment.pkg")));
}

TEST(Publish, LauncherEntryDescribesTheGivenBuild) {
    ReleaseFixture fixture;
    fixture.WriteFiles(kClient);
    publish::PublishOptions options;
    options.launcherPath = LAUNCHER_EXE_PATH;
    auto release = fixture.Publish("baseurl /client/update\n", options);
    ASSERT_TRUE(release) << fixture.Error();

    const std::string image = ReadFileOrEmpty(LAUNCHER_EXE_PATH);
    LauncherInfo launcher;
    ASSERT_TRUE(release->manifest.ReadLauncherInfo(launcher));
    EXPECT_EQ(launcher.version, FormatFileVersion(*ReadFileVersion(image)));
    EXPECT_EQ(static_cast<std::size_t>(launcher.size), image.size());
    EXPECT_TRUE(launcher.crcPresent);
    EXPECT_EQ(launcher.crc, SelfChecksumOfFile(LAUNCHER_EXE_PATH).checksum);
    EXPECT_EQ(launcher.url, "/client/update/Launcher.exe");
    EXPECT_TRUE(ReadFileOrEmpty(release->Path("Launcher.exe")) == image);

    options.launcherUrl = "https://cdn.example.org/Launcher.exe";
    auto other = fixture.Publish("", options, "other");
    ASSERT_TRUE(other) << fixture.Error();
    ASSERT_TRUE(other->manifest.ReadLauncherInfo(launcher));
    EXPECT_EQ(launcher.url, "https://cdn.example.org/Launcher.exe");
}

TEST(Publish, ActionsAreEmbeddedAsWritten) {
    ReleaseFixture fixture;
    fixture.WriteFiles(kClient);
    const std::string actions =
        "<ACTIONS>\n  <RENAME id=\"3\" name=\"a.txt\" toname=\"b &amp; c.txt\"/>\n</ACTIONS>";
    fixture.WriteSideFile("actions.xml", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n" + actions + "\n");
    auto release = fixture.Publish("actions actions.xml\n");
    ASSERT_TRUE(release) << fixture.Error();
    EXPECT_THAT(release->manifestText, HasSubstr(actions));
    const pugi::xml_node rename =
        release->manifest.Document().select_node("//ACTIONS/RENAME").node();
    EXPECT_STREQ(rename.attribute("toname").value(), "b & c.txt");
}

TEST(Publish, SameInputGivesTheSameBytes) {
    ReleaseFixture fixture;
    fixture.WriteFiles(kPackedFiles);
    publish::PublishOptions options;
    options.launcherPath = LAUNCHER_EXE_PATH;
    auto a = fixture.Publish(kPackedDescription, options, "a");
    ASSERT_TRUE(a) << fixture.Error();
    auto b = fixture.Publish(kPackedDescription, options, "b");
    ASSERT_TRUE(b) << fixture.Error();
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(a->outDir)) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names.size(), 8u);  // 5 packages, 2 manifests, the launcher
    for (const std::string& name : names) {
        EXPECT_TRUE(ReadFileOrEmpty(a->Path(name)) == ReadFileOrEmpty(b->Path(name))) << name;
    }
}

TEST(Publish, ExistingOutputIsReplacedOnlyWithForce) {
    ReleaseFixture fixture;
    fixture.WriteFiles({{"a.txt", "first"}});
    ASSERT_TRUE(fixture.Publish()) << fixture.Error();
    const std::string out = fixture.Root() + "/out";

    fixture.WriteFiles({{"a.txt", "second"}});
    EXPECT_FALSE(fixture.Publish());
    EXPECT_THAT(fixture.Error(), HasSubstr("--force"));
    EXPECT_EQ(ReadPackage(out + "/client.pkg").at("a.txt"), "first");

    // A failing publish leaves the old release and no staging folder behind.
    publish::PublishOptions options;
    options.force = true;
    EXPECT_FALSE(fixture.Publish("pack full x.pkg\n  include nothing\\\n", options));
    EXPECT_EQ(ReadPackage(out + "/client.pkg").at("a.txt"), "first");

    auto release = fixture.Publish("", options);
    ASSERT_TRUE(release) << fixture.Error();
    EXPECT_EQ(ReadPackage(out + "/client.pkg").at("a.txt"), "second");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(fixture.Root())) {
        left.push_back(entry.path().filename().string());
    }
    EXPECT_THAT(left, testing::UnorderedElementsAre("files", "out", "out.description"));
}

// Publishing refusals that depend on the files found, each with a description (may be empty).
TEST(Publish, RefusesReleasesThatCannotBeServedSafely) {
    struct Case {
        const char* name;
        FileSet files;
        const char* description;
        const char* reason;
        std::string launcherUrl = "";  // with the launcher build, when given
        bool withPrevious = false;     // an increment against a previous manifest
    };
    const Case cases[] = {
        {"claimed twice",
         {{"bin\\a.exe", "a"}},
         "pack full a.pkg\n include bin\\\npack add b.pkg\n include bin\\*.exe\n",
         "bin\\a.exe is claimed by two packs: a.pkg (line 1) and b.pkg (line 3)"},
        {"pattern matches nothing",
         {{"a.txt", "a"}},
         "pack add b.pkg\n include textures\\\n",
         "description line 2: include textures\\ matches no file"},
        {"add without include",
         {{"a.txt", "a"}},
         "pack add b.pkg\n",
         "description line 1: pack b.pkg: an add pack needs include lines"},
        {"two catch-alls",
         {{"a.txt", "a"}},
         "pack full a.pkg\npack full b.pkg\n",
         "only one full pack may go without include lines"},
        {"empty catch-all",
         {{"a.txt", "a"}},
         "pack full a.pkg\npack full b.pkg\n include a.txt\n",
         "pack a.pkg has no files"},
        {"case collision",
         {{"Data\\a.txt", "a"}, {"data\\a.txt", "b"}},
         "",
         "differ only in letter case"},
        {"delete of a published file",
         {{"bin\\a.exe", "a"}},
         "delete file BIN\\A.EXE\n",
         "description line 1: delete BIN\\A.EXE would remove bin\\a.exe"},
        {"delete of a published folder",
         {{"bin\\a.exe", "a"}},
         "delete dir bin\n",
         "would remove bin\\a.exe"},
        {"reserved name",
         {{"a.txt", "a"}},
         "pack full update.xml\n",
         "description line 1: pack name \"update.xml\" must end in .pkg"},
        {"name of the added full pack",
         {{"a.txt", "a"}, {"b.txt", "b"}},
         "pack full Client.pkg\n include a.txt\n",
         "description line 1: package name Client.pkg is already the name of the full pack "
         "client.pkg that publish adds for the files no pattern claims"},
        {"duplicate pack name",
         {{"a.txt", "a"}, {"b.txt", "b"}},
         "pack full A.pkg\n include a.txt\npack full a.PKG\n include b.txt\n",
         "description line 3: package name a.PKG is already the name of pack A.pkg on "
         "description line 1"},
        {"increment named like a pack",
         {{"a.txt", "a"}},
         "pack full Full.pkg\n\nincrement full.PKG\n",
         "description line 3: increment name full.PKG is already the name of pack Full.pkg on "
         "description line 1",
         "",
         true},
        {"default increment name taken",
         {{"a.txt", "a"}},
         "pack full increment.pkg\n",
         "the default increment name increment.pkg is already the name of pack increment.pkg on "
         "description line 1",
         "",
         true},
        {"exec outside its pack",
         {{"tools\\a.exe", "a"}, {"b.exe", "b"}},
         "pack ext t.pkg\n include tools\\\n info en name T exec b.exe\n",
         "description line 3: info en of pack t.pkg: exec b.exe is not a file of this pack"},
        {"exec spelled in another letter case",
         {{"tools\\Editor.exe", "a"}},
         "pack int t.pkg\n include tools\\\n info en name T exec tools\\editor.exe\n",
         "exec tools\\editor.exe is spelled tools\\Editor.exe in the files folder"},
        {"delete of the launcher's own file",
         {{"a.txt", "a"}},
         "delete file Guest.dat\n",
         "description line 1: delete Guest.dat would remove the mark of a portable installation"},
        {"delete of the download folder",
         {{"a.txt", "a"}},
         "\ndelete dir tmp\n",
         "description line 2: delete tmp would remove the launcher's download folder"},
        {"baseurl and launcher URL in different folders",
         {{"a.txt", "a"}},
         "modification 1\nbaseurl https://cdn.example.net/client/r2/\n",
         "description line 2: baseurl https://cdn.example.net/client/r2/ and --launcher-url "
         "/client/r1/Launcher.exe name different folders (/client/r2/ and /client/r1/)",
         "/client/r1/Launcher.exe"},
        {"no files", {}, "", "holds no files"},
        {"missing actions", {{"a.txt", "a"}}, "actions missing.xml\n", "cannot read the actions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReleaseFixture fixture;
        fixture.WriteFiles(c.files);
        publish::PublishOptions options;
        if (!c.launcherUrl.empty()) {
            options.launcherPath = LAUNCHER_EXE_PATH;
            options.launcherUrl = c.launcherUrl;
        }
        if (c.withPrevious) {
            options.previousManifestPath =
                fixture.WriteSideFile("previous.xml", "<UPDATES modification=\"0\"/>");
        }
        EXPECT_FALSE(fixture.Publish(c.description, options));
        EXPECT_THAT(fixture.Error(), HasSubstr(c.reason));
        EXPECT_FALSE(platform::PathExists(fixture.Root() + "/out"));
    }
}

// A client file where the launcher keeps its own files would be replaced or removed by it, and
// downloaded again on every launch. Every such file is named in one message, with the include
// line that claims it; the same names deeper in the tree, or merely alike, are client files.
TEST(Publish, RefusesTheLaunchersOwnPaths) {
    struct Case {
        const char* path;
        const char* use;  // empty: published
    };
    const Case cases[] = {
        {"update.xml", "the launcher's copy of the last manifest it applied"},
        {"Guest.dat", "the mark of a portable installation"},
        {"changes.dat", "the launcher's record of the post-update actions"},
        {"Changes.Journal.log", "a post-update edit in progress"},
        {"silent.dat", "an unfinished background download"},
        {"ADDPKG.DAT", "the additional packages"},
        {"applist.dat", "the installed applications"},
        {"Launcher.exe", "the launcher itself"},
        {"launcher.tmp.exe", "temporary copy"},
        {"Launcher.exe.log", "the launcher's log"},
        {"tmp\\part.bin", "the launcher's download folder"},
        {"Ext\\tool\\x.exe", "the folder of optional applications"},
        {"update.xml\\inner.txt", "a folder where the launcher keeps"},
        {"data\\update.xml", ""},
        {"bin\\Launcher.exe", ""},
        {"tmpfiles\\a.bin", ""},
        {"extras\\a.bin", ""},
        {"guest.dat.bak", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ReleaseFixture fixture;
        fixture.WriteFiles({{c.path, "x"}, {"game.exe", "game"}});
        const auto release = fixture.Publish();
        if (*c.use == '\0') {
            EXPECT_TRUE(release) << fixture.Error();
            continue;
        }
        EXPECT_FALSE(release);
        EXPECT_THAT(fixture.Error(), HasSubstr(std::string(c.path) + ": "));
        EXPECT_THAT(fixture.Error(), HasSubstr(c.use));
        EXPECT_THAT(fixture.Error(), HasSubstr("downloaded again on every launch"));
    }

    ReleaseFixture fixture;
    fixture.WriteFiles({{"update.xml", "x"}, {"tmp\\a", "a"}, {"game.exe", "game"}});
    EXPECT_FALSE(fixture.Publish("pack full base.pkg\npack add tmp.pkg\n  include tmp\\\n"));
    EXPECT_THAT(fixture.Error(), testing::StartsWith("2 files lie where the launcher keeps"));
    EXPECT_THAT(fixture.Error(), HasSubstr("\n  tmp\\a: the launcher's download folder "
                                           "(description line 3: include tmp\\)"));
    EXPECT_THAT(fixture.Error(), HasSubstr("\n  update.xml: "));
}

// An interrupted run removes its unfinished folder; leftovers of runs whose process is gone are
// cleaned up by the next run of the same output, and said so.
TEST(Publish, InterruptedRunsLeaveNothingBehind) {
    ReleaseFixture fixture;
    fixture.WriteFiles(kPackedFiles);
    publish::PublishOptions options;
    int asked = 0;
    options.stop = [&] { return ++asked > 3; };
    EXPECT_FALSE(fixture.Publish(kPackedDescription, options));
    EXPECT_THAT(fixture.Error(), testing::MatchesRegex("interrupted; the unfinished release .*/"
                                                       "\\.out\\.[0-9]+\\.publishing was "
                                                       "removed"));
    EXPECT_GT(asked, 3);

    // Leftovers: of this output by gone processes, of this output by a running one (process 1),
    // and of another output.
    const std::string root = fixture.Root();
    const auto leftover = [&](const std::string& name) {
        platform::CreateFolderPath(root + "/" + name + "/sub");
        testing_support::WriteFileOrDie(root + "/" + name + "/sub/a.pkg", "partial");
    };
    leftover(".out.999999999.publishing");
    leftover(".out.999999998.replaced");
    leftover(".out.1.publishing");
    leftover(".other.999999999.publishing");
    std::vector<std::string> notices;
    publish::PublishOptions clean;
    clean.notice = [&](const std::string& line) { notices.push_back(line); };
    // The old release moved aside goes back when the output is missing; the run then stops at
    // the existing output.
    EXPECT_FALSE(fixture.Publish("", clean));
    EXPECT_THAT(fixture.Error(), HasSubstr("exists; use --force"));
    EXPECT_EQ(ReadFileOrEmpty(root + "/out/sub/a.pkg"), "partial");
    EXPECT_THAT(
        notices,
        testing::ElementsAre(
            testing::StartsWith("moved " + root + "/.out.999999998.replaced back"),
            testing::AllOf(testing::StartsWith("removed " + root + "/.out.999999999.publishing"),
                           HasSubstr("process 999999999, no longer running"))));
    EXPECT_TRUE(platform::PathExists(root + "/.out.1.publishing"));
    EXPECT_TRUE(platform::PathExists(root + "/.other.999999999.publishing"));

    leftover(".out.999999997.replaced");
    notices.clear();
    clean.force = true;
    ASSERT_TRUE(fixture.Publish("", clean)) << fixture.Error();
    EXPECT_THAT(notices, testing::ElementsAre(
                             testing::StartsWith("removed " + root + "/.out.999999997.replaced")));
    EXPECT_FALSE(platform::PathExists(root + "/.out.999999997.replaced"));
}

// The previous release's manifest may be given in either form the release writes.
TEST(Publish, PreviousManifestInEitherForm) {
    struct Case {
        const char* name;
        const char* archive;  // manifest-archive of the first release
    };
    const Case cases[] = {{"update.xml", "rar"}, {"update.rxml", "rar"}, {"update.rxml", "zip"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.archive);
        ReleaseFixture fixture;
        fixture.WriteFiles({{"a.bin", "a1"}, {"b.bin", "b"}});
        auto first = fixture.Publish(std::string("manifest-archive ") + c.archive + "\n", {}, "v1");
        ASSERT_TRUE(first) << fixture.Error();
        fixture.WriteFiles({{"a.bin", "a2"}});
        publish::PublishOptions options;
        options.previousManifestPath = first->Path(c.name);
        auto second = fixture.Publish("", options, "v2");
        ASSERT_TRUE(second) << fixture.Error();
        ExpectPackHolds(*second, "increment.pkg", {{"a.bin", "a2"}});
    }

    ReleaseFixture fixture;
    fixture.WriteFiles({{"a.bin", "a"}});
    publish::PublishOptions options;
    options.previousManifestPath = fixture.WriteSideFile("broken.rxml", "PK\3\4 not an archive");
    EXPECT_FALSE(fixture.Publish("", options));
    EXPECT_THAT(fixture.Error(), HasSubstr("--previous " + options.previousManifestPath + ": " +
                                           options.previousManifestPath +
                                           " is an archive but not an archived manifest"));
}

TEST(Publish, RefusesMalformedActions) {
    const char* const bad[] = {
        "<ACTIONS><RENAME></ACTIONS>", "<OTHER/>", "<ACTIONS/><ACTIONS/>", "<!DOCTYPE x><ACTIONS/>",
        "<ACTIONS>\x01</ACTIONS>",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        ReleaseFixture fixture;
        fixture.WriteFiles({{"a.txt", "a"}});
        fixture.WriteSideFile("actions.xml", text);
        EXPECT_FALSE(fixture.Publish("\nactions actions.xml\n"));
        EXPECT_THAT(fixture.Error(), testing::AnyOf(HasSubstr("description line 2: actions"),
                                                    HasSubstr("actions file")));
    }
}

TEST(Publish, RefusesLinksAndUnrepresentableNames) {
    struct Case {
        const char* name;
        std::function<void(const std::string& files, const std::string& outside)> make;
        const char* reason;
    };
    const Case cases[] = {
        {"link to a file outside",
         [](const std::string& files, const std::string& outside) {
             fs::create_symlink(outside + "/secret", files + "/secret");
         },
         "symbolic links are not published: "},
        {"link to a folder outside",
         [](const std::string& files, const std::string& outside) {
             fs::create_directory_symlink(outside, files + "/up");
         },
         "symbolic links are not published: "},
        {"control character",
         [](const std::string& files, const std::string&) {
             testing_support::WriteFileOrDie(files + "/bad\tname", "x");
         },
         "cannot be published"},
        {"backslash in a name",
         [](const std::string& files, const std::string&) {
             testing_support::WriteFileOrDie(files + "/a\\b", "x");
         },
         "cannot be published"},
        {"file of 2 GiB",
         [](const std::string& files, const std::string&) {
             testing_support::WriteFileOrDie(files + "/huge.pak", "");
             fs::resize_file(files + "/huge.pak", 0x80000000ull);
         },
         "huge.pak is 2,147,483,648 bytes; the manifest holds sizes as signed 32-bit numbers, "
         "so a file may hold at most 2,147,483,647 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReleaseFixture fixture;
        fixture.WriteFiles({{"a.txt", "a"}});
        const std::string outside = fixture.Root() + "/outside";
        platform::CreateFolderPath(outside);
        testing_support::WriteFileOrDie(outside + "/secret", "secret");
        c.make(fixture.FilesDir(), outside);
        EXPECT_FALSE(fixture.Publish());
        EXPECT_THAT(fixture.Error(), HasSubstr(c.reason));
    }
}

// Every entry that cannot be published is named in one run, not one per run.
TEST(Publish, NamesEveryUnpublishableEntryAtOnce) {
    ReleaseFixture fixture;
    fixture.WriteFiles({{"a.txt", "a"}, {"Data\\b.txt", "b"}, {"data\\B.TXT", "c"}});
    const std::string files = fixture.FilesDir();
    fs::create_symlink(files + "/a.txt", files + "/link1");
    fs::create_directory_symlink(files, files + "/sub-link");
    testing_support::WriteFileOrDie(files + "/bad\tname", "x");
    EXPECT_FALSE(fixture.Publish());
    EXPECT_THAT(fixture.Error(), testing::StartsWith("3 entries of the files folder cannot be "
                                                     "published:\n"));
    EXPECT_THAT(fixture.Error(),
                HasSubstr("\n  symbolic links are not published: " + files + "/link1"));
    EXPECT_THAT(fixture.Error(),
                HasSubstr("\n  symbolic links are not published: " + files + "/sub-link"));
    EXPECT_THAT(fixture.Error(), HasSubstr("\n  file name cannot be published"));

    fs::remove(files + "/link1");
    fs::remove(files + "/sub-link");
    fs::remove(files + "/bad\tname");
    fixture.WriteFiles({{"e\\x.txt", "x"}, {"E\\X.txt", "y"}});
    EXPECT_FALSE(fixture.Publish());
    EXPECT_THAT(fixture.Error(),
                testing::StartsWith("2 pairs of files differ only in letter case"));
}

// Manifest sizes are signed 32-bit: a file of 2,147,483,647 bytes is the largest that fits.
TEST(Publish, LargestFileIsTheLargestSignedSize) {
    testing_support::TempDir dir;
    testing_support::WriteFileOrDie(dir / "max.pak", "");
    fs::resize_file(dir / "max.pak", 0x7FFFFFFFull);
    std::vector<publish::ReleaseFile> files;
    std::string error;
    ASSERT_TRUE(publish::ScanReleaseFiles(dir.path(), files, error)) << error;
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].size, 0x7FFFFFFFull);

    fs::resize_file(dir / "max.pak", 0x80000000ull);
    EXPECT_FALSE(publish::ScanReleaseFiles(dir.path(), files, error));
    EXPECT_THAT(error, HasSubstr("max.pak is 2,147,483,648 bytes"));
}

// Codes as the launcher's language list writes them; it looks INFO up by exact comparison.
TEST(PublishTool, ReportsOnStdoutAndFailsWithAReason) {
    ReleaseFixture fixture;
    fixture.WriteFiles(kClient);
    const std::string tool = std::string(TOOLS_DIR) + "/publish";
    const auto run = [&](const std::string& args, std::string& out, std::string& err) {
        const std::string command = "exec '" + tool + "' " + args + " >'" + fixture.Root() +
                                    "/stdout' 2>'" + fixture.Root() + "/stderr'";
        const int pid = platform::Spawn("/bin/sh", platform::JoinCommandLine({"-c", command}),
                                        platform::SpawnOptions{});
        int code = -1;
        EXPECT_GT(pid, 0);
        if (pid > 0) {
            EXPECT_TRUE(platform::WaitProcess(pid, 60000, &code));
        }
        out = ReadFileOrEmpty(fixture.Root() + "/stdout");
        err = ReadFileOrEmpty(fixture.Root() + "/stderr");
        return code;
    };
    const std::string files = "'" + fixture.FilesDir() + "' '" + fixture.Root() + "/out'";
    std::string out, err;
    EXPECT_EQ(run("release " + files, out, err), 0) << err;
    EXPECT_THAT(out, HasSubstr("publish: client.pkg 5 files 0."));
    EXPECT_THAT(out, HasSubstr("publish: 1 packages, 5 files, "));

    EXPECT_EQ(run("release " + files, out, err), 1);
    EXPECT_THAT(err, testing::StartsWith("publish: "));
    EXPECT_THAT(err, HasSubstr("--force"));
    EXPECT_EQ(run("release " + files + " --force", out, err), 0) << err;

    const std::string missing = "'" + fixture.Root() + "/none.txt'";
    EXPECT_EQ(run("release " + files + " --force --description " + missing, out, err), 1);
    EXPECT_THAT(err, HasSubstr("publish: cannot read the description"));
    // A wrong command line exits with 2.
    EXPECT_EQ(run("release " + files + " --launcher-url x --force", out, err), 2);
    EXPECT_THAT(err, HasSubstr("--launcher-url needs --launcher"));
    EXPECT_EQ(run("release " + files + " --bogus", out, err), 2);
    EXPECT_THAT(err, HasSubstr("unknown option --bogus"));
    EXPECT_EQ(run("release", out, err), 2);
    EXPECT_THAT(err, HasSubstr("usage: publish release"));
    EXPECT_EQ(run("frob", out, err), 2);
    EXPECT_THAT(err, HasSubstr("publish: unknown command frob"));
}

// A signal while a release is written: the unfinished folder goes, and the exit code names the
// signal. The run waits for its previous manifest on a pipe, so the signal comes mid-run.
TEST(PublishTool, SignalRemovesTheUnfinishedRelease) {
    // A member large enough that packing it outlasts the signal: publish is busy in the
    // staging folder when it arrives (a FIFO no longer holds it up: it is refused at once).
    FileSet files = kClient;
    std::string big(48u << 20, '\0');
    std::uint64_t state = 88172645463325252ull;
    for (std::size_t i = 0; i + 8 <= big.size(); i += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        std::memcpy(&big[i], &state, 8);
    }
    files["data\\big.bin"] = std::move(big);
    ReleaseFixture fixture;
    fixture.WriteFiles(files);
    const std::string root = fixture.Root();
    const auto shell = [](const std::string& script, const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"-c", script};
        argv.insert(argv.end(), args.begin(), args.end());
        return platform::Spawn("/bin/sh", platform::JoinCommandLine(argv));
    };
    int code = -1;
    const int pid = shell(
        "exec \"$0\" release \"$1\" \"$2\" 2>\"$3\"",
        {std::string(TOOLS_DIR) + "/publish", fixture.FilesDir(), root + "/out", root + "/stderr"});
    ASSERT_GT(pid, 0);
    const auto staging = [&] {
        for (const auto& entry : fs::directory_iterator(root)) {
            if (entry.path().extension() == ".publishing") return true;
        }
        return false;
    };
    for (int waited = 0; waited < 10000 && !staging(); ++waited) platform::SleepMs(1);
    ASSERT_TRUE(staging());
    const int killer = shell("kill -INT \"$0\"", {std::to_string(pid)});
    ASSERT_TRUE(platform::WaitProcess(killer, 10000, &code));
    ASSERT_TRUE(platform::WaitProcess(pid, 60000, &code));
    EXPECT_EQ(code, 128 + 2);
    const std::string err = ReadFileOrEmpty(root + "/stderr");
    EXPECT_THAT(err, testing::StartsWith("publish: SIGINT: interrupted; the unfinished release "));
    EXPECT_THAT(err, HasSubstr(".publishing was removed"));
    EXPECT_FALSE(staging());
    EXPECT_FALSE(platform::PathExists(root + "/out"));
}

}  // namespace
