/*
 * Tests for the launcher's action machinery: the changes.dat record of client version and applied
 * ids, the check of stream-editor arguments, ApplyActions running RENAME, SETSTR and SETLONGNAME
 * actions against a real folder under an isolated root, and the edit journal behind SETSTR edits.
 * The ActionsTest fixture wraps an action string in a manifest, points an ActionsRun at a folder
 * under root_, collects log lines and supplies the editor through a callback. Each test prepares
 * files, calls Apply, then checks the files, the decoded changes.dat and how often log lines
 * appear. InterruptedEditTest forks a child whose editor kills it right after editing, which
 * leaves the state a crash would leave.
 */
#include "actions/actions.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "actions/changes_file.h"
#include "actions/edit_journal.h"
#include "actions/sed_arguments.h"
#include "support/sync.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileOrEmpty;
using testing_support::WriteFileOrDie;

// Expected file contents are built with the same encoder the code under test uses, so a case
// states only the values. Each value takes four bytes, least significant first, as the
// "little-endian" decoding case shows.
std::string Bytes(std::initializer_list<std::int32_t> values) {
    return CChangesFile::Encode(std::vector<std::int32_t>(values));
}

// --- "changes.dat" --------------------------------------------------------------------------

TEST(ChangesFileTest, DecodesWholeValuesAndPadsToTheVersion) {
    struct Case {
        const char* what;
        std::string data;
        std::vector<std::int32_t> values;
    };
    // Only whole 4-byte values are read, trailing bytes that make no whole value are dropped, and
    // fewer than four values are padded with zeros up to the four version parts. For example,
    // "\x04\x03\x02\x01" decodes to 0x01020304 followed by three zeros.
    const Case cases[] = {
        {"empty", "", {0, 0, 0, 0}},
        {"one value and a half", Bytes({7}) + "\x01\x02", {7, 0, 0, 0}},
        {"version and a stray byte", Bytes({1, 2, 3, 4}) + "\xFF", {1, 2, 3, 4}},
        {"version and ids", Bytes({1, 2, 3, 4, 9, -5}), {1, 2, 3, 4, 9, -5}},
        {"little-endian", std::string("\x04\x03\x02\x01", 4), {0x01020304, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CChangesFile::Decode(c.data), c.values) << c.what;
    }
}

TEST(ChangesFileTest, MissingFileReadsAsUnknownAndSaveWritesFromTheStartWithoutTruncating) {
    testing_support::TempDir dir;
    CChangesFile missing(dir / "changes.dat");
    // Load succeeds on a missing file and yields four zero version parts, which count as an
    // unknown version.
    ASSERT_TRUE(missing.Load());
    EXPECT_EQ(missing.Values(), (std::vector<std::int32_t>{0, 0, 0, 0}));
    EXPECT_FALSE(missing.VersionKnown());
    // AddId returns true only for an id it does not hold yet. The repeated 12 and the id 0 are
    // refused, so the saved file holds 12 exactly once.
    EXPECT_TRUE(missing.AddId(12));
    EXPECT_FALSE(missing.AddId(12));
    EXPECT_FALSE(missing.AddId(0));
    ASSERT_TRUE(missing.Save());
    EXPECT_EQ(ReadFileOrEmpty(dir / "changes.dat"), Bytes({0, 0, 0, 0, 12}));

    // Trailing bytes that make no whole value stay behind what is written.
    WriteFileOrDie(dir / "odd.dat", Bytes({1, 0, 0, 0, 5}) + "xyz");
    // odd.dat holds five whole values (20 bytes) and three stray bytes.
    CChangesFile odd(dir / "odd.dat");
    ASSERT_TRUE(odd.Load());
    odd.SetVersion({2, 3, 4, 5});
    // After SetVersion and Save, the first 20 bytes carry the new version and the old id 5, and
    // "xyz" is still there. Save therefore writes from offset 0 and does not truncate the file.
    ASSERT_TRUE(odd.Save());
    EXPECT_EQ(ReadFileOrEmpty(dir / "odd.dat"), Bytes({2, 3, 4, 5, 5}) + "xyz");

    // A folder in place of the file makes both Load and Save fail, instead of being read as a
    // missing file.
    fs::create_directory(dir / "folder.dat");
    CChangesFile folder(dir / "folder.dat");
    EXPECT_FALSE(folder.Load());
    EXPECT_FALSE(folder.Save());
}

TEST(ChangesFileTest, VersionTexts) {
    struct Case {
        const char* text;
        bool ok;
        ActionVersion version;
    };
    // A version has one to four dot-separated decimal parts, and missing parts become 0.
    // Surrounding spaces are allowed. Empty parts, a fifth part, non-digits, a sign, and any part
    // above 2147483647 are refused.
    const Case cases[] = {
        {"1.2.3.4", true, {1, 2, 3, 4}},
        {"1.2", true, {1, 2, 0, 0}},
        {" 7 ", true, {7, 0, 0, 0}},
        {"2147483647", true, {2147483647, 0, 0, 0}},
        {"", false, {}},
        {"1..2", false, {}},
        {"1.2.", false, {}},
        {"1.2.3.4.5", false, {}},
        {"1.x", false, {}},
        {"-1", false, {}},
        {"2147483648", false, {}},
        {"99999999999999999999", false, {}},
    };
    for (const Case& c : cases) {
        // Zeroed first, so a success is compared against exactly the parts the parser set.
        ActionVersion version{};
        std::string error;
        EXPECT_EQ(ParseActionVersion(c.text, version, error), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(version, c.version) << c.text;
        } else {
            // On failure the error message must quote the text that failed.
            EXPECT_NE(error.find(c.text), std::string::npos) << error;
        }
    }
}

TEST(ChangesFileTest, ApplicabilityByVersionRangeAndId) {
    struct Case {
        std::vector<std::int32_t> recorded;
        ActionKey key;
        Applicability expected;
    };
    const std::vector<std::int32_t> v1234 = {1, 2, 3, 4, 9};
    const std::vector<std::int32_t> unknown = {0, 0, 0, 7, 9};  // only the revision: unknown
    using A = Applicability;
    const Case cases[] = {
        {v1234, {0, "1.2.3.4", ""}, A::Applicable},
        {v1234, {0, "1.2.3.4", "1.2.3.3"}, A::OutOfRange},
        {v1234, {0, "", "1.2.3.3"}, A::OutOfRange},
        {v1234, {0, "1.2.3.5", ""}, A::OutOfRange},
        {v1234, {0, "1.2", "1.2.3.4"}, A::Applicable},
        {v1234, {0, "", "1.10"}, A::Applicable},  // numbers, not texts
        {v1234, {0, "1.2.3.10", ""}, A::OutOfRange},
        {v1234, {9, "", ""}, A::AlreadyApplied},
        {v1234, {9, "2", ""}, A::OutOfRange},
        {v1234, {5, "", ""}, A::Applicable},
        {unknown, {0, "9.0", "9.1"}, A::Applicable},
        {unknown, {9, "9.0", ""}, A::AlreadyApplied},
    };
    testing_support::TempDir dir;
    for (const Case& c : cases) {
        // Each case rewrites the same file, so Load sees only that case's record.
        WriteFileOrDie(dir / "changes.dat", CChangesFile::Encode(c.recorded));
        CChangesFile changes(dir / "changes.dat");
        ASSERT_TRUE(changes.Load());
        Applicability result = Applicability::Applicable;
        std::string error;
        ASSERT_TRUE(changes.Test(c.key, result, error)) << error;
        EXPECT_EQ(result, c.expected) << c.recorded[0] << " id " << c.key.id << " ["
                                      << c.key.verStart << ", " << c.key.verEnd << "]";
    }
    CChangesFile changes(dir / "none.dat");
    Applicability result = Applicability::Applicable;
    std::string error;
    // A bound that does not parse makes Test return false with that text in the error; this holds
    // even for a file that was never loaded.
    EXPECT_FALSE(changes.Test({0, "", "1.2.beta"}, result, error));
    EXPECT_NE(error.find("1.2.beta"), std::string::npos);
}

// --- the editor's arguments ------------------------------------------------------------------

TEST(SedArgumentsTest, AcceptedRequestsGetOneUnambiguousSpelling) {
    testing_support::TempDir dir;
    // "sub" exists so the checker can resolve relative paths that lead into it.
    fs::create_directories(dir / "sub");
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> canonical;
    };
    // In the canonical form the options come first, then "--", then the script (when neither -e
    // nor -f gave one) and the files. Clusters are split ("-rzu" becomes -E -z -u, with -r spelled
    // -E). -i becomes --in-place, with any suffix attached. Each -e value becomes its own "-e"
    // pair, backslashes in paths become slashes, and --sandbox is dropped. For example, "-ni.bak"
    // becomes "-n" and "--in-place=.bak".
    const Case cases[] = {
        {{"-i", "s/a/b/", "c.txt"}, {"--in-place", "--", "s/a/b/", "c.txt"}},
        {{"-ni.bak", "p", "sub\\c.txt"}, {"-n", "--in-place=.bak", "--", "p", "sub/c.txt"}},
        {{"s/a/b/", "-E", "x.txt", "--in-place=.orig"},
         {"-E", "--in-place=.orig", "--", "s/a/b/", "x.txt"}},
        {{"-e", "s/a/b/", "--expression=s/c/d/", "-es/e/f/", "x.txt", "y.txt"},
         {"-e", "s/a/b/", "-e", "s/c/d/", "-e", "s/e/f/", "--", "x.txt", "y.txt"}},
        {{"-f", "sub\\edit.sed", "-s", "x.txt"}, {"-f", "sub/edit.sed", "-s", "--", "x.txt"}},
        {{"-e", "-n", "x.txt"}, {"-e", "-n", "--", "x.txt"}},  // a value may start with '-'
        {{"--", "-n", "x.txt"}, {"--", "-n", "x.txt"}},        // the script, after "--"
        {{"-l", "40", "--posix", "--sandbox", "-rzu", "l", "x.txt"},
         {"-l", "40", "--posix", "-E", "-z", "-u", "--", "l", "x.txt"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> canonical;
        std::string error;
        EXPECT_TRUE(CheckSedArguments(c.args, dir.path(), canonical, error)) << error;
        EXPECT_EQ(canonical, c.canonical) << c.args[0];
    }
}

// Each reason is a phrase the error message must contain, so every refusal is told apart from the
// others.
TEST(SedArgumentsTest, RefusedRequests) {
    testing_support::TempDir dir;
    fs::create_directories(dir / "inside");
    // "inside/out" links to /etc, so a path through it resolves outside the folder even though its
    // text stays inside.
    fs::create_directory_symlink("/etc", dir / "inside/out");
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    };
    // Refusals cover: paths that leave the folder by "..", absolute paths, drive letters or a
    // link; "-" as a script or input, meaning standard input; no files; no script; unknown
    // options, abbreviations among them; backup suffixes containing a slash; a -l value that is
    // not a number; a missing option value; and a value given to an option that takes none.
    const Case cases[] = {
        {{"-i", "s/a/b/", "..\\outside.txt"}, "leads out"},
        {{"-i", "s/a/b/", "../outside.txt"}, "leads out"},
        {{"-i", "s/a/b/", "/etc/passwd"}, "absolute"},
        {{"-i", "s/a/b/", "C:\\boot.ini"}, "drive letter"},
        {{"-i", "s/a/b/", "inside/out/passwd"}, "symbolic link"},
        {{"-f", "../script.sed", "x.txt"}, "leads out"},
        {{"-f", "-", "x.txt"}, "standard input"},
        {{"s/a/b/", "-"}, "standard input"},
        {{"-i", "s/a/b/"}, "no input file"},
        {{"-n"}, "no script"},
        {{"--follow-symlinks", "-i", "s/a/b/", "x.txt"}, "--follow-symlinks"},
        {{"--expr=s/a/b/", "x.txt"}, "--expr"},  // abbreviations are not read
        {{"-c", "s/a/b/", "x.txt"}, "-c"},
        {{"--version"}, "--version"},
        {{"-i../*", "s/a/b/", "x.txt"}, "backup suffix"},
        {{"--in-place=bak/*", "s/a/b/", "x.txt"}, "backup suffix"},
        {{"-l", "x", "p", "x.txt"}, "not a number"},
        {{"-e"}, "needs a value"},
        {{"--posix=1", "p", "x.txt"}, "takes no value"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> canonical;
        std::string error;
        EXPECT_FALSE(CheckSedArguments(c.args, dir.path(), canonical, error)) << c.args[0];
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// --- ApplyActions on a real installation ------------------------------------------------------

// An executable image carrying a version record, as the client program has one.
std::string ClientImage(unsigned major, unsigned minor, unsigned build, unsigned revision) {
    std::string image =
        "\x7F"
        "ELF not really a program ";
    image += std::string("LNCH_") + "FILEVERSION";
    const std::uint32_t parts[] = {(major << 16) | minor, (build << 16) | revision};
    for (const std::uint32_t part : parts) {
        // Each word is written low byte first.
        for (int i = 0; i < 4; ++i) image += static_cast<char>((part >> (8 * i)) & 0xFF);
    }
    return image + " tail";
}

// The launcher extracts the editor it carries; the tests take the one the build made.
bool CopyBuiltEditor(const std::string& path) {
    std::error_code error;
    // Overwrites whatever is at the requested path. A copy error returns false, which the run sees
    // as a failed extraction.
    fs::copy_file(TOOLS_DIR "/sed.exe", path, fs::copy_options::overwrite_existing, error);
    return !error;
}

class ActionsTest : public testing_support::IsolatedSystemTest {
protected:
    // The folder name contains a space, so every path handed to commands must survive that space.
    ActionsTest() : folder_(root_ / "opt/Talvora Online") { fs::create_directories(folder_); }

    // Returns ApplyActions' result. The tests expect false unless a SETLONGNAME copy was started.
    bool Apply(const std::string& actions, bool portable = false,
               const std::string& launcher = {}) {
        pugi::xml_document manifest;
        const std::string text = "<Manifest><ACTIONS>" + actions + "</ACTIONS></Manifest>";
        // A non-void helper cannot use ASSERT, so a manifest that fails to parse is reported and
        // the run still goes ahead.
        EXPECT_TRUE(manifest.load_string(text.c_str())) << text;
        ActionsRun run;
        run.installFolder = folder_;
        run.clientProgram = "Client.exe";
        run.manifest = &manifest;
        run.portable = portable;
        run.launcherPath = launcher;
        // Log lines are kept in log_ for LogCount and LogText.
        run.log = [this](std::string_view line) { log_.emplace_back(line); };
        // editor_ is read on each call, so InterruptedEditTest can swap it before Apply.
        run.extractEditor = editor_;
        return ApplyActions(run);
    }

    std::string In(const std::string& name) const { return folder_ + "/" + name; }
    // Parent folders are created, so nested names such as "config/game.ini" can be put directly.
    void Put(const std::string& name, const std::string& data = "data") const {
        fs::create_directories(fs::path(In(name)).parent_path());
        WriteFileOrDie(In(name), data);
    }
    bool Has(const std::string& name) const { return fs::exists(In(name)); }
    std::vector<std::int32_t> Changes() const {
        // A missing file reads as empty text, which decodes to four zeros.
        return CChangesFile::Decode(ReadFileOrEmpty(In("changes.dat")));
    }
    int LogCount(const std::string& part) const {
        // Counts lines containing part, so tests can require a message to appear exactly once.
        return static_cast<int>(std::count_if(log_.begin(), log_.end(), [&](const std::string& l) {
            return l.find(part) != std::string::npos;
        }));
    }
    std::string LogText() const {
        std::string text;
        for (const std::string& l : log_) text += l + "\n";
        return text;
    }
    // Entries of the temporary folder whose names start with prefix.
    std::vector<std::string> TempEntries(const std::string& prefix) const {
        std::vector<std::string> names;
        // root_/"tmp" serves as the temporary folder, where the editor and the renaming copies are
        // placed.
        for (const auto& entry : fs::directory_iterator(root_ / "tmp")) {
            const std::string name = entry.path().filename().string();
            // rfind at position 0 succeeds only when the name starts with prefix.
            if (name.rfind(prefix, 0) == 0) names.push_back(name);
        }
        return names;
    }

    // A std::string rather than a path; the SETLONGNAME test reassigns it for each case.
    std::string folder_;
    std::vector<std::string> log_;
    std::function<bool(const std::string&)> editor_ = CopyBuiltEditor;
};

TEST_F(ActionsTest, FirstRunAppliesEverythingAndRecordsIdsThenTheClientVersion) {
    Put("Client.exe", ClientImage(1, 2, 3, 4));
    for (const char* name : {"a.txt", "b.txt", "d.txt"}) Put(name);
    Put("c.txt", "colour\n");
    const std::string actions = R"(<RENAME id="5" verStart="9.0" name="a.txt"/>)"
                                R"(<RENAME id="7" name="d.txt"/>)"
                                R"(<RENAME name="b.txt"/>)"
                                R"(<SETSTR id="6" verEnd="0.5" cmd="-i s/colour/color/ c.txt"/>)";

    EXPECT_FALSE(Apply(actions));
    EXPECT_FALSE(Has("a.txt"));
    EXPECT_FALSE(Has("b.txt"));
    EXPECT_FALSE(Has("d.txt"));
    EXPECT_EQ(ReadFileOrEmpty(In("c.txt")), "color\n") << LogText();
    EXPECT_EQ(Changes(), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 7, 6}));

    // Second run: the version is known now and ids are recorded; only id 0 runs again.
    for (const char* name : {"a.txt", "b.txt", "d.txt"}) Put(name);
    Put("c.txt", "colour\n");
    EXPECT_FALSE(Apply(actions));
    EXPECT_TRUE(Has("a.txt"));
    EXPECT_FALSE(Has("b.txt"));
    EXPECT_TRUE(Has("d.txt"));
    EXPECT_EQ(ReadFileOrEmpty(In("c.txt")), "colour\n");
    EXPECT_EQ(Changes(), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 7, 6}));
}

