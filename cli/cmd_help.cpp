// lumetra help [COMMAND [SUBCOMMAND]]: the help text of a command, as
// "lumetra COMMAND --help" prints it; alone, the help of lumetra itself.
#include <CLI/CLI.hpp>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli_suggest.h"
#include "commands.h"

namespace lumetra::cli {
namespace {

// The sub-command of |parent| called |name|, or null.
const CLI::App* find_command(const CLI::App& parent, const std::string& name) {
  for (const CLI::App* sub : parent.get_subcommands([](const CLI::App*) { return true; })) {
    if (sub->check_name(name)) return sub;
  }
  return nullptr;
}

int run_help(const CLI::App& root, const std::vector<std::string>& names, Io& io) {
  const CLI::App* command = &root;
  for (const std::string& name : names) {
    const CLI::App* sub = find_command(*command, name);
    if (sub == nullptr) {
      if (command_names(*command).empty()) {
        throw UsageError(unexpected_argument_message(*command, name));
      }
      throw UsageError(unknown_command_message(*command, name));
    }
    command = sub;
  }
  // The command's own formatter, given its whole path, writes what
  // "--help" after that path writes.
  io.out << command->get_formatter()->make_help(command, path_of(*command),
                                                CLI::AppFormatMode::Normal);
  return kExitOk;
}

}  // namespace

void register_help(Registry& r) {
  auto names = std::make_shared<std::vector<std::string>>();
  const CLI::App& root = r.root();
  CLI::App& cmd =
      r.add(r.root(), "help", "Print the help of a command, as 'lumetra COMMAND --help' does",
            [names, &root](Io& io) { return run_help(root, *names, io); });
  cmd.add_option("COMMAND", *names,
                 "the command, and its sub-command if it has any (e.g. 'cert user'); none: the "
                 "help of lumetra")
      ->type_name("");
  r.set_help_command(cmd);
}

}  // namespace lumetra::cli
