// File names in messages, quoted as the GNU tools quote them (their
// shell-escape style, with the colon quoted too), so that a name holding a
// line break cannot split its message in two, one holding an escape cannot
// drive the terminal, and any can be pasted back into a shell:
//
//   /tmp/dir      as it is: nothing in it a shell or a reader trips on
//   '/tmp/my dir' in single quotes: a space, a colon or a character the
//                 shell treats specially
//   "it's"        in double quotes, where an apostrophe is all there is
//   '/tmp/a'$'\n''b'  control characters (\a \b \t \n \v \f \r) and bytes
//                 the locale cannot show as $'...' escapes, the others
//                 in three octal digits ($'\033')
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace liczarka {

// One character of a name, from its first byte (128 or above), as the
// locale reads it: how many bytes it takes, at least one, and whether a
// terminal can show it.
struct NameCharacter {
  std::size_t length;
  bool printable;
};
using CharacterReader = NameCharacter (*)(std::string_view rest) noexcept;

// `name` as a message shows it, in `out`: as it is where it needs no
// quotes, else quoted. A name too long for `out` keeps whole characters
// and escapes from its start and its end, as many bytes of each as fit,
// with "..." for the rest between them, and its quotes still closed; so a
// message can always give its reason after it. Empty only where `out`
// cannot hold even the quotes and the "...".
std::string_view quote_name(std::string_view name, CharacterReader read,
                            std::span<char> out) noexcept;

}  // namespace liczarka