TEST_F(ActionsTest, ClientVersionIsRecordedWithoutActionsAndOnlyWhenTheClientExists) {
    // With neither client nor actions, no changes.dat is created.
    EXPECT_FALSE(Apply(""));
    EXPECT_FALSE(Has("changes.dat"));

    WriteFileOrDie(In("changes.dat"), Bytes({1, 1, 1, 1, 42}));
    Put("Client.exe", ClientImage(2, 0, 17, 3));
    EXPECT_FALSE(Apply(""));
    EXPECT_EQ(Changes(), (std::vector<std::int32_t>{2, 0, 17, 3, 42}));

    // A client without a version record writes zeros, so the next run treats the version as
    // unknown.
    Put("Client.exe", "no version record");
    EXPECT_FALSE(Apply(""));
    EXPECT_EQ(Changes(), (std::vector<std::int32_t>{0, 0, 0, 0, 42}));
}

TEST_F(ActionsTest, NothingHappensWithoutManifestOrWithATooShortFolder) {
    Put("Client.exe", ClientImage(1, 2, 3, 4));
    // No manifest is set: the run returns false and writes nothing, not even the client version.
    ActionsRun run;
    run.installFolder = folder_;
    run.clientProgram = "Client.exe";
    EXPECT_FALSE(ApplyActions(run));
    EXPECT_FALSE(Has("changes.dat"));

    pugi::xml_document manifest;
    manifest.load_string(R"(<M><ACTIONS><RENAME name="x"/></ACTIONS></M>)");
    run.manifest = &manifest;
    // With the folder "/tm" the run also returns false.
    run.installFolder = "/tm";
    EXPECT_FALSE(ApplyActions(run));
}

