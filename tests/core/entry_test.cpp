/*
 * Drives LauncherEntry with a ScriptedLogic controller and an error-box hook that records each box
 * as "caption|text" instead of showing it. Every test calls Enter with a command line, then checks
 * three traces: the phase names the controller appended to the shared Script, the recorded boxes,
 * and the log the entry writes next to the executable, named as its path plus ".log". Every
 * controller the factory makes holds the fixture's Script by reference, so assigning a fresh
 * Script between runs changes what the next controller does and clears its trace.
 */
#include "core/entry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/logic.h"
#include "image/file_version.h"
#include "install/pending_deletion.h"
#include "platform/clock.h"
#include "platform/elevated_spawn.h"
#include "platform/fs.h"
#include "platform/named_mutex.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "support/temp_dir.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing_support::ReadFileOrEmpty;

// A controller whose phases are scripted; it records the order they ran in.
struct Script {
    // Return values for the four phases, plus two ways to make init throw: a non-empty initThrows
    // throws LauncherTextError with that text, and initThrowsOther throws a plain int, reaching
    // the entry's handler for unknown exceptions.
    bool preinit = true;
    bool init = true;
    bool run = true;
    std::string initThrows;
    bool initThrowsOther = false;
    std::vector<std::string> calls;
    // Sampled inside init, so it tells whether the entry already held the instance mutex when it
    // handed control to the controller.
    bool mutexHeldDuringInit = false;
};

class ScriptedLogic : public CLogic {
public:
    explicit ScriptedLogic(Script& s) : s_(s) {}
    bool preinit() override {
        s_.calls.push_back("preinit");
        MutableSettings().logLauncher = true;
        return s_.preinit;
    }
    bool init(const std::string& second) override {
        // With an empty argument this records "init " with a trailing space, which is what the
        // expected call lists match.
        s_.calls.push_back("init " + second);
        s_.mutexHeldDuringInit = InstanceMutex().IsHeld();
        // The text error is checked before the int, so setting both throws LauncherTextError.
        if (!s_.initThrows.empty()) throw LauncherTextError{s_.initThrows};
        if (s_.initThrowsOther) throw 42;
        return s_.init;
    }
    bool run() override {
        s_.calls.push_back("run");
        return s_.run;
    }
    void uninit() override { s_.calls.push_back("uninit"); }

private:
    Script& s_;
};

class EntryTest : public testing_support::IsolatedSystemTest {
protected:
    // Builds fresh options on each call and passes back the exit code LauncherEntry returns, which
    // every failure case expects to be 0.
    int Enter(const std::string& commandLine) {
        EntryOptions options;
        options.executablePath = exe_;
        options.makeController = [this] { return std::make_unique<ScriptedLogic>(script_); };
        options.showErrorBox = [this](std::string_view text, std::string_view caption) {
            boxes_.push_back(std::string(caption) + "|" + std::string(text));
        };
        return LauncherEntry(commandLine, options);
    }
    std::string Log() { return ReadFileOrEmpty(exe_ + ".log"); }

    std::string exe_ = root_ / "Launcher.exe";
    Script script_;
    std::vector<std::string> boxes_;
};

TEST_F(EntryTest, NormalRunWritesTheHeaderAndRunsThePhasesInOrder) {
    // /fast parses to rcNone plus fast update mode, and init still gets an empty second argument.
    EXPECT_EQ(Enter("/fast"), 0);
    EXPECT_THAT(script_.calls, ElementsAre("preinit", "init ", "run", "uninit"));
    EXPECT_THAT(boxes_, IsEmpty());
    const std::string log = Log();
    // rfind at position 0 only matches at the start, so the log must open with the banner, 31 '='
    // on each side, followed by "v" and the launcher's own file version.
    const std::string banner = std::string(31, '=') + " launcher started " + std::string(31, '=');
    EXPECT_EQ(log.rfind(banner + "\r\nv" + FormatFileVersion(OwnFileVersion()) + "\r\n", 0), 0u)
        << log;
    EXPECT_THAT(log, HasSubstr("\r\nCommand line:\r\n/fast\r\nParse command line\r\n"
                               "g_rc = CLogic::rcNone\r\nUse fast update mode\r\n"
                               "pLogic->init() succeed\r\npLogic->run() succeed\r\n"
                               "pLogic->uninit() succeed\r\nLauncher finished\r\n"));
}

TEST_F(EntryTest, FilesLeftForTheNextRestartAreDeletedAtTheFirstStartAfterIt) {
    const std::string copy = root_ / "UNS1f.exe";
    testing_support::WriteFileOrDie(copy, "copy");
    // The entry is written in the machine hive when running as administrator, else in the user's
    // hive, keyed by the copy's path.
    const platform::Hive hive =
        platform::IsAdministrator() ? platform::Hive::LocalMachine : platform::Hive::CurrentUser;
    // Registered during an earlier boot of the machine.
    ASSERT_TRUE(platform::registry::SetString(hive, kPendingDeletionsKey, copy, "earlier boot"));
    EXPECT_EQ(Enter("/fast"), 0);
    EXPECT_FALSE(platform::PathExists(copy));
    EXPECT_THAT(Log(), HasSubstr("Deleted at restart: '" + copy + "' .. ok\r\n"));
}

