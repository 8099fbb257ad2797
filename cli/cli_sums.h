// Lists of results per file, one line each, in the format of the usual
// checksum tools: "VALUE  NAME" (two spaces; a '*' in place of the second
// space is read too). A name holding a backslash, a newline or a carriage
// return is written escaped (\\, \n, \r) on a line that starts with a
// backslash. The checks print "NAME: OK" or "NAME: FAILED" per line, and
// warnings about lines that are not in the format, files that could not be
// read and values that did not match at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "commands.h"

namespace lumetra::cli {

// lower_hex returns |n| bytes as lower-case hex digits, as the lists write
// their values.
std::string lower_hex(const std::uint8_t* data, std::size_t n);

// sum_line returns "VALUE  NAME\n", |name| escaped where it needs to be.
std::string sum_line(std::string_view value, std::string_view name);

// check_line returns "NAME: VERDICT\n" ("OK", "FAILED", "FAILED open or
// read"), |name| escaped as in sum_line.
std::string check_line(std::string_view name, std::string_view verdict);

// One line of a list, as read.
struct SumEntry {
  std::string value;  // the hex digits as written
  std::string name;   // unescaped
};

// parse_sum_line reads one line (without its line end; a carriage return
// before it is dropped): VALUE, a run of hex digits (exactly |digits| of them
// when |digits| > 0, else any even number), a space, a space or '*', and a
// name that is not empty. Nothing when the line is not in that form.
std::optional<SumEntry> parse_sum_line(std::string_view line, std::size_t digits);

// ListLines reads a list line by line, so that a check holds only the lines
// in work: the file |name|, or standard input for "-" (taken for |option|).
// UsageError naming |option| when it cannot be opened or read.
class ListLines {
 public:
  ListLines(const std::string& name, const std::string& option, Io& io);
  bool next(std::string& line);

 private:
  std::string option_;
  std::ifstream file_;
  std::istream* in_ = nullptr;
};

// The tallies of a check and its closing warnings.
struct CheckTally {
  std::size_t lines = 0;     // lines in the list
  std::size_t improper = 0;  // lines not in the format
  std::size_t unreadable = 0;
  std::size_t mismatched = 0;

  // report counts and prints the verdict on one line of the list: nothing
  // for a line not in the format; "NAME: FAILED open or read" (and |error| on
  // standard error) for a file that could not be read; else "NAME: OK" or
  // "NAME: FAILED" as |matched| says.
  void report(Io& io, bool proper, const std::string& name, bool read, const std::string& error,
              bool matched);

  // finish writes the warnings to |io.err| and returns the exit status: 1
  // when a file could not be read or did not match, or when no line of
  // |list| (its name for the message) was in the format; else 0.
  int finish(Io& io, const std::string& list) const;
};

// display_name is |name| as error messages show it: control characters and
// bytes that are not UTF-8 escaped, so that no name reaches the terminal raw.
std::string display_name(std::string_view name);

}  // namespace lumetra::cli
