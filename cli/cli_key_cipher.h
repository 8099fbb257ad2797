// The --cipher option of the commands that write encrypted private key files
// (keygen, export), and the encoding of such a file. Internal to cli/.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "Lumetra/curve.h"
#include "Lumetra/keyfile.h"
#include "cli_bytes.h"

namespace lumetra::cli {

// The cipher a pass phrase encrypts a key file with when --cipher is not
// given.
inline constexpr keyfile::Pbes2Cipher kDefaultKeyFileCipher = keyfile::Pbes2Cipher::Aes256Cbc;

// add_cipher_option binds --cipher sm4-cbc|aes-256-cbc to |value|.
void add_cipher_option(CLI::App& cmd, std::string& value, CLI::Option*& option);

// key_file_cipher checks --cipher: the cipher named (the default when it is
// not given) when a pass phrase encrypts the file, nothing when none does.
// UsageError for an unknown name, or --cipher without a pass phrase.
std::optional<keyfile::Pbes2Cipher> key_file_cipher(const std::string& value, bool given,
                                                    bool encrypts);

// encode_encrypted_key encodes the private key |d| of |curve| (groups built)
// as a PKCS #8 encrypted key file (PEM or DER); OperationFailed naming
// |option| when it cannot. The caller wipes the result.
Bytes encode_encrypted_key(const lumetra::Curve& curve, const Bytes& d, keyfile::Pbes2Cipher cipher,
                           const std::string& pass, bool pem, const char* option);

}  // namespace lumetra::cli