TEST_F(ActionsTest, ALackingRequiredAttributeEmptiesOnlyItsOwnList) {
    Put("a.txt");
    Put("b.txt");
    Put("c.txt", "x\n");
    // The RENAME without name, the SETSTR with an empty cmd and the SETLONGNAME without shortname
    // each cancel every action of their own kind. That is why a.txt and c.txt stay as they were,
    // and each kind is logged once.
    EXPECT_FALSE(Apply(R"(<RENAME id="1" name="a.txt"/><RENAME id="2" toname="z.txt"/>)"
                       R"(<SETSTR id="3" cmd="-i s/x/y/ c.txt"/><SETSTR id="4" cmd=""/>)"
                       R"(<SETLONGNAME id="5" oldlongname="Talvora" newlongname="Aurelia"/>)"));
    EXPECT_TRUE(Has("a.txt"));
    EXPECT_EQ(ReadFileOrEmpty(In("c.txt")), "x\n");
    EXPECT_EQ(LogCount("RENAME actions skipped: an element has no name"), 1) << LogText();
    EXPECT_EQ(LogCount("SETSTR actions skipped: an element has no cmd"), 1);
    EXPECT_EQ(LogCount("SETLONGNAME actions skipped: an element has no shortname"), 1);

    // A bad id or version text skips only its own element. Id 1 deletes a.txt, while "x2" and
    // "1.beta" are logged and their files remain. Id 1 is the only id recorded, because in the
    // earlier run all RENAMEs were cancelled.
    EXPECT_FALSE(Apply(R"(<RENAME id="1" name="a.txt"/><RENAME id="x2" name="b.txt"/>)"
                       R"(<RENAME id="3" verStart="1.beta" name="c.txt"/>)"));
    EXPECT_FALSE(Has("a.txt"));
    EXPECT_TRUE(Has("b.txt"));
    EXPECT_TRUE(Has("c.txt"));
    EXPECT_EQ(LogCount("id \"x2\" is not a number"), 1) << LogText();
    EXPECT_EQ(LogCount("bad version text \"1.beta\""), 1);
    EXPECT_EQ(Changes(), (std::vector<std::int32_t>{0, 0, 0, 0, 1}));
}

