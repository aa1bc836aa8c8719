// The update road end to end: a release made by the publisher, served by a real nginx on
// loopback, installed and updated by the built launcher running as its own process in a portable
// installation folder, which ends by starting the fake game client.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <pugixml.hpp>

#include "common/crc32.h"
#include "core/client_launch.h"
#include "install/app_list.h"
#include "install/desktop_entry.h"
#include "platform/clock.h"
#include "platform/elevated_spawn.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/types.h"
#include "platform/window.h"
#include "skin/control_ids.h"
#include "support/launcher_process.h"
#include "support/nginx_server.h"
#include "support/random_bytes.h"
#include "support/road_fixture.h"
#include "support/temp_dir.h"
#include "tools/publish_fixture.h"
#include "update/zip_builder.h"

namespace {

using publish_testing::FileSet;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::CountOf;
using testing_support::kRunToEndMs;
using testing_support::LauncherDialogOf;
using testing_support::LauncherProcess;
using testing_support::NginxServer;
using testing_support::RandomBytes;
using testing_support::ReadFileOrEmpty;
using testing_support::WriteFileOrDie;

namespace fs = std::filesystem;

// The first "begin: N" of the range requests in a log; -1 when none.
long long FirstRangeStart(const std::string& log) {
    // The search for "(begin: " starts at the first download request. atoll reads the digits after
    // that 8-character marker, so "(begin: 1048576," gives 1048576. A 0 means the request started
    // from the first byte; -1 means no request was logged.
    const std::size_t at = log.find("CDownloader::DownloadUpdate: ");
    if (at == std::string::npos) return -1;
    const std::size_t begin = log.find("(begin: ", at);
    return begin == std::string::npos ? -1 : std::atoll(log.c_str() + begin + 8);
}

// The ids recorded in "changes.dat" (the values after the four of the client version).
std::vector<std::int32_t> RecordedIds(const std::string& path) {
    const std::string bytes = ReadFileOrEmpty(path);
    std::vector<std::int32_t> ids;
    // Bytes 0 to 15 are the four 4-byte values of the client version. Each following whole group
    // of 4 bytes is one id, copied with memcpy in host byte order. A trailing partial group is
    // dropped, and a missing file gives no ids.
    for (std::size_t at = 16; at + 4 <= bytes.size(); at += 4) {
        std::int32_t value = 0;
        std::memcpy(&value, bytes.data() + at, 4);
        ids.push_back(value);
    }
    return ids;
}

// Each test publishes a release, serves it with nginx, runs the launcher branded with the server's
// address in install_, and checks the log and the installed files.
class UpdateRoadTest : public testing_support::PortableRoadTest {
protected:
    // 3 << 20 is 3,145,728 bytes, which makes world.bin the largest file. The refused-package test
    // quotes that size. Paths are in the manifest's backslash form.
    FileSet Files() const {
        return {{"GameClient.exe", client_},
                {"data\\world.bin", RandomBytes(3 << 20, 1)},
                {"data\\maps\\first.map", "first map"},
                {"settings.ini", "quality=alpha\n"}};
    }

    // The comparison uses == instead of EXPECT_EQ, so a mismatch in a multi-megabyte file reports
    // only its path and does not print the bytes.
    void ExpectInstalled(const FileSet& files) const {
        for (const auto& [path, bytes] : files) {
            std::string installed;
            EXPECT_TRUE(
                platform::ReadWholeFile(install_ + "/" + platform::ToPosixPath(path), installed))
                << path;
            EXPECT_TRUE(installed == bytes) << path << " differs";
        }
    }

