/*
 * Table-driven tests of AlignLetterCase, which takes a root folder and a manifest path with
 * backslash separators and renames entries on disk whose names differ from that path only in
 * letter case. Each case builds a tree under a fresh temporary folder from its onDisk entries. It
 * then calls AlignLetterCase with a callback that collects logged lines. Finally it checks the
 * returned flag, that a rename logged at least one line, and that the expected spelling exists
 * afterwards.
 */
#include "update/letter_case.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::WriteFileOrDie;

struct LetterCaseCase {
    const char* name;
    std::vector<const char*> onDisk;  // files (a trailing '/' makes a folder, "a->b" a link)
    const char* relative;             // the manifest's spelling
    bool renamed;
    const char* exists;  // after the call (relative to the root); null: nothing to check
};

class LetterCaseTest : public ::testing::TestWithParam<LetterCaseCase> {
protected:
    // The fixture is built anew for each parameter, so every case gets its own empty folder.
    testing_support::TempDir dir_;
};

TEST_P(LetterCaseTest, RenamesOnlyWhatDiffersInLetterCase) {
    const LetterCaseCase& c = GetParam();
    const std::string root = dir_ / "game";
    fs::create_directories(root);
    // Each entry is copied into a std::string so that find, substr and back work on it.
    for (const std::string entry : c.onDisk) {
        const auto arrow = entry.find("->");
        if (arrow != std::string::npos) {
            // "data->elsewhere" makes a link named data whose relative target resolves from the
            // root, next to the link.
            fs::create_symlink(entry.substr(arrow + 2), root + "/" + entry.substr(0, arrow));
        } else if (entry.back() == '/') {
            fs::create_directories(root + "/" + entry);
        } else {
            // Parent folders come first; each file's content is its own relative name.
            fs::create_directories(fs::path(root + "/" + entry).parent_path());
            WriteFileOrDie(root + "/" + entry, entry);
        }
    }
    std::vector<std::string> logged;
    const bool renamed = AlignLetterCase(root, c.relative,
                                         [&](std::string_view line) { logged.emplace_back(line); });
    EXPECT_EQ(renamed, c.renamed);
    // Only a rename must be logged; a case without one may still log.
    if (c.renamed) {
        EXPECT_FALSE(logged.empty());
    }
    // A null exists skips the check, as for the refused parent reference, where nothing is
    // expected to change.
    if (c.exists) {
        EXPECT_TRUE(fs::exists(root + "/" + c.exists)) << c.exists;
    }
}

// In TwoSpellingsOnDisk two folders match the first part, so neither is chosen and data/a stays; a
// link in the path is left as it is, and a path climbing above the root is refused.
const LetterCaseCase kCases[] = {
    {"FolderRenamed", {"data/world.bin"}, "Data\\world.bin", true, "Data/world.bin"},
    {"FileRenamed", {"data/World.BIN"}, "data\\world.bin", true, "data/world.bin"},
    {"BothLevels", {"DATA/MAPS/a.map"}, "data\\maps\\A.map", true, "data/maps/A.map"},
    {"ExactSpellingLeftAlone", {"Data/world.bin"}, "Data\\world.bin", false, "Data/world.bin"},
    // The folder takes the manifest's spelling even when the file is not there: the package then
    // writes into it instead of beside it.
    {"FileMissingFolderAligned", {"data/other.bin"}, "Data\\world.bin", false, "Data/other.bin"},
    {"TwoSpellingsOnDisk", {"data/a", "DATA/b"}, "Data\\a", false, "data/a"},
    {"LinkNotRenamed", {"elsewhere/", "data->elsewhere"}, "Data\\x", false, "data"},
    {"ParentReferenceRefused", {"data/"}, "..\\Data", false, nullptr},
};

// The case name becomes the test's suffix, so each name must use only letters, digits and
// underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Table, LetterCaseTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
