/*
 * Picks English or Polish from the locale settings and gives the program's texts in that language
 * and its character set. language_for answers only English or UTF-8 Polish; polish_in swaps the
 * latter for the Polish of a given set, and say later turns that language back into its set, both
 * through polish_sets. The texts themselves are looked up by their full English wording. The
 * functions work from constant tables and their arguments, so no call has to come before another.
 */
#include "messages.hpp"

#include <cstddef>
#include <iterator>

namespace liczarka {

namespace {

// `english` must equal the text in the code byte for byte; a reworded message without a matching
// entry is shown in English.
struct Translation {
  std::string_view english;
  std::string_view translated;
};

// Generated from po/pl.po by cmake/po_table.cmake; untranslated and fuzzy
// entries are left out, so they stay English.
constexpr Translation polish[] = {
#include "messages_pl.inc"
};

// The C runtime's reasons on Windows, where the runtime does not translate
// them; listed here only so that xgettext puts them in the template. (On
// Linux the C library translates its own, from its catalogue.)
[[maybe_unused]] constexpr const char* runtime_reasons[] = {
    N_("No such file or directory"), N_("Permission denied"),     N_("Is a directory"),
    N_("No space left on device"),   N_("File too large"),        N_("Input/output error"),
    N_("Bad file descriptor"),       N_("Too many open files"),   N_("Not enough space"),
    N_("Invalid argument"),          N_("File exists"),           N_("Not a directory"),
};

// The language code of a locale or LANGUAGE entry: what comes before
// '_', '.', '@' or the entry's end.
std::string_view language_code(std::string_view name) noexcept {
  // Without a separator find_first_of gives npos and substr keeps the whole name: "pl_PL.UTF-8"
  // and "pl" both give "pl".
  return name.substr(0, name.find_first_of("_.@"));
}

// An empty variable counts as unset. The null test must come first, and callers need it before
// they build a string_view from the pointer.
bool set(const char* value) noexcept { return value != nullptr && *value != '\0'; }

// Each Polish and the set it is written in.
struct Written {
  Language language;
  Charset charset;
};
// Searched in both directions, so no language or set may appear in two rows.
constexpr Written polish_sets[] = {
    {Language::polish, Charset::utf8},
    {Language::polish_iso8859_2, Charset::iso8859_2},
    {Language::polish_cp1250, Charset::cp1250},
    {Language::polish_ascii, Charset::ascii},
};

// English is ASCII, as it is in every set.
Charset charset_of(Language language) noexcept {
  // English has no row and falls through to UTF-8, where ASCII text has the same bytes.
  for (const Written& w : polish_sets) {
    if (w.language == language) return w.charset;
  }
  return Charset::utf8;
}

}  // namespace

Language language_for(const char* language, const char* messages_locale) noexcept {
  const std::string_view locale = set(messages_locale) ? messages_locale : "C";
  // Whole names are compared, so "C.UTF-8" passes on and LANGUAGE is still heeded there.
  if (locale == "C" || locale == "POSIX") return Language::english;
  if (!set(language)) return language_code(locale) == "pl" ? Language::polish : Language::english;
  for (std::string_view list = language; !list.empty();) {
    const std::size_t end = list.find(':');
    const std::string_view entry = list.substr(0, end);
    // At the last entry `end` is npos, and npos + 1 would wrap to 0, remove nothing and loop for
    // ever; the whole list is dropped instead. With "de:pl", "de" is passed over, "pl" is left,
    // and the answer is Polish.
    list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
    const std::string_view code = language_code(entry);
    if (code == "pl") return Language::polish;
    if (code == "en" || entry == "C" || entry == "POSIX") return Language::english;
  }
  return Language::english;
}

Language polish_in(Charset charset) noexcept {
  for (const Written& w : polish_sets) {
    if (w.charset == charset) return w.language;
  }
  // A set without a row gets UTF-8 Polish.
  return Language::polish;
}

std::string_view translate(std::string_view english, Language language) noexcept {
  if (language == Language::english) return english;
  for (const Translation& t : polish) {
    if (t.english == english) return t.translated;
  }
  return english;
}

// The result may lie in `scratch`, which must outlive it and not be reused meanwhile.
std::string_view say(std::string_view english, Language language, std::span<char> scratch) noexcept {
  return encode(translate(english, language), charset_of(language), scratch);
}

std::string_view help_text() noexcept {
  // The adjacent literals join into one key, so changing any line here changes the key of the
  // whole text.
  return N_(
      "Usage: liczarka [--help | --version]\n"
      "\n"
      "Reads the first 1000 whitespace-separated tokens of dane.txt in the working\n"
      "directory and writes to wyniki.txt how many of them have an even base-16\n"
      "value (line b) and how many read the same from both ends (line c). Missing\n"
      "tokens are empty, and an empty token counts on both lines.\n"
      "\n"
      "Whitespace is space, tab, line feed, vertical tab, form feed and carriage\n"
      "return; on Windows a Ctrl-Z byte ends the data.\n"
      "\n"
      "Character rules, in brief: each byte is a signed 8-bit character; one above\n"
      "'Z' loses 37 ('a' becomes '<', 'f' becomes 'A'); its digit value is that\n"
      "code less 55, so 'A'-'Z' are 10 to 35 and '0'-'9' are -7 to 2. The value\n"
      "weighs the last byte 1, the one before it 16, and so on, modulo 2^32. A\n"
      "token reads the same from both ends when its bytes i and n-1-i normalise\n"
      "alike for every i < n/2.\n"
      "\n"
      "  --help     print this help and exit\n"
      "  --version  print the version and exit\n"
      "Either must be the only argument; any other arguments are ignored.\n"
      "\n"
      "Exit status: 0 when the report was written; 1 when something failed, with\n"
      "one line on standard error naming the file and the reason.\n"
      "\n"
      "Messages are in Polish where the locale asks for it (LANGUAGE, LC_ALL,\n"
      "LC_MESSAGES, LANG; on Windows the interface language), else in English,\n"
      "in the character set of LC_ALL, LC_CTYPE or LANG (on Windows the console's\n"
      "code page): UTF-8, ISO-8859-2 or CP1250, any other as ASCII, Polish letters\n"
      "without their marks.\n"
      "\n"
      "The full manual: man liczarka (in Polish: man -L pl liczarka).\n");
}

std::string_view version_note() noexcept {
  // No line break at the end: print() in main.cpp adds it, while the help text carries its own.
  return N_("Counts even base-16 values and mirror tokens in dane.txt.");
}

}  // namespace liczarka
