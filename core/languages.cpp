/*
 * Loads the launcher's language tables from the settings' languages/enable elements, keeps them in
 * list order and picks the run's language. CLanguages::LoadList parses each element into a
 * LanguageInfo, fetches and parses its string table through the extract callback, and appends it
 * to both list_ and the CLauncherLangTable, so a list index, a table index and the value in
 * indexOfCode_ all name the same language. SelectForRun and SelectIndex make one entry current,
 * set the code and folder prefix and apply its time locale. SaveChoice writes the code back under
 * the current user's regPath\Language key, and any load error clears every member through Fail.
 */
#include "core/languages.h"

#include <cstdint>
#include <limits>
#include <pugixml.hpp>
#include <utility>

#include "common/string_table.h"
#include "platform/locale.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace {

// Longest stored language choice that is read back, in UTF-16 units.
constexpr std::size_t kStoredLanguageLimit = 50;

// A complete decimal integer: optional sign, at least one digit, nothing else, within int.
bool ParseDecimal(std::string_view text, int& value) {
    // The magnitude is built in a long long, and the loop stops once it exceeds INT_MAX + 1, so a
    // long digit string cannot overflow. The one extra unit admits the most negative int: a
    // magnitude of INT_MAX + 1 passes with a minus sign, and with a plus sign or no sign it is
    // rejected by the range check below.
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    // An empty string or a lone sign is rejected, because at least one digit is required.
    if (i == text.size()) return false;
    long long magnitude = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > static_cast<long long>(std::numeric_limits<int>::max()) + 1) return false;
    }
    const long long signedValue = negative ? -magnitude : magnitude;
    if (signedValue > std::numeric_limits<int>::max()) return false;
    value = static_cast<int>(signedValue);
    return true;
}

// Converts to UTF-16 and back, so malformed UTF-8 returns as the converter's substitutes and only
// well-formed sequences remain.
std::string ValidUtf8(const std::string& text) {
    return platform::Utf16ToUtf8(platform::Utf8ToUtf16(text));
}

// Example: regPath A\B gives A\B\Language. SelectForRun and SaveChoice both use this key with the
// value name Language.
std::string LanguageKey(const std::string& regPath) { return regPath + "\\Language"; }

}  // namespace

// --- CLauncherLang ---

CLauncherLang::CLauncherLang(const LanguageInfo& info, std::vector<std::string> strings)
    : strings_(std::move(strings)),
      code_(info.code),
      longName_(info.longName),
      locale_(info.locale),
      id_(info.id) {
    for (std::string& s : strings_) s = ValidUtf8(s);
}

std::string CLauncherLang::String(int number) const {
    // A negative or past-the-end number gives an empty string instead of indexing out of range.
    if (number < 0 || static_cast<std::size_t>(number) >= strings_.size()) return {};
    return strings_[static_cast<std::size_t>(number)];
}

// --- CLauncherLangTable ---

void CLauncherLangTable::Add(CLauncherLang language) {
    languages_.push_back(std::move(language));
    // Only the first addition sets the index; later languages leave the current one alone until
    // SetCurrent.
    if (current_ < 0) current_ = 0;
}

bool CLauncherLangTable::SetCurrent(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= languages_.size()) return false;
    current_ = index;
    return true;
}

std::string CLauncherLangTable::String(int number) const {
    // current_ is -1 only while the table is empty, because Add sets it to 0 on the first language
    // and SetCurrent accepts only indexes in range.
    if (current_ < 0) return {};
    return languages_[static_cast<std::size_t>(current_)].String(number);
}

void CLauncherLangTable::Clear() {
    languages_.clear();
    current_ = -1;
}

// --- CLanguages ---

bool CLanguages::Fail(std::string error) {
    // Clears first, so a failed load never leaves a partial list behind; the message is kept for
    // Error().
    Clear();
    error_ = std::move(error);
    return false;
}