TEST_F(ActionsTest, RenameActions) {
    // A file beside the folder; every case checks that its content stays.
    const std::string outside = root_ / "outside.txt";
    struct Case {
        const char* what;
        std::string element;  // attributes of one RENAME with id 8
        bool recorded;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // A name alone deletes a file, or with a trailing backslash a folder. A toname moves a file,
    // creating its folders and replacing a read-only target. A toname that differs only in case
    // leaves the file as it was. A folder is not moved. A missing source or a target that is a
    // folder still counts as applied. Names that leave the folder are refused, not recorded, and
    // logged.
    const Case cases[] = {
        {"delete a file", R"(name="old\a.txt")", true, {"old/b.txt"}, {"old/a.txt"}},
        {"delete a folder", R"(name="old\")", true, {"keep.txt"}, {"old"}},
        {"move a file over a read-only target",
         R"(name="keep.txt" toname="new\deep\moved.txt")",
         true,
         {"new/deep/moved.txt"},
         {"keep.txt"}},
        {"same name in another case",
         R"(name="keep.txt" toname="KEEP.TXT")",
         true,
         {"keep.txt"},
         {"KEEP.TXT"}},
        {"a folder is not moved", R"(name="old\" toname="older\")", true, {"old/a.txt"}, {"older"}},
        {"missing source", R"(name="none.txt" toname="other.txt")", true, {}, {"other.txt"}},
        {"target is a folder: the source stays",
         R"(name="keep.txt" toname="new\deep")",
         true,
         {"keep.txt", "new/deep/moved.txt"},
         {}},
        {"name leaves the folder", R"(name="..\..\outside.txt")", false, {}, {}},
        {"absolute name", "name=\"" + outside + "\"", false, {}, {}},
        {"target leaves the folder",
         R"(name="keep.txt" toname="..\x.txt")",
         false,
         {"keep.txt"},
         {}},
        {"through a link out", R"(name="link\outside.txt")", false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a freshly built folder.
        fs::remove_all(folder_);
        Put("old/a.txt");
        Put("old/b.txt");
        Put("keep.txt", "kept");
        Put("new/deep/moved.txt", "old target");
        // The target is made read-only, so a move has to replace it regardless of its permissions.
        fs::permissions(In("new/deep/moved.txt"), fs::perms::owner_read | fs::perms::group_read);
        // "link" points at root_, so "link\outside.txt" names the outside file.
        fs::create_directory_symlink(root_.path(), In("link"));
        WriteFileOrDie(outside, "outside");

        EXPECT_FALSE(Apply("<RENAME id=\"8\" " + c.element + "/>"));
        for (const std::string& name : c.present) EXPECT_TRUE(Has(name)) << name;
        for (const std::string& name : c.absent) EXPECT_FALSE(Has(name)) << name;
        EXPECT_EQ(ReadFileOrEmpty(outside), "outside");
        // There is no client here, so the version parts are zeros; a recorded case adds id 8 after
        // them.
        const std::vector<std::int32_t> expected = c.recorded
                                                       ? std::vector<std::int32_t>{0, 0, 0, 0, 8}
                                                       : std::vector<std::int32_t>{0, 0, 0, 0};
        EXPECT_EQ(Changes(), expected) << LogText();
        EXPECT_EQ(LogCount("Refused RENAME action (id 8)"), c.recorded ? 0 : 1) << LogText();
        // Clearing the log makes each case's LogCount see only its own lines.
        log_.clear();
    }
    // The move carries the content and drops the old target.
    fs::remove_all(folder_);
    Put("keep.txt", "kept");
    Put("new/moved.txt", "old target");
    fs::permissions(In("new/moved.txt"), fs::perms::owner_read);
    // The move carries the source's content and replaces the old read-only target's.
    EXPECT_FALSE(Apply(R"(<RENAME name="keep.txt" toname="new/moved.txt"/>)"));
    EXPECT_EQ(ReadFileOrEmpty(In("new/moved.txt")), "kept");
}

TEST_F(ActionsTest, SetStrExtractsTheEditorOnceRunsEachCommandAndRemovesIt) {
    Put("config/game.ini", "lang=en\nserver=old.example\n");
    Put("readme.txt", "Hello World\n");
    // &quot; puts quotes into cmd, so a script containing spaces stays one argument.
    // config\game.ini is written with a backslash.
    EXPECT_FALSE(Apply(
        R"(<SETSTR id="1" cmd="-i &quot;s/server=.*/server=new.example/&quot; config\game.ini"/>)"
        R"(<SETSTR id="2" cmd="-i -e s/Hello/Bye/ -e &quot;s/World/all/&quot; readme.txt"/>)"));
    EXPECT_EQ(ReadFileOrEmpty(In("config/game.ini")), "lang=en\nserver=new.example\n") << LogText();
    EXPECT_EQ(ReadFileOrEmpty(In("readme.txt")), "Bye all\n");
    // Both commands ran, but the editor was extracted once. Ids 1 and 2 are recorded, and no "sed"
    // entry is left in the temporary folder.
    EXPECT_EQ(LogCount("stream editor extracted"), 1) << LogText();
    EXPECT_EQ(Changes(), (std::vector<std::int32_t>{0, 0, 0, 0, 1, 2}));
    EXPECT_TRUE(TempEntries("sed").empty());
}

TEST_F(ActionsTest, SetStrCannotReachOutsideTheInstallation) {
    const std::string outside = root_ / "outside.txt";
    const std::string secret = root_ / "secret.txt";
    const std::string made = root_ / "made.txt";
    struct Case {
        const char* what;
        std::string cmd;
        bool refusedByLauncher;  // otherwise the sandboxed editor refuses the script
    };
    // Scripts using w, the w flag, e or r reach the editor, which refuses them; the action is
    // still recorded. Paths and options the checker rejects never reach it: no extraction, no
    // record, one refusal line.
    const Case cases[] = {
        {"write command", "-i \"1w " + made + "\" c.txt", false},
        {"write flag", "-i \"s/a/b/w " + made + "\" c.txt", false},
        {"execute command", "-i \"1e touch " + made + "\" c.txt", false},
        {"read command", "-i \"1r " + secret + "\" c.txt", false},
        {"relative file out", "-i s/a/b/ ..\\..\\outside.txt", true},
        {"absolute file", "-i s/a/b/ " + outside, true},
        {"file through a link", "-i s/a/b/ link/outside.txt", true},
        {"script file out", "-i -f ../../outside.txt c.txt", true},
        {"symbolic links followed", "--follow-symlinks -i s/a/b/ c.txt", true},
        {"backup placed outside", "-i../../* s/a/b/ c.txt", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder_);
        Put("c.txt", "abc\n");
        fs::create_directory_symlink(root_.path(), In("link"));
        WriteFileOrDie(outside, "a outside\n");
        WriteFileOrDie(secret, "secret\n");

        pugi::xml_document manifest;
        // Built through pugixml, so the cmd text with its quotes and root_ paths needs no escaping
        // by hand.
        pugi::xml_node setstr =
            manifest.append_child("M").append_child("ACTIONS").append_child("SETSTR");
        setstr.append_attribute("id") = 4;
        setstr.append_attribute("cmd") = c.cmd.c_str();
        ActionsRun run;
        run.installFolder = folder_;
        run.manifest = &manifest;
        run.log = [this](std::string_view line) { log_.emplace_back(line); };
        run.extractEditor = CopyBuiltEditor;
        EXPECT_FALSE(ApplyActions(run));

        // In every case nothing changes: c.txt keeps "abc", the outside file stays, and no file is
        // made.
        EXPECT_EQ(ReadFileOrEmpty(In("c.txt")), "abc\n");
        EXPECT_EQ(ReadFileOrEmpty(outside), "a outside\n");
        EXPECT_FALSE(fs::exists(made));
        if (c.refusedByLauncher) {
            EXPECT_EQ(LogCount("Refused SETSTR action (id 4)"), 1) << LogText();
            EXPECT_EQ(LogCount("stream editor extracted"), 0);
            EXPECT_EQ(Changes(), (std::vector<std::int32_t>{0, 0, 0, 0}));
        } else {
            EXPECT_EQ(LogCount("stream editor ended with exit code"), 1) << LogText();
            // The editor's refusal still ends the action, so id 4 is recorded.
            EXPECT_EQ(Changes(), (std::vector<std::int32_t>{0, 0, 0, 0, 4}));
        }
        log_.clear();
    }
}

// --- SETLONGNAME --------------------------------------------------------------------------

TEST_F(ActionsTest, SetLongNameStartsTheRenamingCopyAndNothingElseRuns) {
    struct Case {
        const char* folderName;
        bool portable;
        const char* oldName;
        const char* newName;
        const char* expectedName;  // null: the copy is not started
    };
    // The old name is matched in the folder name regardless of case and replaced by the new name,
    // giving the target as a sibling folder. A portable install needs the whole folder name to
    // match. No match, or a new name containing a path or a quote, starts nothing.
    const Case cases[] = {
        {"Talvora Online", false, "talvora", "Aurelia", "Aurelia Online"},
        {"My TALVORA game", false, "Talvora", "Aurelia", "My Aurelia game"},
        {"Talvora", true, "TALVORA", "Aurelia", "Aurelia"},
        {"Talvora Online", true, "Talvora", "Aurelia", nullptr},  // portable: the whole name
        {"Other", false, "Talvora", "Aurelia", nullptr},
        {"Talvora", false, "Talvora", "../../etc", nullptr},
        {"Talvora", false, "Talvora", "A\"B", nullptr},
    };
    const std::string argsFile = root_ / "args.bin";
    // print_args writes its command line, working folder and arguments, NUL-separated, to the file
    // named by PRINT_ARGS_OUT.
    testing_support::ScopedEnv out("PRINT_ARGS_OUT", argsFile);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folderName + std::string(" ") + c.oldName + " -> " + c.newName);
        fs::remove(argsFile);
        // folder_ follows the case, so In and Has look in that case's folder.
        folder_ = root_ / ("opt/" + std::string(c.folderName));
        fs::remove_all(root_ / "opt");
        Put("a.txt");
        pugi::xml_document manifest;
        pugi::xml_node actions = manifest.append_child("M").append_child("ACTIONS");
        pugi::xml_node rename = actions.append_child("SETLONGNAME");
        rename.append_attribute("id") = 12;
        rename.append_attribute("oldlongname") = c.oldName;
        rename.append_attribute("newlongname") = c.newName;
        rename.append_attribute("shortname") = "talvora";
        // A RENAME follows. It runs (deleting a.txt) only when no copy was started.
        actions.append_child("RENAME").append_attribute("name") = "a.txt";
        ActionsRun run;
        run.installFolder = folder_;
        run.manifest = &manifest;
        run.portable = c.portable;
        run.launcherPath = TEST_HELPER_DIR "/print_args";
        run.log = [this](std::string_view line) { log_.emplace_back(line); };

        // True only when the renaming copy was started.
        const bool started = ApplyActions(run);
        EXPECT_EQ(started, c.expectedName != nullptr) << LogText();
        EXPECT_EQ(Has("a.txt"), started);
        // The launcher records no id in either case. Id 12 travels as the copy's last argument
        // instead.
        EXPECT_FALSE(fs::exists(In("changes.dat")) && Changes().size() > 4);
        if (started) {
            // The whole record: command line, working folder and the seven arguments.
            ASSERT_TRUE(testing_support::WaitUntil([&] {
                const std::string record = ReadFileOrEmpty(argsFile);
                return std::count(record.begin(), record.end(), '\0') == 8;
            }));
            // /setlongname, old folder, new folder, shortname, old and new name, each quoted, then
            // the unquoted id 12.
            const std::string expected = "/setlongname \"" + folder_ + "\" \"" +
                                         (root_ / ("opt/" + std::string(c.expectedName))) +
                                         "\" \"talvora\" \"" + c.oldName + "\" \"" + c.newName +
                                         "\" 12";
            const std::string record = ReadFileOrEmpty(argsFile);
            EXPECT_EQ(record.substr(0, record.find('\0')), expected);
            // The copy's working folder must be the temporary folder.
            EXPECT_NE(record.find(std::string(1, '\0') + (root_ / "tmp") + '\0'), std::string::npos)
                << "started in the temporary folder";
        }
        log_.clear();
    }
    const std::vector<std::string> copies = TempEntries("RNM");
    // Three cases started a copy, so three RNM*.exe files remain, each byte for byte the launcher
    // (here print_args).
    ASSERT_EQ(copies.size(), 3u);
    for (const std::string& name : copies) {
        EXPECT_EQ(fs::path(name).extension(), ".exe");
        EXPECT_EQ(ReadFileOrEmpty(root_ / ("tmp/" + name)),
                  ReadFileOrEmpty(TEST_HELPER_DIR "/print_args"));
    }
}

