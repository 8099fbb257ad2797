// Help for people: help texts wrapped to a terminal's width, and answers to
// the single-dash options of other tools (-in, -inkey, ...) that name the
// option this command line uses instead.
#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <string>

namespace lumetra::cli {

// The width every help text (and the manual page made from them) fits.
inline constexpr std::size_t kHelpWidth = 80;

// wrap_help returns |text| (a help text as CLI11 lays it out) with every line
// wider than |width| broken at spaces: a two-column entry ("  --key @FILE  the
// private key ...") continues under its description column, an indented line
// under its own indentation, and a paragraph of unindented prose is filled
// anew. Lines that fit are left as they are; a single word wider than the
// line stays whole.
std::string wrap_help(const std::string& text, std::size_t width);

// single_dash_hint returns "unknown option '-in'; use --file PATH (or --hex /
// --text)" when |token| is a single-dash option of another tool that
// |command| has an option for (only the options the command has are named);
// empty otherwise.
std::string single_dash_hint(const CLI::App& command, const std::string& token);

}  // namespace lumetra::cli
