// What the program says to a person: its help, its version, its own
// reasons for failing, and the language all of them are said in. The
// English texts are the keys (as gettext's msgids); po/pl.po holds their
// Polish, compiled into the program at build time.
#pragma once

#include <climits>
#include <string_view>

// Marks a text for translation where it is written, as gettext_noop does,
// so xgettext finds it; the text is looked up later with translate().
#define N_(text) text

namespace liczarka {

enum class Language { english, polish };

// Error codes of the program's own, beside the platform's (platform.hpp):
// the data file grew shorter while a long token was read back from it.
// No errno value or negated Win32 code can be INT_MIN.
inline constexpr int error_changed_while_read = INT_MIN;

// The language the settings ask for, by gettext's precedence: the locale
// for messages is LC_ALL, else LC_MESSAGES, else LANG (unset or empty ones
// skipped). The C and POSIX locales mean English, whatever LANGUAGE says;
// any other locale defers to the first entry of LANGUAGE when it is set.
// Polish when that entry or locale is of language "pl" (pl, pl_PL.UTF-8,
// pl_PL@euro...), English for everything else. Null means unset.
Language language_for(const char* language, const char* lc_all, const char* lc_messages,
                      const char* lang) noexcept;

// `english` in `language`: its translation, or itself where it has none.
std::string_view translate(std::string_view english, Language language) noexcept;

// The text --help prints, in English; translate() gives the rest.
std::string_view help_text() noexcept;

// The second line --version prints, in English.
std::string_view version_note() noexcept;

}  // namespace liczarka
