// The update road with ZIPs from a streaming writer: a published release whose package and
// archived manifest are replaced by ZIPs that bsdtar wrote to a pipe (data descriptors instead
// of sizes in the local headers, "./" in front of every name, zero padding to a whole block),
// served by a real nginx and installed by the built launcher in a portable folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>

#include "common/crc32.h"
#include "core/client_launch.h"
#include "platform/elevated_spawn.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "support/launcher_process.h"
#include "support/nginx_server.h"
#include "support/temp_dir.h"
#include "tools/publish_fixture.h"

namespace {

using publish_testing::FileSet;
using publish_testing::ReleaseFixture;
using ::testing::HasSubstr;
using testing_support::LauncherProcess;
using testing_support::NginxServer;
using testing_support::ReadFileOrEmpty;
using testing_support::WriteFileOrDie;

std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

class StreamedZipRoadTest : public testing_support::IsolatedSystemTest {
protected:
    StreamedZipRoadTest() : configEnv_("FAKE_CLIENT_CONFIG", root_ / "fake.conf") {
        WriteFileOrDie(root_ / "fake.conf",
                       testing_support::FakeClientConfig(root_ / "client.record"));
        EXPECT_TRUE(
            platform::ReadWholeFile(std::string(TEST_HELPER_DIR) + "/fake_client", client_));
        EXPECT_TRUE(platform::ReadWholeFile(LAUNCHER_EXE_PATH, launcher_));
        platform::CreateFolderPath(install_);
        WriteFileOrDie(install_ + "/guest.dat", "");
    }
    ~StreamedZipRoadTest() override { ::TerminateClientProcesses(install_ + "/GameClient.exe"); }

    // Writes the ZIP of everything in folder to path the way bsdtar streams it to a pipe.
    static void StreamZip(const std::string& folder, const std::string& path) {
        const std::string command = "cd '" + folder + "' && LC_ALL=C.UTF-8 bsdtar --format zip " +
                                    "-cf - . | cat > '" + path + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // A copy of the launcher branded for this server, the update path "/".
    std::string Brand(const std::string& serverUrl) {
        const std::string in = root_ / "brand-in.exe";
        WriteFileOrDie(in, launcher_);
        return testing_support::BrandedCopy(
            in, root_ / "brand-out.exe",
            {"--server-url", serverUrl, "--update-path", "/", "--language", "en"});
    }

    testing_support::ScopedEnv configEnv_;
    ReleaseFixture release_;
    std::string install_ = root_ / "Talvora Game";
    std::string client_;
    std::string launcher_;
};

TEST_F(StreamedZipRoadTest, AStreamedPackageAndManifestAreInstalled) {
    const FileSet files = {{"GameClient.exe", client_},
                           {"data\\world.bin", RandomBytes(3 << 20, 1)},
                           {"data\\maps\\first.map", std::string(200000, 'm')},
                           {"settings.ini", "quality=alpha\n"}};
    release_.WriteFiles(files);
    auto release = release_.Publish();
    ASSERT_TRUE(release) << release_.Error();

    // The package: the same files, streamed. The manifest names its new CRC-32 and size.
    const std::string package = release->Path("client.pkg");
    StreamZip(release_.FilesDir(), package);
    const std::string bytes = ReadFileOrEmpty(package);
    ASSERT_EQ(bytes.substr(0, 4), "PK\x03\x04");
    ASSERT_NE(bytes.find("./data/world.bin"), std::string::npos);
    pugi::xml_document manifest;
    ASSERT_TRUE(manifest.load_string(release->manifestText.c_str()));
    pugi::xml_node pack = manifest.select_node("//PACK[@file='client.pkg']").node();
    ASSERT_TRUE(pack);
    pack.attribute("crc").set_value(std::to_string(Crc32(0, bytes.data(), bytes.size())).c_str());
    pack.attribute("size").set_value(std::to_string(bytes.size()).c_str());
    std::ostringstream text;
    manifest.save(text);
    const std::string manifestText = text.str();
    WriteFileOrDie(release->Path("update.xml"), manifestText);

    // The archived manifest: "./update.xml" in a streamed ZIP.
    const std::string manifestFolder = root_ / "manifest";
    platform::CreateFolderPath(manifestFolder);
    WriteFileOrDie(manifestFolder + "/update.xml", manifestText);
    StreamZip(manifestFolder, release->Path("update.rxml"));

    NginxServer nginx(release->outDir);
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    LauncherProcess launcher(install_, Brand(nginx.url()));
    ASSERT_TRUE(launcher.Start());
    int exitCode = -1;
    ASSERT_TRUE(launcher.WaitForExit(90000, &exitCode)) << launcher.Log();
    const std::string log = launcher.Log();
    EXPECT_THAT(log, HasSubstr("update.rxml Received"));
    EXPECT_THAT(log, HasSubstr("filePartReceived: file: client.pkg"));
    EXPECT_THAT(log, HasSubstr("Finish unpack thread .. OK\r\n"));
    for (const auto& [path, expected] : files) {
        std::string installed;
        EXPECT_TRUE(
            platform::ReadWholeFile(install_ + "/" + platform::ToPosixPath(path), installed))
            << path;
        EXPECT_TRUE(installed == expected) << path << " differs";
    }
    EXPECT_EQ(ReadFileOrEmpty(install_ + "/update.xml"), manifestText);
    EXPECT_THAT(nginx.AccessLog(), HasSubstr(" /update.rxml 200 "));
}

}  // namespace