    // Waits until the fake client recorded its command line; the line, or empty.
    std::string ClientCommandLine() const {
        // Polls for up to 20 s in 50 ms steps. The line is everything after the 8-character
        // "cmdline " up to the newline. Without a newline, the npos length makes substr take the
        // rest of the record.
        for (int waited = 0; waited < 20000; waited += 50) {
            const std::string record = ReadFileOrEmpty(record_);
            const std::size_t at = record.find("cmdline ");
            if (at != std::string::npos) {
                return record.substr(at + 8, record.find('\n', at) - at - 8);
            }
            platform::SleepMs(50);
        }
        return {};
    }
};

// The first run installs into the empty folder. The second run against the same release may only
// launch, with the same command line as before.
TEST_F(UpdateRoadTest, EmptyPortableFolderIsInstalledThenOnlyLaunched) {
    const FileSet files = Files();
    auto release = Publish(files);
    ASSERT_TRUE(release);
    NginxServer nginx(release->outDir);
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    const std::string image = Brand(nginx.url());

    const std::string first = RunToEnd(image);
    ExpectInstalled(files);
    EXPECT_EQ(ReadFileOrEmpty(install_ + "/update.xml"), release->manifestText);
    EXPECT_THAT(first, HasSubstr("Finish check thread .. OK\r\n"));
    EXPECT_THAT(first, HasSubstr("filePartReceived: file: client.pkg"));
    EXPECT_THAT(first, HasSubstr("Finish unpack thread .. OK\r\n"));
    EXPECT_THAT(first, HasSubstr("Apply actions (sed.exe)\r\n"));
    EXPECT_FALSE(platform::PathExists(install_ + "/tmp"));
    const std::string commandLine = ClientCommandLine();
    EXPECT_THAT(commandLine, HasSubstr("-server "));
    ::TerminateClientProcesses(install_ + "/GameClient.exe");
    // The record is removed so that the second ClientCommandLine waits for the client started by
    // the second run rather than reading the first run's line.
    platform::DeleteFile(record_);

    const std::string second = RunToEnd(image);
    EXPECT_THAT(second, HasSubstr("processStartDownload();\r\n"));
    EXPECT_THAT(second, HasSubstr("processAfterDownload();\r\n"));
    // No download request at all proves nothing was fetched, not even the manifest's packages.
    EXPECT_THAT(second, Not(HasSubstr("CDownloader::DownloadUpdate:")));
    EXPECT_EQ(ClientCommandLine(), commandLine);
    ExpectInstalled(files);
}

TEST_F(UpdateRoadTest, AnIncrementCoveringTheChangesIsAllThatIsDownloaded) {
    FileSet files = Files();
    // Each release goes to its own output folder. previousManifestPath lets the publisher add an
    // increment pack holding what changed since release1; the loop below keeps the last pack of
    // that type.
    auto first = Publish(files, "", {}, "release1");
    ASSERT_TRUE(first);
    files["settings.ini"] = "quality=beta\n";
    files["data\\maps\\second.map"] = "second map";
    publish::PublishOptions options;
    options.previousManifestPath = first->Path("update.xml");
    auto second = Publish(files, "", options, "release2");
    ASSERT_TRUE(second);
    std::string increment;
    for (const pugi::xml_node& pack : second->manifest.Packs()) {
        if (std::string(pack.attribute("type").value()) == "increment") {
            increment = pack.attribute("file").value();
        }
    }
    ASSERT_FALSE(increment.empty());

    {
        NginxServer nginx(first->outDir);
        ASSERT_TRUE(nginx.ok()) << nginx.error();
        RunToEnd(Brand(nginx.url()));
        ::TerminateClientProcesses(install_ + "/GameClient.exe");
    }
    NginxServer nginx(second->outDir);
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    const std::string log = RunToEnd(Brand(nginx.url()));
    EXPECT_THAT(log, HasSubstr("filePartReceived: file: " + increment));
    // Every file received is the increment: the count of all receipts equals the count of
    // increment receipts.
    EXPECT_EQ(CountOf(log, "filePartReceived: file: "),
              CountOf(log, "filePartReceived: file: " + increment));
    ExpectInstalled(files);
}

TEST_F(UpdateRoadTest, KilledInTheMiddleOfAPackageResumesFromTheTemporaryFile) {
    FileSet files = Files();
    // 80 MiB through nginx's "limit_rate 16m" takes several seconds. That leaves time to see a
    // partly written temporary file before the launcher is killed.
    files["data\\huge.bin"] = RandomBytes(80 << 20, 2);
    auto release = Publish(files);
    ASSERT_TRUE(release);
    const std::string temporary = install_ + "/tmp";
    {
        NginxServer slow(release->outDir, "limit_rate 16m;");
        ASSERT_TRUE(slow.ok()) << slow.error();
        LauncherProcess launcher(install_, Brand(slow.url()));
        ASSERT_TRUE(launcher.Start());
        // The first step of the package reaches its temporary file, then the launcher dies.
        std::uint64_t stored = 0;
        // Waits up to 60 s for any file in tmp to hold a byte. The error_code overload yields no
        // entries while tmp does not exist yet.
        for (int waited = 0; waited < 60000 && stored == 0; waited += 20) {
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(temporary, error)) {
                stored = std::max<std::uint64_t>(stored, entry.file_size(error));
            }
            platform::SleepMs(20);
        }
        ASSERT_GT(stored, 0u) << launcher.Log();
        launcher.Kill();
    }
    NginxServer nginx(release->outDir);
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    const std::string log = RunToEnd(Brand(nginx.url()));
    // A first range starting after 0 shows that the bytes kept in tmp were reused rather than
    // fetched again.
    EXPECT_GT(FirstRangeStart(log), 0) << log;
    ExpectInstalled(files);
}

TEST_F(UpdateRoadTest, APackageWithWrongBytesIsDownloadedAgainAfterRetry) {
    const FileSet files = Files();
    auto release = Publish(files);
    ASSERT_TRUE(release);
    const std::string package = release->Path("client.pkg");
    const std::string good = ReadFileOrEmpty(package);
    std::string bad = good;
    // Flipping bits of one byte keeps the size but changes the CRC-32, so the package fails the
    // check.
    bad[bad.size() / 2] ^= 0x5A;
    WriteFileOrDie(package, bad);

    NginxServer nginx(release->outDir);
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    LauncherProcess launcher(install_, Brand(nginx.url()));
    ASSERT_TRUE(launcher.Start());
    ASSERT_TRUE(launcher.WaitForLog("CRC check failed")) << launcher.Log();
    EXPECT_THAT(
        launcher.Log(),
        HasSubstr("    .. warning: crc or size is not correct, file will be added to download "
                  "queue\r\n"));
    // The good bytes go back before Retry, so the second attempt succeeds. Two requests from byte
    // 0 show the bad package was fetched again whole rather than resumed.
    WriteFileOrDie(package, good);
    const platform::HWND dialog = LauncherDialogOf(launcher.Pid());
    ASSERT_NE(dialog, 0);
    ASSERT_TRUE(platform::PostMessage(dialog, platform::WM_COMMAND, kMboxRetry, 0));
    int exitCode = -1;
    ASSERT_TRUE(launcher.WaitForExit(kRunToEndMs, &exitCode)) << launcher.Log();
    const std::string log = launcher.Log();
    EXPECT_THAT(log, HasSubstr("continue downloading attempt #1\r\n"));
    EXPECT_EQ(CountOf(log, "(begin: 0,"), 2u) << log;
    ExpectInstalled(files);
}

