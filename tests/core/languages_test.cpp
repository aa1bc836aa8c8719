/*
 * Tests the language layer through its public calls. WriteLso and ParseLso turn a list of strings
 * into the .lso table bytes and back. CLanguages.LoadList reads the <enable> entries of a config
 * document, fetches each table through a reader callback and reports progress through a log
 * callback. SelectForRun must follow a successful load: it picks the run's language from the run
 * mode, the placeholder, the stored registry value and the system locale, then applies and stores
 * it. SelectIndex, SaveChoice and Clear change that choice later, and the platform helpers that
 * read the system language and set the time locale are checked on their own.
 */
#include "core/languages.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <map>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "platform/locale.h"
#include "platform/registry.h"
#include "support/temp_dir.h"

namespace {

using platform::Hive;
using testing_support::IsolatedSystemTest;
using testing_support::ScopedEnv;

// Builds the four bytes of v with the low byte first, so 2 becomes "\x02\0\0\0". The malformed
// cases below are written by hand with it rather than through WriteLso.
std::string U32(std::uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out;
}

// ---------------------------------------------------------------------------------------------
// The .lso format

TEST(LsoFormat, WritesLittleEndianCountZeroReservedAndLengthPrefixedStrings) {
    // Traced: count 2, reserved 0, then length 2 and "ab", then length 0 with no text, 18 bytes in
    // all.
    EXPECT_EQ(WriteLso({"ab", ""}), U32(2) + U32(0) + U32(2) + "ab" + U32(0));
}

// The cases cover an empty string, an embedded NUL (hence the explicit length 10), Cyrillic text
// with a line feed, and 70000 bytes, a length too big for 16 bits that needs the full 32-bit
// length field.
TEST(LsoFormat, RoundTripsEmptyBinaryAndMultibyteStrings) {
    const std::vector<std::string> strings = {"", "Game Launcher", std::string("nul\0inside", 10),
                                              "Язык\nlinefeed", std::string(70000, 'x')};
    std::vector<std::string> back;
    std::string error;
    ASSERT_TRUE(ParseLso(WriteLso(strings), back, error)) << error;
    EXPECT_EQ(back, strings);
}

// One malformed input: its name becomes the test name, and error only has to appear somewhere in
// ParseLso's message.
struct LsoReject {
    const char* name;
    std::string bytes;
    const char* error;  // part of the message
};

// Makes gtest print the case name on failure instead of the raw bytes.
void PrintTo(const LsoReject& c, std::ostream* os) { *os << c.name; }

class LsoRejectTest : public ::testing::TestWithParam<LsoReject> {};

TEST_P(LsoRejectTest, RefusesWithReasonAndReturnsNoStrings) {
    // Starts non-empty so the test shows that a refused parse empties the output instead of
    // keeping or appending to it.
    std::vector<std::string> strings = {"left over"};
    std::string error;
    EXPECT_FALSE(ParseLso(GetParam().bytes, strings, error));
    EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
    EXPECT_TRUE(strings.empty());
}

// Traced: SevenBytes is shorter than the 8-byte header; CountBeyondData announces 0xFFFFFFFF
// strings with only 4 bytes left; SecondLengthCut has two bytes where string 1's 4-byte length
// belongs; TextCut announces 5 bytes with 3 present; TrailingBytes leaves "zz", reported as 2
// bytes.
INSTANTIATE_TEST_SUITE_P(
    Malformed, LsoRejectTest,
    ::testing::Values(
        LsoReject{"Empty", "", "header"}, LsoReject{"SevenBytes", U32(1) + "abc", "header"},
        LsoReject{"NoStrings", U32(0) + U32(0), "no strings"},
        LsoReject{"ReservedNotZero", U32(1) + U32(1) + U32(1) + "a", "reserved field is 1"},
        // A forged count is refused before any memory is set aside for it.
        LsoReject{"CountBeyondData", U32(0xFFFFFFFF) + U32(0) + U32(0), "announces 4294967295"},
        LsoReject{"SecondLengthCut", U32(2) + U32(0) + U32(5) + "abcde" + "\x01\x02",
                  "string 1: length runs past"},
        LsoReject{"TextCut", U32(2) + U32(0) + U32(0) + U32(5) + "abc", "string 1: 5 bytes run"},
        LsoReject{"HugeLength", U32(1) + U32(0) + U32(0xFFFFFFFF) + "abc", "string 0:"},
        LsoReject{"TrailingBytes", U32(1) + U32(0) + U32(1) + "a" + "zz",
                  "2 bytes follow the last string"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Language list

struct LogLine {
    // One call of the log callback: its text, and whether that call ended a line.
    std::string text;
    bool lineEnd;
    // The defaulted comparison lets whole expected logs be compared as vectors.
    bool operator==(const LogLine&) const = default;
};

void PrintTo(const LogLine& l, std::ostream* os) {
    *os << '"' << l.text << '"' << (l.lineEnd ? "\\n" : "");
}

// The long name is always the code plus " long" and the locale is always "english". extra carries
// id and icon, so cases can vary just those.
std::string Entry(const std::string& code, const std::string& file,
                  const std::string& extra = "id=\"826\" icon=\"1\"") {
    return "<enable lang=\"" + code + "\" file=\"" + file + "\" long=\"" + code +
           " long\" locale=\"english\" " + extra + "/>";
}

// Three languages with tables of three strings each; string 0 names the language.
class LanguagesTest : public IsolatedSystemTest {
protected:
    // The root passed to SelectForRun and SaveChoice; Stored and Store reach the value under its
    // "\Language" subkey.
    static constexpr const char* kRegPath = "Software\\Quennet\\Talvora";

    LanguagesTest() {
        // String 0 differs per table, so FirstString can tell which language is answering.
        members_["en.lso"] = WriteLso({"English 0", "one", "two"});
        members_["de.lso"] = WriteLso({"Deutsch 0", "eins", "zwei"});
        members_["ru.lso"] = WriteLso({"Русский 0", "один", "два"});
    }

    static std::string Document(const std::string& entries) {
        // Only the <enable> entries matter here; regPath and themes are filler.
        return "<?xml version=\"1.0\" standalone=\"no\"?><config><common><regPath>x</regPath>"
               "<languages>" +
               entries + "</languages></common><themes/></config>";
    }

    bool Load(const std::string& xml) {
        pugi::xml_document doc;
        EXPECT_TRUE(doc.load_string(xml.c_str()));
        // Cleared on each load so a test sees only the lines of its own load.
        log_.clear();
        return languages_.LoadList(
            doc,
            [this](const std::string& member, std::string& bytes) {
                // A member missing from members_ makes the reader return false; that is how the
                // MissingTable cases arise.
                const auto it = members_.find(member);
                if (it == members_.end()) return false;
                bytes = it->second;
                return true;
            },
            [this](std::string_view text, bool lineEnd) {
                log_.push_back({std::string(text), lineEnd});
            });
    }

    void LoadThree() {
        // The order en, de, ru fixes their indexes as 0, 1 and 2 and makes en the default.
        ASSERT_TRUE(
            Load(Document(Entry("en", "en.lso") + Entry("de", "de.lso") + Entry("ru", "ru.lso"))))
            << languages_.Error();
    }

    bool Select(RunMode mode, const std::string& placeholder) {
        // The selection's log output is dropped here.
        return languages_.SelectForRun(mode, placeholder, kRegPath, [](std::string_view, bool) {});
    }

    static std::optional<std::string> Stored() {
        // nullopt means no value at all, which the cases keep apart from a stored empty string.
        return platform::registry::GetString(Hive::CurrentUser,
                                             "Software\\Quennet\\Talvora\\Language", "Language");
    }
    static void Store(const std::string& code) {
        ASSERT_TRUE(platform::registry::SetString(
            Hive::CurrentUser, "Software\\Quennet\\Talvora\\Language", "Language", code));
    }

    static std::string FirstString(const std::string& code) {
        return code == "en" ? "English 0" : code == "de" ? "Deutsch 0" : "Русский 0";
    }

    std::map<std::string, std::string> members_;
    std::vector<LogLine> log_;
    CLanguages languages_;
};

TEST_F(LanguagesTest, LoadsEveryEntryInOrderAndLogsDefaultAndEachLanguage) {
    // id "-7" and icon "+3" show that a leading sign is accepted; "+3" is read as 3.
    ASSERT_TRUE(Load(Document(Entry("en", "en.lso", "id=\"826\" icon=\"1\"") +
                              Entry("ru", "ru.lso", "id=\"-7\" icon=\"+3\""))))
        << languages_.Error();

    // The first entry is announced as the default, then each language gets a header line, its code
    // and a blank line between entries.
    const std::vector<LogLine> expected = {{"--- Default Language is en ------", true},
                                           {"", true},
                                           {"--- Adding Language  ------", true},
                                           {"en", true},
                                           {"", true},
                                           {"--- Adding Language  ------", true},
                                           {"ru", true}};
    EXPECT_EQ(log_, expected);

    ASSERT_EQ(languages_.List().size(), 2u);
    const LanguageInfo& ru = languages_.List()[1];
    EXPECT_EQ(ru.code, "ru");
    EXPECT_EQ(ru.file, "ru.lso");
    EXPECT_EQ(ru.longName, "ru long");
    EXPECT_EQ(ru.locale, "english");
    EXPECT_EQ(ru.id, -7);
    EXPECT_EQ(ru.icon, 3);
    EXPECT_EQ(languages_.IndexOf("ru"), 1);
    // A code that is not listed gives -1 rather than an error.
    EXPECT_EQ(languages_.IndexOf("de"), -1);
    EXPECT_EQ(languages_.DefaultCode(), "en");
    // The first language answers strings before the run's language is chosen; no choice is made
    // yet, so there is nothing to store.
    EXPECT_EQ(languages_.CurrentIndex(), 0);
    EXPECT_EQ(languages_.String(0), "English 0");
    EXPECT_EQ(languages_.CurrentCode(), "");
}

TEST_F(LanguagesTest, FindsEnableElementsAnywhereInTheDocument) {
    // The entries are found without the <common> wrapper that Document adds.
    ASSERT_TRUE(Load("<config><languages>" + Entry("de", "de.lso") + "</languages></config>"));
    EXPECT_EQ(languages_.DefaultCode(), "de");
}

TEST_F(LanguagesTest, TableStringsAreKeptAsValidUtf8) {
    // 0xFF can never start UTF-8, and 0xD0 starts a two-byte sequence that the string ends before
    // completing.
    members_["en.lso"] = WriteLso({"ok", "bad \xff byte", "cut \xd0"});
    ASSERT_TRUE(Load(Document(Entry("en", "en.lso"))));
    // Each bad sequence becomes U+FFFD, the bytes EF BF BD, and the rest of the string is kept.
    EXPECT_EQ(languages_.String(1), "bad \xEF\xBF\xBD byte");
    EXPECT_EQ(languages_.String(2), "cut \xEF\xBF\xBD");
}

struct ListReject {
    const char* name;
    std::string entries;
    const char* error;  // part of the message
};

void PrintTo(const ListReject& c, std::ostream* os) { *os << c.name; }

class ListRejectTest : public LanguagesTest, public ::testing::WithParamInterface<ListReject> {
protected:
    // empty.lso announces zero strings; reserved.lso sets the reserved field to 9; cut.lso
    // announces 3 strings but gives string 2 a length of 9 with only "c" after it; short and long
    // hold 2 and 4 strings against en's 3.
    ListRejectTest() {
        members_["empty.lso"] = U32(0) + U32(0);
        members_["reserved.lso"] = U32(1) + U32(9) + U32(0);
        members_["cut.lso"] = U32(3) + U32(0) + U32(1) + "a" + U32(1) + "b" + U32(9) + "c";
        members_["short.lso"] = WriteLso({"a", "b"});
        members_["long.lso"] = WriteLso({"a", "b", "c", "d"});
    }
};

TEST_P(ListRejectTest, FailsTheWholeLoadAndKeepsNothing) {
    const ListReject& c = GetParam();
    EXPECT_FALSE(Load(Document(c.entries)));
    EXPECT_NE(languages_.Error().find(c.error), std::string::npos) << languages_.Error();
    // A failed load leaves the same state as Clear: no list, index -1, no default, no strings.
    EXPECT_TRUE(languages_.List().empty());
    EXPECT_EQ(languages_.CurrentIndex(), -1);
    EXPECT_EQ(languages_.DefaultCode(), "");
    EXPECT_EQ(languages_.String(0), "");
    // With nothing loaded, even a listed placeholder cannot be selected.
    EXPECT_FALSE(Select(rmInstall, "en"));
}

// The element is left open so each case appends its own id and icon.
const std::string kEn = "<enable lang=\"en\" file=\"en.lso\" long=\"English\" locale=\"english\" ";

// IdOutOfRange is one past the largest 32-bit int. Languages are counted from 1 in messages, with
// the code added in parentheses once it has been read, which is why NoLang reports just "language
// 1". Each table's string count is checked against the first language's count.
INSTANTIATE_TEST_SUITE_P(
    Malformed, ListRejectTest,
    ::testing::Values(
        ListReject{"NoEntries", "", "no languages"},
        ListReject{"NoLang",
                   "<enable file=\"en.lso\" long=\"E\" locale=\"e\" id=\"1\" icon=\"1\"/>",
                   "language 1: attribute \"lang\""},
        ListReject{"EmptyFile",
                   "<enable lang=\"en\" file=\"\" long=\"E\" locale=\"e\" id=\"1\" icon=\"1\"/>",
                   "attribute \"file\""},
        ListReject{"NoLong",
                   "<enable lang=\"en\" file=\"en.lso\" locale=\"e\" id=\"1\" icon=\"1\"/>",
                   "attribute \"long\""},
        ListReject{"NoLocale",
                   "<enable lang=\"en\" file=\"en.lso\" long=\"E\" id=\"1\" icon=\"1\"/>",
                   "attribute \"locale\""},
        ListReject{"NoId", kEn + "icon=\"1\"/>", "attribute \"id\""},
        ListReject{"IdWithLetters", kEn + "id=\"826a\" icon=\"1\"/>", "attribute \"id\""},
        ListReject{"IdSignOnly", kEn + "id=\"-\" icon=\"1\"/>", "attribute \"id\""},
        ListReject{"IdOutOfRange", kEn + "id=\"2147483648\" icon=\"1\"/>", "attribute \"id\""},
        ListReject{"IconWithSpace", kEn + "id=\"826\" icon=\" 1\"/>", "attribute \"icon\""},
        ListReject{"IconEmpty", kEn + "id=\"826\" icon=\"\"/>", "attribute \"icon\""},
        // A good first entry does not save a bad second one.
        ListReject{"SecondMalformed", kEn + "id=\"1\" icon=\"1\"/>" + kEn + "id=\"x\" icon=\"1\"/>",
                   "language 2 (en): attribute \"id\""},
        ListReject{"MissingTable", Entry("en", "nowhere.lso"), "table \"nowhere.lso\" is missing"},
        ListReject{"CountZero", Entry("en", "empty.lso"), "no strings"},
        ListReject{"ReservedSet", Entry("en", "reserved.lso"), "reserved field"},
        ListReject{"StringCut", Entry("en", "cut.lso"), "string 2"},
        ListReject{"SecondOneStringShort", Entry("en", "en.lso") + Entry("ru", "short.lso"),
                   "has 2 strings, the first language has 3"},
        ListReject{"ThirdOneStringLonger",
                   Entry("en", "en.lso") + Entry("de", "de.lso") + Entry("ru", "long.lso"),
                   "language 3 (ru): table \"long.lso\" has 4 strings"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LanguagesTest, MissingTableStillLogsTheLanguageBeforeFailing) {
    // The language's log lines are written before its table is fetched, so the failing entry still
    // shows in the log.
    EXPECT_FALSE(Load(Document(Entry("en", "nowhere.lso"))));
    const std::vector<LogLine> expected = {{"--- Default Language is en ------", true},
                                           {"", true},
                                           {"--- Adding Language  ------", true},
                                           {"en", true}};
    EXPECT_EQ(log_, expected);
}

// ---------------------------------------------------------------------------------------------
// Choice of the run's language

struct SelectCase {
    // One row of the selection table; stored is written before the selection, and chosen and
    // storedAfter are what must hold after it.
    const char* name;
    RunMode mode;
    const char* placeholder;
    const char* stored;  // nullptr: no stored choice
    const char* system;  // LANG
    const char* chosen;
    const char* storedAfter;  // nullptr: still no stored choice
};

void PrintTo(const SelectCase& c, std::ostream* os) { *os << c.name; }

class SelectForRunTest : public LanguagesTest, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(SelectForRunTest, ChoosesByRunModeAppliesAndStores) {
    const SelectCase& c = GetParam();
    // LC_ALL and LC_MESSAGES are emptied so that LANG alone gives the system language, since the
    // earlier variables take precedence.
    ScopedEnv all("LC_ALL", "");
    ScopedEnv messages("LC_MESSAGES", "");
    ScopedEnv lang("LANG", c.system);
    LoadThree();
    // The stored choice is written after loading and before selecting, as a choice from an earlier
    // run would be.
    if (c.stored) Store(c.stored);

    ASSERT_TRUE(Select(c.mode, c.placeholder));

    EXPECT_EQ(languages_.CurrentCode(), c.chosen);
    EXPECT_EQ(languages_.List()[languages_.CurrentIndex()].code, c.chosen);
    // The folder prefix is the chosen code followed by a backslash.
    EXPECT_EQ(languages_.FolderPrefix(), std::string(c.chosen) + "\\");
    EXPECT_EQ(languages_.String(0), FirstString(c.chosen));
    EXPECT_EQ(Stored(), c.storedAfter ? std::optional<std::string>(c.storedAfter) : std::nullopt);
    // The Language key exists after every selection, even in the cases that store no value.
    EXPECT_TRUE(
        platform::registry::KeyExists(Hive::CurrentUser, std::string(kRegPath) + "\\Language"));
}

// 51 characters in all. The 50 that are read are "ru" plus 48 spaces, which is no listed code, so
// the default en wins.
const std::string kTooLong = "ru" + std::string(49, ' ');

// Traced rules: when installing, the order is placeholder, then stored value, then system
// language. In other modes the stored value comes before the placeholder. An unlisted winner does
// not fall through to the next source: "zz" stored gives en although ru is the placeholder, and
// "xx" gives en although the system says de.
INSTANTIATE_TEST_SUITE_P(
    Table, SelectForRunTest,
    ::testing::Values(
        // Installing: the distribution's language wins over an earlier choice.
        SelectCase{"InstallPlaceholderWins", rmInstall, "ru", "de", "de_DE.UTF-8", "ru", "ru"},
        SelectCase{"InstallStoredWhenNoPlaceholder", rmInstall, "", "de", "ru_RU.UTF-8", "de",
                   "de"},
        SelectCase{"InstallSystemWhenNeither", rmInstall, "", nullptr, "ru_RU.UTF-8", "ru", "ru"},
        // Unpatched block, system language not listed: the first listed language.
        SelectCase{"InstallUnlistedSystemGivesDefault", rmInstall, "", nullptr, "fr_FR.UTF-8", "en",
                   "en"},
        SelectCase{"InstallCLocaleGivesDefault", rmInstall, "", nullptr, "C.UTF-8", "en", "en"},
        SelectCase{"UnlistedPlaceholderGivesDefault", rmInstall, "xx", nullptr, "de_DE", "en",
                   "en"},
        // Every other mode: the user's earlier choice wins over the distribution's language.
        SelectCase{"UpdateStoredWins", rmUpdate, "ru", "de", "ru_RU", "de", "de"},
        SelectCase{"UpdatePlaceholderWhenNothingStored", rmUpdate, "ru", nullptr, "de_DE", "ru",
                   "ru"},
        SelectCase{"UpdateEmptyStoredCountsAsNone", rmUpdate, "ru", "", "de_DE", "ru", "ru"},
        SelectCase{"UpdateUnlistedStoredGivesDefault", rmUpdate, "ru", "zz", "de_DE", "en", "en"},
        SelectCase{"UninstallerStoredWins", rmUninstaller, "ru", "de", "", "de", "de"},
        SelectCase{"SetLongNameStoredWins", rmSetLongName, "ru", "de", "", "de", "de"},
        // Only the first 50 characters of the stored value are read: "ru" + 49 more is no code.
        SelectCase{"OverlongStoredIsCut", rmUpdate, "de", kTooLong.c_str(), "", "en", "en"},
        // Background download runs never store.
        SelectCase{"DownloadDoesNotStore", rmDownload, "ru", nullptr, "de_DE", "ru", nullptr},
        SelectCase{"DownloadKeepsStoredUntouched", rmDownload, "", "de", "ru_RU", "de", "de"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LanguagesTest, SelectionAppliesTheTimeLocaleEvenForTheFirstLanguage) {
    LoadThree();
    // Starting LC_TIME at "C" makes the selection's change visible.
    ASSERT_NE(setlocale(LC_TIME, "C"), nullptr);
    ASSERT_TRUE(Select(rmInstall, "en"));
    // "english" maps to an English or, failing that, the C.UTF-8 locale: no longer plain "C".
    EXPECT_STRNE(setlocale(LC_TIME, nullptr), "C");
    // Restores "C" so later tests start from the same time locale.
    setlocale(LC_TIME, "C");
}

TEST_F(LanguagesTest, UnknownLocaleNameDoesNotStopTheSelection) {
    // "klingon" maps to no time locale, yet the selection still succeeds and keeps the code.
    ASSERT_TRUE(
        Load(Document("<enable lang=\"en\" file=\"en.lso\" long=\"E\" locale=\"klingon\" id=\"1\" "
                      "icon=\"1\"/>")));
    EXPECT_TRUE(Select(rmUpdate, ""));
    EXPECT_EQ(languages_.CurrentCode(), "en");
}

// ---------------------------------------------------------------------------------------------
// Language box, strings and the saved choice

TEST_F(LanguagesTest, SelectIndexSwitchesStringsCodeAndPrefix) {
    LoadThree();
    ASSERT_TRUE(Select(rmInstall, "de"));
    EXPECT_EQ(languages_.String(2), "zwei");

    // Index 2 is ru in LoadThree's order, so strings, code and prefix all follow ru.
    ASSERT_TRUE(languages_.SelectIndex(2));
    EXPECT_EQ(languages_.CurrentIndex(), 2);
    EXPECT_EQ(languages_.CurrentCode(), "ru");
    EXPECT_EQ(languages_.FolderPrefix(), "ru\\");
    EXPECT_EQ(languages_.String(0), "Русский 0");
    EXPECT_EQ(languages_.String(2), "два");

    // -1 and 3 fall outside the three entries; they are refused and the current choice stays.
    for (int bad : {-1, 3}) {
        EXPECT_FALSE(languages_.SelectIndex(bad)) << bad;
        EXPECT_EQ(languages_.CurrentCode(), "ru");
    }
    // An out-of-range string index gives an empty string, also when it lies far beyond the table,
    // as 101 does.
    for (int outside : {-1, 3, 101}) EXPECT_EQ(languages_.String(outside), "") << outside;
}

TEST_F(LanguagesTest, SaveChoiceStoresTheCurrentCodeExceptInDownloadMode) {
    LoadThree();
    ASSERT_TRUE(Select(rmDownload, "de"));
    ASSERT_TRUE(languages_.SelectIndex(2));
    // In download mode nothing is written, though the key made by Select remains.
    languages_.SaveChoice(rmDownload, kRegPath);
    EXPECT_EQ(Stored(), std::nullopt);
    EXPECT_TRUE(
        platform::registry::KeyExists(Hive::CurrentUser, std::string(kRegPath) + "\\Language"));

    // The same call in update mode stores the code of the current index, ru.
    languages_.SaveChoice(rmUpdate, kRegPath);
    EXPECT_EQ(Stored(), "ru");
}

TEST_F(LanguagesTest, SaveChoiceBeforeAnySelectionKeepsTheEarlierChoice) {
    Store("de");
    LoadThree();
    // No language has been chosen yet, so there is no current code and the stored "de" stays
    // untouched.
    languages_.SaveChoice(rmUpdate, kRegPath);
    EXPECT_EQ(Stored(), "de");
}

TEST_F(LanguagesTest, ClearForgetsEverything) {
    LoadThree();
    ASSERT_TRUE(Select(rmUpdate, "ru"));
    // After Clear every accessor answers as before any load.
    languages_.Clear();
    EXPECT_TRUE(languages_.List().empty());
    EXPECT_EQ(languages_.CurrentIndex(), -1);
    EXPECT_EQ(languages_.CurrentCode(), "");
    EXPECT_EQ(languages_.FolderPrefix(), "");
    EXPECT_EQ(languages_.String(0), "");
    EXPECT_EQ(languages_.IndexOf("ru"), -1);
}

// ---------------------------------------------------------------------------------------------
// The platform's language and time locale

struct SystemCase {
    // The three variables, in the order that gives them precedence, and the expected two-letter
    // code.
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* code;
};

// Prints the three variables, so a failure names its environment.
void PrintTo(const SystemCase& c, std::ostream* os) {
    *os << c.lcAll << "|" << c.lcMessages << "|" << c.lang;
}

class SystemLanguageTest : public ::testing::TestWithParam<SystemCase> {};

// The first non-empty variable decides. Its first two letters are taken lowercased, and only when
// a '_', '.', '@' or the end follows them: "EN_us" gives "en", while "fil_PH" and "e" give
// nothing, and so do "C" and "POSIX".
TEST_P(SystemLanguageTest, TakesTheTwoLetterLanguageOfTheFirstSetVariable) {
    const SystemCase& c = GetParam();
    ScopedEnv all("LC_ALL", c.lcAll);
    ScopedEnv messages("LC_MESSAGES", c.lcMessages);
    ScopedEnv lang("LANG", c.lang);
    EXPECT_EQ(platform::SystemLanguageCode(), c.code);
}

INSTANTIATE_TEST_SUITE_P(
    Environment, SystemLanguageTest,
    ::testing::Values(SystemCase{"", "", "ru_RU.UTF-8", "ru"},
                      SystemCase{"de_CH.UTF-8@euro", "fr_FR", "ru_RU", "de"},
                      SystemCase{"", "fr_FR", "ru_RU", "fr"},
                      // LC_ALL decides even when it names no language.
                      SystemCase{"C", "", "ru_RU", ""}, SystemCase{"", "", "POSIX", ""},
                      SystemCase{"", "", "C.UTF-8", ""}, SystemCase{"", "", "EN_us", "en"},
                      SystemCase{"", "", "pt", "pt"}, SystemCase{"", "", "fil_PH.UTF-8", ""},
                      SystemCase{"", "", "", ""}, SystemCase{"", "", "e", ""}));

// An unknown name returns false and leaves LC_TIME as it was.
TEST(TimeLocale, MapsKnownNamesAndLeavesTheLocaleAloneForUnknownOnes) {
    ASSERT_NE(setlocale(LC_TIME, "C"), nullptr);
    for (const char* unknown : {"", "klingon", "x", "english-mars", "zz_ZZ.UTF-8"}) {
        EXPECT_FALSE(platform::ApplyTimeLocale(unknown)) << unknown;
        EXPECT_STREQ(setlocale(LC_TIME, nullptr), "C") << unknown;
    }
    // English always finds a locale: its own or the C locale's English texts.
    for (const char* english : {"english", "English", "English_United States.1252", "american",
                                "english-uk", "en_US.UTF-8"}) {
        // Reset before each name, so every English variant has to change the locale away from "C"
        // by itself.
        ASSERT_NE(setlocale(LC_TIME, "C"), nullptr);
        EXPECT_TRUE(platform::ApplyTimeLocale(english)) << english;
        EXPECT_STRNE(setlocale(LC_TIME, nullptr), "C") << english;
    }
    // Puts LC_TIME back to "C" for the tests that follow.
    setlocale(LC_TIME, "C");
}

}  // namespace
