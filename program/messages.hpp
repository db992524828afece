// What the program says to a person: its help, its version, its own
// reasons for failing, and the language all of them are said in. The
// English texts are the keys (as gettext's msgids); po/pl.po holds their
// Polish, compiled into the program at build time.
#pragma once

#include "charsets.hpp"

#include <climits>
#include <span>
#include <string_view>

// Marks a text for translation where it is written, as gettext_noop does,
// so xgettext finds it; the text is looked up later with say() or
// translate().
#define N_(text) text

namespace liczarka {

// The language of the program's own texts, and for Polish the character
// set its letters are written in: `polish` in UTF-8, as the texts are
// kept, and `polish_ascii` with the letters stripped of their marks.
// English is ASCII, which every set holds.
enum class Language { english, polish, polish_iso8859_2, polish_cp1250, polish_ascii };

// Error codes of the program's own, beside the platform's (platform.hpp):
// the data file grew shorter while a long token was read back from it.
// No errno value or negated Win32 code can be INT_MIN.
inline constexpr int error_changed_while_read = INT_MIN;

// The language the settings ask for, chosen as gettext chooses a
// catalogue: `messages_locale` is the locale for messages the C library
// took (from LC_ALL, LC_MESSAGES or LANG); in the C and POSIX locales, or
// with none, English, whatever LANGUAGE says. Otherwise the entries of
// LANGUAGE (a list separated by colons; null when unset) are tried in turn
// and the first this program has counts: one of language "pl" (pl,
// pl_PL.UTF-8, pl_PL@euro...) means Polish, one of language "en", C or
// POSIX English, which needs no catalogue; others are passed over, and a
// list with none of these gives English. Without LANGUAGE, the locale's
// own language decides. Polish is `polish`, in UTF-8.
Language language_for(const char* language, const char* messages_locale) noexcept;

// Polish written in `charset`.
Language polish_in(Charset charset) noexcept;

// `english` in `language`: its translation, UTF-8, or itself where it has
// none.
std::string_view translate(std::string_view english, Language language) noexcept;

// `english` as a message says it: translated, then written in the
// character set of `language`, which may put it together in `scratch`
// (cut short where that is too small).
std::string_view say(std::string_view english, Language language, std::span<char> scratch) noexcept;

// The text --help prints, in English; say() gives the rest.
std::string_view help_text() noexcept;

// The second line --version prints, in English.
std::string_view version_note() noexcept;

}  // namespace liczarka