TEST_F(UpdateRoadTest, ArchivedManifestMissingFallsBackToThePlainOne) {
    const FileSet files = Files();
    auto release = Publish(files);
    ASSERT_TRUE(release);
    // Without update.rxml on the server, the launcher must ask for update.xml instead.
    platform::DeleteFile(release->Path("update.rxml"));
    NginxServer nginx(release->outDir);
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    const std::string log = RunToEnd(Brand(nginx.url()));
    EXPECT_THAT(log, HasSubstr("update.rxml not found, trying to download update.xml\r\n"));
    EXPECT_THAT(log, HasSubstr("update.xml Received"));
    ExpectInstalled(files);
}

TEST_F(UpdateRoadTest, ARedirectToAnotherServerIsFollowedWithTheSameRange) {
    const FileSet files = Files();
    auto release = Publish(files);
    ASSERT_TRUE(release);
    NginxServer target(release->outDir);
    ASSERT_TRUE(target.ok()) << target.error();
    platform::CreateFolderPath(root_ / "empty");
    // The moved server serves an empty folder and answers every request with a 302 to the same
    // path on target. The access logs show that the range bytes=0- reached both servers and that
    // the target answered with 206.
    NginxServer moved(root_ / "empty", "return 302 " + target.url() + "$request_uri;");
    ASSERT_TRUE(moved.ok()) << moved.error();
    const std::string log = RunToEnd(Brand(moved.url()));
    ExpectInstalled(files);
    EXPECT_THAT(moved.AccessLog(), HasSubstr("GET /client.pkg 302 bytes=0-"));
    EXPECT_THAT(target.AccessLog(), HasSubstr("GET /client.pkg 206 bytes=0-"));
    // Only the side effects of the run matter here; the cast keeps the unused log from warning.
    static_cast<void>(log);
}

TEST_F(UpdateRoadTest, ABaseUrlWithMoreThanAServerPartIsRefusedAndNeverReachesTheClient) {
    const FileSet files = Files();
    auto release = Publish(files);
    ASSERT_TRUE(release);
    NginxServer nginx(release->outDir);
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    // A manifest whose download address smuggles arguments into the client's command line.
    platform::DeleteFile(release->Path("update.rxml"));
    // hostile is the text as the launcher reads and logs it. The manifest gets the same text with
    // its quotes escaped as &quot;, and update.rxml is deleted so this edited update.xml is the
    // one read.
    const std::string hostile = nginx.url() + " -injected \"two words\"/";
    std::string manifest = release->manifestText;
    // Skips the "?>" of the XML declaration, finds the '<' of the root element, then the '>'
    // closing its start tag. The attribute is inserted just before that '>'.
    const std::size_t rootEnd = manifest.find('>', manifest.find("<", manifest.find("?>") + 2));
    ASSERT_NE(rootEnd, std::string::npos);
    manifest.insert(rootEnd, " baseurl=\"" + nginx.url() + " -injected &quot;two words&quot;/\"");
    WriteFileOrDie(release->Path("update.xml"), manifest);

    const std::string log = RunToEnd(Brand(nginx.url()));
    EXPECT_THAT(log, HasSubstr("baseurl \"" + hostile + "\" refused - "));
    ExpectInstalled(files);
    const std::string commandLine = ClientCommandLine();
    EXPECT_THAT(commandLine, Not(HasSubstr("-injected")));
    // The client must get exactly the server's address as the argument after -server, with no
    // extra words split off the hostile text.
    const auto args = platform::SplitCommandLine(commandLine);
    const auto server = std::find(args.begin(), args.end(), "-server");
    ASSERT_NE(server, args.end()) << commandLine;
    ASSERT_NE(server + 1, args.end());
    EXPECT_EQ(server[1], nginx.url());
}

