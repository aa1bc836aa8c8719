/*
 * Tests the settings reader against small inline XML documents. It covers the boolean and integer
 * value rules, the keys read at initialisation from the launcher settings and the skin, and the
 * placeholder blocks that override them. It also covers the keys read before initialisation and
 * the choice of skin among the themes. LauncherXml supplies every required key, so each test
 * changes only the part it is about.
 */
#include "core/settings_loader.h"

#include <gtest/gtest.h>

#include "core/logic.h"

namespace {

// A parse failure is reported as a test failure, but the document is still returned, so the
// calling test goes on with what was parsed.
pugi::xml_document Parse(const std::string& xml) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(xml.c_str())) << xml;
    return doc;
}

// A launcher settings file with every required key; `extra` goes into <common>, `launch` replaces
// the launch section's optional part.
std::string LauncherXml(const std::string& extra = "",
                        const std::string& serverUrl = "<serverUrl>https://a.example</serverUrl>",
                        const std::string& args = "<ProcessArgs></ProcessArgs>") {
    return "<config><common><regPath>Software\\Q\\T</regPath><shortName>T</shortName>"
           "<fullName>Tal</fullName>" +
           serverUrl + extra + "</common><launch><Process>GameClient.exe</Process>" + args +
           "<WindowClassName>Cls</WindowClassName></launch>"
           "<themes><theme name=\"A\" file=\"a.rar\"/></themes></config>";
}

// The skin defaults to an empty <config/>, and empty server and path blocks leave the launcher
// XML's values in place.
LauncherSettings InitKeys(const std::string& launcher, const std::string& skin = "<config/>",
                          const std::string& serverBlock = "", const std::string& pathBlock = "") {
    LauncherSettings s;
    settings::ReadInitKeys(Parse(launcher), Parse(skin), serverBlock, pathBlock, s);
    return s;
}

TEST(SettingsValueRules, BooleansAcceptOnlyTheFourSpellings) {
    struct Case {
        const char* value;
        bool start;
        bool expected;
    };
    // Only "true", "1", "false" and "0" change the target. Any other spelling, including "True", "
    // 1" and the empty string, leaves the starting value, which each rejected case expects back.
    for (const Case c :
         {Case{"true", false, true}, Case{"1", false, true}, Case{"false", true, false},
          Case{"0", true, false}, Case{"True", false, false}, Case{"yes", false, false},
          Case{"", true, true}, Case{" 1", false, false}}) {
        bool target = c.start;
        settings::ReadBool(Parse(std::string("<r><k value=\"") + c.value + "\"/></r>"),
                           "/r/k/@value", target);
        EXPECT_EQ(target, c.expected) << '"' << c.value << '"';
    }
    bool untouched = true;
    settings::ReadBool(Parse("<r/>"), "/r/k/@value", untouched);
    EXPECT_TRUE(untouched);
}

TEST(SettingsValueRules, IntegersMustBeCompleteDecimalNumbers) {
    struct Case {
        const char* value;
        int expected;
    };
    // The whole value must be a decimal number with an optional sign that fits in an int. Trailing
    // text, hex, decimals, empty and out-of-range values all leave the target at 40.
    for (const Case c :
         {Case{"55", 55}, Case{"-3", -3}, Case{"+7", 7}, Case{"40px", 40}, Case{"0x10", 40},
          Case{"", 40}, Case{"99999999999", 40}, Case{"1.5", 40}}) {
        int target = 40;
        settings::ReadInt(Parse(std::string("<r><k value=\"") + c.value + "\"/></r>"),
                          "/r/k/@value", target);
        EXPECT_EQ(target, c.expected) << '"' << c.value << '"';
    }
}

