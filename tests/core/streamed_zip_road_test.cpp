// The update road with ZIPs from a streaming writer: a published release whose package and
// archived manifest are replaced by ZIPs that bsdtar wrote to a pipe (data descriptors instead
// of sizes in the local headers, "./" in front of every name, zero padding to a whole block),
// served by a real nginx and installed by the built launcher in a portable folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "common/crc32.h"
#include "core/client_launch.h"
#include "platform/elevated_spawn.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "support/launcher_process.h"
#include "support/nginx_server.h"
#include "support/road_fixture.h"
#include "support/temp_dir.h"
#include "tools/publish_fixture.h"

namespace {

using publish_testing::FileSet;
using ::testing::HasSubstr;
using testing_support::NginxServer;
using testing_support::RandomBytes;
using testing_support::ReadFileOrEmpty;
using testing_support::WriteFileOrDie;

class StreamedZipRoadTest : public testing_support::PortableRoadTest {
protected:
    // Writes the ZIP of everything in folder to path the way bsdtar streams it to a pipe.
    static void StreamZip(const std::string& folder, const std::string& path) {
        const std::string command = "cd '" + folder + "' && LC_ALL=C.UTF-8 bsdtar --format zip " +
                                    "-cf - . | cat > '" + path + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
};

TEST_F(StreamedZipRoadTest, AStreamedPackageAndManifestAreInstalled) {
    const FileSet files = {{"GameClient.exe", client_},
                           {"data\\world.bin", RandomBytes(3 << 20, 1)},
                           {"data\\maps\\first.map", std::string(200000, 'm')},
                           {"settings.ini", "quality=alpha\n"}};
    auto release = Publish(files);
    ASSERT_TRUE(release);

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
    const std::string log = RunToEnd(Brand(nginx.url()));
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