TEST_F(UpdateRoadTest, APackageThatUnpacksToMoreThanItsFilesIsRefused) {
    const FileSet files = Files();
    auto release = Publish(files);
    ASSERT_TRUE(release);
    // The server's package inflates one member to 64 MiB, far beyond the 3 MiB the manifest
    // declares for its largest file; the manifest's package size and CRC-32 match the bomb.
    const std::string bomb =
        ziptest::BuildZip({{"data/world.bin", std::string(64u << 20, '\0'), 8}});
    WriteFileOrDie(release->Path("client.pkg"), bomb);
    pugi::xml_document manifest;
    ASSERT_TRUE(manifest.load_string(release->manifestText.c_str()));
    pugi::xml_node pack =
        manifest.child("UPDATES").find_child_by_attribute("PACK", "file", "client.pkg");
    ASSERT_TRUE(pack);
    // The package's CRC-32 and size are set to match the bomb, so it passes the download check and
    // can only be refused while unpacking. update.rxml is deleted so the edited update.xml is the
    // one read.
    pack.attribute("crc") = std::to_string(Crc32(0, bomb.data(), bomb.size())).c_str();
    pack.attribute("size") = std::to_string(bomb.size()).c_str();
    manifest.save_file(release->Path("update.xml").c_str());
    platform::DeleteFile(release->Path("update.rxml"));
    NginxServer nginx(release->outDir);
    ASSERT_TRUE(nginx.ok()) << nginx.error();

    LauncherProcess launcher(install_, Brand(nginx.url()));
    ASSERT_TRUE(launcher.Start());
    ASSERT_TRUE(launcher.WaitForLog("Invalid update package", 60000)) << launcher.Log();
    std::size_t largest = 0;
    // largest comes from the same file set, so it is world.bin's 3,145,728 bytes, which the
    // refusal message must quote.
    for (const auto& [path, bytes] : files) largest = std::max(largest, bytes.size());
    EXPECT_THAT(launcher.Log(),
                HasSubstr("(data\\world.bin: member \"data\\world.bin\" is larger than any file "
                          "the manifest declares (" +
                          std::to_string(largest) + " bytes))"));
    launcher.Kill();
    // The refused member was never written into the installation.
    EXPECT_FALSE(platform::PathExists(install_ + "/data/world.bin"));
}

TEST_F(UpdateRoadTest, AServerThatRefusesConnectionsEndsInTheNetworkErrorBox) {
    // Port 1 on loopback has no listener, so every connection is refused. The manifest download is
    // tried five times, with no sixth attempt, before the error box shows.
    LauncherProcess launcher(install_, Brand("http://127.0.0.1:1"));
    ASSERT_TRUE(launcher.Start());
    ASSERT_TRUE(launcher.WaitForLog("|              MessageBox              |", 30000))
        << launcher.Log();
    ASSERT_TRUE(launcher.WaitForLog("Http error code: 0", 5000)) << launcher.Log();
    const std::string log = launcher.Log();
    EXPECT_THAT(log, HasSubstr("continue downloading xml attempt #5\r\n"));
    EXPECT_THAT(log, Not(HasSubstr("continue downloading xml attempt #6")));
    EXPECT_THAT(log, HasSubstr("System error code: 12029"));
    launcher.Kill();
}

TEST_F(UpdateRoadTest, ActionsApplyOncePerIdAndUnsafeEditsAreRefused) {
    const FileSet files = Files();
    // Id 1 moves a player's file into a subfolder. Id 2 edits user.txt in place. Id 3 gives the
    // stream editor a "w" command that would write a file, and the editor ends with an error. Id 4
    // names a path outside the installation and is refused.
    release_.WriteSideFile("actions.xml",
                           "<ACTIONS>\n"
                           "  <RENAME id=\"1\" name=\"notes.txt\" toname=\"docs\\notes.txt\"/>\n"
                           "  <SETSTR id=\"2\" cmd=\"-i s/alpha/beta/ user.txt\"/>\n"
                           "  <SETSTR id=\"3\" cmd=\"-n &quot;w written.txt&quot; user.txt\"/>\n"
                           "  <SETSTR id=\"4\" cmd=\"-i s/a/b/ ../outside.txt\"/>\n"
                           "</ACTIONS>\n");
    auto release = Publish(files, "pack full client.pkg\nactions actions.xml\n");
    ASSERT_TRUE(release);
    NginxServer nginx(release->outDir);
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    const std::string image = Brand(nginx.url());
    // Files of the player that no package holds (".txt" files survive the clean-up).
    WriteFileOrDie(install_ + "/notes.txt", "my notes");
    WriteFileOrDie(install_ + "/user.txt", "quality=alpha\n");
    WriteFileOrDie(root_ / "outside.txt", "a");

    const std::string first = RunToEnd(image);
    EXPECT_EQ(ReadFileOrEmpty(install_ + "/docs/notes.txt"), "my notes");
    EXPECT_FALSE(platform::PathExists(install_ + "/notes.txt"));
    EXPECT_EQ(ReadFileOrEmpty(install_ + "/user.txt"), "quality=beta\n");
    EXPECT_FALSE(platform::PathExists(install_ + "/written.txt"));
    EXPECT_EQ(ReadFileOrEmpty(root_ / "outside.txt"), "a");
    EXPECT_THAT(first, HasSubstr("Refused SETSTR action (id 4)"));
    EXPECT_THAT(first, HasSubstr("SETSTR action (id 3): the stream editor ended with exit code"));
    // Ids 1 to 3 are recorded even though id 3's editor failed; the refused id 4 is not recorded.
    EXPECT_EQ(RecordedIds(install_ + "/changes.dat"), (std::vector<std::int32_t>{1, 2, 3}));
    ::TerminateClientProcesses(install_ + "/GameClient.exe");

    // Applied once: the same manifest again edits nothing.
    WriteFileOrDie(install_ + "/user.txt", "quality=alpha\n");
    RunToEnd(image);
    EXPECT_EQ(ReadFileOrEmpty(install_ + "/user.txt"), "quality=alpha\n");
    EXPECT_EQ(RecordedIds(install_ + "/changes.dat"), (std::vector<std::int32_t>{1, 2, 3}));
}

