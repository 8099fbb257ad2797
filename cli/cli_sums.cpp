/*
 * Formats and parses checksum list lines and tallies the outcome of checking a list. sum_line and
 * check_line share one escaping, which parse_sum_line undoes when reading. ListLines supplies raw
 * lines, CheckTally::report takes the outcome for each, and CheckTally::finish turns the counts
 * into warnings and an exit status. report does not touch the lines count: the caller must keep it
 * before calling finish, which compares it with improper.
 */
#include "cli_sums.h"

#include <cerrno>
#include <cstring>
#include <ostream>

#include "Lumetra/examine.h"
#include "cli_input.h"

namespace lumetra::cli {
namespace {

bool needs_escape(std::string_view name) {
  return name.find_first_of("\\\n\r") != std::string_view::npos;
}

// The name part of a line: escaped, and the line's leading backslash, when
// the name holds a character that would break the line or read as an escape.
std::string line_start_and_name(std::string_view name, std::string_view value,
                                std::string_view gap) {
  if (!needs_escape(name)) return std::string(value) + std::string(gap) + std::string(name);
  // The leading backslash tells the reader to undo escapes; without it, backslashes in a name are
  // taken literally.
  std::string line = "\\" + std::string(value) + std::string(gap);
  for (const char c : name) {
    switch (c) {
      case '\\':
        line += "\\\\";
        break;
      case '\n':
        line += "\\n";
        break;
      case '\r':
        line += "\\r";
        break;
      default:
        line += c;
    }
  }
  return line;
}

// Explicit ranges do not depend on the locale and are defined for negative char values, unlike
// std::isxdigit.
bool is_sum_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string lower_hex(const std::uint8_t* data, std::size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text(2 * n, '0');
  for (std::size_t i = 0; i < n; ++i) {
    // High half first: 0x3a becomes "3a".
    text[2 * i] = kDigits[data[i] >> 4];
    text[2 * i + 1] = kDigits[data[i] & 15];
  }
  return text;
}

std::string sum_line(std::string_view value, std::string_view name) {
  return line_start_and_name(name, value, "  ") + "\n";
}

std::string check_line(std::string_view name, std::string_view verdict) {
  // The verdict line has no value: the escaped name and the verdict.
  std::string line = line_start_and_name(name, "", "");
  return line + ": " + std::string(verdict) + "\n";
}

std::optional<SumEntry> parse_sum_line(std::string_view line, std::size_t digits) {
  // This has to come before the name is cut out, or a list with CRLF line ends would yield names
  // ending in a carriage return. A carriage return that belongs to a name arrives as the two
  // characters \r and is not affected.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const bool escaped = !line.empty() && line.front() == '\\';
  if (escaped) line.remove_prefix(1);
  std::size_t n = 0;
  while (n < line.size() && is_sum_digit(line[n])) ++n;
  // Two digits make a byte, so an odd run such as "abc" is refused even when digits is 0.
  if (n == 0 || n % 2 != 0 || (digits > 0 && n != digits)) return std::nullopt;
  // n + 3 covers the two separators and at least one character of name; testing the size first
  // keeps both index reads inside the line.
  if (line.size() < n + 3 || line[n] != ' ' || (line[n + 1] != ' ' && line[n + 1] != '*')) {
    return std::nullopt;
  }
  SumEntry entry;
  entry.value.assign(line.substr(0, n));
  const std::string_view name = line.substr(n + 2);
  if (!escaped) {
    entry.name.assign(name);
    return entry;
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '\\') {
      entry.name += name[i];
      continue;
    }
    // Steps onto the character after the backslash; a backslash that ends the name has none, so
    // the line is refused.
    if (++i == name.size()) return std::nullopt;
    switch (name[i]) {
      case '\\':
        entry.name += '\\';
        break;
      case 'n':
        entry.name += '\n';
        break;
      case 'r':
        entry.name += '\r';
        break;
      default:
        // An unknown escape makes the whole line improper, rather than yielding a name that might
        // be another file's.
        return std::nullopt;
    }
  }
  return entry;
}

ListLines::ListLines(const std::string& name, const std::string& option, Io& io) : option_(option) {
  if (name == "-") {
    take_standard_input(io, option);
    // The stream is borrowed, so io must outlive this object.
    in_ = &io.in;
    return;
  }
  file_.open(name, std::ios::binary);
  if (!file_) {
    throw UsageError(option + ": cannot read " + in_quotes(name) + ": " + std::strerror(errno));
  }
  // in_ points at this object's own file_, so the object has to stay in place while it is read.
  in_ = &file_;
}

bool ListLines::next(std::string& line) {
  // A last line without a newline still counts as a line. After that getline fails, and bad()
  // tells a read error from the normal end of the list.
  if (std::getline(*in_, line)) return true;
  if (in_->bad()) throw UsageError(option_ + ": read error");
  return false;
}

void CheckTally::report(Io& io, bool proper, const std::string& name, bool read,
                        const std::string& error, bool matched) {
  // The tests run in this order so that a line adds to at most one count; read, error and matched
  // mean nothing for an improper line.
  if (!proper) {
    ++improper;
    return;
  }
  if (!read) {
    ++unreadable;
    // Flushing first keeps the error after the verdicts already printed when both streams go to
    // the same terminal.
    io.out.flush();
    io.err << "lumetra: " << display_name(name) << ": " << error << '\n';
    io.out << check_line(name, "FAILED open or read");
    return;
  }
  if (!matched) ++mismatched;
  io.out << check_line(name, matched ? "OK" : "FAILED");
}

int CheckTally::finish(Io& io, const std::string& list) const {
  // An empty list also ends here, since 0 == 0, so checking nothing does not count as success.
  if (improper == lines) {
    io.err << "lumetra: " << display_name(list) << ": no properly formatted checksum lines found\n";
    return kExitNegative;
  }
  // Improper lines among proper ones only warn: with 10 lines, 2 improper and 8 matching, the
  // status is still kExitOk.
  if (improper > 0) {
    io.err << "lumetra: WARNING: "
           << plural(improper, "line is improperly formatted", "lines are improperly formatted")
           << '\n';
  }
  if (unreadable > 0) {
    io.err << "lumetra: WARNING: "
           << plural(unreadable, "listed file could not be read", "listed files could not be read")
           << '\n';
  }
  if (mismatched > 0) {
    io.err << "lumetra: WARNING: "
           << plural(mismatched, "computed checksum did NOT match",
                     "computed checksums did NOT match")
           << '\n';
  }
  return unreadable > 0 || mismatched > 0 ? kExitNegative : kExitOk;
}

// For messages only; verdict lines use the escaping of line_start_and_name.
std::string display_name(std::string_view name) { return lumetra::inspect::printable(name); }

}  // namespace lumetra::cli
