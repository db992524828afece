#include "quoting.hpp"

#include <algorithm>

namespace liczarka {

namespace {

enum class Kind {
  plain,           // needs no quotes
  plain_not_in_c,  // needs none, but rules out the double quotes: # ~ { } where a shell takes them literally
  quoted,          // a space, a colon, # ~ at the start, { } alone
  special,         // ! " $ & ( ) * ; < = > ? [ \ ^ ` |
  apostrophe,
  escaped,         // \a \b \t \n \v \f \r
  unprintable,
};

struct Character {
  Kind kind;
  std::size_t length;
  char letter;  // of an escaped one
};

// The character at byte i of `name`, and what it asks of the quoting.
Character character_at(std::string_view name, std::size_t i, CharacterReader read) noexcept {
  const unsigned char c = static_cast<unsigned char>(name[i]);
  if (c >= 0x80) {
    const NameCharacter n = read(name.substr(i));
    const std::size_t length = std::clamp<std::size_t>(n.length, 1, name.size() - i);
    return {n.printable ? Kind::plain : Kind::unprintable, length, 0};
  }
  constexpr std::string_view letters = "abtnvfr";  // for bytes 7 to 13
  if (c >= '\a' && c <= '\r') return {Kind::escaped, 1, letters[c - '\a']};
  if (c < 0x20 || c == 0x7F) return {Kind::unprintable, 1, 0};
  switch (c) {
    case '\'':
      return {Kind::apostrophe, 1, 0};
    case ' ':
    case ':':
      return {Kind::quoted, 1, 0};
    case '#':
    case '~':
      return {i == 0 ? Kind::quoted : Kind::plain_not_in_c, 1, 0};
    case '{':
    case '}':
      return {name.size() == 1 ? Kind::quoted : Kind::plain_not_in_c, 1, 0};
    default:
      break;
  }
  constexpr std::string_view specials = "!\"$&()*;<=>?[\\^`|";
  return {specials.find(static_cast<char>(c)) != std::string_view::npos ? Kind::special : Kind::plain,
          1, 0};
}

// Quoted text in a fixed buffer: pieces go in whole or not at all, and
// there is always room left for the closing quote.
class Writer {
 public:
  Writer(std::span<char> out, char quote) noexcept : out_(out), quote_(quote) { add({&quote_, 1}); }

  void add(std::string_view a, std::string_view b = {}) noexcept {
    if (full_ || size_ + a.size() + b.size() + 1 > out_.size()) {
      full_ = true;
      return;
    }
    size_ = static_cast<std::size_t>(std::copy(a.begin(), a.end(), out_.data() + size_) - out_.data());
    size_ = static_cast<std::size_t>(std::copy(b.begin(), b.end(), out_.data() + size_) - out_.data());
  }

  std::string_view close() noexcept {
    out_[size_++] = quote_;
    return {out_.data(), size_};
  }

 private:
  std::span<char> out_;
  char quote_;
  std::size_t size_ = 0;
  bool full_ = false;
};

// Single quotes, with $'...' for what cannot stand in them.
std::string_view shell_quoted(std::string_view name, CharacterReader read, std::span<char> out) noexcept {
  Writer writer(out, '\'');
  bool in_escapes = false;  // inside a $'...'
  for (std::size_t i = 0; i < name.size();) {
    const Character c = character_at(name, i, read);
    const std::string_view start = in_escapes ? "" : "'$'";
    if (c.kind == Kind::apostrophe) {
      writer.add("'\\''");
      in_escapes = false;
    } else if (c.kind == Kind::escaped) {
      const char escape[] = {'\\', c.letter};
      writer.add(start, {escape, 2});
      in_escapes = true;
    } else if (c.kind == Kind::unprintable) {
      for (std::size_t j = i; j < i + c.length; ++j) {
        const unsigned byte = static_cast<unsigned char>(name[j]);
        const char octal[] = {'\\', static_cast<char>('0' + (byte >> 6)),
                              static_cast<char>('0' + ((byte >> 3) & 7U)),
                              static_cast<char>('0' + (byte & 7U))};
        writer.add(j == i ? start : "", {octal, 4});
      }
      in_escapes = true;
    } else {
      writer.add(in_escapes ? "''" : "", name.substr(i, c.length));
      in_escapes = false;
    }
    i += c.length;
  }
  return writer.close();
}

}  // namespace

std::string_view quote_name(std::string_view name, CharacterReader read, std::span<char> out) noexcept {
  if (out.size() < 2) return {};
  bool needs_quotes = name.empty();
  bool apostrophe = false;
  bool fits_in_c = true;  // every character may stand between double quotes
  for (std::size_t i = 0; i < name.size();) {
    const Character c = character_at(name, i, read);
    needs_quotes = needs_quotes || (c.kind != Kind::plain && c.kind != Kind::plain_not_in_c);
    apostrophe = apostrophe || c.kind == Kind::apostrophe;
    fits_in_c = fits_in_c && (c.kind == Kind::plain || c.kind == Kind::quoted || c.kind == Kind::apostrophe);
    i += c.length;
  }
  if (!needs_quotes) return name;
  if (!apostrophe || !fits_in_c) return shell_quoted(name, read, out);
  // An apostrophe in a name that needs nothing else, such as "it's", reads
  // better between double quotes than as 'it'\''s'.
  Writer writer(out, '"');
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t length = character_at(name, i, read).length;
    writer.add(name.substr(i, length));
    i += length;
  }
  return writer.close();
}

}  // namespace liczarka
