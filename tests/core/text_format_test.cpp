/*
 * Checks FormatText, which fills printf-style conversions from a list of FormatArg values. The
 * conversions the language strings use come out as printf would give them. An argument of the
 * other kind is converted (a double for %d is truncated, a number for %.1f gains its fraction),
 * and a missing one becomes empty. Conversions it does not handle are kept as written.
 */
#include "core/text_format.h"

#include <gtest/gtest.h>

namespace {

TEST(FormatTextTest, FormatsTheLanguageStringsConversions) {
    struct Case {
        const char* format;
        std::vector<FormatArg> args;
        const char* expected;
    };
    const Case cases[] = {
        {"Downloading %.1f Kb of %.1f Kb Complete...",
         {12.34, 1024.0},
         "Downloading 12.3 Kb of 1024.0 Kb Complete..."},
        {"%.1f%%", {99.95}, "100.0%"},
        {"Unpacking %d%s", {42LL, std::string("%")}, "Unpacking 42%"},
        {"STEP %d/%d", {2LL, 5LL}, "STEP 2/5"},
        {"Attempt #%d", {3LL}, "Attempt #3"},
        {"cannot create file: %s", {std::string("/g/a.dat")}, "cannot create file: /g/a.dat"},
        {"plain", {}, "plain"},
        {"100%", {}, "100%"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatText(c.format, c.args), c.expected) << c.format;
}

TEST(FormatTextTest, MismatchedOrMissingArgumentsAreNeverMisread) {
    EXPECT_EQ(FormatText("%s and %s", {7LL}), "7 and ");
    EXPECT_EQ(FormatText("%d", {std::string("x")}), "0");
    EXPECT_EQ(FormatText("%d", {2.9}), "2");
    EXPECT_EQ(FormatText("%.1f", {3LL}), "3.0");
    EXPECT_EQ(FormatText("%n%p%*d", {1LL}), "%n%p%*d");
    EXPECT_EQ(FormatText("%5.2f|%-4d|", {1.0, 7LL}), " 1.00|7   |");
    EXPECT_EQ(FormatText("%ld %lu", {5LL, 6LL}), "5 6");
}

}  // namespace
