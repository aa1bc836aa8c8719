// The failure paths of the update road as the player sees them: a package that is no archive, a
// RAR package with damaged data, a file the unpacker cannot write and a disk too small for the
// download, each ending in its message box. The controller runs in this process against a release
// served by nginx.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <pugixml.hpp>
#include <sstream>
#include <thread>

#include "common/crc32.h"
#include "common/log_impl.h"
#include "core/logic.h"
#include "platform/clock.h"
#include "platform/elevated_spawn.h"
#include "platform/fs.h"
#include "recording_dialog.h"
#include "support/nginx_server.h"
#include "support/sync.h"
#include "support/temp_dir.h"
#include "tools/publish_fixture.h"
#include "tools/rar/rar_writer.h"
#include "update/tmpfs_mount.h"

namespace {

using publish_testing::FileSet;
using publish_testing::ReleaseFixture;
using ::testing::Contains;
using ::testing::HasSubstr;
using testing_support::ReadFileOrEmpty;
using testing_support::WriteFileOrDie;

// Replaces a published package by other bytes and makes the plain manifest describe them (the
// archived one is removed, so the launcher falls back to the plain one).
void ReplacePackage(const publish_testing::PublishedRelease& release, const std::string& name,
                    const std::string& bytes) {
    WriteFileOrDie(release.Path(name), bytes);
    pugi::xml_document manifest;
    ASSERT_TRUE(manifest.load_string(release.manifestText.c_str()));
    const std::string query = "//PACK[@file='" + name + "']";
    pugi::xml_node pack = manifest.select_node(query.c_str()).node();
    ASSERT_TRUE(pack);
    pack.attribute("crc") = std::to_string(Crc32(0, bytes.data(), bytes.size())).c_str();
    pack.attribute("size") = std::to_string(bytes.size()).c_str();
    std::ostringstream text;
    manifest.save(text);
    WriteFileOrDie(release.Path("update.xml"), text.str());
    platform::DeleteFile(release.Path("update.rxml"));
}

struct FailureCase {
    const char* name;
    std::function<void(const publish_testing::PublishedRelease&, const std::string& install)>
        prepare;
    std::uint64_t freeBytes;  // what the disk of the installation has left
    MessageKind kind;
    std::vector<std::string> lines;  // the message box's lines (their starts)
    std::string logged;              // log text that names the cause (after the installation)
    // A small tmpfs mounted at this folder of the installation (root only), read-only when set.
    const char* tmpfsAt = nullptr;
    bool readOnly = false;
};

// A RAR package whose member's data no longer matches its CRC-32.
std::string DamagedRarPackage() {
    std::string bytes =
        rarwriter::Write({{"data\\world.bin", std::string(200000, 'w')}}, rarwriter::Format::Rar5);
    bytes[bytes.size() - 1000] ^= 0x01;
    return bytes;
}

// The end of the unpacker's error line (the temporary file is named after the download's CRC-32
// and size) and the line after it, which gives the archive reader's reason.
std::string DamagedRarPackageLogged() {
    const std::string bytes = DamagedRarPackage();
    char name[32];
    std::snprintf(name, sizeof name, "/tmp/%08X.%zu", Crc32(0, bytes.data(), bytes.size()),
                  bytes.size());
    return std::string(name) + "\r\nCRC error in the data of data\\world.bin\r\n";
}

// A portable installation, a published release of a small client served by nginx, and a
// controller in this process with a recording dialog, pointed at that server.
class ServedReleaseTest : public testing_support::IsolatedSystemTest {
protected:
    ServedReleaseTest() {
        platform::CreateFolderPath(install_);
        WriteFileOrDie(install_ + "/guest.dat", "");
        fixture_.WriteFiles({{"GameClient.exe", "client program"},
                             {"settings.ini", "quality=alpha\n"},
                             {"data\\world.bin", std::string(200000, 'w')}});
        release_ = fixture_.Publish();
        EXPECT_TRUE(release_) << fixture_.Error();
    }

    // The controller after init, reading its manifest from the server.
    std::unique_ptr<CLogic> Controller(RequestCode request, const std::string& argument,
                                       std::uint64_t freeBytes = UINT64_MAX) {
        nginx_ = std::make_unique<testing_support::NginxServer>(release_->outDir);
        EXPECT_TRUE(nginx_->ok()) << nginx_->error();
        LogicEnvironment env;
        env.executablePath = install_ + "/Launcher.exe";
        env.makeDialog = [this] { return std::make_unique<RecordingDialog>(dialog_); };
        env.storeSpillBound = 256;  // packages spill to their files while they come
        env.freeDiskSpace = [freeBytes](const std::string&, std::uint64_t& bytes) {
            bytes = freeBytes;
            return true;
        };
        auto logic = std::make_unique<CLogic>(env);
        EXPECT_TRUE(logic->preinit());
        log_.Open(root_ / "main.log");
        log_.SetNarrow(true);
        logic->SetLog(&log_);
        logic->SetRequest(request);
        EXPECT_TRUE(logic->init(argument));
        logic->MutableSettings().serverUrl = nginx_->url();
        logic->MutableSettings().urlUpdate = "/";
        return logic;
    }

