/*
 * Tests reading the English description of each application pack of an update manifest and
 * building the offer list from it. The fixture parses one manifest and keeps, in document order,
 * the ext packs that have an English INFO. The tests check the fields read, the default and
 * parsing of sel, and the internal pack's description. They also check which applications are
 * offered once recorded ones and fast mode are taken into account, and the number of pages for the
 * offer.
 */
#include "update/app_info.h"

#include <gtest/gtest.h>

#include "update/manifest.h"

namespace {

// The manifest covers German before English in one pack, sel set to 0, a non-numeric sel, a
// missing NAME, a French-only pack and one int pack.
const char* const kManifest = R"(<UPDATES>
 <PACK type="ext" file="a.zip">
  <INFO lang="de"><NAME>Werkzeug</NAME><EXEC>a.bin</EXEC></INFO>
  <INFO lang="en"><NAME>Tool A</NAME><EXEC>tools\a.bin</EXEC><HELP>Line one\nLine two\\n</HELP>
   <CMDL>-quiet</CMDL></INFO>
 </PACK>
 <PACK type="ext" file="b.zip"><INFO lang="en" sel="0"><NAME>Tool B</NAME><EXEC>b.bin</EXEC></INFO></PACK>
 <PACK type="ext" file="c.zip"><INFO lang="en" sel="yes"><EXEC>c.bin</EXEC></INFO></PACK>
 <PACK type="ext" file="d.zip"><INFO lang="en"><EXEC>d.bin</EXEC></INFO></PACK>
 <PACK type="ext" file="fr.zip"><INFO lang="fr"><EXEC>fr.bin</EXEC></INFO></PACK>
 <PACK type="int" file="i.zip"><INFO lang="en"><NAME>Helper</NAME><EXEC>helper.bin</EXEC><HELP>x</HELP></INFO></PACK>
</UPDATES>)";

class AppInfoTest : public ::testing::Test {
protected:
    // apps_ follows document order: 0 is a.zip, 1 b.zip, 2 c.zip, 3 d.zip. The int pack is left
    // out by its type, and fr.zip because ReadExtAppInfo fails for "en".
    AppInfoTest() {
        std::string error;
        EXPECT_TRUE(manifest_.Parse(kManifest, error)) << error;
        for (const pugi::xml_node& pack : manifest_.Packs()) {
            ExtAppInfo app;
            if (std::string(pack.attribute("type").value()) == "ext" &&
                ReadExtAppInfo(pack, "en", app)) {
                apps_.push_back(app);
            }
        }
    }
    CManifest manifest_;
    std::vector<ExtAppInfo> apps_;
};

TEST_F(AppInfoTest, ReadsTheDescriptionInTheUsersLanguage) {
    ASSERT_EQ(apps_.size(), 4u);  // fr.zip has no English description
    EXPECT_EQ(apps_[0].pack, "a.zip");
    EXPECT_EQ(apps_[0].name, "Tool A");
    EXPECT_EQ(apps_[0].exec, "tools\\a.bin");
    // Each \n pair in the text becomes a newline, and a backslash before it stays as it is. So the
    // source Line two\\n ends in a backslash followed by a newline.
    EXPECT_EQ(apps_[0].help, "Line one\nLine two\\\n");
    EXPECT_EQ(apps_[0].cmdl, "-quiet");
    EXPECT_EQ(apps_[0].sel, 1);  // absent: ticked
    EXPECT_EQ(apps_[1].sel, 0);
    EXPECT_EQ(apps_[2].sel, 0);  // not a number
    EXPECT_EQ(apps_[2].name, "");

    IntAppInfo helper;
    // Packs().back() is the int pack i.zip, which has an English INFO but no German one, so the
    // "de" read fails.
    ASSERT_TRUE(ReadIntAppInfo(manifest_.Packs().back(), "en", helper));
    EXPECT_EQ(helper.pack, "i.zip");
    EXPECT_EQ(helper.name, "Helper");
    EXPECT_EQ(helper.exec, "helper.bin");
    EXPECT_FALSE(ReadIntAppInfo(manifest_.Packs().back(), "de", helper));
}

TEST_F(AppInfoTest, OffersWhatIsNotRecordedAndChoosesWhatIsTicked) {
    // c.bin counts as recorded, so its pack is not offered: four applications minus one leaves a,
    // b and d.
    const auto recorded = [](const std::string& exec) { return exec == "c.bin"; };
    const std::vector<OfferedApp> offered = OfferApplications(apps_, false, recorded);
    ASSERT_EQ(offered.size(), 3u);
    EXPECT_EQ(offered[0].name, "Tool A");
    EXPECT_TRUE(offered[0].ticked);
    EXPECT_FALSE(offered[1].ticked);
    EXPECT_FALSE(offered[0].started);
    // The keys are the EXEC paths of ticked entries: a and d have no sel and are ticked, while b
    // has sel 0 and is not.
    EXPECT_EQ(ChosenApplicationKeys(offered), (std::set<std::string>{"tools\\a.bin", "d.bin"}));
    EXPECT_TRUE(OfferApplications(apps_, /*fastMode=*/true, recorded).empty());
}

TEST(OfferedPages, ThreeApplicationsPerPage) {
    // Pages hold three applications each, rounded up: 7 gives 3, 4 gives 2, and 0 gives 0.
    const std::pair<std::size_t, std::size_t> cases[] = {{0, 0}, {1, 1}, {3, 1}, {4, 2}, {7, 3}};
    for (const auto& [count, pages] : cases) EXPECT_EQ(OfferedPageCount(count), pages) << count;
}

}  // namespace