bool CLanguages::LoadList(const pugi::xml_document& settings, const Extract& extract,
                          const LogSink& log) {
    // A reload starts from nothing, including the previous error text.
    Clear();
    error_.clear();
    const pugi::xpath_node_set elements = settings.select_nodes("//languages/enable");
    if (elements.empty()) return Fail("the settings list no languages");

    // position is the index the language gets in list_, the table and indexOfCode_; position + 1
    // names it in error messages.
    int position = 0;
    for (const pugi::xpath_node& node : elements) {
        const pugi::xml_node element = node.node();
        const std::string where = "language " + std::to_string(position + 1);
        LanguageInfo info;
        // The four text attributes must be present and non-empty, and the first one missing ends
        // the load. For example, an element without file fails with language N: attribute "file"
        // is missing or empty.
        for (auto [name, target] : {std::pair<const char*, std::string*>{"lang", &info.code},
                                    {"file", &info.file},
                                    {"long", &info.longName},
                                    {"locale", &info.locale}}) {
            *target = element.attribute(name).value();
            if (target->empty()) {
                return Fail(where + ": attribute \"" + name + "\" is missing or empty");
            }
        }
        // id and icon must be complete decimal integers, so an empty or partly numeric value such
        // as 12a fails the load.
        for (auto [name, target] :
             {std::pair<const char*, int*>{"id", &info.id}, {"icon", &info.icon}}) {
            if (!ParseDecimal(element.attribute(name).value(), *target)) {
                return Fail(where + " (" + info.code + "): attribute \"" + name +
                            "\" is not a decimal integer");
            }
        }
        // A code listed twice maps to the later position, because this assignment overwrites.
        indexOfCode_[info.code] = position;
        // The first element's code becomes the default used when the run's choice is not listed.
        if (defaultCode_.empty()) {
            defaultCode_ = info.code;
            log("--- Default Language is " + info.code + " ------", true);
        }

        std::string bytes;
        // An empty extract callback counts as a missing table.
        const bool found = extract && extract(info.file, bytes);
        log("", true);
        log("--- Adding Language  ------", true);
        log(info.code, true);
        const std::string table = where + " (" + info.code + "): table \"" + info.file + "\"";
        if (!found) return Fail(table + " is missing");
        std::vector<std::string> strings;
        std::string error;
        if (!ParseLso(bytes, strings, error)) return Fail(table + ": " + error);
        // Every table must hold as many strings as the first one, so a string number points at the
        // same slot in each language.
        if (table_.Count() > 0 && strings.size() != table_.At(0).Count()) {
            return Fail(table + " has " + std::to_string(strings.size()) +
                        " strings, the first language has " + std::to_string(table_.At(0).Count()));
        }
        table_.Add(CLauncherLang(info, std::move(strings)));
        list_.push_back(std::move(info));
        ++position;
    }
    return table_.Count() > 0;
}

bool CLanguages::SelectForRun(RunMode mode, const std::string& placeholderLanguage,
                              const std::string& regPath, const LogSink& /*log*/) {
    const std::string key = LanguageKey(regPath);
    platform::registry::CreateKey(platform::Hive::CurrentUser, key);
    // The stored choice is read into a 50-character buffer: only its start is seen.
    const std::string stored = platform::TruncateUtf16(
        platform::registry::GetString(platform::Hive::CurrentUser, key, "Language").value_or(""),
        kStoredLanguageLimit);

    // Install runs prefer the placeholder language over the stored choice, and every other mode
    // prefers the stored one. Example: with placeholder de and stored fr, an install picks de and
    // any other mode picks fr. When both are empty, the system language is tried.
    const std::string& first = mode == rmInstall ? placeholderLanguage : stored;
    const std::string& second = mode == rmInstall ? stored : placeholderLanguage;
    std::string code = !first.empty() ? first : second;
    if (code.empty()) code = platform::SystemLanguageCode();

    // A code not in the list falls back to the default, which is the first listed. SelectIndex
    // then fails only when that is missing too, which happens only when nothing was loaded.
    int index = IndexOf(code);
    if (index < 0) {
        code = defaultCode_;
        index = IndexOf(code);
    }
    // The locale is applied even when the language is current already: the first language is
    // current from loading on, and its locale must take effect as well.
    if (!SelectIndex(index)) return false;

    // Download runs leave the stored choice untouched.
    if (mode != rmDownload) {
        platform::registry::SetString(platform::Hive::CurrentUser, key, "Language", currentCode_);
    }
    return true;
}

bool CLanguages::SelectIndex(int index) {
    if (!table_.SetCurrent(index)) return false;
    const CLauncherLang& language = table_.At(static_cast<std::size_t>(index));
    currentCode_ = language.Code();
    // Example: code en gives the prefix en followed by a backslash.
    folderPrefix_ = currentCode_ + "\\";
    if (!language.Locale().empty()) platform::ApplyTimeLocale(language.Locale());
    return true;
}

void CLanguages::SaveChoice(RunMode mode, const std::string& regPath) const {
    const std::string key = LanguageKey(regPath);
    platform::registry::CreateKey(platform::Hive::CurrentUser, key);
    // The key is created even in download mode; only the value is skipped, and it is also skipped
    // when no language was ever chosen.
    if (mode == rmDownload || currentCode_.empty()) return;
    platform::registry::SetString(platform::Hive::CurrentUser, key, "Language", currentCode_);
}

std::string CLanguages::String(int number) const { return table_.String(number); }

int CLanguages::IndexOf(const std::string& code) const {
    const auto it = indexOfCode_.find(code);
    return it == indexOfCode_.end() ? -1 : it->second;
}

// The table is reset too, so String() returns empty until the next successful LoadList.
void CLanguages::Clear() {
    list_.clear();
    indexOfCode_.clear();
    defaultCode_.clear();
    currentCode_.clear();
    folderPrefix_.clear();
    table_.Clear();
}
