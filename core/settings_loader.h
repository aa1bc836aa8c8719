// Reading the launcher settings file and the skin description: the value rules (booleans,
// integers, present texts) and the keys that preinit and init read. Pure functions over parsed
// documents, called on the dialog thread.
#pragma once

#include <optional>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "core/settings.h"

namespace settings {

// Text of an element (or the value of an attribute with "/@name"); nullopt when missing or empty.
std::optional<std::string> Text(const pugi::xml_document& doc, const char* xpath);
// "true"/"1" and "false"/"0" change the target; anything else leaves it.
void ReadBool(const pugi::xml_document& doc, const char* xpath, bool& target);
// A complete signed decimal number changes the target; anything else leaves it.
void ReadInt(const pugi::xml_document& doc, const char* xpath, int& target);

struct Theme {
    std::string name;
    std::string file;
};
std::vector<Theme> Themes(const pugi::xml_document& doc);
// The file of the first theme, replaced by the one whose name equals `preferred`; empty when
// there is no theme.
std::string ChooseSkin(const std::vector<Theme>& themes, const std::string& preferred);

// Keys read by preinit: regPath (false when absent), the two log switches and multiRun.
bool ReadPreinitKeys(const pugi::xml_document& launcher, LauncherSettings& out);

// The most silentMaxKBps may say (about 10 GB/s); more is taken for a typing error.
constexpr long kMaxSilentKBps = 10000000;

// Keys read by init, in order; throws LauncherTextError with the text of the first missing
// required key. `serverUrlBlock` and `updatePathBlock` are the values of the placeholder blocks.
// A present silentMaxKBps that is not a whole number from 0 to kMaxSilentKBps keeps the default
// and adds its line to out.refusedValues.
void ReadInitKeys(const pugi::xml_document& launcher, const pugi::xml_document& skin,
                  const std::string& serverUrlBlock, const std::string& updatePathBlock,
                  LauncherSettings& out);

}  // namespace settings
