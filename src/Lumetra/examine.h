// Inspecting an object of unknown kind: says what a certificate, request,
// key file, DER signature, ciphertext, point or 2w-byte value is and gives
// its facts as an ordered tree (Report), with two renderings of the same
// tree: "name: value" lines and one JSON object. A program that shows
// objects (the command line's show, the window's inspect page) reads the
// input, calls inspect() and prints a rendering.
//
//   lumetra::inspect::Options options;
//   options.pass = [&] { return have_phrase ? &phrase : nullptr; };
//   const lumetra::inspect::Result r = lumetra::inspect::inspect(data.data(), data.size(),
//   options); if (r.ok()) r.report.write_text(std::cout); else std::cerr << r.error << '\n';
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Lumetra/keyfile.h"
#include "Lumetra/signed_object.h"
#include "Lumetra/view.h"

namespace lumetra {
namespace inspect {

// The facts found, as a tree: an object holds named facts in the order they
// were added, an array holds elements. Leaves are strings, booleans and
// numbers.
class Report {
 public:
  enum class Type { String, Bool, Number, Object, Array };

  // An empty object.
  Report() = default;
  Report(Report&&) noexcept = default;
  Report& operator=(Report&&) noexcept = default;

  // Facts of an object, in the order they are added. Each returns *this.
  Report& set(std::string name, std::string value);
  Report& set(std::string name, const char* value) {
    return set(std::move(name), std::string(value));
  }
  Report& set(std::string name, bool value);
  Report& set(std::string name, long long value);
  // The |length| bytes at |data| as upper-case hex digits.
  Report& set_hex(std::string name, const std::uint8_t* data, std::size_t length);
  Report& set_hex(std::string name, ByteView bytes) {
    return set_hex(std::move(name), bytes.data(), bytes.size());
  }
  // A nested object or array, returned for filling.
  Report& object(std::string name);
  Report& array(std::string name);

  // Elements of an array.
  Report& push(std::string value);
  Report& push_object();

  Type type() const { return type_; }
  // The field |name| of an object, or null.
  const Report* find(std::string_view name) const;
  // A String's text, or a Number's digits.
  const std::string& text() const { return text_; }
  // A Bool's value.
  bool flag() const { return flag_; }
  bool empty() const { return children_.empty(); }

  // write_text writes "name: value" lines: booleans as yes/no, every name and
  // string through printable(); nested objects and arrays indented by two
  // spaces, array elements marked "- ", an empty one as "(none)".
  void write_text(std::ostream& out) const;
  std::string text_rendering() const;
  // write_json writes one JSON object and a newline.
  void write_json(std::ostream& out) const;
  std::string json_rendering() const;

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
// \\, so that no value can break a line or reach a terminal as a control
// sequence, and every escape reads back to one byte. With |escape_backslash|
// false the backslash stays as it is (for a last pass over a whole message
// whose quoted parts are escaped already).
std::string printable(std::string_view text, bool escape_backslash = true);

struct Options {
  // The DER of the certificate that issued the one inspected: its signature
  // is checked with that certificate's key and the names compared. Given
  // with anything but a certificate, inspect() refuses the input.
  std::optional<std::vector<std::uint8_t>> issuer;
  // An identity to check a certificate's or request's signature with before
  // the default and the empty one (which are always tried); none: only
  // those two.
  std::optional<signed_object::Identity> identity;
  // Report a key file's private scalar.
  bool reveal = false;
  // Asked for the pass phrase only when the input is an encrypted key file;
  // empty, or returning null: the file is reported as encrypted and locked.
  // Whatever the callback throws passes through inspect().
  keyfile::PassPhrase pass;
  // The bytes were decoded from hex by the caller: they are not read as hex
  // text again, and the report's form of bytes that are not PEM is
  // "hex (--hex)" ("hex" without option hints).
  bool hex_decoded = false;
  // Where the report says how to learn more (the pass phrase of a locked key
  // file, the private scalar, the issuer of a certificate, the layout of a
  // raw ciphertext), it names the command line's options. False: it states
  // the fact alone, for a front end that has no such options (a window).
  bool option_hints = true;
};

enum class Status {
  Shown,     // |report| holds the facts (also when a check in them fails)
  BadInput,  // empty, not readable, none of the kinds, or damaged: |error| says why
};

struct Result {
  Status status = Status::BadInput;
  // BadInput: one line that starts with what was refused ("the data ..." or
  // "--issuer: ..."), with any text from the input passed through printable().
  std::string error;
  // Shown: the kind recognised ("certificate", "certificate request", "key
  // file", "DER signature", "ciphertext", "point", "x || y or r || s value").
  std::string kind;
  Report report;
  bool ok() const { return status == Status::Shown; }
};

// inspect reads the |length| bytes at |data| -- PEM (text around the blocks
// skipped; the first block that is not curve parameters is read), hex text,
// or binary DER or raw bytes -- and tries the recognisers in turn:
// certificate, certificate request, key file, DER signature, ciphertext,
// point (04 || x || y), and last a 2w-byte value (x || y or r || s). The
// first that takes the input gives the report. It builds the curve groups
// for the call and leaves OpenSSL's error queue empty. It throws nothing of
// its own (std::bad_alloc aside, and what |options.pass| throws).
Result inspect(const std::uint8_t* data, std::size_t length, const Options& options);

}  // namespace inspect
}  // namespace lumetra