TEST_F(EntryTest, FailuresAreReportedInBoxesAndTheExitCodeStaysZero) {
    struct Case {
        const char* name;
        std::function<void(Script&)> setup;
        std::vector<std::string> calls;
        std::string box;
        std::string logLine;
    };
    // The expected call lists show where the entry stops: a failed preinit ends everything, a
    // false or throwing init skips run and uninit, and a false run still gets uninit before its
    // box. The preinit case checks no log line because a failed preinit opens no log, as the next
    // test shows.
    const Case cases[] = {
        {"preinit",
         [](Script& s) { s.preinit = false; },
         {"preinit"},
         "Installer Error|g_pSystem->preinit",
         ""},
        {"init false",
         [](Script& s) { s.init = false; },
         {"preinit", "init "},
         "Installer Error|g_pSystem->init",
         "Installer Error: g_pSystem->init\r\n"},
        {"text error",
         [](Script& s) { s.initThrows = "Unable get server url"; },
         {"preinit", "init "},
         "Installer Error|Unable get server url",
         "Installer Error: Unable get server url\r\n"},
        // uninit runs before the box when run fails.
        {"run false",
         [](Script& s) { s.run = false; },
         {"preinit", "init ", "run", "uninit"},
         "Installer Error|g_pSystem->runSystem",
         "Installer Error: g_pSystem->runSystem\r\n"},
        {"other",
         [](Script& s) { s.initThrowsOther = true; },
         {"preinit", "init "},
         "error|unknown",
         "Installer Error: unknown\r\n"},
    };
    // The log file is not reset between cases, so each check looks for its line directly before
    // "Launcher finished" in the accumulated text.
    for (const Case& c : cases) {
        script_ = Script{};
        boxes_.clear();
        c.setup(script_);
        EXPECT_EQ(Enter(""), 0) << c.name;
        EXPECT_EQ(script_.calls, c.calls) << c.name;
        EXPECT_THAT(boxes_, ElementsAre(c.box)) << c.name;
        if (!c.logLine.empty()) {
            EXPECT_THAT(Log(), HasSubstr(c.logLine + "Launcher finished\r\n")) << c.name;
        }
    }
}

TEST_F(EntryTest, FailedPreinitOpensNoLog) {
    script_.preinit = false;
    Enter("");
    EXPECT_FALSE(platform::PathExists(exe_ + ".log"));
}

TEST_F(EntryTest, UninstallRequestsTakeTheInstanceMutexOthersNeverTouchIt) {
    // /u followed by a path is an uninstall request, so init must see the mutex held; the empty
    // command line after it must not.
    Enter("/u /games/T");
    EXPECT_TRUE(script_.mutexHeldDuringInit);
    script_ = Script{};
    Enter("");
    EXPECT_FALSE(script_.mutexHeldDuringInit);
    // Released at shutdown.
    EXPECT_FALSE(platform::NamedMutex::ExistsElsewhere(kInstanceMutexName));
}

TEST_F(EntryTest, SecondUninstallWhileAnotherRunsEndsQuietly) {
    // Another uninstalling launcher holds the mutex in its own process.
    const std::string report = root_ / "holder.txt";
    // The helper takes the named mutex in its own process and then writes "held" to the report
    // file; the loop below waits up to 400 × 25 ms, ten seconds, for that.
    const int holder = platform::Spawn(
        std::string(TEST_HELPER_DIR) + "/mutex_holder",
        platform::QuoteArgument(kInstanceMutexName) + " " + platform::QuoteArgument(report));
    ASSERT_GT(holder, 0);
    for (int i = 0; i < 400 && ReadFileOrEmpty(report) != "held"; ++i) platform::SleepMs(25);
    ASSERT_EQ(ReadFileOrEmpty(report), "held");

    EXPECT_EQ(Enter("/uninstall \"/home/u/Desktop\""), 0);
    // Ending the holder frees the mutex again for whatever runs after this test.
    platform::TerminateProcess(holder);
    platform::WaitProcess(holder, 5000, nullptr);

    // Only preinit ran: with the mutex held elsewhere the entry stops before init, shows no box
    // and still returns 0.
    EXPECT_THAT(script_.calls, ElementsAre("preinit"));
    EXPECT_THAT(boxes_, IsEmpty());
    EXPECT_THAT(Log(), HasSubstr("g_rc = CLogic::rcUninstall\r\n"
                                 "other launcher instance detected, exiting\r\n"
                                 "Launcher finished\r\n"));
}

}  // namespace
