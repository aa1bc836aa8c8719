/*
 * Checks how the client library reads the line the launcher builds. The line is a quoted program
 * path, then the operator's own arguments, then -server with its address, then optional
 * -affiliateid, -referrerid and -promocode in that order. lc_parse_launch_args fills an
 * lc_launch_args and lc_free_launch_args releases it, nulling the fields. Well-formed layouts,
 * malformed lines with their error reasons and randomly mangled lines are all covered.
 * lc_launch_args_from_main and lc_command_line_text get the same line from main's arguments or
 * from LAUNCHER_COMMAND_LINE.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "client_sdk/launcher_client.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ScopedEnv;

// Maps a null pointer to nullopt, so an absent optional field compares equal to {}.
std::optional<std::string> Opt(const char* s) {
    return s ? std::optional<std::string>(s) : std::nullopt;
}

struct Expected {
    std::string program;
    // The text between the program path and -server, kept as written, quotes included.
    std::string processArgs;
    std::string server;
    std::optional<std::string> affiliate;
    std::optional<std::string> referrer;
    std::optional<std::string> promo;
};

void ExpectArgs(const lc_launch_args& a, const Expected& e) {
    EXPECT_EQ(a.program, e.program);
    EXPECT_EQ(a.process_args, e.processArgs);
    EXPECT_EQ(a.server, e.server);
    EXPECT_EQ(Opt(a.affiliate_id), e.affiliate);
    EXPECT_EQ(Opt(a.referrer_id), e.referrer);
    EXPECT_EQ(Opt(a.promocode), e.promo);
}

TEST(LaunchArgs, ReadsEveryLayoutTheLauncherBuilds) {
    const struct {
        const char* text;
        Expected expected;
    } cases[] = {
        // An unbranded distribution: only the server after the path.
        {R"("/opt/Game/client.exe" -server http://u.example/)",
         {"/opt/Game/client.exe", "", "http://u.example/", {}, {}, {}}},
        // A folder with spaces stays in the quotes.
        {R"("/home/p/My Games/Game/client.exe" -server https://s)",
         {"/home/p/My Games/Game/client.exe", "", "https://s", {}, {}, {}}},
        {R"("/g/c.exe" -windowed -lang en -server http://s -affiliateid 17)",
         {"/g/c.exe", "-windowed -lang en", "http://s", "17", {}, {}}},
        {R"("/g/c.exe" -server http://s -affiliateid a1 -referrerid r2 -promocode SPRING 24)",
         {"/g/c.exe", "", "http://s", "a1", "r2", "SPRING 24"}},
        // Any subset keeps the fixed order.
        {R"("/g/c.exe" -server http://s -promocode X)", {"/g/c.exe", "", "http://s", {}, {}, "X"}},
        {R"("/g/c.exe" -server http://s -referrerid r -promocode p)",
         {"/g/c.exe", "", "http://s", {}, "r", "p"}},
        // A value with a blank or a quote comes quoted; the operator's arguments stay as written.
        {R"("/g/c.exe" "quoted arg" -server http://s -affiliateid "a b")",
         {"/g/c.exe", "\"quoted arg\"", "http://s", "a b", {}, {}}},
        // A marker inside a quoted value belongs to the value; escapes are undone.
        {R"("/g/c.exe" -server "http://s -affiliateid 1" -affiliateid "x -promocode y" -promocode "say \"hi\" C:\\")",
         {"/g/c.exe", "", "http://s -affiliateid 1", "x -promocode y", {}, "say \"hi\" C:\\"}},
        // Non-ASCII path and values pass through as UTF-8.
        {"\"/g/\xD0\x98\xD0\xB3\xD1\x80\xD0\xB0/c.exe\" -server http://s -promocode "
         "\xC3\xA9t\xC3\xA9",
         {"/g/\xD0\x98\xD0\xB3\xD1\x80\xD0\xB0/c.exe",
          "",
          "http://s",
          {},
          {},
          "\xC3\xA9t\xC3\xA9"}},
    };
    // After freeing, program must be null, so a second free or a stale read finds nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        lc_launch_args args;
        ASSERT_EQ(lc_parse_launch_args(c.text, &args), 1) << lc_last_error();
        ExpectArgs(args, c.expected);
        lc_free_launch_args(&args);
        EXPECT_EQ(args.program, nullptr);
    }
}

TEST(LaunchArgs, RefusesMalformedTextWithAReason) {
    const struct {
        const char* text;
        const char* reason;  // part of the error text
    } cases[] = {
        {"", "quoted program path"},
        {"/g/c.exe -server http://s", "quoted program path"},
        {R"(  "/g/c.exe" -server http://s)", "quoted program path"},
        {R"("/g/c.exe -server http://s)", "not closed"},
        {R"("/g/c.exe"-server http://s)", "no space"},
        {R"("/g/c.exe")", "no space"},
        {R"("/g/c.exe" -windowed)", "-server"},
        {R"("/g/c.exe" -server )", "no address"},
        {R"("/g/c.exe" -server -affiliateid 1)", "no address"},
        {R"("/g/c.exe" -server http://s -affiliateid )", "-affiliateid\" has no value"},
        {R"("/g/c.exe" -server http://s -affiliateid -referrerid 2)", "has no value"},
        {R"("/g/c.exe" -server http://s -promocode 1 -affiliateid 2)", "out of order"},
        {R"("/g/c.exe" -server http://s -referrerid 1 -referrerid 2)", "more than once"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        lc_launch_args args;
        // A stale pointer is planted so the test proves a refused parse nulls program and storage_
        // itself; freeing afterwards then releases nothing.
        args.program = "stale";
        EXPECT_EQ(lc_parse_launch_args(c.text, &args), 0);
        EXPECT_NE(std::string(lc_last_error()).find(c.reason), std::string::npos)
            << lc_last_error();
        EXPECT_EQ(args.program, nullptr);
        EXPECT_EQ(args.storage_, nullptr);
        lc_free_launch_args(&args);
    }
    lc_launch_args args;
    // A null text or a null result struct is refused with 0, and freeing a null struct is allowed.
    EXPECT_EQ(lc_parse_launch_args(nullptr, &args), 0);
    EXPECT_EQ(lc_parse_launch_args("\"a\" -server b", nullptr), 0);
    lc_free_launch_args(nullptr);
}

// Cut and spliced variants of a full line: each is read or refused with a reason, never more.
TEST(LaunchArgs, MangledLinesAreReadOrRefusedCleanly) {
    const std::string full =
        R"("/g/c.exe" -w -server http://s -affiliateid a -referrerid r -promocode p)";
    // The fixed seed 7 makes all 5000 rounds the same on every run.
    std::mt19937 random(7);
    for (int round = 0; round < 5000; ++round) {
        std::string text = full;
        // Each round makes 1 to 4 edits, each erasing up to 12 characters or inserting a slice of
        // up to 12 from the full line. The loop stops on empty text because random() % 0 would be
        // undefined.
        for (int edits = 1 + static_cast<int>(random() % 4); edits > 0 && !text.empty(); --edits) {
            const std::size_t at = random() % text.size();
            const std::size_t length = 1 + random() % 12;
            if (random() % 2) {
                text.erase(at, length);
            } else {
                text.insert(at, full.substr(random() % full.size(), length));
            }
        }
        SCOPED_TRACE(text);
        lc_launch_args args;
        if (lc_parse_launch_args(text.c_str(), &args)) {
            ASSERT_NE(args.program, nullptr);
            ASSERT_NE(args.process_args, nullptr);
            ASSERT_NE(args.server, nullptr);
            EXPECT_STRNE(args.server, "");
            // An unquoted address must appear in the text exactly as parsed. A quoted one has its
            // escapes undone, so it cannot be searched for literally.
            if (text.find(" -server \"") == std::string::npos) {  // else it came quoted
                EXPECT_NE(text.find(std::string(" -server ") + args.server), std::string::npos);
            }
            lc_free_launch_args(&args);
        } else {
            EXPECT_STRNE(lc_last_error(), "");
            // A refused line leaves no allocation behind.
            EXPECT_EQ(args.storage_, nullptr);
        }
    }
}

// The launcher gives its text through the environment of the child (the exact text), or the
// arguments stand for it; either way the quoted program path leads the parsed line, once.
TEST(LaunchArgs, FromMainPutsTheProgramPathInFrontOnce) {
    char prog[] = "/opt/Game/client.exe";
    char a1[] = "-server";
    char a2[] = "http://s";
    char a3[] = "-promocode";
    char a4[] = "P";
    // The array ends with a null entry, as main's argv does.
    char* argv[] = {prog, a1, a2, a3, a4, nullptr};

    const struct {
        const char* given;  // LAUNCHER_COMMAND_LINE, null: unset
        int argc;
        char** argv;
    } cases[] = {
        {nullptr, 5, argv},
        {" -server  http://s -promocode P", 5, argv},
    };
    for (const auto& c : cases) {
        std::optional<ScopedEnv> env;
        if (c.given) env.emplace("LAUNCHER_COMMAND_LINE", c.given);
        lc_launch_args args;
        ASSERT_EQ(lc_launch_args_from_main(c.argc, c.argv, &args), 1) << lc_last_error();
        EXPECT_STREQ(args.program, "/opt/Game/client.exe");
        EXPECT_STREQ(args.process_args, "");
        EXPECT_STREQ(args.promocode, "P");
        lc_free_launch_args(&args);
    }

    // The whole line, program path included, as the exact text.
    char q0[] = "/opt/Game/client.exe";
    // Here argv[1] repeats the path and the variable holds the whole line with its quoted path,
    // yet the parsed program is the path given once.
    char* full[] = {prog, q0, a1, a2, nullptr};
    ScopedEnv env("LAUNCHER_COMMAND_LINE", "\"/opt/Game/client.exe\" -server http://s");
    lc_launch_args args;
    ASSERT_EQ(lc_launch_args_from_main(4, full, &args), 1) << lc_last_error();
    EXPECT_STREQ(args.program, "/opt/Game/client.exe");
    EXPECT_STREQ(args.process_args, "");
    EXPECT_STREQ(args.server, "http://s");
    lc_free_launch_args(&args);

    // argc 0 gives no program path and is refused.
    EXPECT_EQ(lc_launch_args_from_main(0, argv, &args), 0);
}

TEST(LaunchArgs, CommandLineTextIsTheExactTextAndFitsTheBuffer) {
    char prog[] = "/g/c.exe";
    char a1[] = "-server";
    char a2[] = "http://s";
    char* argv[] = {prog, a1, a2, nullptr};
    ScopedEnv env("LAUNCHER_COMMAND_LINE", " -server   http://s");
    char buffer[8];
    // The result is the full length of the variable's text, 1 + 7 + 3 + 8 = 19, whatever the
    // buffer size. An 8-byte buffer gets the first 7 characters plus the terminator.
    EXPECT_EQ(lc_command_line_text(3, argv, buffer, sizeof buffer), 19u);
    EXPECT_STREQ(buffer, " -serve");
    char big[64];
    EXPECT_EQ(lc_command_line_text(3, argv, big, sizeof big), 19u);
    EXPECT_STREQ(big, " -server   http://s");
    // A null buffer of size 0 only measures the length.
    EXPECT_EQ(lc_command_line_text(3, argv, nullptr, 0), 19u);
}

}  // namespace
