// The release description's grammar and the file patterns of its pack lines.
#include "tools/publish/release_description.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/publish/release_files.h"

namespace {

using testing::HasSubstr;

// A valid code has a primary part of two or three lowercase letters (en, deu). A subtag may follow
// after '-' or '_', as in pt-br, pt_BR and zh-hant. One-letter, empty or overlong subtags are
// refused, and so are uppercase primaries, spaces, digits and whole words.
TEST(ReleaseDescription, LanguageCodesAreTheLaunchersSpelling) {
    struct Case {
        const char* code;
        bool valid;
    };
    const Case cases[] = {
        {"en", true},       {"deu", true},     {"pt-br", true},
        {"pt_BR", true},    {"zh-hant", true}, {"EN", false},
        {"En", false},      {"e", false},      {"engl", false},
        {"english", false}, {"en-", false},    {"en-x", false},
        {"en us", false},   {"", false},       {"en-toolongtag", false},
        {"12", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(publish::IsLanguageCode(c.code), c.valid) << c.code;
    }
}

// Malformed description lines are refused with their line number; none crashes.
TEST(ReleaseDescription, RefusesMalformedLines) {
    struct Case {
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"frobnicate x", "description line 1: unknown keyword \"frobnicate\""},
        {"\n\n  include a\\", "description line 3: include must follow a pack line"},
        {"pack full a.pkg\nignore x\ninclude b", "description line 3: include must follow"},
        {"pack full a.pkg\n  info en name A exec a.exe", "description line 2: info is only for"},
        {"pack huge a.pkg", "pack type must be full, ext, int or add"},
        {"pack full", "expected: pack"},
        {"pack full ../a.pkg", "pack name \"../a.pkg\""},
        {"pack full a.pkg format 7z", "archive format must be rar or zip"},
        {"pack full a.pkg rar", "expected nothing or \"format rar|zip\""},
        {"pack full " + std::string(64, 'a'), "longer than 63 characters"},
        {"pack ext t.pkg\n  include ..\\x", "description line 2: pattern \"..\\x\": \"..\" is"},
        {"pack ext t.pkg\n  include /etc/", "absolute paths are not allowed"},
        {"pack ext t.pkg\n  include C:\\x", "drive letters are not allowed"},
        {"pack ext t.pkg\n  info en name A exec ..\\..\\x.exe", "exec \"..\\..\\x.exe\""},
        {"pack ext t.pkg\n  info en name A", "info needs exec"},
        {"pack ext t.pkg\n  info en exec a.exe", "info needs a non-empty name"},
        {"pack ext t.pkg\n  info en name A exec a.exe sel yes", "sel must be a whole number"},
        {"pack ext t.pkg\n  info en name A exec a.exe name B", "name given twice"},
        {"pack ext t.pkg\n  info en name A exec a.exe color red", "unknown info key"},
        {"pack ext t.pkg\n  info en name A exec a.exe help", "every info key needs a value"},
        {"pack int t.pkg\n  info en name A exec a.exe help h", "help is only for ext packs"},
        {"pack ext t.pkg\n info en name A exec a\n info en name B exec b", "given twice"},
        {"pack ext t.pkg\n  info 'en' name A exec a.exe", "info language \"'en'\" is not a"},
        {"pack ext t.pkg\n  info EN name A exec a.exe",
         "description line 2: info language \"EN\" is not a language code"},
        {"pack ext t.pkg\n  info english name A exec a.exe", "\"english\" is not a language"},
        {"pack ext t.pkg\n  info", "expected: info LANG"},
        {"pack full a.pkg\n\npack ext t.pkg\n  include tools\\\n",
         "description line 3: ext pack t.pkg has no info line"},
        {"ignore ..\\x", "ignore \"..\\x\""},
        {"ignore *\\a\\b", "must be one file name"},
        {"delete file old\\", "must name a file, not a folder"},
        {"delete folder x", "expected: delete file PATH or delete dir PATH"},
        {"delete dir \\\\server\\share", "absolute paths are not allowed"},
        {"modification", "expected: modification TEXT"},
        {"modification a\nmodification b", "description line 2: modification given twice"},
        {"modification \"\"", "must not be empty"},
        {"baseurl \"unterminated", "unterminated quoted value"},
        {"baseurl a\"b", "a quote inside a value"},
        {"baseurl \"a\"b", "must be followed by a blank"},
        {"baseurl \"a\x01\"", "control characters"},
        {"baseurl \"\xC3\x28\"", "not UTF-8"},
        {"manifest-archive tar", "archive format must be rar or zip"},
        {"increment ../x.pkg", "increment name \"../x.pkg\""},
        {"actions a.xml\nactions b.xml", "actions given twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh description for each case keeps a previous parse's results from reaching the
        // next case.
        publish::ReleaseDescription description;
        std::string error;
        EXPECT_FALSE(publish::ParseReleaseDescription(c.text, description, error));
        EXPECT_THAT(error, HasSubstr(c.error));
    }
}

TEST(ReleaseDescription, ReadsValuesCommentsAndQuotes) {
    publish::ReleaseDescription d;
    std::string error;
    ASSERT_TRUE(publish::ParseReleaseDescription(
        "\xEF\xBB\xBF# comment\r\n\r\nbaseurl \"/a b/#x\"  # trailing comment\n"
        "pack ext Tools.PKG format rar\n"
        "  include \"tools\\my tools\\\\\"\n"
        "  info en name \"Say \\\"hi\\\"\" exec tools\\t.exe help \"a\\nb\" sel -1\n"
        "increment inc.pkg format rar\n"
        "ignore */History.db\nignore shots/\ndelete file old/a.dll\n",
        d, error))
        << error;
    EXPECT_TRUE(d.hasBaseUrl);
    EXPECT_EQ(d.baseUrl, "/a b/#x");
    ASSERT_EQ(d.packs.size(), 1u);
    EXPECT_EQ(d.packs[0].format, publish::ArchiveFormat::Rar);
    EXPECT_EQ(d.packs[0].line, 4);
    EXPECT_THAT(d.packs[0].includes, testing::ElementsAre("tools\\my tools\\"));
    ASSERT_EQ(d.packs[0].infos.size(), 1u);
    EXPECT_EQ(d.packs[0].infos[0].name, "Say \"hi\"");
    EXPECT_EQ(d.packs[0].infos[0].exec, "tools\\t.exe");
    EXPECT_EQ(d.packs[0].infos[0].help, "a\\nb");  // not an escape: kept for the launcher
    // sel accepts a negative whole number.
    EXPECT_EQ(d.packs[0].infos[0].sel, -1);
    EXPECT_EQ(d.incrementFile, "inc.pkg");
    EXPECT_EQ(d.incrementFormat, publish::ArchiveFormat::Rar);
    // No manifest-archive line is given, yet the manifest format reads as Rar. Packs without a
    // format line read as Zip instead, as the next test shows.
    EXPECT_EQ(d.manifestArchive, publish::ArchiveFormat::Rar);
    // Paths reach the manifest with the launcher's separators.
    EXPECT_THAT(d.ignores, testing::ElementsAre("*\\History.db", "shots\\"));
    ASSERT_EQ(d.deletes.size(), 1u);
    EXPECT_EQ(d.deletes[0].path, "old\\a.dll");
}

// The launcher unpacks only downloads named *.pkg; any other package name would be downloaded
// and dropped, so pack and increment lines refuse it. Without a format line the archive is ZIP.
TEST(ReleaseDescription, PackageNamesMustEndInPkg) {
    struct Case {
        const char* name;
        bool accepted;
    };
    const Case cases[] = {
        {"tools.pkg", true},  {"TOOLS.PKG", true}, {"tools.Pkg", true},      {"tools.zip", false},
        {"tools.rar", false}, {"tools", false},    {"tools.pkg.zip", false}, {"toolspkg", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        const std::string reason =
            " must end in .pkg (the launcher installs only packages named *.pkg)";
        publish::ReleaseDescription d;
        std::string error;
        const std::string pack = "modification 1\nbaseurl /u/\n\npack ext " + name +
                                 "\n  include tools\\\n  info en name T exec tools\\t.exe\n";
        // Here the whole error text is compared exactly, not as a substring as in the
        // malformed-line test.
        EXPECT_EQ(publish::ParseReleaseDescription(pack, d, error), c.accepted);
        if (c.accepted) {
            ASSERT_EQ(d.packs.size(), 1u);
            EXPECT_EQ(d.packs[0].file, name);
            EXPECT_EQ(d.packs[0].format, publish::ArchiveFormat::Zip);
        } else {
            EXPECT_EQ(error, "description line 4: pack name \"" + name + "\"" + reason);
        }

        // The error is cleared and d is reused, so the increment's message is checked on its own
        // and the parse overwrites the earlier values.
        error.clear();
        EXPECT_EQ(publish::ParseReleaseDescription("increment " + name + " format rar\n", d, error),
                  c.accepted);
        if (c.accepted) {
            EXPECT_EQ(d.incrementFile, name);
            EXPECT_EQ(d.incrementFormat, publish::ArchiveFormat::Rar);
        } else {
            EXPECT_EQ(error, "description line 1: increment name \"" + name + "\"" + reason);
        }
    }
}

TEST(ReleasePatterns, MatchLikeTheGuideSays) {
    struct Case {
        const char* pattern;
        const char* path;
        bool match;
    };
    const Case cases[] = {
        {"tools\\*", "tools\\a.exe", true},
        {"tools\\*", "tools\\sub\\a.exe", false},
        {"tools\\**", "tools\\sub\\a.exe", true},
        {"tools\\", "tools\\sub\\a.exe", true},
        {"tools/", "Tools\\A.exe", true},
        {"tools\\", "toolsx\\a.exe", false},
        {"*.exe", "a.exe", true},
        {"*.exe", "bin\\a.exe", false},
        {"**\\*.exe", "bin\\x\\a.exe", true},
        {"**.exe", "bin\\a.exe", true},
        {"a?c.txt", "abc.txt", true},
        {"a?c.txt", "a\\c.txt", false},
        {"?.txt", "\xC3\xA4.txt", true},
        {"readme.txt", "README.TXT", true},
        {"readme.txt", "readme.txt.bak", false},
        {"*a*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
    };
    for (const Case& c : cases) {
        // The pattern and path are printed on failure because the case list itself gives no names.
        EXPECT_EQ(publish::MatchPattern(c.pattern, c.path), c.match)
            << c.pattern << " on " << c.path;
    }
}

// The command line: exit codes, messages and the progress lines.

}  // namespace
