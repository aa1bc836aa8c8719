// Languages: the loaded string tables (format in common/string_table.h) and the controller's
// language state (the list from the launcher settings, the choice of the run, the language box).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/log_sink.h"
#include "common/string_table.h"
#include "core/run_mode.h"

namespace pugi {
class xml_document;
}

// One entry of the language list of the launcher settings.
struct LanguageInfo {
    std::string code, file, longName, locale;
    int id = 0;
    int icon = 0;
};

// One language's string table with its code, display name, locale name and numeric id. A value
// object; used on the dialog thread.
class CLauncherLang {
public:
    CLauncherLang() = default;
    // The strings are kept as valid UTF-8: malformed sequences become U+FFFD, as a UTF-8 decoder
    // shows them.
    CLauncherLang(const LanguageInfo& info, std::vector<std::string> strings);

    const std::string& Code() const { return code_; }
    const std::string& LongName() const { return longName_; }
    const std::string& Locale() const { return locale_; }
    int Id() const { return id_; }
    std::size_t Count() const { return strings_.size(); }
    // Empty when the number is out of range.
    std::string String(int number) const;

private:
    std::vector<std::string> strings_;
    std::string code_;
    std::string longName_;
    std::string locale_;
    int id_ = 0;
};

// The loaded languages in list order and the index of the current one (-1 before the first
// language is added). Owned by CLanguages; used on the dialog thread.
class CLauncherLangTable {
public:
    // Appends a language; the first one added becomes current.
    void Add(CLauncherLang language);
    std::size_t Count() const { return languages_.size(); }
    const CLauncherLang& At(std::size_t index) const { return languages_[index]; }
    int CurrentIndex() const { return current_; }
    // Makes the language at index current; false (nothing changes) when out of range.
    bool SetCurrent(int index);
    // The current language's string; empty when no language is current or out of range.
    std::string String(int number) const;
    void Clear();

private:
    std::vector<CLauncherLang> languages_;
    int current_ = -1;
};

// The controller's language state: the list, the code-to-index map, the default and current
// codes, the string tables and the language folder prefix. Owned by the controller and called on
// the dialog thread only. It changes the process's time locale when a language is selected.
class CLanguages {
public:
    // Fetches a member of the built-in archive; false when it is missing.
    using Extract = std::function<bool(const std::string& member, std::string& bytes)>;

    // Reads every languages/enable element of the settings and loads its table through extract.
    // Any malformed element, missing or malformed table, or table whose string count differs
    // from the first one fails the whole load and leaves the state empty (see Error()).
    bool LoadList(const pugi::xml_document& settings, const Extract& extract, const LogSink& log);
    // Chooses the run's language (placeholder value, stored choice under HKCU regPath\Language,
    // system language) by run mode, applies its locale, stores it unless rmDownload, sets the
    // prefix. False when no language is loaded.
    bool SelectForRun(RunMode mode, const std::string& placeholderLanguage,
                      const std::string& regPath, const LogSink& log);
    // The language box picked the entry at index: it becomes the current language (with its
    // locale). False, changing nothing, when the index is out of range.
    bool SelectIndex(int index);
    // At quit: creates the key regPath\Language and, unless rmDownload, stores the current code.
    // Nothing is stored before a language was chosen, so an early quit keeps the earlier choice.
    void SaveChoice(RunMode mode, const std::string& regPath) const;

    // The current language's string; empty when none is current or out of range. Until the run's
    // language is chosen, the first language of the list is current.
    std::string String(int number) const;
    // The chosen language's code; empty until SelectForRun or SelectIndex.
    const std::string& CurrentCode() const { return currentCode_; }
    const std::string& DefaultCode() const { return defaultCode_; }
    int CurrentIndex() const { return table_.CurrentIndex(); }
    // Index of the code in the list; -1 when it is not listed.
    int IndexOf(const std::string& code) const;
    const std::vector<LanguageInfo>& List() const { return list_; }
    // The current code followed by '\': where the skin looks for language-specific images.
    const std::string& FolderPrefix() const { return folderPrefix_; }
    // Why the last LoadList failed.
    const std::string& Error() const { return error_; }
    void Clear();

private:
    bool Fail(std::string error);

    std::vector<LanguageInfo> list_;
    std::map<std::string, int> indexOfCode_;
    std::string defaultCode_;
    std::string currentCode_;
    std::string folderPrefix_;
    CLauncherLangTable table_;
    std::string error_;
};