TEST_F(UpdateRoadTest, ALongNameChangeRenamesTheFolderAndStartsTheClientFromThere) {
    // Without root the assistant cannot rename the folder, so the test is skipped.
    if (geteuid() != 0) GTEST_SKIP() << "the assistant renames folders as root only";
    const FileSet files = Files();
    release_.WriteSideFile("actions.xml",
                           "<ACTIONS>\n"
                           "  <SETLONGNAME id=\"7\" shortname=\"TO\" oldlongname=\"Talvora Game\" "
                           "newlongname=\"Talvora Online\"/>\n"
                           "</ACTIONS>\n");
    auto release = Publish(files, "pack full client.pkg\nactions actions.xml\n");
    ASSERT_TRUE(release);
    NginxServer nginx(release->outDir);
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    const std::string image = Brand(nginx.url());
    const std::string renamed = root_ / "Talvora Online";
    const std::string client = renamed + "/GameClient.exe";

    // The processes that run a program below the folder.
    const auto running = [](const std::string& folder) {
        std::vector<int> ids;
        std::vector<int> found;
        platform::ListProcessIds(ids);
        for (const int pid : ids) {
            if (platform::ExecutablePathOf(pid).rfind(folder + "/", 0) == 0) found.push_back(pid);
        }
        return found;
    };
    // Polls every 100 ms up to kRunToEndMs and checks once more at the end, so a state reached in
    // the last step still counts.
    const auto waitUntil = [](const std::function<bool()>& done) {
        for (int waited = 0; waited < kRunToEndMs; waited += 100) {
            if (done()) return true;
            platform::SleepMs(100);
        }
        return done();
    };

    // The launcher hands the rename to a copy of itself and ends; the copy has the assistant
    // move the folder and starts the launcher there, which starts the client and ends.
    RunToEnd(image);
    const bool started = waitUntil([&] {
        for (const int pid : running(renamed)) {
            if (platform::ExecutablePathOf(pid) == client) return true;
        }
        return false;
    });
    EXPECT_TRUE(started) << "no client runs from " << renamed;
    EXPECT_FALSE(ClientCommandLine().empty());
    // Waits until every process left in the renamed folder is the client, that is, until the
    // launcher started there has ended.
    EXPECT_TRUE(waitUntil([&] {
        for (const int pid : running(renamed)) {
            if (platform::ExecutablePathOf(pid) != client) return false;
        }
        return true;
    }));
    ::TerminateClientProcesses(client);
    // Anything still running from the new folder or from tmp (the copy) is ended before the
    // folders are checked.
    for (const std::string& folder : {renamed, std::string(root_ / "tmp")}) {
        for (const int pid : running(folder)) {
            platform::TerminateProcess(pid);
            platform::WaitProcess(pid, 10000, nullptr);
        }
    }
    EXPECT_FALSE(platform::PathExists(install_));
    // guest.dat moved with the folder, so the renamed installation stays portable.
    EXPECT_TRUE(platform::IsRegularFile(renamed + "/guest.dat"));
    EXPECT_THAT(RecordedIds(renamed + "/changes.dat"), ::testing::Contains(7));

    // The copy's own log, beside it in the temporary folder.
    std::string copyLog;
    for (const auto& entry : fs::directory_iterator(root_ / "tmp")) {
        const std::string name = entry.path().filename();
        // The copy's log is named RNM…, ends in the 8 characters ".exe.log", and lies beside the
        // copy in tmp.
        if (name.rfind("RNM", 0) == 0 && name.size() > 8 &&
            name.compare(name.size() - 8, 8, ".exe.log") == 0) {
            copyLog = ReadFileOrEmpty(entry.path());
        }
    }
    EXPECT_THAT(copyLog, HasSubstr("rmSetLongName"));
    EXPECT_THAT(copyLog, HasSubstr("Process SetLongName Started"));
    EXPECT_THAT(copyLog, HasSubstr("::eLauncherCmd_SetLongName .. OK"));
    EXPECT_THAT(copyLog, HasSubstr("Start " + renamed + "/Launcher.exe .. OK"));
    // The player's shortcuts start the launcher of the new folder.
    bool shortcut = false;
    std::error_code ec;
    // At least one desktop entry must run the launcher at its new path.
    for (const auto& entry : fs::directory_iterator(root_ / "home/Desktop", ec)) {
        const auto program = ExecProgramOf(ReadFileOrEmpty(entry.path()));
        shortcut = shortcut || (program && *program == renamed + "/Launcher.exe");
    }
    EXPECT_TRUE(shortcut);
}

