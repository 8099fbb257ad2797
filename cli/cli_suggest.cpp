/*
 * Builds the one-line errors for words the parser did not accept. For an unknown command or
 * option, the candidates come from the CLI11 tree through command_names or option_names,
 * nearest_names ranks them with edit_distance, and quoted_list joins the survivors; when none
 * survive, the message points to --help instead. A stray argument skips the ranking and gets the
 * help pointer directly. Nothing is kept between calls.
 */
#include "cli_suggest.h"

#include <algorithm>
#include <limits>

namespace lumetra::cli {
namespace {

// "'a'", "'a' or 'b'", "'a', 'b' or 'c'", each name after |prefix|.
std::string quoted_list(const std::vector<std::string>& names, const std::string& prefix) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // With three names, i = 1 puts ", " before the second and i = 2 puts " or " before the last.
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += "'" + prefix + names[i] + "'";
  }
  return text;
}

// The path of |command| below the root: "cert user"; empty for the root.
std::string path_below_root(const CLI::App& command) {
  std::string path;
  // The walk goes from the command upwards, so each parent goes in front: "user", then "cert
  // user". It stops at the app without a parent, which leaves the root's name out.
  for (const CLI::App* at = &command; at->get_parent() != nullptr; at = at->get_parent()) {
    path = path.empty() ? at->get_name() : at->get_name() + " " + path;
  }
  return path;
}

std::string see_help(const CLI::App& command) { return "(see '" + path_of(command) + " --help')"; }

}  // namespace

std::size_t edit_distance(std::string_view a, std::string_view b) {
  // d[i][j]: distance between the first i characters of a and the first j of b.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  // The borders compare with an empty string: i deletions one way, j insertions the other.
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // A swap of neighbours: "ab" to "ba" costs 2 as substitutions, but d[0][0] + 1 = 1 here. The
      // tests on i and j come first because the others index two characters back.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

std::vector<std::string> nearest_names(std::string_view word,
                                       const std::vector<std::string>& candidates) {
  // Distances in halves: a name that begins with the word scores 1 (half a
  // step), other names twice their edit distance.
  constexpr std::size_t kFar = std::numeric_limits<std::size_t>::max();
  std::size_t best = kFar;
  std::vector<std::string> names;
  for (const std::string& name : candidates) {
    if (name == word) continue;
    std::size_t score = kFar;
    // "ver" scores 1 for "verify" although their edit distance is 3, so an abbreviation beats a
    // one-letter typo, which scores 2.
    if (word.size() >= 2 && name.size() > word.size() && name.compare(0, word.size(), word) == 0) {
      score = 1;
    } else {
      const std::size_t distance = edit_distance(word, name);
      // The distance must stay below the word's length, or a one-letter word would match every
      // other one-letter name by a single substitution.
      if (distance <= 2 && distance < word.size()) score = 2 * distance;
    }
    if (score == kFar || score > best) continue;
    // A strictly better score discards the names gathered so far; ties are added in candidate
    // order.
    if (score < best) {
      best = score;
      names.clear();
    }
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

std::string path_of(const CLI::App& command) {
  const CLI::App* root = &command;
  while (root->get_parent() != nullptr) root = root->get_parent();
  const std::string below = path_below_root(command);
  return below.empty() ? root->get_name() : root->get_name() + " " + below;
}

std::vector<std::string> command_names(const CLI::App& group) {
  std::vector<std::string> names;
  // The filter accepts everything because get_subcommands without one returns just the
  // sub-commands that were parsed.
  for (const CLI::App* sub : group.get_subcommands([](const CLI::App*) { return true; })) {
    names.push_back(sub->get_name());
  }
  return names;
}

std::vector<std::string> option_names(const CLI::App& command) {
  std::vector<std::string> names;
  for (const CLI::Option* option : command.get_options()) {
    // CLI11 stores names without their dashes; they are put back so that the names compare
    // directly with the token as typed.
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

std::string unknown_command_message(const CLI::App& parent, const std::string& word) {
  std::string prefix = path_below_root(parent);
  if (!prefix.empty()) prefix += " ";
  std::string message = "unknown command '" + prefix + word + "' ";
  const std::vector<std::string> near = nearest_names(word, command_names(parent));
  if (near.empty()) return message + see_help(parent);
  return message + "(did you mean " + quoted_list(near, prefix) + "?)";
}

std::string unknown_option_message(const CLI::App& command, const std::string& token) {
  // Without '=', find gives npos and substr keeps the whole token; "--algo=x" becomes "--algo".
  const std::string name = token.substr(0, token.find('='));
  std::string message = name + ": unknown option for '" + path_of(command) + "' ";
  const std::vector<std::string> near = nearest_names(name, option_names(command));
  if (near.empty()) return message + see_help(command);
  return message + "(did you mean " + quoted_list(near, "") + "?)";
}

std::string unexpected_argument_message(const CLI::App& command, const std::string& word) {
  return "unexpected argument '" + word + "' for '" + path_of(command) + "' " + see_help(command);
}

}  // namespace lumetra::cli
