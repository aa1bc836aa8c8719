/*
 * Maps the locale environment and Windows-style language names to POSIX locales.
 * SystemLanguageCode reads the first set variable and keeps its two-letter language.
 * ApplyTimeLocale turns a name into an ordered list of candidate locales and sets LC_TIME to the
 * first one setlocale accepts, with the C locales last for English. UseUtf8CharacterTypes sets
 * LC_CTYPE. The table is searched linearly and in order, so its first entry for a language gives
 * that language's usual territory.
 */
#include "platform/locale.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace platform {
namespace {

// A language name of the Windows C runtime and the POSIX language and territory it stands for.
struct LanguageName {
    const char* name;
    const char* language;
    const char* territory;
};

// Names are compared exactly with the lower-cased input, so every entry must be lower case.
// Several entries may share one language and territory.
constexpr LanguageName kLanguageNames[] = {
    {"english", "en", "US"},
    {"american", "en", "US"},
    {"american english", "en", "US"},
    {"american-english", "en", "US"},
    {"english-american", "en", "US"},
    {"english-us", "en", "US"},
    {"english-usa", "en", "US"},
    {"english-uk", "en", "GB"},
    {"english-can", "en", "CA"},
    {"english-aus", "en", "AU"},
    {"english-nz", "en", "NZ"},
    {"english-ire", "en", "IE"},
    {"english-caribbean", "en", "JM"},
    {"english-jamaica", "en", "JM"},
    {"english-south africa", "en", "ZA"},
    {"english-belize", "en", "BZ"},
    {"english-trinidad y tobago", "en", "TT"},
    {"russian", "ru", "RU"},
    {"ukrainian", "uk", "UA"},
    {"belarusian", "be", "BY"},
    {"german", "de", "DE"},
    {"german-austrian", "de", "AT"},
    {"german-swiss", "de", "CH"},
    {"german-luxembourg", "de", "LU"},
    {"german-lichtenstein", "de", "LI"},
    {"french", "fr", "FR"},
    {"french-belgian", "fr", "BE"},
    {"french-canadian", "fr", "CA"},
    {"french-swiss", "fr", "CH"},
    {"french-luxembourg", "fr", "LU"},
    {"spanish", "es", "ES"},
    {"spanish-modern", "es", "ES"},
    {"spanish-mexican", "es", "MX"},
    {"spanish-argentina", "es", "AR"},
    {"spanish-chile", "es", "CL"},
    {"spanish-colombia", "es", "CO"},
    {"spanish-peru", "es", "PE"},
    {"spanish-venezuela", "es", "VE"},
    {"italian", "it", "IT"},
    {"italian-swiss", "it", "CH"},
    {"portuguese", "pt", "PT"},
    {"portuguese-brazilian", "pt", "BR"},
    {"dutch", "nl", "NL"},
    {"dutch-belgian", "nl", "BE"},
    {"polish", "pl", "PL"},
    {"czech", "cs", "CZ"},
    {"slovak", "sk", "SK"},
    {"slovenian", "sl", "SI"},
    {"croatian", "hr", "HR"},
    {"serbian", "sr", "RS"},
    {"bulgarian", "bg", "BG"},
    {"romanian", "ro", "RO"},
    {"hungarian", "hu", "HU"},
    {"greek", "el", "GR"},
    {"turkish", "tr", "TR"},
    {"swedish", "sv", "SE"},
    {"norwegian", "nb", "NO"},
    {"norwegian-bokmal", "nb", "NO"},
    {"norwegian-nynorsk", "nn", "NO"},
    {"danish", "da", "DK"},
    {"finnish", "fi", "FI"},
    {"icelandic", "is", "IS"},
    {"estonian", "et", "EE"},
    {"latvian", "lv", "LV"},
    {"lithuanian", "lt", "LT"},
    {"georgian", "ka", "GE"},
    {"armenian", "hy", "AM"},
    {"kazakh", "kk", "KZ"},
    {"hebrew", "he", "IL"},
    {"arabic", "ar", "SA"},
    {"persian", "fa", "IR"},
    {"hindi", "hi", "IN"},
    {"thai", "th", "TH"},
    {"vietnamese", "vi", "VN"},
    {"indonesian", "id", "ID"},
    {"japanese", "ja", "JP"},
    {"korean", "ko", "KR"},
    {"chinese", "zh", "CN"},
    {"chinese-simplified", "zh", "CN"},
    {"chs", "zh", "CN"},
    {"chinese-traditional", "zh", "TW"},
    {"cht", "zh", "TW"},
    {"chinese-hongkong", "zh", "HK"},
    {"chinese-singapore", "zh", "SG"},
};

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool IsLowerLetter(char c) { return c >= 'a' && c <= 'z'; }

// The leading two-letter language of a POSIX locale name ("de" of "de_CH.UTF-8@euro"), lower
// case; empty when the name does not start with exactly two letters.
std::string PosixLanguage(std::string_view name) {
    // Only the first three characters are looked at. For example, "de_CH.UTF-8@euro" gives "de_"
    // and so "de", "deu" is refused by its third character, and "C" is too short.
    const std::string lower = AsciiLower(name.substr(0, 3));
    if (lower.size() < 2 || !IsLowerLetter(lower[0]) || !IsLowerLetter(lower[1])) return {};
    if (lower.size() == 3 && lower[2] != '_' && lower[2] != '.' && lower[2] != '@') return {};
    return lower.substr(0, 2);
}

// Sets LC_TIME to the first candidate the C library accepts.
bool SetTimeLocale(const std::vector<std::string>& candidates) {
    for (const std::string& candidate : candidates) {
        // An empty candidate is skipped because setlocale with "" would take the locale from the
        // environment instead.
        if (!candidate.empty() && setlocale(LC_TIME, candidate.c_str()) != nullptr) return true;
    }
    return false;
}

void AddCandidates(std::vector<std::string>& out, const std::string& language,
                   const std::string& territory) {
    const std::string base = language + "_" + territory;
    // The spellings are tried in this order. For example, ru and RU give ru_RU.UTF-8, then
    // ru_RU.utf8, then ru_RU.
    out.push_back(base + ".UTF-8");
    out.push_back(base + ".utf8");
    out.push_back(base);
}

const LanguageName* FindByName(std::string_view name) {
    for (const LanguageName& entry : kLanguageNames) {
        if (name == entry.name) return &entry;
    }
    return nullptr;
}

// The first table entry of a language code: its usual territory.
const LanguageName* FindByLanguage(std::string_view language) {
    for (const LanguageName& entry : kLanguageNames) {
        if (language == entry.language) return &entry;
    }
    return nullptr;
}

}  // namespace

