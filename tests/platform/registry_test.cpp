/*
 * Exercises a registry kept in text files: each hive is one file under the fixture's root_, values
 * are saved in a REGEDIT4 text format and read back by type, and key and value names compare
 * without case. The tests cover listing order, deletion, and refusal of names the file cannot
 * hold. They also cover recovery from damaged files, whose original text is moved aside to a
 * .damaged copy on the first save. Through the reg_tool helper they check that changes persist
 * across processes, that concurrent writers lose nothing, and that a writer killed mid-save
 * neither breaks the hive nor leaves its lock behind.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/sysroot.h"
#include "platform/types.h"
#include "support/temp_dir.h"

namespace {

using platform::Hive;
using testing_support::ReadFileOrEmpty;
using testing_support::WriteFileOrDie;
namespace reg = platform::registry;

// Path of the helper program that RegTool and the cross-process tests spawn; TEST_HELPER_DIR comes
// from the build as a string literal and is joined here at static initialisation.
const std::string kRegTool = std::string(TEST_HELPER_DIR) + "/reg_tool";
// Key shared by several tests; backslashes separate key levels, as in the section headers of the
// text format.
constexpr const char* kKey = "Software\\Quennet\\Talvora";

// The fixture base provides root_, the directory that every hive path resolves under, as the first
// test checks.
class RegistryTest : public testing_support::IsolatedSystemTest {
protected:
    // Runs reg_tool with the command line and returns its exit code.
    static int RegTool(const std::string& commandLine) {
        // Spawn gives a positive pid on success; a failure is only recorded, and the wait below
        // still runs.
        const int pid = platform::Spawn(kRegTool, commandLine);
        EXPECT_GT(pid, 0);
        // code stays -1 if the wait fails or runs past 60000 ms, so a hung helper shows up as a
        // wrong exit code instead of a hang.
        int code = -1;
        EXPECT_TRUE(platform::WaitProcess(pid, 60000, &code)) << commandLine;
        return code;
    }
    // File of the current-user hive; tests write it directly to plant damage, or read it to check
    // the saved text.
    std::string UserHive() const { return root_ / "home/.config/launcher-registry/user.reg"; }
};

// The user hive lives below home and the machine hive below sys, both inside root_.
TEST_F(RegistryTest, HiveFilesFollowTheUserAndSystemRoots) {
    EXPECT_EQ(platform::HiveFile(Hive::CurrentUser), UserHive());
    EXPECT_EQ(platform::HiveFile(Hive::LocalMachine),
              root_ / "sys/var/lib/launcher-registry/machine.reg");
}

// Writes strings holding a quote, a backslash, a newline and a carriage return, an expand string,
// dwords, the unnamed value and an empty key, then compares the whole file.
TEST_F(RegistryTest, StoresTypedValuesInTheTextFormat) {
    ASSERT_TRUE(reg::SetString(Hive::CurrentUser, kKey, "Name", "a \\ \"b\"\nc\rd"));
    ASSERT_TRUE(reg::SetString(Hive::CurrentUser, kKey, "Path", "%HOME%/x", true));
    ASSERT_TRUE(reg::SetDword(Hive::CurrentUser, kKey, "Count", 10));
    ASSERT_TRUE(reg::SetString(Hive::CurrentUser, kKey, "", "default"));
    ASSERT_TRUE(
        reg::SetDword(Hive::CurrentUser, "Software\\Quennet", "MirevoDebugMode", 0xFFFFFFFF));
    ASSERT_TRUE(reg::CreateKey(Hive::CurrentUser, "Software\\Empty"));

    // The expected text shows the format's rules: a REGEDIT4 header, a blank line before each
    // section, and sections sorted by path with implicit parents such as Software written as empty
    // sections. Values appear in the order they were set, with strings escaped as \\, \", \n and
    // \r. Expand strings carry an expand: prefix, dwords are eight lowercase hex digits (10
    // becomes 0000000a), and the empty name is written as @.
    EXPECT_EQ(ReadFileOrEmpty(UserHive()),
              "REGEDIT4\n"
              "\n[HKEY_CURRENT_USER\\Software]\n"
              "\n[HKEY_CURRENT_USER\\Software\\Empty]\n"
              "\n[HKEY_CURRENT_USER\\Software\\Quennet]\n"
              "\"MirevoDebugMode\"=dword:ffffffff\n"
              "\n[HKEY_CURRENT_USER\\Software\\Quennet\\Talvora]\n"
              "\"Name\"=\"a \\\\ \\\"b\\\"\\nc\\rd\"\n"
              "\"Path\"=expand:\"%HOME%/x\"\n"
              "\"Count\"=dword:0000000a\n"
              "@=\"default\"\n");

    // Reading back must undo the escaping exactly.
    EXPECT_EQ(reg::GetString(Hive::CurrentUser, kKey, "Name"), "a \\ \"b\"\nc\rd");
    EXPECT_EQ(reg::GetString(Hive::CurrentUser, kKey, "Path"), "%HOME%/x");
    EXPECT_EQ(reg::GetDword(Hive::CurrentUser, kKey, "Count"), 10u);
    EXPECT_EQ(reg::GetString(Hive::CurrentUser, kKey, ""), "default");
    EXPECT_EQ(reg::GetDword(Hive::CurrentUser, "Software\\Quennet", "MirevoDebugMode"),
              0xFFFFFFFFu);
    // Each getter reads its own types only.
    EXPECT_EQ(reg::GetString(Hive::CurrentUser, kKey, "Count"), std::nullopt);
    EXPECT_EQ(reg::GetDword(Hive::CurrentUser, kKey, "Name"), std::nullopt);
    // A missing value and a missing key both give nullopt rather than an error.
    EXPECT_EQ(reg::GetString(Hive::CurrentUser, kKey, "Missing"), std::nullopt);
    EXPECT_EQ(reg::GetString(Hive::CurrentUser, "Software\\Missing", "Name"), std::nullopt);
    // The machine hive is a separate file.
    EXPECT_FALSE(reg::KeyExists(Hive::LocalMachine, kKey));
    // Writing only to the user hive must not create the machine hive's file.
    EXPECT_FALSE(platform::PathExists(platform::HiveFile(Hive::LocalMachine)));
}

// Three spellings of one path in different cases: later writes reach the existing key and value,
// and the stored names keep the spelling of the first write.
TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirFirstSpelling) {
    ASSERT_TRUE(reg::SetString(Hive::LocalMachine, "Software\\Quennet\\Talvora\\Install",
                               "Directory", "/opt/a"));
    ASSERT_TRUE(reg::SetString(Hive::LocalMachine, "SOFTWARE\\quennet\\TALVORA\\install",
                               "DIRECTORY", "/opt/b"));
    ASSERT_TRUE(reg::SetDword(Hive::LocalMachine, "software\\QUENNET", "Other", 1));
    // A lookup in any case finds the value written last, /opt/b, stored under the name first
    // spelled Directory.
    EXPECT_EQ(
        reg::GetString(Hive::LocalMachine, "software\\quennet\\talvora\\INSTALL", "directory"),
        "/opt/b");
    EXPECT_EQ(reg::ValueNames(Hive::LocalMachine, "Software\\Quennet\\Talvora\\Install"),
              std::vector<std::string>{"Directory"});
    // An empty path lists the top-level keys of the hive.
    EXPECT_EQ(reg::SubKeys(Hive::LocalMachine, ""), std::vector<std::string>{"Software"});
    EXPECT_EQ(reg::SubKeys(Hive::LocalMachine, "SOFTWARE"), std::vector<std::string>{"Quennet"});
    // Leading and trailing separators are ignored when a path is resolved.
    EXPECT_TRUE(reg::KeyExists(Hive::LocalMachine, "\\software\\quennet\\"));
    // Deleting under another case still removes Other, which leaves the middle key without values.
    EXPECT_TRUE(reg::DeleteValue(Hive::LocalMachine, "SOFTWARE\\QUENNET", "OTHER"));
    EXPECT_TRUE(reg::ValueNames(Hive::LocalMachine, "Software\\Quennet").empty());
}

// Sub-key names sort without regard to case, so Alpha comes before beta, while value names keep
// the order they were added: z, A, m.
TEST_F(RegistryTest, ListsSubKeysAlphabeticallyAndValuesInCreationOrder) {
    for (const char* name : {"beta", "Alpha", "gamma"}) {
        ASSERT_TRUE(reg::CreateKey(Hive::CurrentUser, std::string(kKey) + "\\" + name));
    }
    for (const char* name : {"z", "A", "m"}) {
        ASSERT_TRUE(reg::SetString(Hive::CurrentUser, kKey, name, ""));
    }
    EXPECT_EQ(reg::SubKeys(Hive::CurrentUser, kKey),
              (std::vector<std::string>{"Alpha", "beta", "gamma"}));
    EXPECT_EQ(reg::ValueNames(Hive::CurrentUser, kKey), (std::vector<std::string>{"z", "A", "m"}));
}

TEST_F(RegistryTest, DeletesKeyTreesAndValues) {
    const std::string uninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    // Talvora 0 gets a child key; Talvora 1 is a sibling that must survive the delete.
    ASSERT_TRUE(reg::SetString(Hive::LocalMachine, uninstall + "\\Talvora 0", "DisplayName", "T"));
    ASSERT_TRUE(reg::SetString(Hive::LocalMachine, uninstall + "\\Talvora 0\\Sub", "X", "x"));
    ASSERT_TRUE(reg::SetString(Hive::LocalMachine, uninstall + "\\Talvora 1", "DisplayName", "T2"));

    // The path is given in a different case, and the whole subtree goes, Sub included.
    EXPECT_TRUE(reg::DeleteKeyTree(Hive::LocalMachine, uninstall + "\\talvora 0"));
    EXPECT_FALSE(reg::KeyExists(Hive::LocalMachine, uninstall + "\\Talvora 0\\Sub"));
    EXPECT_FALSE(reg::KeyExists(Hive::LocalMachine, uninstall + "\\Talvora 0"));
    EXPECT_EQ(reg::GetString(Hive::LocalMachine, uninstall + "\\Talvora 1", "DisplayName"), "T2");
    // A second delete fails because the key is gone; the empty path names the hive root, which
    // cannot be deleted.
    EXPECT_FALSE(reg::DeleteKeyTree(Hive::LocalMachine, uninstall + "\\Talvora 0"));
    EXPECT_FALSE(reg::DeleteKeyTree(Hive::LocalMachine, ""));

    // A value delete also succeeds only once, and removing the last value keeps its key.
    EXPECT_TRUE(reg::DeleteValue(Hive::LocalMachine, uninstall + "\\Talvora 1", "DisplayName"));
    EXPECT_FALSE(reg::DeleteValue(Hive::LocalMachine, uninstall + "\\Talvora 1", "DisplayName"));
    EXPECT_FALSE(reg::DeleteValue(Hive::LocalMachine, uninstall + "\\Nowhere", "DisplayName"));
    EXPECT_TRUE(reg::KeyExists(Hive::LocalMachine, uninstall + "\\Talvora 1"));
}

// Newlines and carriage returns would break the line-based file, so both are refused in key names.
TEST_F(RegistryTest, RefusesKeyNamesTheFileCannotCarry) {
    EXPECT_FALSE(reg::CreateKey(Hive::CurrentUser, "Software\\bad\nname"));
    EXPECT_FALSE(reg::SetString(Hive::CurrentUser, "Software\\bad\rname", "v", "x"));
    // A refused write leaves nothing behind; not even the parent key is created.
    EXPECT_FALSE(reg::KeyExists(Hive::CurrentUser, "Software"));
}

// Each case plants one damaged user hive, checks that reading recovers every value that parsed,
// then saves once and checks that the damaged text was kept aside.
TEST_F(RegistryTest, DamagedHiveReadsWhatParsedAndIsKeptAsideBeforeTheFirstSave) {
    // Each case: a damaged hive; the good value "Keep" must still read and nothing may be lost.
    const struct {
        const char* what;
        const char* text;
    } cases[] = {
        {"no header", "[HKEY_CURRENT_USER\\K]\n\"Keep\"=\"yes\"\n"},
        {"unterminated", "REGEDIT4\n[HKEY_CURRENT_USER\\K]\n\"Keep\"=\"yes\"\n\"Bad\"=\"open\n"},
        {"bad dword",
         "REGEDIT4\n[HKEY_CURRENT_USER\\K]\n\"Bad\"=dword:123456789\n\"Keep\"=\"yes\"\n"},
        {"bad hex", "REGEDIT4\n[HKEY_CURRENT_USER\\K]\n\"Bad\"=dword:xyz\n\"Keep\"=\"yes\"\n"},
        {"unknown escape", "REGEDIT4\n[HKEY_CURRENT_USER\\K]\n\"Bad\"=\"\\q\"\n\"Keep\"=\"yes\"\n"},
        {"trailing text", "REGEDIT4\n[HKEY_CURRENT_USER\\K]\n\"Bad\"=\"x\" y\n\"Keep\"=\"yes\"\n"},
        {"no equals", "REGEDIT4\n[HKEY_CURRENT_USER\\K]\n\"Bad\"\n\"Keep\"=\"yes\"\n"},
        {"other hive",
         "REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n\"Bad\"=\"x\"\n"
         "[HKEY_CURRENT_USER\\K]\n\"Keep\"=\"yes\"\n"},
        {"empty key name",
         "REGEDIT4\n[HKEY_CURRENT_USER\\\\K]\n\"Bad\"=\"x\"\n"
         "[HKEY_CURRENT_USER\\K]\n\"Keep\"=\"yes\"\n"},
        {"unclosed section",
         "REGEDIT4\n[HKEY_CURRENT_USER\\K\n[HKEY_CURRENT_USER\\K]\n"
         "\"Keep\"=\"yes\"\n"},
        {"value before section",
         "REGEDIT4\n\"Bad\"=\"x\"\n[HKEY_CURRENT_USER\\K]\n"
         "\"Keep\"=\"yes\"\n"},
        {"garbage", "REGEDIT4\n[HKEY_CURRENT_USER\\K]\n\"Keep\"=\"yes\"\n\x01\xff junk\n"},
        {"truncated", "REGEDIT4\n[HKEY_CURRENT_USER\\K]\n\"Keep\"=\"yes\"\n\"Bad\"=dwo"},
    };
    // Every case empties and recreates the hive folder, so no .damaged copy from the previous case
    // is left.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::DeleteTree(root_ / "home/.config/launcher-registry");
        ASSERT_TRUE(platform::CreateFolderPath(root_ / "home/.config/launcher-registry"));
        WriteFileOrDie(UserHive(), c.text);

        // Reading reports at least one problem yet still yields the good value, while the bad one
        // is absent.
        EXPECT_FALSE(reg::HiveProblems(Hive::CurrentUser).empty());
        EXPECT_EQ(reg::GetString(Hive::CurrentUser, "K", "Keep"), "yes");
        EXPECT_EQ(reg::GetString(Hive::CurrentUser, "K", "Bad"), std::nullopt);

        // The first save writes a sound file and moves the original text, unchanged, to .damaged
        // beside it, which also clears the problems.
        ASSERT_TRUE(reg::SetString(Hive::CurrentUser, "K", "New", "1"));
        EXPECT_EQ(ReadFileOrEmpty(UserHive() + ".damaged"), c.text);
        EXPECT_TRUE(reg::HiveProblems(Hive::CurrentUser).empty());
        EXPECT_EQ(reg::GetString(Hive::CurrentUser, "K", "Keep"), "yes");
        EXPECT_EQ(reg::GetString(Hive::CurrentUser, "K", "New"), "1");
    }
}

TEST_F(RegistryTest, ProblemsNameTheLine) {
    ASSERT_TRUE(platform::CreateFolderPath(root_ / "home/.config/launcher-registry"));
    WriteFileOrDie(UserHive(), "REGEDIT4\n\n[HKEY_CURRENT_USER\\K]\n\"A\"=dword:\n");
    const auto problems = reg::HiveProblems(Hive::CurrentUser);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], "line 4: dword needs 1 to 8 hexadecimal digits");
}

// Each damaged original gets its own copy: the first becomes .damaged and the next .damaged.2, so
// earlier copies are kept.
TEST_F(RegistryTest, EarlierDamagedCopiesAreNeverOverwritten) {
    ASSERT_TRUE(platform::CreateFolderPath(root_ / "home/.config/launcher-registry"));
    WriteFileOrDie(UserHive(), "first damage");
    ASSERT_TRUE(reg::SetString(Hive::CurrentUser, "K", "V", "1"));
    WriteFileOrDie(UserHive(), "second damage");
    ASSERT_TRUE(reg::SetString(Hive::CurrentUser, "K", "V", "2"));
    EXPECT_EQ(ReadFileOrEmpty(UserHive() + ".damaged"), "first damage");
    EXPECT_EQ(ReadFileOrEmpty(UserHive() + ".damaged.2"), "second damage");
    // A sound hive is saved without a copy.
    ASSERT_TRUE(reg::SetString(Hive::CurrentUser, "K", "V", "3"));
    // With no damage to keep, no .damaged.3 appears.
    EXPECT_FALSE(platform::PathExists(UserHive() + ".damaged.3"));
}

// Making the hive path a directory stops it from being read as a file; the write fails instead of
// replacing it, and the directory and its contents remain.
TEST_F(RegistryTest, AHiveThatCannotBeReadIsNeverReplaced) {
    ASSERT_TRUE(platform::CreateFolderPath(UserHive() + "/inside"));
    EXPECT_FALSE(reg::SetString(Hive::CurrentUser, "K", "V", "1"));
    EXPECT_TRUE(platform::IsDirectory(UserHive() + "/inside"));
    EXPECT_FALSE(reg::HiveProblems(Hive::CurrentUser).empty());
}

TEST_F(RegistryTest, ChangesPersistAcrossProcesses) {
    // The helper writes the value with a space in it; this process reads it back with the name in
    // lower case.
    EXPECT_EQ(RegTool("u set \"Software\\Quennet\\Talvora\\Language\" Language \"en gb\""), 0);
    EXPECT_EQ(reg::GetString(Hive::CurrentUser, "Software\\Quennet\\Talvora\\Language", "language"),
              "en gb");
    ASSERT_TRUE(reg::SetString(Hive::LocalMachine, kKey, "Theme", "Dark \"night\""));
    // The quotes in the value are escaped on the helper's command line; exit code 0 means it found
    // a match.
    EXPECT_EQ(RegTool("m expect Software\\Quennet\\Talvora theme \"Dark \\\"night\\\"\""), 0);
    // Exit code 3 is asserted for a different value, and 4 for a lookup in the user hive, where
    // Theme was never written.
    EXPECT_EQ(RegTool("m expect Software\\Quennet\\Talvora theme other"), 3);
    EXPECT_EQ(RegTool("u expect Software\\Quennet\\Talvora theme x"), 4);
}

// Two helpers write a0 to a39 and b0 to b39 as strings, while this process writes c0 to c39 as
// dwords, all to one key of the machine hive. All 3 × 40 = 120 names must survive, so no writer
// may save over another's values.
TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
    constexpr int kCount = 40;
    const std::string fill = " fill Software\\Shared ";
    const int a = platform::Spawn(kRegTool, "m" + fill + "a " + std::to_string(kCount));
    const int b = platform::Spawn(kRegTool, "m" + fill + "b " + std::to_string(kCount));
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    // This process writes too, interleaved with both.
    for (int i = 0; i < kCount; ++i) {
        ASSERT_TRUE(
            reg::SetDword(Hive::LocalMachine, "Software\\Shared", "c" + std::to_string(i), i));
    }
    int codeA = -1, codeB = -1;
    ASSERT_TRUE(platform::WaitProcess(a, 60000, &codeA));
    ASSERT_TRUE(platform::WaitProcess(b, 60000, &codeB));
    EXPECT_EQ(codeA, 0);
    EXPECT_EQ(codeB, 0);
    EXPECT_EQ(reg::ValueNames(Hive::LocalMachine, "Software\\Shared").size(), 3u * kCount);
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(reg::GetString(Hive::LocalMachine, "Software\\Shared", "a" + std::to_string(i)),
                  std::to_string(i));
        EXPECT_EQ(reg::GetString(Hive::LocalMachine, "Software\\Shared", "b" + std::to_string(i)),
                  std::to_string(i));
    }
    EXPECT_TRUE(reg::HiveProblems(Hive::LocalMachine).empty());
}

TEST_F(RegistryTest, AWriterKilledDuringSavesNeverBreaksTheHive) {
    // A large value makes every save take a while, so reads and kills land inside saves.
    constexpr std::size_t kPad = 256 * 1024;
    ASSERT_TRUE(reg::SetString(Hive::CurrentUser, "Pad", "Big", std::string(kPad, 'p')));
    ASSERT_TRUE(reg::SetString(Hive::CurrentUser, "K", "Counter", "start"));
    // A fixed seed makes the sequence of kill delays repeat from run to run.
    std::mt19937 random(12345);
    std::string last = "start";
    // Every read, while the writer saves and after it was killed, finds a whole hive that holds
    // an old or a new value.
    auto checkHive = [&](int round) {
        ASSERT_TRUE(reg::HiveProblems(Hive::CurrentUser).empty()) << "round " << round;
        const auto value = reg::GetString(Hive::CurrentUser, "K", "Counter");
        ASSERT_TRUE(value.has_value()) << "round " << round;
        EXPECT_TRUE(*value == last || value->rfind("v", 0) == 0) << *value;
        last = *value;
        const auto pad = reg::GetString(Hive::CurrentUser, "Pad", "Big");
        ASSERT_TRUE(pad.has_value()) << "round " << round;
        EXPECT_EQ(pad->size(), kPad);
    };
    // Twelve rounds, each with a fresh helper process.
    for (int round = 0; round < 12; ++round) {
        const int pid = platform::Spawn(kRegTool, "u churn K Counter");
        ASSERT_GT(pid, 0);
        // Let the writer get going (its first save changes the value), then kill it at a random
        // moment while reading all the time.
        const std::string before = last;
        // TickCount is unsigned, so the differences stay correct when the counter wraps.
        const std::uint32_t started = platform::TickCount();
        while (last == before && platform::TickCount() - started < 20000) checkHive(round);
        ASSERT_NE(last, before) << "the writer never got to save";
        const std::uint32_t start = platform::TickCount();
        // A random delay of 0 to 49 ms makes the kill land at a different point within a save each
        // round.
        const std::uint32_t runFor = random() % 50;
        while (platform::TickCount() - start < runFor) checkHive(round);
        ASSERT_TRUE(platform::TerminateProcess(pid));
        int code = 0;
        ASSERT_TRUE(platform::WaitProcess(pid, 10000, &code));
        // The asserted 128 + 9 is the usual exit code of a process ended by signal 9.
        ASSERT_EQ(code, 128 + 9);
        // One more read after the kill must still find a whole hive.
        checkHive(round);
    }
    // The lock of a killed writer is gone with it: this process can still save.
    EXPECT_TRUE(reg::SetString(Hive::CurrentUser, "K", "After", "ok"));
}

}  // namespace
