// The character rules of liczarka and the two answers built on them.
//
// Every routine here is pure: no I/O, no state, no allocation except the
// string odwracarka returns. Bytes are read as signed 8-bit values whatever
// the signedness of plain char, and all arithmetic wraps at 32 bits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace liczarka {

// The byte as the rules see it: 128..255 count as -128..-1.
constexpr std::int8_t as_signed(unsigned char byte) noexcept {
  return static_cast<std::int8_t>(byte);
}

// Whitespace of the classic locale: space, \t, \n, \v, \f, \r. Nothing else
// (not NUL, not bytes above 127) separates tokens. One bit test rather than
// a chain of compares, whose branches mispredict on mixed whitespace.
constexpr bool is_space(unsigned char byte) noexcept {
  constexpr std::uint64_t spaces = std::uint64_t{1} << ' ' | std::uint64_t{0x1F} << '\t';
  const std::uint64_t below_64 = byte < 64 ? 1U : 0U;
  return ((spaces >> (byte & 63U)) & below_64) != 0;
}

// Normalises one character: above 'Z' (90) it loses 37, so a..e land on
// '<'..'@' and f..z on A..U; everything else is returned unchanged. Only
// 91..127 move, and they land on 54..90, so the difference always fits.
// Inline, as the batch applies it to every token.
constexpr std::int8_t ujednolicarka(std::int8_t c) noexcept {
  return c > 90 ? static_cast<std::int8_t>(c - 37) : c;
}

// Digit value of one character: its code minus 55, with no range check.
constexpr std::int32_t ana16(std::int8_t c) noexcept { return c - 55; }

// Whether a token ending in `last` has an even value. Every weight but the
// last byte's (16^0) is a multiple of 16, so the last digit alone decides
// the parity of the whole sum, whatever the wrap-around.
constexpr bool ends_even(unsigned char last) noexcept {
  return (static_cast<std::uint32_t>(ana16(ujednolicarka(as_signed(last)))) & 1U) == 0;
}

// base raised to exponent, wrapping at 32 bits; 1 for any exponent <= 0.
std::int32_t potega(std::int32_t base, std::int32_t exponent) noexcept;

// The token's bytes in reverse order.
std::string odwracarka(std::string_view token);

// Base-16 value of the token read least significant digit first: byte i,
// normalised, has digit value ana16 and weight 16^i, all wrapping at 32 bits.
std::int32_t ziemniarka16(std::string_view token) noexcept;

// True when the token reads the same from both ends once every byte is
// normalised; the middle byte of an odd-length token is never compared.
bool sztywnyazjiindrom(std::string_view token) noexcept;

// The full value of a token: ziemniarka16 of the reversed token, which only
// its last 8 bytes can change (every weight from 16^8 on wraps to 0). `last`
// holds the token or its end; more than 8 bytes may be given. The batch
// needs only the parity, which ends_even gives from the last byte alone.
std::int32_t token_value(std::string_view last) noexcept;

}  // namespace liczarka
