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

// Bytes [from, to) of a name left out of a message and shown as "...";
// from == to: nothing is.
struct Cut {
  std::size_t from = 0;
  std::size_t to = 0;
};

constexpr std::string_view cut_mark = "...";

// Calls visit(character, its bytes) for each character of `name`; the
// bytes `cut` leaves out are visited once, as the mark, a plain character.
template <class Visit>
void each_character(std::string_view name, Cut cut, CharacterReader read, Visit visit) noexcept {
  for (std::size_t i = 0; i < name.size();) {
    if (i == cut.from && cut.from < cut.to) {
      visit(Character{Kind::plain, cut_mark.size(), 0}, cut_mark);
      i = cut.to;
      continue;
    }
    const Character c = character_at(name, i, read);
    visit(c, name.substr(i, c.length));
    i += c.length;
  }
}

// Text in a fixed buffer: pieces go in whole or not at all, and there is
// always room left for the closing quote (none where `quote` is 0). With
// no buffer at all it only counts, so that a name's length as written is
// known before it is written.
class Writer {
 public:
  Writer(std::span<char> out, char quote) noexcept : out_(out), quote_(quote) {
    if (quote_ != 0) add({&quote_, 1});
  }

  void add(std::string_view a, std::string_view b = {}) noexcept {
    if (out_.data() == nullptr) {
      size_ += a.size() + b.size();
      return;
    }
    const std::size_t closing = quote_ != 0 ? 1 : 0;
    if (full_ || size_ + a.size() + b.size() + closing > out_.size()) {
      full_ = true;
      return;
    }
    size_ = static_cast<std::size_t>(std::copy(a.begin(), a.end(), out_.data() + size_) - out_.data());
    size_ = static_cast<std::size_t>(std::copy(b.begin(), b.end(), out_.data() + size_) - out_.data());
  }

  // The text written; where the writer only counts, a view of no data
  // whose size is the text's length.
  std::string_view close() noexcept {
    if (quote_ != 0) {
      if (out_.data() != nullptr) out_[size_] = quote_;
      ++size_;
    }
    return {out_.data(), size_};
  }

 private:
  std::span<char> out_;
  char quote_;
  std::size_t size_ = 0;
  bool full_ = false;
};

// Single quotes, with $'...' for what cannot stand in them.
std::string_view shell_quoted(std::string_view name, Cut cut, CharacterReader read,
                              std::span<char> out) noexcept {
  Writer writer(out, '\'');
  bool in_escapes = false;  // inside a $'...'
  each_character(name, cut, read, [&](const Character& c, std::string_view bytes) {
    const std::string_view start = in_escapes ? "" : "'$'";
    if (c.kind == Kind::apostrophe) {
      writer.add("'\\''");
      in_escapes = false;
    } else if (c.kind == Kind::escaped) {
      const char escape[] = {'\\', c.letter};
      writer.add(start, {escape, 2});
      in_escapes = true;
    } else if (c.kind == Kind::unprintable) {
      for (std::size_t j = 0; j < bytes.size(); ++j) {
        const unsigned byte = static_cast<unsigned char>(bytes[j]);
        const char octal[] = {'\\', static_cast<char>('0' + (byte >> 6)),
                              static_cast<char>('0' + ((byte >> 3) & 7U)),
                              static_cast<char>('0' + (byte & 7U))};
        writer.add(j == 0 ? start : "", {octal, 4});
      }
      in_escapes = true;
    } else {
      writer.add(in_escapes ? "''" : "", bytes);
      in_escapes = false;
    }
  });
  return writer.close();
}

// `name` less the bytes `cut` leaves out, quoted in `out`, or copied there
// where it needs no quotes; with no `out`, only its length.
std::string_view render(std::string_view name, Cut cut, CharacterReader read,
                        std::span<char> out) noexcept {
  bool needs_quotes = name.empty();
  bool apostrophe = false;
  bool fits_in_c = true;  // every character may stand between double quotes
  each_character(name, cut, read, [&](const Character& c, std::string_view) {
    needs_quotes = needs_quotes || (c.kind != Kind::plain && c.kind != Kind::plain_not_in_c);
    apostrophe = apostrophe || c.kind == Kind::apostrophe;
    fits_in_c = fits_in_c && (c.kind == Kind::plain || c.kind == Kind::quoted || c.kind == Kind::apostrophe);
  });
  if (needs_quotes && (!apostrophe || !fits_in_c)) return shell_quoted(name, cut, read, out);
  // An apostrophe in a name that needs nothing else, such as "it's", reads
  // better between double quotes than as 'it'\''s'.
  Writer writer(out, needs_quotes ? '"' : '\0');
  each_character(name, cut, read,
                 [&](const Character&, std::string_view bytes) { writer.add(bytes); });
  return writer.close();
}

bool fits(std::string_view name, Cut cut, CharacterReader read, std::size_t room) noexcept {
  return render(name, cut, read, {}).size() <= room;
}

// The cut that keeps whole characters, at most `keep` bytes, at each end.
Cut keeping(std::string_view name, std::size_t keep, CharacterReader read) noexcept {
  Cut cut{0, name.size()};
  const std::size_t tail = name.size() - std::min(keep, name.size());
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t next = i + character_at(name, i, read).length;
    if (next <= keep) cut.from = next;
    if (i >= tail && i >= cut.from) {
      cut.to = i;
      break;
    }
    i = next;
  }
  return cut;
}

}  // namespace

std::string_view quote_name(std::string_view name, CharacterReader read, std::span<char> out) noexcept {
  if (fits(name, {}, read, out.size())) return render(name, {}, read, out);
  // Too long: as much of its start and of its end as fits, the same
  // number of bytes of each at most, around the mark.
  Cut best{0, name.size()};
  if (!fits(name, best, read, out.size())) return {};
  std::size_t low = 0;
  std::size_t high = name.size() / 2;
  while (low < high) {
    const std::size_t keep = low + (high - low + 1) / 2;
    const Cut cut = keeping(name, keep, read);
    if (fits(name, cut, read, out.size())) {
      low = keep;
      best = cut;
    } else {
      high = keep - 1;
    }
  }
  return render(name, best, read, out);
}

}  // namespace liczarka
