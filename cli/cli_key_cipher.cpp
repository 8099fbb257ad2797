/*
 * Registers the cipher option, turns its text into a cipher choice, and encodes a private key
 * under that choice. A command binds the option first, and key_file_cipher reads the text once
 * parsing is done; the cipher it yields is what encode_encrypted_key takes.
 */
#include "cli_key_cipher.h"

#include "commands.h"

namespace lumetra::cli {

void add_cipher_option(CLI::App& cmd, std::string& value, CLI::Option*& option) {
  option = cmd.add_option("--cipher", value,
                          "the cipher of a private key file encrypted with a pass phrase: "
                          "sm4-cbc (PKCS#8 PBES2, PBKDF2 with HMAC-SM3) or aes-256-cbc (PBKDF2 "
                          "with HMAC-SHA256); default aes-256-cbc")
               ->type_name("sm4-cbc|aes-256-cbc");
}

std::optional<keyfile::Pbes2Cipher> key_file_cipher(const std::string& value, bool given,
                                                    bool encrypts) {
  keyfile::Pbes2Cipher cipher = kDefaultKeyFileCipher;
  // The name is looked up only when the option was given, so otherwise the default set above
  // stands. This runs before the pass phrase check, so a misspelt name is reported first even when
  // nothing is encrypted.
  if (given && !keyfile::pbes2_cipher_by_name(value, &cipher)) {
    throw UsageError("--cipher: expected sm4-cbc or aes-256-cbc, got '" + value + "'");
  }
  if (!encrypts) {
    if (given) {
      throw UsageError(
          "--cipher: applies only to a private key file encrypted with a pass phrase "
          "(--password-file or --password-stdin)");
    }
    return std::nullopt;
  }
  return cipher;
}

Bytes encode_encrypted_key(const lumetra::Curve& curve, const Bytes& d, keyfile::Pbes2Cipher cipher,
                           const std::string& pass, bool pem, const char* option) {
  std::size_t length = 0;
  // Called twice: with a null buffer it only sets length, which sizes the buffer for the second
  // call.
  if (keyfile::encode_encrypted_private_key(curve, d.data(), d.size(), cipher, pass.data(),
                                            pass.size(), pem, nullptr, &length) != RC_OK) {
    throw OperationFailed(std::string(option) + ": encoding the key file failed");
  }
  Bytes file(length);
  if (keyfile::encode_encrypted_private_key(curve, d.data(), d.size(), cipher, pass.data(),
                                            pass.size(), pem, file.data(), &length) != RC_OK) {
    throw OperationFailed(std::string(option) + ": encoding the key file failed");
  }
  // The second call gets length by pointer too, so the buffer is cut to the count it leaves there.
  file.resize(length);
  return file;
}

}  // namespace lumetra::cli