    std::string LogText() const { return ReadFileOrEmpty(root_ / "main.log"); }

    ReleaseFixture fixture_;
    std::unique_ptr<publish_testing::PublishedRelease> release_;
    std::unique_ptr<testing_support::NginxServer> nginx_;
    std::string install_ = root_ / "Game";
    RecordingDialog::Shared dialog_;
    CLogImplW log_;
};

class DownloadFailureTest : public ServedReleaseTest,
                            public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DownloadFailureTest, EndsInItsMessageBox) {
    const FailureCase& c = GetParam();
    ASSERT_TRUE(release_);
    c.prepare(*release_, install_);
    std::unique_ptr<testing_support::TmpfsMount> disk;
    if (c.tmpfsAt) {
        disk = std::make_unique<testing_support::TmpfsMount>(install_ + "/" + c.tmpfsAt, 64 << 10);
        if (!disk->mounted()) GTEST_SKIP() << disk->SkipReason();
        if (c.readOnly) ASSERT_TRUE(disk->MakeReadOnly());
    }
    std::unique_ptr<CLogic> logic = Controller(rcNone, "", c.freeBytes);
    ASSERT_EQ(logic->Mode(), rmUpdate);

    // The first show is the window coming up; the next one is the message box, answered with OK.
    int shows = 0;
    dialog_.onShow = [&] {
        if (++shows > 1) {
            platform::PostMessage(logic->DialogWindow(), platform::WM_COMMAND, kMboxOk, 0);
        }
    };
    ASSERT_TRUE(logic->run());
    logic->uninit();

    EXPECT_EQ(logic->Pages().Current().step, step::kMessageBox);
    EXPECT_EQ(logic->Pages().Current().messageKind, c.kind);
    for (const std::string& line : c.lines) {
        EXPECT_THAT(dialog_.calls, Contains(::testing::StartsWith("ListAdd mblistbox " + line)));
    }
    const std::string text = LogText();
    EXPECT_THAT(text, HasSubstr(c.logged));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("processAfterDownload();")));
}

const FailureCase kFailures[] = {
    {"PackageThatIsNoArchive",
     [](const publish_testing::PublishedRelease& release, const std::string&) {
         ReplacePackage(release, "client.pkg", std::string(5000, 'x'));
     },
     UINT64_MAX,
     MessageKind::Fatal,
     {"Invalid update package"},
     "Finish unpack thread .. Fail\r\n"},
    {"DamagedRarPackage",
     [](const publish_testing::PublishedRelease& release, const std::string&) {
         ReplacePackage(release, "client.pkg", DamagedRarPackage());
     },
     UINT64_MAX,
     MessageKind::Fatal,
     {"Invalid update package"},
     DamagedRarPackageLogged()},
    {"FileThatCannotBeWritten",
     [](const publish_testing::PublishedRelease&, const std::string& install) {
         // Something the cleanup leaves alone stands where the package needs a folder.
         ASSERT_EQ(::mkfifo((install + "/data").c_str(), 0600), 0);
     },
     UINT64_MAX,
     MessageKind::Fatal,
     {"Unable to unpack updates", "cannot create file: data"},
     "Finish unpack thread .. Fail\r\n"},
    {"TemporaryFolderThatIsNoFolder",
     [](const publish_testing::PublishedRelease&, const std::string& install) {
         // The temporary files cannot be written (a special file the cleanup leaves alone
         // stands where their folder belongs), so the first spill of the download fails; the
         // message names the file.
         ASSERT_EQ(::mkfifo((install + "/tmp").c_str(), 0600), 0);
     },
     UINT64_MAX,
     MessageKind::InstallPreparation,
     {"cannot create file:"},
     "Cannot write the downloaded bytes to "},
    // Real file systems that refuse the bytes: the message names the cause.
    {"DiskFullDuringTheDownload",
     [](const publish_testing::PublishedRelease& release, const std::string&) {
         // A package larger than the disk of the temporary folder.
         std::string bytes(200000, '\0');
         for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7919 >> 3);
         ReplacePackage(release, "client.pkg", bytes);
     },
     UINT64_MAX,
     MessageKind::InstallPreparation,
     {"Insufficient disk space"},
     ": No space left on device\r\n",
     "tmp"},
    {"ReadOnlyTemporaryFolder",
     [](const publish_testing::PublishedRelease&, const std::string&) {},
     UINT64_MAX,
     MessageKind::InstallPreparation,
     {"You don't have rights to write"},
     ": Read-only file system\r\n",
     "tmp",
     true},
    {"DiskFullDuringUnpacking",
     [](const publish_testing::PublishedRelease&, const std::string&) {},
     UINT64_MAX,
     MessageKind::Fatal,
     {"Insufficient disk space"},
     "/data/world.bin: No space left on device\r\n",
     "data"},
    {"ReadOnlyFolderOfAPackage",
     [](const publish_testing::PublishedRelease&, const std::string&) {},
     UINT64_MAX,
     MessageKind::Fatal,
     {"You don't have rights to write"},
     "/data/world.bin: Read-only file system\r\n",
     "data",
     true},
    {"DiskTooSmall",
     [](const publish_testing::PublishedRelease&, const std::string&) {},
     100,
     MessageKind::InstallPreparation,
     {"Insufficient disk space"},
     "processStartDownload();\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, DownloadFailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// A launcher started for a client's download fetches the manifest, then waits for the client's
// task instead of checking the whole installation.
TEST_F(ServedReleaseTest, DownloadForAClientWaitsForItsTaskAfterTheManifest) {
    ASSERT_TRUE(release_);
    std::unique_ptr<CLogic> logic = Controller(rcDownload, "0");
    ASSERT_EQ(logic->Mode(), rmDownload);
    std::thread closer([&] {
        testing_support::WaitUntil(
            [&] { return LogText().find("Wait task for download") != std::string::npos; });
        platform::PostMessage(logic->DialogWindow(), platform::WM_COMMAND, kClose, 0);
    });
    dialog_.onShow = [] {};
    const bool ran = logic->run();
    closer.join();
    ASSERT_TRUE(ran);
    logic->uninit();
    const std::string text = LogText();
    EXPECT_THAT(text, HasSubstr("update.rxml Received"));
    EXPECT_THAT(text, HasSubstr("Wait task for download\r\n"));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("Init check thread")));
}

