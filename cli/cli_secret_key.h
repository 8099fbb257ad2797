// Secret keys of the symmetric commands (sm4, mac, kdf hkdf): --key as hex
// on the command line, or @FILE holding the raw key bytes or their hex text.
// Failures throw UsageError naming the option.
#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <string>
#include <vector>

#include "cli_bytes.h"
#include "commands.h"

namespace lumetra::cli {

// add_secret_key_option binds a secret key option; the help shows its forms.
CLI::Option* add_secret_key_option(CLI::App& cmd, const std::string& name, BytesArg& arg,
                                   const std::string& description);

// read_secret_key returns the key of |arg|. A file is read as its raw bytes
// when its length is one of |lengths| (empty: any length is a key), and
// otherwise as hex text when it is one (white space and line ends ignored),
// so that both `head -c 16 /dev/urandom > k` and an editor's hex line work.
// A key typed as hex warns once that other users can read it (ps). The
// length is the caller's to check. Core dumps are turned off first.
Bytes read_secret_key(const BytesArg& arg, Io& io, const std::vector<std::size_t>& lengths = {});

}  // namespace lumetra::cli
