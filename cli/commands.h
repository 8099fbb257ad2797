// The lumetra command line: the framework every command is written against.
//
// A command is a function over its parsed options and the three streams in
// Io; it never touches std::cin/std::cout/std::cerr, so tests run it
// in-process through lumetra_main(). Conventions shared by all commands:
//   exit 0  success, or a positive answer ("valid", "on curve");
//   exit 1  the operation failed or the answer is negative (throw
//           OperationFailed, or print the answer and return kExitNegative);
//   exit 2  bad usage or bad input (throw UsageError, or let CLI11 reject it).
// Errors reach standard error as exactly one line "lumetra: <message>"; the
// message starts with the option it is about ("--pub: expected 64 bytes ...").
//
// HOW TO ADD A COMMAND
//
// 1. Create cli/cmd_<name>.cpp (cli/*.cpp is globbed into lumetra_cli; re-run
//    the CMake configure step once after adding the file). Keep the file
//    compiling at all times (write it as cmd_<name>.cpp.wip until it does).
//    Shape, with the helpers of cli_io.h:
//
//      #include "cli_io.h"
//      #include "commands.h"
//
//      namespace lumetra::cli {
//      namespace {
//      struct ZOptions {
//        CurveOption curve;   // --curve sm2|ecc512
//        BytesArg pub;        // --pub HEX|@PATH
//        BytesArg id;         // --id HEX|@PATH
//        OutputOption out;    // --out PATH
//      };
//
//      int run_z(const ZOptions& o, Io& io) {
//        const Curve curve = o.curve.value();
//        const Bytes pub = read_public_key(o.pub, curve);        // x || y, length checked
//        const Bytes id = o.id.bytes_or(Bytes(SM2_DEFAULT_USER_ID,
//                                             SM2_DEFAULT_USER_ID + SM2_DEFAULT_USER_ID_LENGTH));
//        CurveScope groups;                                      // both groups for this action
//        Bytes z(...);
//        if (SM2_... != RC_OK) throw OperationFailed("z: computing Z failed");
//        write_result(o.out, io, z);                             // HEX line, or raw bytes to --out
//        return kExitOk;
//      }
//      }  // namespace
//
//      void register_z(Registry& r) {
//        auto o = std::make_shared<ZOptions>();
//        CLI::App& cmd = r.add(r.root(), "z", "Compute the identity digest Z of a public key",
//                              [o](Io& io) { return run_z(*o, io); });
//        add_curve_option(cmd, o->curve);
//        add_bytes_option(cmd, "--pub", o->pub, "public key, x || y or 04 || x || y")->required();
//        add_bytes_option(cmd, "--id", o->id, "identity (default the 16 bytes 1234567812345678)");
//        add_out_option(cmd, o->out);
//      }
//      }  // namespace lumetra::cli
//
//    Options live in a struct held by a shared_ptr that the run lambda captures
//    (the Registry keeps it alive while the command runs). Bind plain options
//    with cmd.add_option / cmd.add_flag as usual; use the cli_io.h helpers for
//    byte parameters, data input (add_data_options, read_all or ByteSource),
//    output (add_out_option, write_result, ResultSink, print_named), --curve
//    and passwords, so every command behaves the same. Commands with
//    sub-commands ("cert root|user|verify") call r.add_group(r.root(), "cert",
//    ...) and then r.add(group, "root", ...) for each leaf.
//    Byte parameters are decoded inside the run function (not while parsing),
//    so that --help always wins over a bad value.
//
// 2. Add one line LUMETRA_COMMAND(<name>) to cli/command_list.h, at the place
//    where `lumetra --help` should list it. <name> is the C++ identifier in
//    register_<name>; the command's spelling on the command line is whatever
//    the file passes to r.add ("check-point" is registered by
//    register_check_point).
//
//    Every line needs its cmd_<name>.cpp in the same commit, or the binary
//    stops linking. When the working file also holds lines of commands not
//    committed yet, stage the committed list plus your line only:
//      git show HEAD:cli/command_list.h > /tmp/list.h
//      echo 'LUMETRA_COMMAND(<name>)' >> /tmp/list.h
//      git update-index --cacheinfo 100644,$(git hash-object -w /tmp/list.h),cli/command_list.h
//      git add cli/cmd_<name>.cpp ... && git commit -m "..."
//
// 3. Test it in tests/cli/test_cli_<name>.cpp with run_cli() from
//    tests/cli/cli_harness.h (in-process: exit status, stdout, stderr), and a
//    few runs of the real binary with run_exe() where the process boundary
//    matters.
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <stdexcept>
#include <string>

#include <CLI/CLI.hpp>

namespace lumetra::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitNegative = 1;  // operation failed, or a negative answer
inline constexpr int kExitUsage = 2;     // bad usage or bad input

// The streams a command reads and writes.
struct Io {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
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

 private:
  CLI::App& root_;
  std::map<const CLI::App*, Runner> runners_;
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
