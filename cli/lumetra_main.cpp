#include <CLI/CLI.hpp>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <istream>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "Lumetra/examine.h"
#include "cli_help.h"
#include "cli_suggest.h"
#include "commands.h"

#ifndef LUMETRA_VERSION
#define LUMETRA_VERSION "unknown"
#endif

namespace lumetra::cli {
namespace {

constexpr const char* kRootFooter =
    "Byte parameters (keys, points, identities, signatures, ...) are hex text of either case\n"
    "with an even number of digits and nothing else, or @PATH for the raw bytes of a file\n"
    "(at most 1 MiB), or @- for standard input.\n"
    "\n"
    "Keys belong in files: --key @alice.key and --pub @alice.pub read a key file (PEM or DER:\n"
    "EC PRIVATE KEY, PRIVATE KEY, ENCRYPTED PRIVATE KEY, PUBLIC KEY; explicit parameters or\n"
    "the named SM2 curve), the raw key or its hex text; 'lumetra keygen --out alice.key\n"
    "--pub-out alice.pub' writes them. An encrypted key file takes its pass phrase from\n"
    "--password-file PATH or --password-stdin. Hex keys on the command line are visible to\n"
    "other users of the machine. Where a public key is asked, a certificate (PEM or DER)\n"
    "gives its key; where a private key holds its public half, --pub may be left out.\n"
    "\n"
    "Identities (--id and the like): --id TEXT is the text's UTF-8 bytes, --id-hex HEX|@PATH\n"
    "the bytes themselves, --empty-id no identity bytes; without them the identity is\n"
    "1234567812345678.\n"
    "\n"
    "Commands that take data read exactly one of --text TEXT, --hex HEX, --file PATH\n"
    "('-' = standard input), or standard input when none is given.\n"
    "A result prints as upper-case hex and a newline; --out PATH writes its raw bytes to PATH.\n"
    "\n"
    "Exit status: 0 success, 1 the operation failed or the answer is negative,\n"
    "2 bad usage or bad input. Errors are one line on standard error starting 'lumetra: '.\n"
    "Run 'lumetra COMMAND --help' or 'lumetra help COMMAND' for the options of a command.";

// The deepest command chosen on the command line (the root when none was).
const CLI::App* chosen_command(const CLI::App& root) {
  const CLI::App* current = &root;
  for (;;) {
    const std::vector<CLI::App*> chosen = current->get_subcommands();
    if (chosen.empty()) return current;
    current = chosen.front();
  }
}

// "lumetra hex encode" for the chosen command.
std::string command_path(const CLI::App& root) {
  std::string path = root.get_name();
  const CLI::App* current = &root;
  for (;;) {
    const std::vector<CLI::App*> chosen = current->get_subcommands();
    if (chosen.empty()) return path;
    current = chosen.front();
    path += " " + current->get_name();
  }
}

// Error texts are printed on one line, with no control character: whatever
// part of a message came from a file or the command line unescaped (a PEM
// label, a value CLI11 repeats) shows as \xNN. Parts quoted with in_quotes
// are escaped already; their backslashes stay as they are.
std::string one_line(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  return lumetra::inspect::printable(text, /*escape_backslash=*/false);
}

int report(std::ostream& err, const std::string& message, int status) {
  err << "lumetra: " << one_line(message) << '\n';
  err.flush();
  return status;
}

// Values longer than this are never repeated in an error message: a private
// key typed on the command line (or typed in the wrong place) must not reach a
// terminal, a log or a bug report.
constexpr std::size_t kLongestEchoedValue = 16;

// Replaces the long command-line values in error messages by their length.
// File names the command took stay readable.
class Redactor {
 public:
  Redactor(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
      const std::string token = argv[i] != nullptr ? argv[i] : "";
      const std::size_t equals = token.find('=');
      if (token.size() > 1 && token[0] == '-' && equals != std::string::npos) {
        // --option=value: the option's name stays.
        const std::string value = token.substr(equals + 1);
        if (value.size() > kLongestEchoedValue) {
          add(token, token.substr(0, equals + 1) + note(value));
          add(value, note(value));
        }
      }
      if (token.size() > kLongestEchoedValue && !is_option_name(token)) add(token, note(token));
    }
    // Longer values first, so that a value inside another is not cut apart.
    std::sort(replacements_.begin(), replacements_.end(),
              [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  }

  // Keeps the values of the file-name options of |command| (--out, --file,
  // --password-file, @PATH parameters).
  void keep_file_names(const CLI::App& command) {
    for (const CLI::Option* option : command.get_options()) {
      const std::string type = option->get_type_name();
      const bool names_file = type == "PATH" || type == "FILE";
      for (const std::string& value : option->results()) {
        if (names_file) keep_.push_back(value);
        if (!value.empty() && value.front() == '@') {
          keep_.push_back(value);
          keep_.push_back(value.substr(1));
        }
        // A file name given without its '@' is named back in the hint.
        std::error_code error;
        if (type.find('@') != std::string::npos && !value.empty() && value.front() != '@' &&
            std::filesystem::exists(value, error)) {
          keep_.push_back(value);
        }
      }
    }
  }

  std::string operator()(std::string message) const {
    for (const auto& [text, replacement] : replacements_) {
      if (std::find(keep_.begin(), keep_.end(), text) != keep_.end()) continue;
      for (std::size_t at = message.find(text); at != std::string::npos;
           at = message.find(text, at + replacement.size())) {
        message.replace(at, text.size(), replacement);
      }
    }
    return message;
  }

 private:
  // --some-option: a name, which error messages must be able to show.
  static bool is_option_name(const std::string& token) {
    return token.size() > 2 && token.compare(0, 2, "--") == 0 &&
           std::all_of(token.begin() + 2, token.end(), [](char c) {
             return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
           });
  }
  static std::string note(const std::string& value) {
    return "<a " + std::to_string(value.size()) + "-character value>";
  }
  void add(const std::string& text, const std::string& replacement) {
    replacements_.emplace_back(text, replacement);
  }

  std::vector<std::pair<std::string, std::string>> replacements_;
  std::vector<std::string> keep_;
};

// The names of the sub-commands of a group, for "choose one of" messages.
std::string sub_command_names(const CLI::App& group) {
  std::string names;
  for (const CLI::App* sub : group.get_subcommands([](const CLI::App*) { return true; })) {
    if (!names.empty()) names += ", ";
    names += sub->get_name();
  }
  return names;
}

bool is_option_word(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

// The message for the first word no command took ("lumetra sing", "lumetra
// hash --algo sm3"), or empty when every word was taken. Such a word explains
// the other errors CLI11 may report alongside it (a required option that
// looks missing because its name was mistyped), so it is reported first. A
// group takes command names: a stray word there is an unknown command; a
// command takes options: an unknown one is named, else the first stray value.
std::string unknown_word_message(const CLI::App& root) {
  for (const CLI::App* at = &root; at != nullptr;) {
    std::vector<std::string> left = at->remaining();
    left.erase(std::remove(left.begin(), left.end(), "--"), left.end());
    const auto positional = std::find_if_not(left.begin(), left.end(), is_option_word);
    const auto option = std::find_if(left.begin(), left.end(), is_option_word);
    if (positional != left.end() && !command_names(*at).empty()) {
      return unknown_command_message(*at, *positional);
    }
    if (option != left.end()) {
      const std::string hint = single_dash_hint(*at, *option);
      return hint.empty() ? unknown_option_message(*at, *option) : hint;
    }
    if (positional != left.end()) return unexpected_argument_message(*at, *positional);
    const std::vector<CLI::App*> chosen = at->get_subcommands();
    at = chosen.empty() ? nullptr : chosen.front();
  }
  return {};
}

// The words CLI11 parses. After the help command the names of commands it is
// asked about follow a "--", or CLI11 would choose those commands and parse
// the rest as their options; option words stay in front of the "--", and a
// help flag given with names is dropped: "lumetra help sign --help" is the
// help of sign.
std::vector<std::string> words_to_parse(const Registry& registry, int argc,
                                        const char* const* argv) {
  std::vector<std::string> words;
  for (int i = 0; i < argc; ++i) words.emplace_back(argv[i] != nullptr ? argv[i] : "");
  const CLI::App* help = registry.help_command();
  if (help == nullptr || words.size() < 2 || !help->check_name(words[1])) return words;
  std::vector<std::string> options, names;
  for (std::size_t i = 2; i < words.size(); ++i) {
    (is_option_word(words[i]) ? options : names).push_back(words[i]);
  }
  if (!names.empty()) {
    options.erase(std::remove_if(options.begin(), options.end(),
                                 [](const std::string& w) { return w == "-h" || w == "--help"; }),
                  options.end());
  }
  words.resize(2);
  words.insert(words.end(), options.begin(), options.end());
  words.emplace_back("--");
  words.insert(words.end(), names.begin(), names.end());
  return words;
}

// CLI11 lists the options an option excludes in the order of their
// addresses, which differs from run to run; help texts (and the manual page
// made from them) list them in the order of their names instead.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_option_opts(const CLI::Option* option) const override {
    std::string text = CLI::Formatter::make_option_opts(option);
    const std::string label = " " + get_label("Excludes") + ":";
    const std::size_t at = text.find(label);
    if (at == std::string::npos) return text;
    // The excluded names are the last item: " Excludes: --a --b".
    std::vector<std::string> names;
    for (const CLI::Option* excluded : option->get_excludes()) {
      names.push_back(excluded->get_name());
    }
    std::sort(names.begin(), names.end());
    text.erase(at + label.size());
    for (const std::string& name : names) text += " " + name;
    return text;
  }

