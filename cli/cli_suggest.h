// Messages for words the command line does not know: an unknown command, an
// unknown option or a stray argument, each with the nearest names the command
// has, taken from the registered command tree (never from a fixed list).
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra::cli {

// edit_distance is the optimal-string-alignment distance between |a| and
// |b|: insertions, deletions, substitutions and swaps of two neighbours each
// count one.
std::size_t edit_distance(std::string_view a, std::string_view b);

// nearest_names returns the names of |candidates| closest to |word|: those at
// the smallest distance, when it is at most 2 and below the length of |word|,
// or else those that |word| (two characters or more) begins. A name that
// begins with |word| counts as nearer than any other at distance 1 or more.
// Empty when none is close.
std::vector<std::string> nearest_names(std::string_view word,
                                       const std::vector<std::string>& candidates);

// path_of returns "lumetra cert user" for |command|, a command of the tree.
std::string path_of(const CLI::App& command);

// The sub-commands of |group| (a group or the root), in registration order.
std::vector<std::string> command_names(const CLI::App& group);

// The option names of |command|: "--alg", "-h", "--help", ...
std::vector<std::string> option_names(const CLI::App& command);

// unknown_command_message: "unknown command 'cert usr' (did you mean 'cert
// user'?)", or "(see 'lumetra cert --help')" when no name is close. |parent|
// is the group the word was given to.
std::string unknown_command_message(const CLI::App& parent, const std::string& word);

// unknown_option_message: "--algo: unknown option for 'lumetra hash' (did
// you mean '--alg'?)"; a value after '=' is left out.
std::string unknown_option_message(const CLI::App& command, const std::string& token);

// unexpected_argument_message: "unexpected argument 'abc' for 'lumetra
// hash' (see 'lumetra hash --help')", for a command that takes no such word.
std::string unexpected_argument_message(const CLI::App& command, const std::string& word);

}  // namespace lumetra::cli