TEST_F(ActionsTest, OnlyTheFirstApplicableSetLongNameCountsAndAFailedStartLetsTheRestRun) {
    WriteFileOrDie(In("changes.dat"), Bytes({1, 0, 0, 0}));
    Put("a.txt");
    // Plain text passed as the launcher, so a copy of it cannot start.
    const std::string notAProgram = root_ / "not_a_program";
    WriteFileOrDie(notAProgram, "plain text");
    // The first is out of range; the second applies but does not match the folder, so the third,
    // which would match, is not tried.
    EXPECT_FALSE(Apply(
        R"(<SETLONGNAME id="1" verStart="2.0" oldlongname="Talvora" newlongname="N" shortname="s"/>)"
        R"(<SETLONGNAME id="2" oldlongname="Elsewhere" newlongname="N" shortname="s"/>)"
        R"(<SETLONGNAME id="3" oldlongname="Talvora" newlongname="N" shortname="s"/>)"
        R"(<RENAME id="4" name="a.txt"/>)",
        false, notAProgram));
    // The RENAME still ran and no copy was made; neither SETLONGNAME id is recorded.
    EXPECT_FALSE(Has("a.txt"));
    EXPECT_TRUE(TempEntries("RNM").empty());

    // A copy that cannot start is removed again and the other actions still run.
    Put("a.txt");
    // Id 5 matches the folder but its copy does not start. The copy is removed, the failure is
    // logged once, RENAME 6 runs, and only the RENAME ids 4 and 6 are recorded.
    EXPECT_FALSE(
        Apply(R"(<SETLONGNAME id="5" oldlongname="Talvora" newlongname="N" shortname="s"/>)"
              R"(<RENAME id="6" name="a.txt"/>)",
              false, notAProgram));
    EXPECT_FALSE(Has("a.txt"));
    EXPECT_TRUE(TempEntries("RNM").empty());
    EXPECT_EQ(LogCount("did not start"), 1) << LogText();
    EXPECT_EQ(Changes(), (std::vector<std::int32_t>{1, 0, 0, 0, 4, 6}));
}

