/*
 * Tests of the update checker. Each test installs files through the fixture, writes a manifest,
 * runs the checker and then looks at the download queue, the byte total, the files left on disk,
 * the log and the checker's flags. They cover which packs are queued when installed files differ,
 * what the cleanup keeps, and when the delete list applies. They also cover how an increment
 * replaces full packs, and how a new launcher, ext and add packs, fast mode, a download-only
 * request and stopping change a run.
 */
#include "update/checker_thread.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/checker_fixture.h"
#include "update/record_file.h"

namespace checkertest {
namespace {

using testing_support::TempDir;

// The names are spelt with backslashes as the manifest holds them; the same files are checked on
// disk with '/'.
const std::vector<TFile> kClient = {
    {"Client.bin", "client program"},
    {"data\\Maps.pak", "map data"},
    {"data\\sounds\\a.ogg", "sound"},
};

// The same text is passed as both the new and the old manifest, so the run is unchanged: nothing
// queued and a total of 0. The cleanup still ran and removed stray.bin. gone.txt, named in the
// delete list, stays.
TEST_F(CheckerTest, MatchingInstallationQueuesNothingAndKeepsWhatTheOldManifestKnows) {
    Install(kClient);
    Install({{"stray.bin", "unknown"}, {"gone.txt", "listed for deletion"}});
    const std::string text = Manifest({{"full", "client.zip", kClient}}, "modification=\"7\"",
                                      "<UPDATEPACK><DEL file=\"gone.txt\"/></UPDATEPACK>");
    EXPECT_EQ(Check(text, text), kOk);
    EXPECT_TRUE(queue_.empty());
    EXPECT_EQ(total_, 0);
    EXPECT_TRUE(checker_->Unchanged());
    EXPECT_FALSE(checker_->ModificationChanged());
    // Cleanup ran against the old file map; the delete list is for updates only.
    EXPECT_FALSE(Exists("stray.bin"));
    EXPECT_TRUE(Exists("gone.txt"));
    // Every report was handed over as a result object, none is left behind.
    EXPECT_FALSE(checker_->TakeResult());
    EXPECT_EQ(readyCount_, 1);
}

// Maps.pak differs in content and length, so its pack maps.zip is queued over its whole range, 0
// to 300, and the damaged copy is removed. Files of the other pack stay. The run is not unchanged,
// so the delete list removes a file and a whole folder.
TEST_F(CheckerTest, ChangedFileQueuesItsPackAndIsRemovedUntilThePackBringsItBack) {
    Install(kClient);
    Install({{"data\\Maps.pak", "map data, but longer"}});
    const std::string text = Manifest({{"full", "client.zip", {kClient[0]}, 500},
                                       {"full", "maps.zip", {kClient[1], kClient[2]}, 300}},
                                      "modification=\"8\"",
                                      "<UPDATEPACK><DEL file=\"old.dll\"/><DEL dir=\"old\\\"/>"
                                      "</UPDATEPACK>");
    Install({{"old.dll", "x"}, {"old\\inner\\y.bin", "y"}});
    EXPECT_EQ(Check(text), kOk);
    ASSERT_EQ(QueueNames(), std::vector<std::string>{"maps.zip"});
    const DownloadTask& task = queue_.front();
    EXPECT_EQ(task.size, 300);
    EXPECT_EQ(task.rangeStart, 0);
    EXPECT_EQ(task.rangeLength, 300);
    EXPECT_EQ(task.crc, CrcOf("maps.zip"));
    EXPECT_EQ(total_, 300);
    EXPECT_FALSE(checker_->Unchanged());
    EXPECT_FALSE(Exists("data/Maps.pak"));
    EXPECT_TRUE(Exists("data/sounds/a.ogg"));
    EXPECT_TRUE(Exists("Client.bin"));
    // Not unchanged: the delete list applies.
    EXPECT_FALSE(Exists("old.dll"));
    EXPECT_FALSE(Exists("old"));
}

// The kept entries cover a protected folder, *.txt at any depth in any letter case, protected
// names, a .LOG file and entries matched by the manifest's IGNORE list. In that list "Shots\"
// matches the folder shots despite its letter case, and "*\keep.me" matches the name in any
// folder. A removed file takes its emptied folders with it: empty/deeper/x.tmp removes empty.
TEST_F(CheckerTest, CleanupKeepsProtectedEntriesAndRemovesTheRest) {
    Install(kClient);
    Install({
        {"logs\\today.bin", "kept: protected folder"},
        {"deep\\notes.TXT", "kept: *.txt in any folder"},
        {"deep\\er\\history.db", "kept: protected name"},
        {"run.LOG", "kept: log files stay"},
        {"guest.dat", "kept"},
        {"update.xml", "kept"},
        {"Launcher.exe", "kept"},
        {"shots\\a.png", "kept: IGNORE folder"},
        {"sub\\keep.me", "kept: IGNORE name"},
        {"sub\\drop.me", "removed"},
        {"stray.bin", "removed"},
        {"empty\\deeper\\x.tmp", "removed, then its folders"},
    });
    const std::string text = Manifest({{"full", "client.zip", kClient}}, "modification=\"1\"",
                                      "<IGNORE><FILE file=\"*\\keep.me\"/><FILE file=\"Shots\\\"/>"
                                      "</IGNORE>");
    EXPECT_EQ(Check(text), kOk);
    EXPECT_TRUE(queue_.empty());
    for (const char* kept :
         {"logs/today.bin", "deep/notes.TXT", "deep/er/history.db", "run.LOG", "guest.dat",
          "update.xml", "Launcher.exe", "shots/a.png", "sub/keep.me", "Client.bin"}) {
        EXPECT_TRUE(Exists(kept)) << kept;
    }
    for (const char* removed : {"sub/drop.me", "stray.bin", "empty"}) {
        EXPECT_FALSE(Exists(removed)) << removed;
    }
}

// With cleanup switched off nothing is removed. With it on, stray.bin goes and the symlink inside
// the installation is removed as an entry itself, without the cleanup descending into it, so the
// file it points at survives.
TEST_F(CheckerTest, CleanupNeitherRunsWithoutPermissionNorFollowsLinks) {
    Install(kClient);
    TempDir outside;
    testing_support::WriteFileOrDie(outside / "precious", "outside the installation");
    ASSERT_EQ(symlink(outside.path().c_str(), (install_ + "/link").c_str()), 0);
    Install({{"stray.bin", "x"}});
    const std::string text = Manifest({{"full", "client.zip", kClient}});

    EXPECT_EQ(Check(text, "", {}, /*cleanup=*/false), kOk);
    EXPECT_TRUE(Exists("stray.bin"));

    EXPECT_EQ(Check(text), kOk);
    EXPECT_FALSE(Exists("stray.bin"));
    EXPECT_EQ(platform::GetPathStatusNoFollow(install_ + "/link"),
              platform::PathStatus::Missing);  // the link itself goes
    EXPECT_TRUE(platform::PathExists(outside / "precious"));
}

struct IncrementCase {
    const char* name;
    // The listed files are installed again with other content, so the check finds them changed.
    std::vector<std::string> changed;  // paths of kFour whose installed copy is damaged
    std::vector<TPack> increments;
    std::vector<std::string> expected;
    // The log line expected when an increment is passed over; an empty string skips that check.
    const char* logged = "";  // why an increment was passed over
};

const std::vector<TFile> kFour = {{"a.bin", "a"}, {"b.bin", "b"}, {"c.bin", "c"}, {"d.bin", "d"}};

// Gives each parameterised case its name in failure messages.
void PrintTo(const IncrementCase& c, std::ostream* out) { *out << c.name; }

class IncrementChoice : public CheckerTest, public ::testing::WithParamInterface<IncrementCase> {};

// a.bin and b.bin come from ab.zip (400 bytes), c.bin and d.bin from cd.zip (600 bytes). Damaging
// a and c needs both packs, 1000 bytes in all. An increment holding both is taken at 900 or 1000
// bytes and refused at 1001.
TEST_P(IncrementChoice, PicksTheSmallestCoveringIncrementWhenItIsNotLarger) {
    const IncrementCase& c = GetParam();
    Install(kFour);
    for (const std::string& path : c.changed) Install({{path, "damaged copy"}});
    std::vector<TPack> packs = {{"full", "ab.zip", {kFour[0], kFour[1]}, 400},
                                {"full", "cd.zip", {kFour[2], kFour[3]}, 600}};
    packs.insert(packs.end(), c.increments.begin(), c.increments.end());
    EXPECT_EQ(Check(Manifest(packs)), kOk);
    EXPECT_EQ(QueueNames(), c.expected);
    if (*c.logged) {
        EXPECT_TRUE(Logged(c.logged)) << c.logged;
    }
}

// In smallest_of_two_covering only a.bin is damaged and both increments hold it, so small.rar (200
// bytes) beats big.rar (300). An increment without files covers nothing even at 1 byte, and with
// nothing damaged even a 1-byte increment is not queued.
INSTANTIATE_TEST_SUITE_P(
    Cases, IncrementChoice,
    ::testing::Values(IncrementCase{"covering_and_cheaper",
                                    {"a.bin", "c.bin"},
                                    {{"increment", "inc.rar", {kFour[0], kFour[2]}, 900}},
                                    {"inc.rar"}},
                      IncrementCase{"equal_to_the_packs_it_replaces",
                                    {"a.bin", "c.bin"},
                                    {{"increment", "inc.rar", {kFour[0], kFour[2]}, 1000}},
                                    {"inc.rar"}},
                      IncrementCase{"larger_than_the_packs",
                                    {"a.bin", "c.bin"},
                                    {{"increment", "inc.rar", {kFour[0], kFour[2]}, 1001}},
                                    {"ab.zip", "cd.zip"},
                                    "Increment inc.rar not taken: 1001 bytes, the packages it "
                                    "would replace 1000"},
                      IncrementCase{"missing_one_needed_file",
                                    {"a.bin", "c.bin"},
                                    {{"increment", "inc.rar", {kFour[0], kFour[1]}, 10}},
                                    {"ab.zip", "cd.zip"},
                                    "Increment inc.rar not taken: it does not hold c.bin"},
                      IncrementCase{"smallest_of_two_covering",
                                    {"a.bin"},
                                    {{"increment", "big.rar", {kFour[0]}, 300},
                                     {"increment", "small.rar", {kFour[0], kFour[1]}, 200}},
                                    {"small.rar"}},
                      IncrementCase{"equal_sizes_first_in_document_order",
                                    {"a.bin"},
                                    {{"increment", "first.rar", {kFour[0]}, 200},
                                     {"increment", "second.rar", {kFour[0]}, 200}},
                                    {"first.rar"}},
                      IncrementCase{"without_files_never_covers",
                                    {"a.bin"},
                                    {{"increment", "empty.rar", {}, 1}},
                                    {"ab.zip"}},
                      IncrementCase{"at_the_size_bound_never_chosen",
                                    {"a.bin"},
                                    {{"increment", "huge.rar", {kFour[0]}, 1000000000}},
                                    {"ab.zip"}},
                      IncrementCase{"nothing_needed_nothing_queued",
                                    {},
                                    {{"increment", "inc.rar", {kFour[0]}, 1}},
                                    {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CheckerTest, NewLauncherEndsTheCheckBeforeTheCompare) {
    Install(kClient);
    queue_.push_back({"left", "", "", 0, 5, 0, 0, 5});
    LauncherInfo seen;
    checker_->SetLauncherCheck([&](const LauncherInfo& info) {
        seen = info;
        return info.version != "1.0.0.1";
    });
    const std::vector<TPack> packs = {{"full", "client.zip", {{"Client.bin", "new program"}}}};
    EXPECT_EQ(Check(Manifest(packs,
                             "launcherVersion=\"1.0.0.2\" launcherSize=\"10\" "
                             "launcherCRC=\"77\" launcherUrl=\"L.exe\"")),
              kLauncherOnly);
    EXPECT_EQ(seen.version, "1.0.0.2");
    EXPECT_EQ(seen.size, 10);
    EXPECT_TRUE(seen.crcPresent);
    EXPECT_EQ(QueueNames(), std::vector<std::string>{"left"});  // queue untouched

    // The same launcher build, or a manifest that names none: the update goes on.
    EXPECT_EQ(Check(Manifest(packs, "launcherVersion=\"1.0.0.1\" launcherSize=\"10\"")), kOk);
    // With the same version the callback returns false and the compare runs; the queue then holds
    // only client.zip, so "left" has been replaced.
    EXPECT_EQ(QueueNames(), std::vector<std::string>{"client.zip"});
    seen = {};
    EXPECT_EQ(Check(Manifest(packs, "launcherSize=\"10\"")), kOk);
    // Without launcherVersion the callback is not called, so seen keeps its cleared value.
    EXPECT_EQ(seen.version, "");  // never asked
}

// Only editor.zip has an English INFO, so it alone is listed. Unchosen, neither application is
// queued although neither is installed. When both are chosen, only editor.zip is queued, because
// noinfo.zip has no English description.
TEST_F(CheckerTest, ExternalApplicationsAreComparedOnlyWhenChosen) {
    const std::string info =
        "<INFO lang=\"en\"><NAME>Editor</NAME><EXEC>tools\\edit.bin</EXEC></INFO>";
    const std::vector<TPack> packs = {
        {"full", "client.zip", kClient},
        {"ext", "editor.zip", {{"tools\\edit.bin", "editor"}}, 100, info},
        {"ext",
         "noinfo.zip",
         {{"tools\\other.bin", "other"}},
         100,
         "<INFO lang=\"de\"><EXEC>tools\\other.bin</EXEC></INFO>"},
    };
    Install(kClient);
    EXPECT_EQ(Check(Manifest(packs)), kOk);
    EXPECT_TRUE(queue_.empty());
    ASSERT_EQ(checker_->ExternalApps().size(), 1u);
    EXPECT_EQ(checker_->ExternalApps()[0].exec, "tools\\edit.bin");

    EXPECT_EQ(Check(Manifest(packs), "", {"tools\\edit.bin", "tools\\other.bin"}), kOk);
    EXPECT_EQ(QueueNames(), std::vector<std::string>{"editor.zip"});
    // A second run reads the lists afresh instead of adding to them.
    EXPECT_EQ(checker_->ExternalApps().size(), 1u);
}

// An installed copy of an unchosen application survives the cleanup even though it differs from
// the release, while a stray file in the same folder is removed.
TEST_F(CheckerTest, TheCleanupLeavesTheCopyOfAnApplicationNotChosen) {
    const std::string info =
        "<INFO lang=\"en\"><NAME>Editor</NAME><EXEC>tools\\edit.bin</EXEC></INFO>";
    const std::string text =
        Manifest({{"full", "client.zip", kClient},
                  {"ext", "editor.zip", {{"tools\\edit.bin", "editor 2"}}, 100, info}},
                 "modification=\"3\"");
    Install(kClient);
    // The copy an earlier run installed and started; the release now ships another one.
    Install({{"tools\\edit.bin", "editor 1"}, {"tools\\stray.bin", "unknown"}});
    EXPECT_EQ(Check(text), kOk);  // cleanup against the new file map
    EXPECT_TRUE(queue_.empty());
    EXPECT_EQ(testing_support::ReadFileOrEmpty(install_ + "/tools/edit.bin"), "editor 1");
    EXPECT_FALSE(Exists("tools/stray.bin"));
    EXPECT_EQ(Check(text, text), kOk);  // unchanged: against the old one
    EXPECT_TRUE(checker_->Unchanged());
    EXPECT_EQ(testing_support::ReadFileOrEmpty(install_ + "/tools/edit.bin"), "editor 1");
    // Chosen, it is compared: the different copy goes and its pack is queued.
    EXPECT_EQ(Check(text, "", {"tools\\edit.bin"}), kOk);
    EXPECT_EQ(QueueNames(), std::vector<std::string>{"editor.zip"});
    EXPECT_FALSE(Exists("tools/edit.bin"));
}

// Add packs count only when the record file addpkg.dat lists them, and the names are compared
// without letter case. SetupDownloadOnly queues just the named add packs, again without letter
// case. The damaged Client.bin is neither queued nor removed.
TEST_F(CheckerTest, AdditionalPacksCountOnlyWhenListed) {
    Install(kClient);
    const std::vector<TPack> packs = {{"full", "client.zip", kClient},
                                      {"add", "hd.zip", {{"hd\\tex.pak", "hd"}}, 50},
                                      {"add", "voice.zip", {{"voice\\v.pak", "v"}}, 60}};
    EXPECT_EQ(Check(Manifest(packs)), kOk);
    EXPECT_TRUE(queue_.empty());

    // The record keeps a name as an earlier manifest spelt it: names match without letter case.
    CRecordFile records(install_ + "/addpkg.dat");
    ASSERT_TRUE(records.Add("Voice.ZIP"));
    EXPECT_EQ(Check(Manifest(packs)), kOk);
    EXPECT_EQ(QueueNames(), std::vector<std::string>{"voice.zip"});

    // A client's request: only the named add packs, the client's own files are not looked at.
    Install({{"Client.bin", "damaged"}});
    checker_->SetNewText(Manifest(packs));
    checker_->SetupDownloadOnly({"HD.zip"});
    EXPECT_EQ(Run(), kOk);
    EXPECT_EQ(QueueNames(), std::vector<std::string>{"hd.zip"});
    EXPECT_TRUE(Exists("Client.bin"));  // no cleanup for a client's request
}

// Fast mode compares the old and the new manifest instead of the disk. Client.bin's entry changed,
// so client.zip is queued. Maps.pak is damaged but listed the same in both manifests, so it goes
// unnoticed, and no cleanup runs.
TEST_F(CheckerTest, FastModeTrustsTheOldManifestAndReadsNoFile) {
    Install(kClient);
    Install({{"data\\Maps.pak", "damaged, unnoticed"}, {"stray.bin", "left alone"}});
    const std::string oldText = Manifest({{"full", "client.zip", kClient}}, "modification=\"1\"");
    std::vector<TFile> changed = kClient;
    changed[0].data = "client program v2";
    const std::string newText = Manifest({{"full", "client.zip", {changed[0]}, 10},
                                          {"full", "data.zip", {kClient[1], kClient[2]}, 20}},
                                         "modification=\"2\"");
    checker_->SetNewText(newText);
    checker_->SetupFast(oldText);
    EXPECT_EQ(Run(), kOk);
    EXPECT_EQ(QueueNames(), std::vector<std::string>{"client.zip"});
    EXPECT_TRUE(checker_->FastMode());
    EXPECT_TRUE(Exists("stray.bin"));

    // Without a usable old manifest the fast set-up falls back to reading the files.
    checker_->SetupFast("not xml");
    // Falling back to reading the files finds both differences: Client.bin is not v2 and Maps.pak
    // is damaged, so both packs are queued.
    EXPECT_EQ(Run(), kOk);
    EXPECT_EQ(QueueNames(), (std::vector<std::string>{"client.zip", "data.zip"}));
    EXPECT_FALSE(checker_->FastMode());
}

TEST_F(CheckerTest, StopWhileWaitingForTheUserEndsWithoutAResult) {
    Install(kClient);
    queue_.push_back({"left", "", "", 0, 5, 0, 0, 5});
    checker_->SetNewText(Manifest({{"full", "client.zip", {{"Client.bin", "new"}}}}));
    checker_->SetupNormal(true, true, "");
    // Stopped while waiting at the ready point, the run ends with kNoResult and leaves the seeded
    // queue as it was.
    EXPECT_EQ(Run({}, /*stopAtReady=*/true), kNoResult);
    EXPECT_EQ(QueueNames(), std::vector<std::string>{"left"});
}

// Empty, unclosed and non-XML texts all fail. The last posted message carries 0 as its first
// value, and no ready report is sent.
TEST_F(CheckerTest, UnreadableManifestFails) {
    for (const std::string text : {"", "<UPDATES>", "plain text"}) {
        EXPECT_EQ(Check(text), kFailed) << text;
        EXPECT_EQ(posted_.back().first, 0u);
        EXPECT_EQ(readyCount_, 0);
    }
}

// Refused paths: a FILE entry climbing out with "..", a DEL of the file beside the installation, a
// DEL through a symlink inside it, and a DEL of the installation root "\". Each is refused and
// logged. The refused FILE entry is not required, so nothing is queued.
TEST_F(CheckerTest, PathsLeavingTheInstallationAreRefused) {
    Install(kClient);
    TempDir outside;
    testing_support::WriteFileOrDie(dir_ / "victim", "next to the installation");
    testing_support::WriteFileOrDie(outside / "target", "behind a link");
    ASSERT_EQ(symlink(outside.path().c_str(), (install_ + "/out").c_str()), 0);
    std::vector<TFile> files = kClient;
    files.push_back({"..\\escape.bin", "never written"});
    const std::string text =
        Manifest({{"full", "client.zip", files}}, "modification=\"1\"",
                 "<UPDATEPACK><DEL file=\"..\\victim\"/><DEL file=\"out\\target\"/>"
                 "<DEL dir=\"\\\"/></UPDATEPACK>");
    EXPECT_EQ(Check(text, "", {}, /*cleanup=*/false), kOk);
    EXPECT_TRUE(queue_.empty());  // the refused FILE is not needed
    EXPECT_TRUE(platform::PathExists(dir_ / "victim"));
    EXPECT_TRUE(platform::PathExists(outside / "target"));
    EXPECT_TRUE(Exists("Client.bin"));
    EXPECT_TRUE(Logged("Refused FILE entry of client.zip"));
    EXPECT_TRUE(Logged("Refused DEL entry"));
}

// The install folder "ab" has three characters or fewer, so the delete list is not applied and
// x.bin stays. The working folder is restored afterwards.
TEST_F(CheckerTest, DeleteListIsNeverAppliedAtAShortFolder) {
    // "ab" relative to the working folder: a folder path of three characters or less.
    const std::string cwd = platform::CurrentDirectory();
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    platform::CreateFolderPath("ab");
    testing_support::WriteFileOrDie("ab/x.bin", "stays");
    checker_->SetInstallFolder("ab");
    EXPECT_EQ(
        Check(Manifest({}, "modification=\"1\"", "<UPDATEPACK><DEL file=\"x.bin\"/></UPDATEPACK>"),
              "", {}, /*cleanup=*/false),
        kOk);
    EXPECT_TRUE(platform::PathExists("ab/x.bin"));
    ASSERT_EQ(chdir(cwd.c_str()), 0);
}

}  // namespace
}  // namespace checkertest
