// The report tree and its two renderings.
#include <cstdio>

#include "Lumetra/examine.h"
#include "Lumetra/examine/recognisers.h"
#include "Lumetra/hex.h"

namespace lumetra::inspect {
namespace {

// The length of the UTF-8 sequence at |i| of |s|, or 0 when the bytes there
// are not one (overlong forms, surrogates and values above U+10FFFF refused).
std::size_t utf8_length(std::string_view s, std::size_t i) {
  // Plain char may be signed; without the cast, bytes from 0x80 up could be negative and pass the
  // ASCII test below.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  unsigned min = 0;
  unsigned value = 0;
  if ((c & 0xE0) == 0xC0) {
    // min is the smallest value that needs n bytes. The sequence C0 80 decodes to 0, which is
    // below 0x80, so it is refused as overlong.
    n = 2, min = 0x80, value = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, min = 0x800, value = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, min = 0x10000, value = c & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused before its missing bytes are read.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C3 A9 gives 0x03, then 0x03 << 6 | 0x29 = 0xE9.
    value = value << 6 | (byte(i + k) & 0x3F);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return n;
}

std::string hex_escape(unsigned char c) {
  // Four characters, such as \x0A, and the terminating zero.
  char buffer[5];
  std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
  return buffer;
}

}  // namespace

// Bytes that are not UTF-8 become the escape for U+FFFD, one for each bad byte, so the result is
// valid JSON but the original bytes are lost. printable() keeps them as \xHH instead.
std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::size_t n = utf8_length(text, i);
    if (n == 0) {
      out += "\\ufffd";
      // Only one byte is skipped, so a valid character right after a bad byte is still found.
      ++i;
      continue;
    }
    if (n > 1) {
      out.append(text.substr(i, n));
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      // JSON requires escapes below 0x20; DEL is escaped as well, though JSON would allow it bare.
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char buffer[7];
      std::snprintf(buffer, sizeof buffer, "\\u%04X", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
    i += n;
  }
  return out + "\"";
}

// Text that needs no escape comes back unchanged, and identity_words in signature.cpp depends on
// that to choose between text and hex.
std::string printable(std::string_view text, bool escape_backslash) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::size_t n = utf8_length(text, i);
    // Newlines are escaped too, so a name or value cannot break out of its line in the text
    // rendering.
    if (n == 0 || (n == 1 && (c < 0x20 || c == 0x7F))) {
      out += hex_escape(c);
      ++i;
      continue;
    }
    // C1 control characters (U+0080 to U+009F) are escaped too.
    if (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      // U+0085, stored as C2 85, comes out as \xC2\x85.
      out += hex_escape(c) + hex_escape(static_cast<unsigned char>(text[i + 1]));
      i += 2;
      continue;
    }
    // Doubling the backslash lets a reader tell a literal \x0A in the text from an escaped newline
    // byte.
    if (c == '\\' && escape_backslash) {
      out += "\\\\";
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out;
}

// Children are held by pointer, so the returned reference stays valid when more siblings are
// added; callers keep such references while they go on filling the report. Names are not checked
// for duplicates: a second child of the same name is simply appended.
Report& Report::add(std::string name, Type type) {
  auto child = std::make_unique<Report>();
  child->type_ = type;
  child->name_ = std::move(name);
  children_.push_back(std::move(child));
  return *children_.back();
}

// The setters return this node, not the new child, so calls can be chained on one object; object()
// and array() return the child to be filled.
Report& Report::set(std::string name, std::string value) {
  add(std::move(name), Type::String).text_ = std::move(value);
  return *this;
}

Report& Report::set(std::string name, bool value) {
  add(std::move(name), Type::Bool).flag_ = value;
  return *this;
}

// The number is kept as decimal text, which both renderings can write as it stands.
Report& Report::set(std::string name, long long value) {
  add(std::move(name), Type::Number).text_ = std::to_string(value);
  return *this;
}

Report& Report::set_hex(std::string name, const std::uint8_t* data, std::size_t length) {
  return set(std::move(name), detail::to_hex(detail::Span(data, length)));
}

Report& Report::object(std::string name) { return add(std::move(name), Type::Object); }
Report& Report::array(std::string name) { return add(std::move(name), Type::Array); }

Report& Report::push(std::string value) {
  add({}, Type::String).text_ = std::move(value);
  return *this;
}

Report& Report::push_object() { return add({}, Type::Object); }

// Looks at direct children only. The first of several equal names wins, and null means there is
// none.
const Report* Report::find(std::string_view name) const {
  for (const auto& child : children_) {
    if (child->name_ == name) return child.get();
  }
  return nullptr;
}

void Report::text_lines(std::vector<std::string>& lines, std::size_t indent) const {
  const std::string pad(indent, ' ');
  for (const auto& child : children_) {
    const bool element = type_ == Type::Array;
    // An array element takes the place of a name: "- value", or "- " before
    // the first line of an element object.
    const std::string head = element ? pad : pad + printable(child->name_) + ":";
    switch (child->type_) {
      case Type::String:
      case Type::Number:
        lines.push_back(element ? pad + "- " + printable(child->text_)
                                : head + " " + printable(child->text_));
        break;
      case Type::Bool:
        lines.push_back((element ? pad + "- " : head + " ") + (child->flag_ ? "yes" : "no"));
        break;
      case Type::Object:
      case Type::Array:
        if (element) {
          // The child writes its lines at indent + 2 first; the dash is put in afterwards, because
          // only then is it known whether there is a first line.
          const std::size_t first = lines.size();
          child->text_lines(lines, indent + 2);
          if (lines.size() == first) {
            // An empty element adds no line, so lines[first] would be past the end.
            lines.push_back(pad + "- (empty)");
          } else {
            // Overwrites the two extra spaces of the child's indent: at indent 2, "    oid: 1"
            // becomes "  - oid: 1", and the element's later lines stay aligned below it.
            lines[first].replace(indent, 2, "- ");
          }
        } else if (child->children_.empty()) {
          lines.push_back(head + " (none)");
        } else {
          lines.push_back(head);
          child->text_lines(lines, indent + 2);
        }
        break;
    }
  }
}

std::string Report::text_rendering() const {
  std::vector<std::string> lines;
  text_lines(lines, 0);
  std::string text;
  for (const std::string& line : lines) text += line + '\n';
  return text;
}

void Report::write_text(std::ostream& out) const { out << text_rendering(); }

// Appends to one shared string through the recursion, without spaces or line breaks. Scalars
// return early; only objects and arrays reach the loop.
void Report::json(std::string& out) const {
  switch (type_) {
    case Type::String:
      out += json_string(text_);
      return;
    case Type::Number:
      out += text_;
      return;
    case Type::Bool:
      out += flag_ ? "true" : "false";
      return;
    case Type::Object:
    case Type::Array:
      break;
  }
  const bool object = type_ == Type::Object;
  out += object ? '{' : '[';
  bool first = true;
  for (const auto& child : children_) {
    if (!first) out += ',';
    first = false;
    // Array elements have no name, so only the members of an object get a key.
    if (object) {
      out += json_string(child->name_);
      out += ':';
    }
    child->json(out);
  }
  out += object ? '}' : ']';
}

std::string Report::json_rendering() const {
  std::string text;
  json(text);
  return text + '\n';
}

void Report::write_json(std::ostream& out) const { out << json_rendering(); }

namespace detail {

std::string to_hex(Span data) {
  std::string text(2 * data.size() + 1, '\0');
  std::size_t capacity = text.size();
  // The capacity holds the digits and the terminating zero: it cannot fail.
  Hex_Encode(data.data(), data.size(), text.data(), &capacity);
  text.resize(capacity);
  return text;
}

}  // namespace detail

}  // namespace lumetra::inspect