  // Every help text fits an 80-column terminal: lines are wrapped after
  // CLI11 lays them out, an option's or command's description under its own
  // column.
  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override {
    return wrap_help(CLI::Formatter::make_help(app, std::move(name), mode), kHelpWidth);
  }
};

}  // namespace

const CLI::Validator& whole_number() {
  static const CLI::Validator check(
      [](std::string& value) {
        return value.empty() ? std::string("expected a whole number, got an empty value")
                             : std::string();
      },
      "", "whole number");
  return check;
}

CLI::App& Registry::add(CLI::App& parent, const std::string& name, const std::string& description,
                        Runner run) {
  CLI::App* command = parent.add_subcommand(name, description);
  runners_.emplace(command, std::move(run));
  return *command;
}

CLI::App& Registry::add_group(CLI::App& parent, const std::string& name,
                              const std::string& description) {
  return *parent.add_subcommand(name, description);
}

const Runner* Registry::runner(const CLI::App* command) const {
  const auto it = runners_.find(command);
  return it == runners_.end() ? nullptr : &it->second;
}

int run_command_line(CLI::App& app, const Registry& registry, int argc, const char* const* argv,
                     std::istream& in, std::ostream& out, std::ostream& err) {
  Redactor redact(argc, argv);
  try {
    const std::vector<std::string> words = words_to_parse(registry, argc, argv);
    std::vector<const char*> word_pointers;
    for (const std::string& word : words) word_pointers.push_back(word.c_str());
    try {
      app.parse(static_cast<int>(word_pointers.size()), word_pointers.data());
    } catch (const CLI::CallForHelp& e) {
      return app.exit(e, out, err);
    } catch (const CLI::CallForAllHelp& e) {
      return app.exit(e, out, err);
    } catch (const CLI::CallForVersion& e) {
      return app.exit(e, out, err);
    } catch (const CLI::ParseError& e) {
      const std::string unknown = unknown_word_message(app);
      if (!unknown.empty()) return report(err, redact(unknown), kExitUsage);
      return report(err,
                    redact(std::string(e.what())) + " (see '" + command_path(app) + " --help')",
                    kExitUsage);
    }

    const CLI::App* command = chosen_command(app);
    redact.keep_file_names(*command);
    const Runner* run = registry.runner(command);
    if (run == nullptr) {
      const std::string path = command_path(app);
      return report(
          err,
          (command == &app ? std::string("no command given")
                           : "'" + path + "' needs one of: " + sub_command_names(*command)) +
              " (see '" + path + " --help')",
          kExitUsage);
    }

    Io io{in, out, err};
    int status = kExitOk;
    try {
      status = (*run)(io);
    } catch (const UsageError& e) {
      return report(err, redact(e.what()), kExitUsage);
    } catch (const OperationFailed& e) {
      return report(err, redact(e.what()), kExitNegative);
    }
    out.flush();
    if (!out) return report(err, "standard output: write failed", kExitNegative);
    return status;
  } catch (const std::bad_alloc&) {
    return report(err, "out of memory", kExitNegative);
  } catch (const std::exception& e) {
    return report(err, redact(e.what()), kExitNegative);
  }
}

int lumetra_main(int argc, const char* const* argv, std::istream& in, std::ostream& out,
                 std::ostream& err) {
  try {
    CLI::App app("lumetra: SM2, SM3, SM4 and ECC512 operations for scripts and batch work",
                 "lumetra");
    app.set_version_flag("--version", std::string("lumetra ") + LUMETRA_VERSION,
                         "print the version and exit");
    app.set_help_flag("-h,--help", "print this help and exit");
    // Before the commands exist: each copies its parent's formatter.
    app.formatter(std::make_shared<HelpFormatter>());
    Registry registry(app);
#define LUMETRA_COMMAND(name) register_##name(registry);
#include "command_list.h"
#undef LUMETRA_COMMAND
    // Set after the commands exist: CLI11 copies a parent's footer into
    // sub-commands created later, and the conventions belong to the top only.
    app.footer(kRootFooter);
    return run_command_line(app, registry, argc, argv, in, out, err);
  } catch (const std::exception& e) {
    return report(err, e.what(), kExitNegative);
  }
}

}  // namespace lumetra::cli
