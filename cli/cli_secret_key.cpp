/*
 * Binds a secret key option and reads its value as raw bytes or hex text. The key's length is not
 * enforced here: |lengths| only decides how a file's contents are read, so callers must check the
 * size they get.
 */
#include "cli_secret_key.h"

#include <openssl/crypto.h>

#include <algorithm>

#include "Lumetra/hex.h"
#include "Lumetra/process_guard.h"
#include "cli_keys.h"

namespace lumetra::cli {

CLI::Option* add_secret_key_option(CLI::App& cmd, const std::string& name, BytesArg& arg,
                                   const std::string& description) {
  CLI::Option* option = add_bytes_option(cmd, name, arg, description);
  option->description(description + ": @FILE, e.g. " + name +
                      " @data.key, holding the raw key bytes or their hex text; @- reads "
                      "standard input; hex on the command line is visible to other users");
  option->type_name("@FILE|HEX");
  return option;
}

Bytes read_secret_key(const BytesArg& arg, Io& io, const std::vector<std::size_t>& lengths) {
  // Done before the read, so that the key is never in memory while core dumps are still on.
  lumetra::forbid_core_dumps();
  InputBytes in = arg.read(io);
  Bytes key;
  if (in.source.empty()) {
    key.swap(in.data);
    warn_key_on_command_line(arg, io);
    return key;
  }
  // A size in |lengths| means raw bytes, and hex is not tried. With lengths {16}, a 16-byte file
  // is kept as it is, while 32 hex digits decode to 16 bytes.
  const bool raw_length =
      std::find(lengths.begin(), lengths.end(), in.data.size()) != lengths.end();
  if (!raw_length) {
    lumetra::HexText text = lumetra::read_hex_text(in.data.data(), in.data.size());
    if (text.kind == lumetra::HexText::Kind::Bytes) {
      key.swap(text.bytes);
      return key;
    }
    if (text.kind == lumetra::HexText::Kind::OddDigits) {
      throw UsageError(arg.name + ": " + in.source + " holds hex text with an odd number of " +
                       "digits (" + std::to_string(text.digits) + ")");
    }
  }
  // Raw bytes of a listed length, or contents that are not hex text, returned unchanged whatever
  // their size.
  key.swap(in.data);
  return key;
}

}  // namespace lumetra::cli
