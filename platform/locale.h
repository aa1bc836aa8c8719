// The user's language and the locale used for time formatting. No state of its own; the
// functions read the environment and change the process's LC_TIME category, so call them from the
// thread that owns the dialog (at start and when the user switches language).
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The language of the process's locale environment as a two-letter ISO 639 code in lower case
// ("ru" for LANG=ru_RU.UTF-8). The first non-empty of LC_ALL, LC_MESSAGES and LANG decides, as it
// does for the C library. Empty when that value is "C" or "POSIX" (with or without a code set),
// or does not start with a two-letter language.
std::string SystemLanguageCode();

// Sets LC_TIME to an installed locale for a Windows-style locale name: a language name ("english",
// "russian", "german-swiss", "portuguese-brazilian"), optionally with a country and a code page
// ("English_United States.1252"; the country is not used), or a POSIX name ("ru_RU.UTF-8"). UTF-8
// locales are preferred. English falls back to the C locale, whose time texts are English.
// Returns false, leaving LC_TIME as it was, when the name is unknown or no fitting locale is
// installed.
bool ApplyTimeLocale(std::string_view name);

// Makes the process's character type category (LC_CTYPE) UTF-8: the environment's locale when its
// code set is UTF-8, otherwise C.UTF-8. Archive readers hand out names in this code set. Call it
// once at the start of main, before any other thread exists (setlocale is not thread-safe); false
// when no UTF-8 locale is available.
bool UseUtf8CharacterTypes();

}  // namespace platform