TEST_F(UpdateRoadTest, ANewerLauncherBuildReplacesItselfAndThenUpdatesTheClient) {
    const FileSet files = Files();
    // The next build is published as the launcher, with "/Launcher.exe" as its address.
    const std::string nextBuild = testing_support::NextLauncherBuild(launcher_);
    ASSERT_FALSE(nextBuild.empty());
    platform::CreateFolderPath(root_ / "next");
    WriteFileOrDie(root_ / "next/Launcher.exe", nextBuild);
    publish::PublishOptions options;
    options.launcherPath = root_ / "next/Launcher.exe";
    options.launcherUrl = "/Launcher.exe";
    auto release = Publish(files, "", options);
    ASSERT_TRUE(release);
    NginxServer nginx(release->outDir);
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    // Branding keeps size and checksum, so the served build still matches the manifest.
    const std::string served = Brand(nginx.url(), {.image = nextBuild});
    WriteFileOrDie(release->Path("Launcher.exe"), served);

    const std::string first = RunToEnd(Brand(nginx.url()));
    EXPECT_THAT(first, HasSubstr("Finish check thread .. OK, only launcher update\r\n"));
    EXPECT_THAT(first, HasSubstr("Create process Launcher.tmp.exe from Launcher.exe\r\n"));
    EXPECT_THAT(first, HasSubstr("CDownloader::DownloadUpdate: /Launcher.exe (begin: 0, "));

    // The temporary copy replaces Launcher.exe and starts it; that one updates the client.
    EXPECT_FALSE(ClientCommandLine().empty());
    // The temporary copy's file goes away after it has replaced Launcher.exe; this waits up to 10
    // s for that.
    for (int waited = 0; waited < 10000 && platform::PathExists(install_ + "/Launcher.tmp.exe");
         waited += 50) {
        platform::SleepMs(50);
    }
    EXPECT_FALSE(platform::PathExists(install_ + "/Launcher.tmp.exe"));
    EXPECT_TRUE(ReadFileOrEmpty(install_ + "/Launcher.exe") == served);
    EXPECT_THAT(ReadFileOrEmpty(install_ + "/Launcher.tmp.exe.log"),
                HasSubstr("Runned temp copy of launcher\r\n"));
    ExpectInstalled(files);
}