std::string SystemLanguageCode() {
    const char* value = nullptr;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(variable);
        if (v != nullptr && *v != '\0') {
            value = v;
            break;
        }
    }
    if (value == nullptr) return {};
    // "C", "C.UTF-8" and "POSIX" name no language; PosixLanguage refuses them by their length.
    return PosixLanguage(value);
}

bool ApplyTimeLocale(std::string_view name) {
    // Table matching ignores case, but the POSIX branch tries the name as written, not
    // lower-cased.
    const std::string lower = AsciiLower(name);
    if (lower.empty()) return false;

    std::vector<std::string> candidates;
    std::string language;
    // The first lookup uses the whole text before any '.'. For example, "german-swiss.1252" finds
    // german-swiss and yields de_CH candidates.
    if (const LanguageName* entry = FindByName(lower.substr(0, lower.find('.')))) {
        language = entry->language;
        AddCandidates(candidates, entry->language, entry->territory);
    } else if (const LanguageName* entry = FindByName(lower.substr(0, lower.find('_')))) {
        // "English_United States.1252": the language part decides.
        language = entry->language;
        AddCandidates(candidates, entry->language, entry->territory);
    } else if (!(language = PosixLanguage(lower)).empty()) {
        // A POSIX name is tried as written, then with the language's usual territory.
        candidates.emplace_back(name);
        // For example, "ru_RU.UTF-8" matches no table name and gives the language ru. It is tried
        // as is, then as ru_RU.UTF-8, ru_RU.utf8 and ru_RU.
        if (const LanguageName* usual = FindByLanguage(language)) {
            AddCandidates(candidates, usual->language, usual->territory);
        }
    } else {
        return false;
    }
    // These are appended after every territory-specific candidate, so they are used only when none
    // of those is installed.
    if (language == "en") {
        candidates.push_back("C.UTF-8");
        candidates.push_back("C");
    }
    return SetTimeLocale(candidates);
}

bool UseUtf8CharacterTypes() {
    // The code set is read after each setlocale because nl_langinfo reports the current LC_CTYPE.
    const auto utf8 = [] { return std::string(nl_langinfo(CODESET)) == "UTF-8"; };
    // "" takes the locale from the environment. It is kept only when its code set is exactly
    // "UTF-8".
    if (setlocale(LC_CTYPE, "") != nullptr && utf8()) return true;
    // If C.UTF-8 is missing, LC_CTYPE stays whatever the first setlocale left it, and the result
    // is false.
    return setlocale(LC_CTYPE, "C.UTF-8") != nullptr && utf8();
}

}  // namespace platform
