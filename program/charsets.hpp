// The character sets messages are written in, and the conversion of text
// kept in UTF-8 (the program's own, and the C library's where it is asked
// for UTF-8) into them. The tables are compiled in: the static program
// cannot count on loading the C library's conversion modules, and under an
// emulator, or beside another version of the library, it cannot load them
// at all.
#pragma once

#include <span>
#include <string_view>

namespace liczarka {

enum class Charset {
  utf8,
  iso8859_2,  // Latin-2, as in the pl_PL locale
  cp1250,     // Windows' Central European code page
  ascii,      // the C locale's; it also stands in for every set not above
};

// The set a locale's codeset name (nl_langinfo(CODESET): "UTF-8",
// "ISO-8859-2", "CP1250", ...) stands for; ascii for any set this program
// cannot write, since every set a terminal uses holds ASCII.
Charset charset_named(std::string_view codeset) noexcept;

// `utf8` written in `charset`. A character the set lacks becomes '?',
// except that in ASCII a Polish letter loses its mark instead (ą is a).
// The text itself is returned where nothing needs converting (UTF-8, or
// ASCII alone); otherwise it is put together in `out`, and cut short at
// the first character there is no room for.
std::string_view encode(std::string_view utf8, Charset charset, std::span<char> out) noexcept;

}  // namespace liczarka