TEST(SettingsInitKeys, MissingRequiredKeysRaiseTheirTexts) {
    struct Case {
        std::string from, to, error;
    };
    // An empty element fails like a removed one: the short-name and server-url cases leave the
    // element in place but empty.
    const Case cases[] = {
        {"<WindowClassName>Cls</WindowClassName>", "", "Unable to load window class name"},
        {"<shortName>T</shortName>", "<shortName></shortName>", "Unable to load short clone name"},
        {"<fullName>Tal</fullName>", "", "Unable to load full clone name"},
        {"<Process>GameClient.exe</Process>", "", "Unable load client file name"},
        {"<serverUrl>https://a.example</serverUrl>", "<serverUrl/>", "Unable get server url"},
    };
    for (const Case& c : cases) {
        std::string xml = LauncherXml();
        xml.replace(xml.find(c.from), c.from.size(), c.to);
        try {
            // A server block is passed, yet an empty <serverUrl/> still raises its error, so the
            // block does not stand in for an empty element.
            InitKeys(xml, "<config/>", "https://block.example");
            ADD_FAILURE() << "no error for " << c.error;
        } catch (const LauncherTextError& e) {
            EXPECT_EQ(e.text, c.error);
        }
    }
}

TEST(SettingsInitKeys, DefaultsAndValues) {
    // With only the required keys, defaults fill the rest: "/client/license" for the license path,
    // "empty" for the help link, "Launcher.exe" for the shortcut and 40 for the line length.
    const LauncherSettings d = InitKeys(LauncherXml());
    EXPECT_EQ(d.windowClassName, "Cls");
    EXPECT_EQ(d.process, "GameClient.exe");  // empty arguments add nothing, not even the space
    EXPECT_EQ(d.processFile, "GameClient.exe");
    EXPECT_EQ(d.processArgs, "");
    EXPECT_EQ(d.urlLicense, "/client/license");
    EXPECT_EQ(d.iconName, "");
    EXPECT_TRUE(d.silentDownload);
    EXPECT_TRUE(d.iconCreateDesktop);
    EXPECT_FALSE(d.iconCreateProgramsFolder);
    EXPECT_EQ(d.mbLineLength, 40);
    EXPECT_EQ(d.shortcutFile, "Launcher.exe");
    EXPECT_EQ(d.helpLink, "empty");
    EXPECT_EQ(d.serverUrl, "https://a.example");
    EXPECT_EQ(d.urlUpdate, "");

    // MBLineLength, singlePageMode and pageNumeration appear only in the skin's <common>, so the
    // expected values show these three are read from the skin.
    const LauncherSettings s = InitKeys(
        LauncherXml("<urlUpdate>/u/</urlUpdate><iconCreateDesctop value=\"0\"/>"
                    "<shortcut file=\"Launcher\"/><uninstall HelpLink=\"/help\"/>"
                    "<urlLicense>/terms</urlLicense><silentDownload value=\"false\"/>",
                    "<serverUrl>https://a.example</serverUrl>", "<ProcessArgs>-x 1</ProcessArgs>"),
        "<config><common><MBLineLength value=\"-12\"/><singlePageMode value=\"1\"/>"
        "<pageNumeration value=\"false\"/></common></config>");
    // process joins file and arguments with one space, while processFile and processArgs keep the
    // two apart.
    EXPECT_EQ(s.process, "GameClient.exe -x 1");
    EXPECT_EQ(s.processFile, "GameClient.exe");  // what is started and looked for
    EXPECT_EQ(s.processArgs, "-x 1");
    EXPECT_EQ(s.urlUpdate, "/u/");
    EXPECT_FALSE(s.iconCreateDesktop);
    // A shortcut file given as "Launcher" still yields "Launcher.exe".
    EXPECT_EQ(s.shortcutFile, "Launcher.exe");
    EXPECT_EQ(s.helpLink, "https://a.example/help");
    EXPECT_EQ(s.urlInfoAbout, "empty");
    EXPECT_EQ(s.urlLicense, "/terms");
    EXPECT_FALSE(s.silentDownload);
    EXPECT_EQ(s.mbLineLength, -12);  // a negative number is accepted as written
    EXPECT_TRUE(s.singlePageMode);
    EXPECT_FALSE(s.pageNumeration);
}

