/*
 * Tests the assistant's binary command message: a 4-byte command word, a 4676-byte data block,
 * then one 650-byte record per icon entry. Text fields are stored as NUL-terminated UTF-16 in
 * fixed slots. The tests check byte offsets directly, round-trip every text field through
 * kTextFields, and show that values too long for their slot are refused rather than cut. Malformed
 * messages are refused with a specific reason and leave the entry list empty. The result texts,
 * command labels and pipe name helpers are checked last.
 */
#include "assistant/protocol.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace assistant {
namespace {

using ::testing::HasSubstr;

// Fills every text field and flag so that each offset below has content; the non-ASCII letter
// exercises the conversion to UTF-16.
AssistantData FullBlock() {
    AssistantData data;
    data.command = eLauncherCmd_Install;
    data.chInstallFolder = "/opt/Tälvora Online";
    data.chUserName = "host\\player";
    data.chShortName = "TO";
    data.chFullName = "Talvora Online";
    data.chIconName = "Talvora";
    data.chRegPath = "Software\\Quennet\\Talvora";
    data.chHelpLink = "https://updates.talvora.example/help";
    data.chUrlInfoAbout = "empty";
    data.chUrlUpdateInfo = "https://updates.talvora.example/news";
    data.chLnkDesctopIcon = "/home/player/Desktop";
    data.chLauncherName = "Launcher.exe";
    data.chTemp = "/opt/Tälvora Online/GameClient.exe";
    data.bIconPrograms = true;
    data.bIconProgramsFolder = false;
    data.bIconStartMenu = true;
    return data;
}

// A failed write is recorded as a non-fatal expectation, and out is returned as it stands.
std::string Message(const AssistantData& data, const std::vector<IconEntry>& entries) {
    std::string out;
    std::string error;
    EXPECT_TRUE(WriteCommandMessage(data, entries, out, error)) << error;
    return out;
}

// Valid only for ASCII: each byte becomes one little-endian UTF-16 unit with a zero high byte.
std::string Utf16Le(std::string_view ascii) {
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

TEST(AssistantProtocolTest, MessageRoundTripsWithFieldsAtTheirOffsets) {
    const AssistantData data = FullBlock();
    const std::vector<IconEntry> entries = {{"Talvora Editor", "tools\\editor.exe", true},
                                            {"Old Tool", "old.exe", false}};
    const std::string message = Message(data, entries);
    // 4 + 4676 + 2 × 650 = 5980 bytes for the block with two entries.
    ASSERT_EQ(message.size(), 4u + 4676u + 2u * 650u);

    // Command word, the block's own copy, a text, the flags and the count, byte for byte.
    EXPECT_EQ(message.substr(0, 8), std::string("\x01\0\0\0\x01\0\0\0", 8));
    EXPECT_EQ(message.substr(4 + 652, 30), Utf16Le("Talvora Online") + std::string(2, '\0'));
    EXPECT_EQ(message.substr(4 + 3508, 26), Utf16Le("Launcher.exe") + std::string(2, '\0'));
    // Block offsets 4668 to 4670 hold the three flags as bytes (1, 0, 1), 4671 is zero, and 4672
    // holds the 32-bit count 2.
    EXPECT_EQ(message.substr(4 + 4668, 8), std::string("\x01\0\x01\0\x02\0\0\0", 8));
    // 4680 = 4 + 4676 is where the entries start. The entry's program text begins 128 bytes in,
    // after the 64-unit name slot.
    EXPECT_EQ(message.substr(4680 + 128, 8), Utf16Le("tool"));
    // Byte 648 of each entry is its action: 1 for the entry added, 0 for the one not added.
    EXPECT_EQ(message[4680 + 648], '\x01');
    EXPECT_EQ(message[4680 + 650 + 648], '\0');

    AssistantData read;
    std::vector<IconEntry> readEntries;
    std::string reason;
    ASSERT_TRUE(ReadCommandMessage(message, read, readEntries, reason)) << reason;
    // Each kTextFields row holds a pointer to a member, so one loop compares every text field.
    for (const TextField& field : kTextFields) {
        EXPECT_EQ(read.*field.member, data.*field.member) << field.label;
    }
    EXPECT_EQ(read.command, data.command);
    EXPECT_EQ(read.bIconPrograms, true);
    EXPECT_EQ(read.bIconProgramsFolder, false);
    EXPECT_EQ(read.bIconStartMenu, true);
    EXPECT_EQ(read.count, 2);
    ASSERT_EQ(readEntries.size(), 2u);
    EXPECT_EQ(readEntries[0].Name, "Talvora Editor");
    EXPECT_EQ(readEntries[0].Exec, "tools\\editor.exe");
    EXPECT_TRUE(readEntries[0].add);
    EXPECT_FALSE(readEntries[1].add);
}

TEST(AssistantProtocolTest, NoIconEntriesMakeExactlyTheWordAndTheBlock) {
    EXPECT_EQ(Message(FullBlock(), {}).size(), 4u + 4676u);
}

TEST(AssistantProtocolTest, ValuesThatDoNotFitTheirFieldAreRefusedNotCut) {
    struct Case {
        const char* name;
        std::function<void(AssistantData&, std::vector<IconEntry>&)> change;
        bool fits;
        const char* named;
    };
    // The limits include the terminating NUL: a 260-unit folder slot holds 259 characters, and the
    // argument slot holds 515. The emoji is a surrogate pair, so 62 + 2 = 64 units fills the name
    // slot with no room for the NUL.
    const Case cases[] = {
        {"folder of 259 characters", [](auto& d, auto&) { d.chInstallFolder.assign(259, 'a'); },
         true, ""},
        {"folder of 260 characters", [](auto& d, auto&) { d.chInstallFolder.assign(260, 'a'); },
         false, "chInstallFolder"},
        {"user name of 32 characters", [](auto& d, auto&) { d.chUserName.assign(32, 'u'); }, false,
         "chUserName"},
        {"argument of 515 characters", [](auto& d, auto&) { d.chTemp.assign(515, 't'); }, true, ""},
        {"argument of 516 characters", [](auto& d, auto&) { d.chTemp.assign(516, 't'); }, false,
         "chTemp"},
        {"a character outside the BMP takes two units",
         [](auto& d, auto&) {
             d.chFullName.assign(62, 'f');
             d.chFullName += "\xF0\x9F\x8E\xAE";
         },
         false, "chFullName"},
        {"an embedded NUL", [](auto& d, auto&) { d.chRegPath = std::string("a\0b", 3); }, false,
         "chRegPath"},
        {"entry name of 64 characters",
         [](auto&, auto& e) {
             e.push_back({std::string(64, 'n'), "x.exe", true});
         },
         false, "Name"},
        {"entry program of 260 characters",
         [](auto&, auto& e) {
             e.push_back({"n", std::string(260, 'x'), true});
         },
         false, "Exec"},
    };
    for (const Case& c : cases) {
        AssistantData data = FullBlock();
        std::vector<IconEntry> entries;
        c.change(data, entries);
        std::string out;
        std::string error;
        EXPECT_EQ(WriteCommandMessage(data, entries, out, error), c.fits) << c.name;
        // A refused write names the field in its error and leaves out empty.
        if (!c.fits) {
            EXPECT_THAT(error, HasSubstr(c.named)) << c.name;
            EXPECT_TRUE(out.empty()) << c.name;
        }
    }
}

TEST(AssistantProtocolTest, MalformedMessagesAreRefusedWithTheirReason) {
    const std::string good = Message(FullBlock(), {{"Editor", "editor.exe", true}});
    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
        const char* reason;
    };
    // Overwrites a whole slot, NUL included, so the reader finds no terminator in it.
    const auto fill = [](std::string& m, std::size_t at, std::size_t size, char c) {
        std::memset(m.data() + at, c, size);
    };
    // Offsets are inside the block unless based at 4680. A count byte of 0x10 at 4673 with 1 at
    // 4672 reads as 0x1001 = 4097. A count of 2 needs 1300 bytes, but only 650 follow.
    const Case cases[] = {
        {"shorter than a block", [](std::string& m) { m.resize(4 + 4675); }, "fewer than"},
        {"an unterminated folder", [&](std::string& m) { fill(m, 4 + 4, 520, 'A'); },
         "chInstallFolder does not end with a NUL"},
        {"an unterminated argument", [&](std::string& m) { fill(m, 4 + 3636, 1032, 'B'); },
         "chTemp does not end with a NUL"},
        {"a flag of 2", [](std::string& m) { m[4 + 4670] = 2; }, "bIconStartMenu is 2"},
        {"a negative count", [&](std::string& m) { fill(m, 4 + 4672, 4, '\xFF'); },
         "icon count -1"},
        {"a count beyond the bound", [](std::string& m) { m[4 + 4673] = 0x10; }, "icon count 4097"},
        {"a count beyond the bytes present", [](std::string& m) { m[4 + 4672] = 2; },
         "announces 2 icon entries but 650 bytes follow"},
        {"bytes beyond the entries", [](std::string& m) { m += 'x'; },
         "announces 1 icon entries but 651 bytes follow"},
        {"a block of another command", [](std::string& m) { m[4] = 3; },
         "block's command 3 differs from the command word 1"},
        {"an unterminated entry program", [&](std::string& m) { fill(m, 4680 + 128, 520, 'C'); },
         "icon entry 0: an icon entry's Exec does not end with a NUL"},
        {"an entry action of 7", [](std::string& m) { m[4680 + 648] = 7; },
         "Action is 7, not 0 or 1"},
    };
    for (const Case& c : cases) {
        std::string message = good;
        c.damage(message);
        AssistantData data;
        std::vector<IconEntry> entries;
        std::string reason;
        EXPECT_FALSE(ReadCommandMessage(message, data, entries, reason)) << c.name;
        EXPECT_THAT(reason, HasSubstr(c.reason)) << c.name;
        // A failed read must not hand back any entries it had parsed before the fault.
        EXPECT_TRUE(entries.empty()) << c.name;
    }
}

TEST(AssistantProtocolTest, ResultTextsAndLabels) {
    // Codes without a text, such as 6 and 15, read as Unknown. A second argument appends the last
    // error code.
    EXPECT_EQ(ResultText(0), " .. OK");
    EXPECT_EQ(ResultText(6), " .. error: Unknown");
    EXPECT_EQ(ResultText(11, 13), " .. error: CntOpenPipe, GetLastError() = 13");
    EXPECT_EQ(ResultText(14), " .. error: CntKillProcess");
    EXPECT_EQ(ResultText(15), " .. error: Unknown");
    EXPECT_EQ(CommandLabel(2), "::eLauncherCmd_GetRights");
    EXPECT_EQ(CommandLabel(5), "");
    EXPECT_EQ(CommandLabel(8), "");
    // The pipe name is the executable's file name after launcher_, without its folder.
    EXPECT_EQ(PipeNameFor("/tmp/Relaymate-ab12Cd/RelaymateAb12Cd.exe"),
              "launcher_RelaymateAb12Cd.exe");
}

}  // namespace
}  // namespace assistant
