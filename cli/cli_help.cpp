#include "cli_help.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "cli_suggest.h"

namespace lumetra::cli {
namespace {

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::size_t leading_spaces(const std::string& line) {
  const std::size_t at = line.find_first_not_of(' ');
  return at == std::string::npos ? line.size() : at;
}

// The column where a two-column entry's description starts ("  --key X   d"):
// after the first run of two spaces or more past the name; 0 when the line
// is no such entry.
std::size_t description_column(const std::string& line) {
  if (line.size() < 3 || line.compare(0, 2, "  ") != 0 || line[2] == ' ') return 0;
  const std::size_t gap = line.find("  ", 2);
  if (gap == std::string::npos) return 0;
  const std::size_t column = line.find_first_not_of(' ', gap);
  return column == std::string::npos ? 0 : column;
}

// Breaks |line| at spaces into lines of at most |width| columns, each after
// the first starting with |indent| spaces. No break falls before |first_break|
// (the description column of an entry).
void wrap_line(const std::string& line, std::size_t indent, std::size_t first_break,
               std::size_t width, std::vector<std::string>& out) {
  std::string rest = line;
  std::size_t earliest = std::max(first_break, indent + 1);
  while (rest.size() > width) {
    std::size_t cut = rest.rfind(' ', width);
    if (cut == std::string::npos || cut < earliest) {
      // A word wider than the room: it stays whole, the break comes after it.
      cut = rest.find(' ', width);
      if (cut == std::string::npos) break;
    }
    std::size_t end = cut;
    while (end > 0 && rest[end - 1] == ' ') --end;
    const std::size_t next = rest.find_first_not_of(' ', cut);
    if (next == std::string::npos) {
      rest.erase(end);
      break;
    }
    out.push_back(rest.substr(0, end));
    rest = std::string(indent, ' ') + rest.substr(next);
    earliest = indent + 1;
  }
  out.push_back(rest);
}

// A line of unindented prose that a paragraph may be filled from: not a
// heading ("Options:"), not the usage line.
bool is_prose(const std::string& line) {
  if (line.empty()) return false;
  const bool heading = line.back() == ':' && line.find(' ') == std::string::npos;
  return !line.empty() && line[0] != ' ' && !heading && line.rfind("Usage:", 0) != 0;
}

}  // namespace

std::string wrap_help(const std::string& text, std::size_t width) {
  const std::vector<std::string> lines = split_lines(text);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < lines.size();) {
    if (is_prose(lines[i])) {
      // A paragraph: refilled only when a line of it is too wide.
      std::size_t end = i;
      bool wide = false;
      while (end < lines.size() && is_prose(lines[end])) {
        wide = wide || lines[end].size() > width;
        ++end;
      }
      if (!wide) {
        out.insert(out.end(), lines.begin() + static_cast<long>(i),
                   lines.begin() + static_cast<long>(end));
      } else {
        std::string joined;
        for (std::size_t j = i; j < end; ++j) joined += (j > i ? " " : "") + lines[j];
        wrap_line(joined, 0, 0, width, out);
      }
      i = end;
      continue;
    }
    const std::string& line = lines[i++];
    if (line.size() <= width) {
      out.push_back(line);
      continue;
    }
    const std::size_t column = description_column(line);
    if (column > 0 && column < width / 2) {
      wrap_line(line, column, column, width, out);
    } else {
      // An entry without a description column, or a continuation line.
      const std::size_t indent = leading_spaces(line);
      wrap_line(line, indent > 2 ? indent : indent + 4, 0, width, out);
    }
  }
  std::string result;
  for (const std::string& line : out) result += line + "\n";
  if (!text.empty() && text.back() != '\n' && !result.empty()) result.pop_back();
  return result;
}

namespace {

// An option of this command line and how its value is written.
struct Use {
  const char* option;  // "--file"
  const char* value;   // "PATH", or "" for a flag
};

// Single-dash options of other tools (OpenSSL's spelling) and the options
// that do their work here, the usual one first.
struct Foreign {
  const char* name;
  std::vector<Use> uses;
};

const std::vector<Foreign>& foreign_options() {
  static const std::vector<Foreign> table = {
      {"-in",
       {{"--file", "PATH"},
        {"--hex", ""},
        {"--text", ""},
        {"--req", "@FILE"},
        {"--cert", "@FILE"}}},
      {"-out", {{"--out", "PATH"}}},
      {"-key", {{"--key", "@FILE"}}},
      {"-inkey", {{"--key", "@FILE"}, {"--pub", "@FILE"}}},
      {"-signkey", {{"--key", "@FILE"}}},
      {"-prvkey", {{"--key", "@FILE"}}},
      {"-pubin", {{"--pub", "@FILE"}, {"--issuer", "@FILE"}}},
      {"-pubout", {{"--pub-out", "PATH"}}},
      {"-verify", {{"--pub", "@FILE"}, {"--issuer", "@FILE"}}},
      {"-sigfile", {{"--sig", "@FILE"}}},
      {"-signature", {{"--sig", "@FILE"}}},
      {"-sigopt", {{"--id", "TEXT"}, {"--id-hex", ""}, {"--empty-id", ""}}},
      {"-pkeyopt", {{"--id", "TEXT"}, {"--id-hex", ""}, {"--empty-id", ""}}},
      {"-passin", {{"--password-file", "PATH"}, {"--password-stdin", ""}}},
      {"-passout", {{"--password-file", "PATH"}, {"--password-stdin", ""}}},
      {"-pass", {{"--password-file", "PATH"}, {"--password-stdin", ""}}},
      {"-CA", {{"--issuer", "@CERT"}}},
      {"-CAkey", {{"--key", "@FILE"}}},
      {"-days", {{"--days", "N"}}},
      {"-set_serial", {{"--serial", "HEX"}}},
      {"-subj", {{"--cn", "TEXT"}, {"--org", ""}, {"--country", ""}}},
      {"-outform", {{"--pem", ""}, {"--der", ""}}},
      {"-md", {{"--alg", "sm3"}}},
      {"-sm3", {{"--alg", "sm3"}}},
  };
  return table;
}

}  // namespace

std::string single_dash_hint(const CLI::App& command, const std::string& token) {
  if (token.size() < 3 || token[0] != '-' || token[1] == '-') return {};
  const std::string name = token.substr(0, token.find('='));
  const auto foreign = std::find_if(foreign_options().begin(), foreign_options().end(),
                                    [&name](const Foreign& f) { return name == f.name; });
  if (foreign == foreign_options().end()) return {};
  const std::vector<std::string> has = option_names(command);
  std::vector<const Use*> uses;
  for (const Use& use : foreign->uses) {
    if (std::find(has.begin(), has.end(), use.option) != has.end()) uses.push_back(&use);
  }
  if (uses.empty()) return {};
  std::string hint = "unknown option '" + name + "'; use " + uses.front()->option;
  if (*uses.front()->value != '\0') hint += std::string(" ") + uses.front()->value;
  for (std::size_t i = 1; i < uses.size(); ++i) {
    hint += (i == 1 ? " (or " : " / ") + std::string(uses[i]->option);
  }
  if (uses.size() > 1) hint += ")";
  return hint;
}

}  // namespace lumetra::cli