// An optional application's program runs as the player, from inside the installation only: one
// the manifest places outside is refused, whatever the path.
TEST_F(ServedReleaseTest, AnApplicationOutsideTheInstallationIsNeverStarted) {
    std::string tool;
    ASSERT_TRUE(platform::ReadWholeFile(std::string(TEST_HELPER_DIR) + "/record_start", tool));
    platform::CreateFolderPath(root_ / "outside");
    WriteFileOrDie(root_ / "outside/tool.exe", tool);
    platform::SetExecutable(root_ / "outside/tool.exe");
    const std::string record = root_ / "tool.record";
    testing_support::ScopedEnv recordEnv("RECORD_START_OUT", record);
    fixture_.WriteFiles({{"tools\\tool.exe", tool}});
    auto release = fixture_.Publish(
        "pack full client.pkg\n"
        "pack ext tools.pkg\n"
        "  include tools\\\n"
        "  info en name Tool exec tools\\tool.exe sel 1\n",
        {}, "hostile");
    ASSERT_TRUE(release) << fixture_.Error();
    // The server says the program is elsewhere.
    pugi::xml_document manifest;
    ASSERT_TRUE(manifest.load_string(release->manifestText.c_str()));
    pugi::xml_node exec = manifest.select_node("//INFO/EXEC").node();
    ASSERT_TRUE(exec);
    exec.text().set("..\\outside\\tool.exe");
    std::ostringstream text;
    manifest.save(text);
    WriteFileOrDie(release->Path("update.xml"), text.str());
    platform::DeleteFile(release->Path("update.rxml"));
    release_ = std::move(release);

    std::unique_ptr<CLogic> logic = Controller(rcNone, "");
    dialog_.onShow = [] {};
    std::thread closer([&] {
        // The update offers the application on its page first; the user keeps it ticked.
        testing_support::WaitUntil(
            [&] { return LogText().find("Wizard: step 10 page 0") != std::string::npos; });
        platform::PostMessage(logic->DialogWindow(), platform::WM_COMMAND, kNextExtapp, 0);
        testing_support::WaitUntil(
            [&] { return LogText().find("RunClient()") != std::string::npos; });
        platform::PostMessage(logic->DialogWindow(), platform::WM_COMMAND, kClose, 0);
    });
    const bool ran = logic->run();
    closer.join();
    ASSERT_TRUE(ran);
    logic->uninit();
    const std::string log = LogText();
    EXPECT_THAT(log, HasSubstr("CLogic::OnBtnClicked: ID_BTN_NEXT_EXTAPP\r\n"));
    EXPECT_THAT(log, HasSubstr("  Run ext file: ..\\outside\\tool.exe\r\n   .. refused - "));
    platform::SleepMs(300);
    EXPECT_FALSE(platform::PathExists(record)) << "the program outside ran";
}

}  // namespace
