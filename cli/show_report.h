// What `lumetra show` found, as an ordered tree of named facts, and its two
// renderings: "name: value" lines with nested fields indented, or one JSON
// object. Both are made from the same tree, so they carry the same facts.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli_bytes.h"

namespace lumetra::cli {

class Report {
 public:
  enum class Type { String, Bool, Number, Object, Array };

  // An empty object.
  Report() = default;

  // Facts of an object, in the order they are added. Each returns *this.
  Report& set(std::string name, std::string value);
  Report& set(std::string name, const char* value) {
    return set(std::move(name), std::string(value));
  }
  Report& set(std::string name, bool value);
  Report& set(std::string name, long long value);
  Report& set_hex(std::string name, ByteView bytes) { return set(std::move(name), to_hex(bytes)); }
  // A nested object or array, returned for filling.
  Report& object(std::string name);
  Report& array(std::string name);

  // Elements of an array.
  Report& push(std::string value);
  Report& push_object();

  Type type() const { return type_; }
  // The field |name| of an object, or null.
  const Report* find(std::string_view name) const;
  const std::string& text() const { return text_; }

  // "name: value" lines; booleans as yes/no; nested objects and arrays
  // indented by two spaces, array elements marked "- ".
  void write_text(std::ostream& out) const;
  // One JSON object and a newline.
  void write_json(std::ostream& out) const;

 private:
  Report& add(std::string name, Type type);
  void text_lines(std::vector<std::string>& lines, std::size_t indent) const;
  void json(std::string& out) const;

  Type type_ = Type::Object;
  std::string name_;
  std::string text_;  // String, or the digits of a Number
  bool flag_ = false;
  std::vector<std::unique_ptr<Report>> children_;
};

// json_string returns |text| as a JSON string literal: quotes, backslashes
// and control characters escaped; bytes that are not UTF-8 become U+FFFD.
std::string json_string(std::string_view text);

// printable returns |text| for one line of plain output: control characters
// (C0, DEL and C1) and bytes that are not UTF-8 as \xNN, and the backslash as
// \\, so that no value can break a line or reach the terminal as a control
// sequence, and every escape reads back to one byte. Every string from a file
// or the command line that a message or a report shows goes through it.
// With |escape_backslash| false the backslash stays as it is: the last pass
// over a whole message, whose quoted parts are escaped already, leaves them
// as they are and still stops any control character.
std::string printable(std::string_view text, bool escape_backslash = true);

}  // namespace lumetra::cli