TEST(SettingsInitKeys, TheSilentSpeedCapIsAWholeNumberOfKiBpsWithinItsBound) {
    struct Case {
        const char* element;  // inside <common>
        int expected;
        const char* refusal;  // the line in refusedValues, "" for none
    };
    // Accepted values run from 0 to 10000000 inclusive and may carry leading zeros. A refused
    // value leaves the cap at 0 and adds exactly one line naming the raw text and the reason: not
    // a whole number, or above the bound.
    const Case cases[] = {
        {"", 0, ""},
        {"<silentMaxKBps value=\"\"/>", 0, ""},  // empty counts as absent
        {"<silentMaxKBps value=\"0\"/>", 0, ""},
        {"<silentMaxKBps value=\"512\"/>", 512, ""},
        {"<silentMaxKBps value=\"10000000\"/>", 10000000, ""},
        {"<silentMaxKBps value=\"000000000512\"/>", 512, ""},
        {"<silentMaxKBps value=\"-1\"/>", 0,
         "silentMaxKBps \"-1\" refused: not a whole number of KiB/s (0 for no cap); silent "
         "downloads stay uncapped"},
        {"<silentMaxKBps value=\"abc\"/>", 0,
         "silentMaxKBps \"abc\" refused: not a whole number of KiB/s (0 for no cap); silent "
         "downloads stay uncapped"},
        {"<silentMaxKBps value=\"512 \"/>", 0,
         "silentMaxKBps \"512 \" refused: not a whole number of KiB/s (0 for no cap); silent "
         "downloads stay uncapped"},
        {"<silentMaxKBps value=\"10000001\"/>", 0,
         "silentMaxKBps \"10000001\" refused: more than 10000000 KiB/s; silent downloads stay "
         "uncapped"},
        {"<silentMaxKBps value=\"99999999999\"/>", 0,
         "silentMaxKBps \"99999999999\" refused: more than 10000000 KiB/s; silent downloads stay "
         "uncapped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        const LauncherSettings s = InitKeys(LauncherXml(c.element));
        EXPECT_EQ(s.silentMaxKBps, c.expected);
        if (*c.refusal == '\0') {
            EXPECT_TRUE(s.refusedValues.empty());
        } else {
            EXPECT_EQ(s.refusedValues, std::vector<std::string>{c.refusal});
        }
    }
}

TEST(SettingsInitKeys, PlaceholderBlocksReplacePresentValues) {
    // Non-empty server and path blocks override <serverUrl> and <urlUpdate> even when both are
    // present in the XML.
    const LauncherSettings s = InitKeys(LauncherXml("<urlUpdate>/u/</urlUpdate>"), "<config/>",
                                        "https://branded.example", "/branded/");
    EXPECT_EQ(s.serverUrl, "https://branded.example");
    EXPECT_EQ(s.urlUpdate, "/branded/");
}

TEST(SettingsPreinitKeys, RegPathIsRequired) {
    LauncherSettings s;
    EXPECT_TRUE(settings::ReadPreinitKeys(
        Parse("<config><common><regPath>R</regPath><log><logLauncher enable=\"1\"/></log>"
              "<multiRun value=\"true\"/></common></config>"),
        s));
    EXPECT_EQ(s.regPath, "R");
    EXPECT_TRUE(s.logLauncher);
    EXPECT_FALSE(s.logHttp);
    EXPECT_TRUE(s.multiRun);
    // The settings object is reused here; without regPath the reader returns false.
    EXPECT_FALSE(settings::ReadPreinitKeys(Parse("<config><common/></config>"), s));
}

TEST(SettingsSkinChoice, FirstThemeUnlessThePreferredOneExists) {
    const auto themes = settings::Themes(
        Parse("<config><themes><theme name=\"One\" file=\"one.rar\"/><theme name=\"Two\" "
              "file=\"two.rar\"/></themes></config>"));
    EXPECT_EQ(settings::ChooseSkin(themes, ""), "one.rar");
    EXPECT_EQ(settings::ChooseSkin(themes, "Two"), "two.rar");
    // Names must match exactly: "two" misses and falls back to the first theme, and an empty list
    // gives an empty file name.
    EXPECT_EQ(settings::ChooseSkin(themes, "two"), "one.rar");  // case-sensitive
    EXPECT_EQ(settings::ChooseSkin({}, "Two"), "");
}

}  // namespace
