// The lumetra command line: the contract every command is written against.
//
// A command is a function over its parsed options and the three streams in
// Io; it never touches std::cin/std::cout/std::cerr, so tests run it
// in-process through lumetra_main().
//   exit 0  success, or a positive answer ("valid", "on curve");
//   exit 1  the operation failed or the answer is negative (throw
//           OperationFailed, or print the answer and return kExitNegative);
//   exit 2  bad usage or bad input (throw UsageError, or let CLI11 reject it).
// Errors reach standard error as exactly one line "lumetra: <message>"; the
// message starts with the option it is about ("--pub: expected 64 bytes ...").
//
// Helpers: cli_bytes.h (hex, HEX|@PATH parameters, --curve), cli_keys.h
// (private and public keys: hex, raw or hex files, key files), cli_input.h
// (--text/--hex/--file/standard input, bounded file reads), cli_output.h
// (results and --out), cli_password.h (pass phrases). Everything that depends
// on the curve asks the lumetra::Curve from CurveOption::value(). Byte
// parameters are decoded in the run function, not while parsing, so that
// --help always wins over a bad value. A command registers itself with
// register_<name>(Registry&), listed once in command_list.h.
//
// This header names CLI11's types without including it: only the sources that
// define options (the commands and the option helpers) compile CLI11.
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <stdexcept>
#include <string>

namespace CLI {
class App;
class Validator;
}  // namespace CLI

namespace lumetra::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitNegative = 1;  // operation failed, or a negative answer
inline constexpr int kExitUsage = 2;     // bad usage or bad input

// The streams a command reads and writes.
struct Io {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  // What standard input was read for ("--key", "--password-stdin", "the
  // data"); empty while it is unread. It can serve one purpose only.
  std::string in_read_for = {};
  // Whether this run has warned about a private key given on the command line.
  bool warned_key_on_command_line = false;
};

// Bad usage or bad input: exit status 2. The message names the option.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The operation itself failed (library error, write failure): exit status 1.
class OperationFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The check that every whole-number option (--days, --key-length) carries:
// CLI11 reads an empty value as 0, which a command would act on; with this
// check an empty value is bad usage that names the option. Attach it with
// ->check(whole_number()).
const CLI::Validator& whole_number();

// A command's body: parsed options are captured by the function.
using Runner = std::function<int(Io&)>;

// The command tree under the `lumetra` application and the function to run
// for each leaf command.
class Registry {
 public:
  explicit Registry(CLI::App& root) : root_(root) {}
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  CLI::App& root() { return root_; }

  // Registry::add creates the command |name| under |parent| (root() or a
  // group) and records |run| as its body.
  CLI::App& add(CLI::App& parent, const std::string& name, const std::string& description,
                Runner run);

  // Registry::add_group creates a command that only holds sub-commands, such
  // as "hex" with "encode" and "decode".
  CLI::App& add_group(CLI::App& parent, const std::string& name, const std::string& description);

  // The body of |command|, or null when it is the root or a group.
  const Runner* runner(const CLI::App* command) const;

  // Registry::set_help_command marks |command| (a command directly under the
  // root) as the one whose words are names of other commands: in
  // "lumetra help cert user" the words "cert" and "user" go to it as values
  // instead of choosing those commands.
  void set_help_command(const CLI::App& command) { help_command_ = &command; }
  const CLI::App* help_command() const { return help_command_; }

 private:
  CLI::App& root_;
  std::map<const CLI::App*, Runner> runners_;
  const CLI::App* help_command_ = nullptr;
};

// lumetra_main parses |argv| (argv[0] is the program name), runs the chosen
// command on the given streams and returns the exit status. It never throws.
int lumetra_main(int argc, const char* const* argv, std::istream& in, std::ostream& out,
                 std::ostream& err);

// run_command_line parses |argv| against |app|, whose commands |registry|
// created, and runs the chosen one: the part of lumetra_main after the
// commands are registered (tests use it with commands of their own).
int run_command_line(CLI::App& app, const Registry& registry, int argc, const char* const* argv,
                     std::istream& in, std::ostream& out, std::ostream& err);

// One declaration per line of command_list.h.
#define LUMETRA_COMMAND(name) void register_##name(Registry& registry);
#include "command_list.h"
#undef LUMETRA_COMMAND

}  // namespace lumetra::cli
