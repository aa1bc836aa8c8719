/*
 * Reads the language-specific INFO of ext and int packs into application records, turns the ext
 * records into the list offered to the user, and derives the page count and the set of ticked keys
 * from that list. ReadExtAppInfo feeds OfferApplications, and its result feeds OfferedPageCount
 * and ChosenApplicationKeys.
 */
#include "update/app_info.h"

#include "update/manifest.h"

namespace {

// The text of the first element of that name inside info; empty when there is none.
std::string ChildText(const pugi::xml_node& info, const char* name) {
    // The ".//" prefix searches at any depth below info, not only among its direct children, and
    // select_node yields the first match in document order.
    const pugi::xpath_node found = info.select_node((std::string(".//") + name).c_str());
    return found ? found.node().text().get() : std::string();
}

// Operators write line breaks in HELP as the two characters '\' and 'n'.
std::string WithLineBreaks(std::string text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bounds check keeps a trailing lone backslash as plain text; "a\nb" written as four
        // characters becomes "a", a line feed, "b".
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            // Skips the 'n' that was just consumed with the backslash.
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

bool ReadExtAppInfo(const pugi::xml_node& pack, std::string_view language, ExtAppInfo& out) {
    const pugi::xml_node info = CManifest::FindInfo(pack, language);
    if (!info) return false;
    // Built apart and moved in only at the end; sel keeps its default 1 when @sel is absent, and a
    // value ParseManifestNumber rejects becomes 0.
    ExtAppInfo app;
    app.pack = pack.attribute("file").value();
    app.name = ChildText(info, "NAME");
    app.exec = ChildText(info, "EXEC");
    app.cmdl = ChildText(info, "CMDL");
    app.help = WithLineBreaks(ChildText(info, "HELP"));
    const pugi::xml_attribute sel = info.attribute("sel");
    if (sel) app.sel = ParseManifestNumber(sel.value()).value_or(0);
    out = std::move(app);
    return true;
}

bool ReadIntAppInfo(const pugi::xml_node& pack, std::string_view language, IntAppInfo& out) {
    const pugi::xml_node info = CManifest::FindInfo(pack, language);
    if (!info) return false;
    out.pack = pack.attribute("file").value();
    out.name = ChildText(info, "NAME");
    out.exec = ChildText(info, "EXEC");
    return true;
}

std::vector<OfferedApp> OfferApplications(
    const std::vector<ExtAppInfo>& apps, bool fastMode,
    const std::function<bool(const std::string&)>& isRecorded) {
    std::vector<OfferedApp> offered;
    // Fast mode offers nothing, so no application page is shown.
    if (fastMode) return offered;
    for (const ExtAppInfo& app : apps) {
        // An empty isRecorded callback offers every application.
        if (isRecorded && isRecorded(app.exec)) continue;
        offered.push_back({app.name, app.help, app.exec, app.cmdl, app.pack, app.sel != 0});
    }
    return offered;
}

std::size_t OfferedPageCount(std::size_t offeredCount) {
    // Rounds up: 4 applications give (4-1)/3+1 = 2 pages, 3 give 1; the zero case is separate
    // because offeredCount - 1 would wrap around.
    return offeredCount == 0 ? 0 : (offeredCount - 1) / kOfferedAppsPerPage + 1;
}

std::set<std::string> ChosenApplicationKeys(const std::vector<OfferedApp>& offered) {
    std::set<std::string> keys;
    for (const OfferedApp& app : offered) {
        // Two ticked applications with the same EXEC collapse into one key.
        if (app.ticked) keys.insert(app.exec);
    }
    return keys;
}
