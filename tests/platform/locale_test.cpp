// The character type category every program sets once in main: UTF-8 whatever the environment.
#include "platform/locale.h"

#include <gtest/gtest.h>
#include <langinfo.h>
#include <locale.h>

#include <string>

#include "support/temp_dir.h"

namespace {

using testing_support::ScopedEnv;

TEST(Utf8CharacterTypes, ComeFromTheEnvironmentOrFallBackToCUtf8) {
    const std::string before = setlocale(LC_CTYPE, nullptr);
    struct Case {
        const char* lcAll;
        const char* lang;
    };
    const Case cases[] = {
        {"", "C.UTF-8"},           // the environment's own UTF-8 locale
        {"C", ""},                 // plain C: the fallback
        {"POSIX", "C.UTF-8"},      // LC_ALL wins over LANG
        {"xx_XX.ISO-8859-1", ""},  // a locale that is not installed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("LC_ALL=") + c.lcAll + " LANG=" + c.lang);
        ScopedEnv lcAll("LC_ALL", c.lcAll);
        ScopedEnv lang("LANG", c.lang);
        ScopedEnv ctype("LC_CTYPE", "");
        ASSERT_NE(setlocale(LC_CTYPE, "C"), nullptr);
        EXPECT_TRUE(platform::UseUtf8CharacterTypes());
        EXPECT_STREQ(nl_langinfo(CODESET), "UTF-8");
    }
    setlocale(LC_CTYPE, before.c_str());
}

}  // namespace