// The application runs as the player: never through pkexec (one on PATH here would leave its
// mark), with the launcher's own user.
TEST_F(UpdateRoadTest, ATickedExternalApplicationIsInstalledAndStartedAfterTheUpdate) {
    // A fake pkexec comes first on PATH: if it is ever run, it leaves the mark file and exits 127.
    // ScopedEnv puts PATH back at the end of the test, and an unset PATH falls back to
    // "/usr/bin:/bin".
    const std::string bin = root_ / "bin";
    const std::string pkexecMark = root_ / "pkexec-ran";
    platform::CreateFolderPath(bin);
    WriteFileOrDie(bin + "/pkexec", "#!/bin/sh\ntouch '" + pkexecMark + "'\nexit 127\n");
    ASSERT_TRUE(platform::SetExecutable(bin + "/pkexec"));
    const char* path = std::getenv("PATH");
    testing_support::ScopedEnv pathEnv("PATH", bin + ":" + (path ? path : "/usr/bin:/bin"));
    FileSet files = Files();
    std::string tool;
    // The record_start helper writes how it was started to the file named by RECORD_START_OUT.
    ASSERT_TRUE(platform::ReadWholeFile(std::string(TEST_HELPER_DIR) + "/record_start", tool));
    files["tools\\tool.exe"] = tool;
    const std::string record = root_ / "tool.record";
    testing_support::ScopedEnv recordEnv("RECORD_START_OUT", record);
    // tools.pkg is an ext pack holding tools\, and its info line gives its name, program and the
    // command line "-x 1".
    auto release = Publish(files,
                           "pack full client.pkg\n"
                           "pack ext tools.pkg\n"
                           "  include tools\\\n"
                           "  info en name Tool exec tools\\tool.exe cmdl \"-x 1\"\n");
    ASSERT_TRUE(release);
    NginxServer nginx(release->outDir);
    ASSERT_TRUE(nginx.ok()) << nginx.error();

    const std::string log = RunToEnd(Brand(nginx.url()));
    ExpectInstalled(files);
    // The update offered the application on its page before it went on.
    EXPECT_THAT(log, HasSubstr("CLogic::OnBtnClicked: ID_BTN_NEXT_EXTAPP\r\n"));
    EXPECT_THAT(log, HasSubstr("--- Run external applications ---"));
    EXPECT_THAT(log, HasSubstr("  Run ext file: " + install_ + "/tools/tool.exe\r\n   .. ok\r\n"));
    for (int waited = 0; waited < 10000 && !platform::PathExists(record); waited += 50) {
        platform::SleepMs(50);
    }
    const std::string started = ReadFileOrEmpty(record);
    EXPECT_THAT(started, HasSubstr(install_ + "/tools/tool.exe"));
    EXPECT_THAT(started, HasSubstr("-x 1"));
    // The record file is owned by whoever ran the tool; its uid must equal this test's effective
    // uid.
    struct stat st {};
    ASSERT_EQ(::stat(record.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid()) << "the application ran as another user";
    EXPECT_FALSE(platform::PathExists(pkexecMark)) << "the application was started through pkexec";
}

TEST_F(UpdateRoadTest, ATickedApplicationSurvivesUnchangedLaunchesAndIsNotStartedAgain) {
    FileSet files = Files();
    std::string tool;
    ASSERT_TRUE(platform::ReadWholeFile(std::string(TEST_HELPER_DIR) + "/record_start", tool));
    files["tools\\tool.exe"] = tool;
    files["tools\\data\\tool.dat"] = "tool data";
    testing_support::ScopedEnv recordEnv("RECORD_START_OUT", root_ / "tool.record");
    auto release = Publish(files,
                           "pack full client.pkg\n"
                           "pack ext tools.pkg\n"
                           "  include tools\\\n"
                           "  info en name Tool exec tools\\tool.exe sel 1\n");
    ASSERT_TRUE(release);
    NginxServer nginx(release->outDir);
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    const std::string image = Brand(nginx.url());
    const std::string logPath = install_ + "/Launcher.exe.log";

    const std::string first = RunToEnd(image);
    EXPECT_THAT(first, HasSubstr("filePartReceived: file: tools.pkg"));
    EXPECT_EQ(CountOf(first, "  Run ext file: "), 1u);
    // Runs 2 to 4 each start with the log deleted, so the counts check that run alone.
    for (int run = 2; run <= 4; ++run) {
        SCOPED_TRACE("launch " + std::to_string(run));
        ::TerminateClientProcesses(install_ + "/GameClient.exe");
        platform::DeleteFile(logPath);
        const std::string log = RunToEnd(image);
        ExpectInstalled(files);
        EXPECT_THAT(log, Not(HasSubstr("filePartReceived"))) << log;
        EXPECT_THAT(log, Not(HasSubstr("  Run ext file: ")));
    }
}

TEST_F(UpdateRoadTest, AnExternalApplicationStartedOnceIsNeitherOfferedNorStartedAgain) {
    FileSet files = Files();
    std::string tool;
    ASSERT_TRUE(platform::ReadWholeFile(std::string(TEST_HELPER_DIR) + "/record_start", tool));
    files["tools\\tool.exe"] = tool;
    files["tools\\tool.dat"] = "tool data 1";
    files["helper\\helper.exe"] = "helper";
    const std::string record = root_ / "tool.record";
    testing_support::ScopedEnv recordEnv("RECORD_START_OUT", record);
    const std::string description =
        "pack full client.pkg\n"
        "pack ext tools.pkg\n"
        "  include tools\\\n"
        "  info en name Tool exec tools\\tool.exe\n"
        "pack int helper.pkg\n"
        "  include helper\\\n"
        "  info en name Helper exec helper\\helper.exe\n";
    auto first = Publish(files, description, {}, "release1");
    ASSERT_TRUE(first);
    {
        NginxServer nginx(first->outDir);
        ASSERT_TRUE(nginx.ok()) << nginx.error();
        const std::string log = RunToEnd(Brand(nginx.url()));
        EXPECT_EQ(CountOf(log, "  Run ext file: "), 1u) << log;
        ::TerminateClientProcesses(install_ + "/GameClient.exe");
    }
    // The list holds the started ext application with an empty name and the int application under
    // its name.
    const std::vector<AppListRecord> recorded = {{"", "tools\\tool.exe"},
                                                 {"Helper", "helper\\helper.exe"}};
    std::vector<AppListRecord> list;
    EXPECT_TRUE(ReadAppList(install_, list));
    EXPECT_EQ(list, recorded);
    // Waits for the first run's record, then deletes it, so any later start of the tool would make
    // a new one.
    for (int waited = 0; waited < 10000 && !platform::PathExists(record); waited += 50) {
        platform::SleepMs(50);
    }
    ASSERT_TRUE(platform::DeleteFile(record));

    // The next release changes the application: the installation keeps the copy it ran.
    files["tools\\tool.dat"] = "tool data 2";
    auto second = Publish(files, description, {}, "release2");
    ASSERT_TRUE(second);
    platform::DeleteFile(install_ + "/Launcher.exe.log");
    NginxServer nginx(second->outDir);
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    const std::string log = RunToEnd(Brand(nginx.url()));
    EXPECT_THAT(log, Not(HasSubstr("filePartReceived: file: tools.pkg"))) << log;
    EXPECT_THAT(log, Not(HasSubstr("--- Run external applications ---")));
    EXPECT_EQ(ReadFileOrEmpty(install_ + "/tools/tool.dat"), "tool data 1");
    EXPECT_TRUE(ReadAppList(install_, list));
    EXPECT_EQ(list, recorded);
    // After a 300 ms grace period, a missing record means the tool was not started again.
    platform::SleepMs(300);
    EXPECT_FALSE(platform::PathExists(record));
}

TEST_F(UpdateRoadTest, AChangedOptionalFileLeavesTheIncrementForTheRest) {
    FileSet files = Files();
    files["tools\\tool.dat"] = "tool data 1";
    const std::string description =
        "pack full client.pkg\n"
        "pack ext tools.pkg\n"
        "  include tools\\\n"
        "  info en name Tool exec tools\\tool.dat sel 1\n";
    auto first = Publish(files, description, {}, "release1");
    ASSERT_TRUE(first);
    files["settings.ini"] = "quality=beta\n";
    files["tools\\tool.dat"] = "tool data 2";
    publish::PublishOptions options;
    options.previousManifestPath = first->Path("update.xml");
    auto second = Publish(files, description, options, "release2");
    ASSERT_TRUE(second);
    std::string increment;
    for (const pugi::xml_node& pack : second->manifest.Packs()) {
        if (std::string(pack.attribute("type").value()) == "increment") {
            increment = pack.attribute("file").value();
        }
    }
    ASSERT_FALSE(increment.empty());
    {
        NginxServer nginx(first->outDir);
        ASSERT_TRUE(nginx.ok()) << nginx.error();
        RunToEnd(Brand(nginx.url()));
        ::TerminateClientProcesses(install_ + "/GameClient.exe");
    }
    platform::DeleteFile(install_ + "/Launcher.exe.log");
    // The first run recorded the application as started; without that record it is chosen again
    // and its changed file is compared.
    ASSERT_TRUE(platform::DeleteFile(install_ + "/applist.dat"));
    NginxServer nginx(second->outDir);
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    const std::string log = RunToEnd(Brand(nginx.url()));
    EXPECT_EQ(CountOf(log, "filePartReceived: file: " + increment), 1u) << log;
    EXPECT_EQ(CountOf(log, "filePartReceived: file: tools.pkg"), 1u) << log;
    EXPECT_EQ(CountOf(log, "filePartReceived: file: "), 2u) << log;
    ExpectInstalled(files);
}

TEST_F(UpdateRoadTest, AFolderRenamedInLetterCaseOnlyIsRenamedInPlace) {
    FileSet files = Files();
    auto first = Publish(files, "", {}, "release1");
    ASSERT_TRUE(first);
    {
        NginxServer nginx(first->outDir);
        ASSERT_TRUE(nginx.ok()) << nginx.error();
        RunToEnd(Brand(nginx.url()));
        ::TerminateClientProcesses(install_ + "/GameClient.exe");
    }
    FileSet renamed;
    for (const auto& [path, bytes] : files) {
        // "data\\" is 5 characters and substr(4) keeps its backslash, so "data\\maps\\first.map"
        // becomes "Data\\maps\\first.map".
        renamed[path.rfind("data\\", 0) == 0 ? "Data" + path.substr(4) : path] = bytes;
    }
    // The lower-case folder is removed from the publisher's files, so release2 holds only Data.
    platform::DeleteTree(release_.FilesDir() + "/data");
    auto second = Publish(renamed, "", {}, "release2");
    ASSERT_TRUE(second);
    platform::DeleteFile(install_ + "/Launcher.exe.log");
    NginxServer nginx(second->outDir);
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    const std::string log = RunToEnd(Brand(nginx.url()));
    // The bytes are unchanged, so nothing is downloaded; only the folder's letter case is renamed.
    EXPECT_THAT(log, Not(HasSubstr("filePartReceived"))) << log;
    EXPECT_THAT(log, HasSubstr("Letter case: " + install_ + "/data -> " + install_ + "/Data"));
    ExpectInstalled(renamed);
    EXPECT_FALSE(platform::PathExists(install_ + "/data"));
}

TEST_F(UpdateRoadTest, ExecuteBitsOfTheSourceArriveInEveryPackageFormat) {
    struct Mode {
        const char* path;
        fs::perms source;
        fs::perms installed;
    };
    using P = fs::perms;
    // The installed mode is 0644 plus the source's execute bits. 0750 has owner and group execute
    // (0110), giving 0754; 0600 gives 0644. Set-id bits and group or other write are not taken:
    // 04755 and 0777 both give 0755.
    const Mode modes[] = {
        {"bin/crashreporter", P(0755), P(0755)},
        // Of the bits an archive brings only the execute ones count; reading and writing stay
        // as the launcher creates files.
        {"run.sh", P(0750), P(0754)},
        {"readme.html", P(0600), P(0644)},
        {"bin/suid", P(04755), P(0755)},
        {"bin/open", P(0777), P(0755)},
    };
    for (const char* format : {"zip", "rar"}) {
        SCOPED_TRACE(format);
        FileSet files = Files();
        // Each file's content is its own path; the key is its Windows form.
        for (const Mode& mode : modes) files[platform::ToWindowsPath(mode.path)] = mode.path;
        release_.WriteFiles(files);
        for (const Mode& mode : modes) {
            fs::permissions(release_.FilesDir() + "/" + mode.path, mode.source);
        }
        auto release = Publish(files, std::string("pack full client.pkg format ") + format + "\n",
                               {}, std::string("out-") + format);
        ASSERT_TRUE(release);
        // Each format installs into a freshly made folder containing only guest.dat, and publishes
        // into its own output folder.
        platform::DeleteTree(install_);
        platform::CreateFolderPath(install_);
        WriteFileOrDie(install_ + "/guest.dat", "");
        NginxServer nginx(release->outDir);
        ASSERT_TRUE(nginx.ok()) << nginx.error();
        RunToEnd(Brand(nginx.url()));
        ::TerminateClientProcesses(install_ + "/GameClient.exe");
        ExpectInstalled(files);
        for (const Mode& mode : modes) {
            const fs::perms installed = fs::status(install_ + "/" + mode.path).permissions();
            // fs::perms::mask includes the set-id and sticky bits, so a kept suid bit would show
            // as a difference.
            EXPECT_EQ(static_cast<int>(installed & fs::perms::mask),
                      static_cast<int>(mode.installed))
                << mode.path;
        }
    }
}

}  // namespace
