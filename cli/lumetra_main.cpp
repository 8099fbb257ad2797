#include <algorithm>
#include <exception>
#include <istream>
#include <new>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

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
    "Keys belong in files: --key @alice.key and --pub @alice.pub read a key file (PEM or DER:\n"
    "EC PRIVATE KEY, PRIVATE KEY, ENCRYPTED PRIVATE KEY, PUBLIC KEY; explicit parameters or\n"
    "the named SM2 curve), the raw key or its hex text; 'lumetra keygen --out alice.key\n"
    "--pub-out alice.pub' writes them. An encrypted key file takes its pass phrase from\n"
    "--password-file PATH or --password-stdin. Hex keys on the command line are visible to\n"
    "other users of the machine.\n"
    "Commands that take data read exactly one of --text TEXT, --hex HEX, --file PATH\n"
    "('-' = standard input), or standard input when none is given.\n"
    "A result prints as upper-case hex and a newline; --out PATH writes its raw bytes to PATH.\n"
    "Exit status: 0 success, 1 the operation failed or the answer is negative,\n"
    "2 bad usage or bad input. Errors are one line on standard error starting 'lumetra: '.\n"
    "Run 'lumetra COMMAND --help' for the options of a command.";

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

// Error texts are printed on one line.
std::string one_line(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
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
    try {
      app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
      return app.exit(e, out, err);
    } catch (const CLI::CallForAllHelp& e) {
      return app.exit(e, out, err);
    } catch (const CLI::CallForVersion& e) {
      return app.exit(e, out, err);
    } catch (const CLI::ParseError& e) {
      return report(err,
                    redact(std::string(e.what())) + " (see '" + command_path(app) + " --help')",
                    kExitUsage);
    }

    const CLI::App* command = chosen_command(app);
    redact.keep_file_names(*command);
    const Runner* run = registry.runner(command);
    if (run == nullptr) {
      const std::string path = command_path(app);
      return report(err,
                    (command == &app ? std::string("no command given")
                                     : "'" + path + "' needs one of: " +
                                           sub_command_names(*command)) +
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
    CLI::App app("lumetra: SM2/SM3 and ECC512 operations for scripts and batch work", "lumetra");
    app.set_version_flag("--version", std::string("lumetra ") + LUMETRA_VERSION,
                         "print the version and exit");
    app.set_help_flag("-h,--help", "print this help and exit");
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
