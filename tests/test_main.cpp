// The main of every test program: like the programs under test, it makes the character type
// category UTF-8 once, before any thread starts, then runs the tests.
#include <gtest/gtest.h>

#include "platform/locale.h"
#include "platform/ui/leak_suppressions.h"

LAUNCHER_LEAK_SUPPRESSIONS

int main(int argc, char** argv) {
    platform::UseUtf8CharacterTypes();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