// --- the edit journal -------------------------------------------------------------------------

TEST(EditJournalTest, RoundTripsAndRefusesAnythingButAWholeJournal) {
    EditJournal journal;
    journal.id = -7;
    // A negative id, and file bytes holding a NUL and colon-and-digit text, must all come back
    // unchanged.
    journal.files = {{"config/game.ini", true, std::string("a\0b\n12:x\n", 9)},
                     {"new.txt", false, ""}};
    const std::string bytes = journal.Encode();
    EditJournal back;
    ASSERT_TRUE(EditJournal::Decode(bytes, back));
    EXPECT_EQ(back.id, -7);
    ASSERT_EQ(back.files.size(), 2u);
    EXPECT_EQ(back.files[0].name, "config/game.ini");
    EXPECT_TRUE(back.files[0].existed);
    EXPECT_EQ(back.files[0].bytes, journal.files[0].bytes);
    EXPECT_FALSE(back.files[1].existed);
    // Every shorter prefix is refused, and so is one extra byte: Decode accepts exactly one whole
    // journal.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        EXPECT_FALSE(EditJournal::Decode(bytes.substr(0, cut), back)) << cut;
    }
    EXPECT_FALSE(EditJournal::Decode(bytes + "x", back));
}

TEST(EditJournalTest, EditedFilesAreTheOperandsAfterTheScript) {
    struct Case {
        std::vector<std::string> canonical;
        std::vector<std::string> files;
    };
    // Option values are skipped, so a "--" given as the value of -e does not end the options. With
    // -e or -f present every operand is an edited file; otherwise the first operand is the script.
    const Case cases[] = {
        {{"--in-place", "--", "s/a/b/", "a.txt", "b/c.ini"}, {"a.txt", "b/c.ini"}},
        {{"-e", "--", "-e", "s/x/y/", "--in-place=.bak", "--", "a.txt"}, {"a.txt"}},
        {{"-f", "script.sed", "-l", "5", "--", "a.txt"}, {"a.txt"}},
        {{"-n", "--", "p"}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(EditedFiles(c.canonical), c.files) << c.canonical[0];
}

// An editor that edits, then kills the process running the actions before it can record the
// edit: the crash the journal is for.
class InterruptedEditTest : public ActionsTest {
protected:
    void RunKilledAfterTheEdit(const std::string& actions) {
        const std::string pidFile = root_ / "actions.pid";
        // A shell script that runs the system sed with the given arguments, then sends SIGKILL to
        // the pid stored in pidFile. The sleep keeps the script from returning before the kill
        // lands.
        editor_ = [pidFile](const std::string& path) {
            WriteFileOrDie(path, "#!/bin/sh\nsed \"$@\"\nkill -9 \"$(cat '" + pidFile + "')\"\n" +
                                     "sleep 5\n");
            return true;
        };
        // Forking means the killed process is the child, not the test runner.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            WriteFileOrDie(pidFile, std::to_string(getpid()));
            Apply(actions);
            _exit(0);  // not reached: the editor kills this process
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // Any other end would mean the editor never ran or the kill missed.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        // The built editor is restored, so later Apply calls edit for real.
        editor_ = CopyBuiltEditor;
    }
};

TEST_F(InterruptedEditTest, AnEditKilledBeforeItWasRecordedIsAppliedOnceOnTheNextRun) {
    Put("user.txt", "quality=alpha\n");
    const std::string actions =
        R"(<SETSTR id="2" cmd="-i s/^/x/ user.txt"/><SETSTR id="3" cmd="-i s/$/;/ user.txt"/>)";
    RunKilledAfterTheEdit(actions);
    // The state a crash leaves: edited, not recorded, the journal in place.
    ASSERT_EQ(ReadFileOrEmpty(In("user.txt")), "xquality=alpha\n");
    ASSERT_EQ(Changes(), (std::vector<std::int32_t>{0, 0, 0, 0}));
    ASSERT_TRUE(Has(EditJournal::kFileName));

    // The next run undoes the unfinished edit from the journal, then runs both actions once. The
    // line therefore gains a single "x" and the ";", both ids are recorded, and the journal is
    // removed.
    EXPECT_FALSE(Apply(actions));
    EXPECT_EQ(ReadFileOrEmpty(In("user.txt")), "xquality=alpha;\n") << LogText();
    EXPECT_EQ(Changes(), (std::vector<std::int32_t>{0, 0, 0, 0, 2, 3}));
    EXPECT_FALSE(Has(EditJournal::kFileName));
    EXPECT_EQ(LogCount("SETSTR action (id 2): the edit the last run left unfinished was undone"), 1)
        << LogText();
}

TEST_F(InterruptedEditTest, AnEditOfAnActionWithoutIdIsUndoneWhenTheActionIsGone) {
    Put("user.txt", "a\n");
    RunKilledAfterTheEdit(R"(<SETSTR cmd="-i s/a/aa/ user.txt"/>)");
    ASSERT_EQ(ReadFileOrEmpty(In("user.txt")), "aa\n");
    // No action asks for this edit any more, so the journal restores the original and goes away.
    EXPECT_FALSE(Apply(""));
    EXPECT_EQ(ReadFileOrEmpty(In("user.txt")), "a\n") << LogText();
    EXPECT_FALSE(Has(EditJournal::kFileName));
}

TEST_F(ActionsTest, AJournalOfARecordedEditOnlyGoesAway) {
    Put("user.txt", "edited\n");
    WriteFileOrDie(In("changes.dat"), Bytes({0, 0, 0, 0, 2}));
    EditJournal journal;
    journal.id = 2;
    journal.files = {{"user.txt", true, "original\n"}};
    WriteFileOrDie(In(EditJournal::kFileName), journal.Encode());
    // Id 2 is already recorded, so the edited content stays, the journal is deleted, and the
    // SETSTR does not run again.
    EXPECT_FALSE(Apply(R"(<SETSTR id="2" cmd="-i s/^/x/ user.txt"/>)"));
    EXPECT_EQ(ReadFileOrEmpty(In("user.txt")), "edited\n");
    EXPECT_FALSE(Has(EditJournal::kFileName));
}

TEST_F(ActionsTest, ADamagedJournalHoldsTheEditsBackAndSaysWhy) {
    Put("user.txt", "a\n");
    // A journal cut off after its first field cannot be decoded. It is kept, a log line says why,
    // and the SETSTR waits, leaving user.txt unchanged.
    WriteFileOrDie(In(EditJournal::kFileName), "launcher edit journal 1\n2:");
    EXPECT_FALSE(Apply(R"(<SETSTR id="2" cmd="-i s/a/b/ user.txt"/>)"));
    EXPECT_EQ(ReadFileOrEmpty(In("user.txt")), "a\n");
    EXPECT_EQ(LogCount("changes.journal.log is damaged; the edits wait"), 1) << LogText();
    EXPECT_EQ(LogCount("SETSTR action (id 2): waits for an unfinished edit"), 1) << LogText();
    EXPECT_TRUE(Has(EditJournal::kFileName));
}

}  // namespace
