/*
 * Converts UTF-8 text to an 8-bit set or to ASCII without the C library's help. A codeset name is
 * first looked up to choose the set; encode then decodes one character at a time and has byte_in
 * search the tables for its byte. The tables map bytes to code points, so encoding searches them
 * backwards and the position found gives the byte. Input that is not well formed doesn't stop the
 * conversion: it comes out as question marks. Nothing is allocated and no state is kept between
 * calls.
 */
#include "charsets.hpp"

#include <algorithm>
#include <cstddef>

namespace liczarka {

namespace {

// Code points of the bytes 0x80 to 0xBF, 0 where the set has none.
constexpr char16_t iso8859_2_middle[64] = {
    0x0080, 0x0081, 0x0082, 0x0083, 0x0084, 0x0085, 0x0086, 0x0087,  // C1 controls
    0x0088, 0x0089, 0x008A, 0x008B, 0x008C, 0x008D, 0x008E, 0x008F,
    0x0090, 0x0091, 0x0092, 0x0093, 0x0094, 0x0095, 0x0096, 0x0097,
    0x0098, 0x0099, 0x009A, 0x009B, 0x009C, 0x009D, 0x009E, 0x009F,
    0x00A0, 0x0104, 0x02D8, 0x0141, 0x00A4, 0x013D, 0x015A, 0x00A7,
    0x00A8, 0x0160, 0x015E, 0x0164, 0x0179, 0x00AD, 0x017D, 0x017B,
    0x00B0, 0x0105, 0x02DB, 0x0142, 0x00B4, 0x013E, 0x015B, 0x02C7,
    0x00B8, 0x0161, 0x015F, 0x0165, 0x017A, 0x02DD, 0x017E, 0x017C,
};
constexpr char16_t cp1250_middle[64] = {
    0x20AC, 0,      0x201A, 0,      0x201E, 0x2026, 0x2020, 0x2021,
    0,      0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0,      0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
};
// Bytes 0xC0 to 0xFF, on which the two sets agree.
constexpr char16_t both_top[64] = {
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

struct Unmarked {
  char16_t letter;
  char plain;
};
constexpr Unmarked polish_letters[] = {
    {u'ą', 'a'}, {u'ć', 'c'}, {u'ę', 'e'}, {u'ł', 'l'}, {u'ń', 'n'}, {u'ó', 'o'},
    {u'ś', 's'}, {u'ź', 'z'}, {u'ż', 'z'}, {u'Ą', 'A'}, {u'Ć', 'C'}, {u'Ę', 'E'},
    {u'Ł', 'L'}, {u'Ń', 'N'}, {u'Ó', 'O'}, {u'Ś', 'S'}, {u'Ź', 'Z'}, {u'Ż', 'Z'},
};

struct Named {
  std::string_view name;
  Charset charset;
};
// The C library's names, and the other spellings systems use for them.
constexpr Named charset_names[] = {
    {"UTF-8", Charset::utf8},           {"UTF8", Charset::utf8},
    {"ISO-8859-2", Charset::iso8859_2}, {"ISO8859-2", Charset::iso8859_2},
    {"ISO_8859-2", Charset::iso8859_2}, {"CP1250", Charset::cp1250},
    {"WINDOWS-1250", Charset::cp1250},
};

// True when the names differ at most in the case of ASCII letters.
bool same_letters(std::string_view a, std::string_view b) noexcept {
  // Written out rather than taken from toupper, whose answer depends on the current locale.
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  // The sizes go first because std::equal reads as many characters from b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return upper(x) == upper(y); });
}

// Larger than any value four bytes can decode to, so it matches no table entry and byte_in turns
// it into '?'.
constexpr char32_t not_a_character = 0xFFFFFFFF;

struct Decoded {
  char32_t code;
  std::size_t length;
};

// The character `text` starts with; a byte that starts no well-formed
// sequence is one character of its own, not_a_character.
Decoded decode(std::string_view text) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  // 0 marks a byte that cannot lead: 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could
  // only spell ASCII in two bytes, and from 0xF5 on the code would lie past U+10FFFF.
  const std::size_t length = lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
  // Only the lead byte is consumed, also when the text ends inside a sequence, so the caller
  // always moves on and looks at the next byte afresh.
  if (length == 0 || length > text.size()) return {not_a_character, 1};
  // The mask keeps the lead's payload bits. For ą, bytes 0xC4 0x85, the length is 2 and the mask
  // 0x1F, which leaves 4; the next byte adds 5, giving 4 << 6 | 5 = 0x105.
  char32_t code = lead & (0x7FU >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0U) != 0x80U) return {not_a_character, 1};
    code = code << 6 | (byte(i) & 0x3FU);
  }
  return {code, length};
}

// The byte for a character outside ASCII in an 8-bit set.
char byte_in(char32_t code, Charset charset) noexcept {
  if (charset == Charset::ascii) {
    for (const Unmarked& u : polish_letters) {
      if (u.letter == code) return u.plain;
    }
    return '?';
  }
  // UTF-8 never gets here, as encode returns such text unchanged, so the other set is CP1250.
  const char16_t* middle = charset == Charset::iso8859_2 ? iso8859_2_middle : cp1250_middle;
  for (int i = 0; i < 64; ++i) {
    // ą (0x105) is at index 49 of the ISO 8859-2 table, byte 0xB1, but at 57 in CP1250, byte 0xB9.
    // The zeros for unassigned bytes never match, because codes below 0x80 are not looked up.
    if (middle[i] == code) return static_cast<char>(0x80 + i);
    if (both_top[i] == code) return static_cast<char>(0xC0 + i);
  }
  return '?';
}

}  // namespace

Charset charset_named(std::string_view codeset) noexcept {
  for (const Named& n : charset_names) {
    if (same_letters(n.name, codeset)) return n.charset;
  }
  return Charset::ascii;
}

std::string_view encode(std::string_view utf8, Charset charset, std::span<char> out) noexcept {
  const bool ascii = std::all_of(utf8.begin(), utf8.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // The result here views the caller's text and otherwise views `out`, so both must outlive it.
  if (charset == Charset::utf8 || ascii) return utf8;
  // Every character is one byte in the 8-bit sets.
  std::size_t size = 0;
  // Each round takes at least one byte and writes exactly one, so an `out` as long as `utf8` is
  // never too short.
  while (!utf8.empty() && size < out.size()) {
    const Decoded c = decode(utf8);
    out[size++] = c.code < 0x80 ? static_cast<char>(c.code) : byte_in(c.code, charset);
    utf8.remove_prefix(c.length);
  }
  return {out.data(), size};
}

}  // namespace liczarka
