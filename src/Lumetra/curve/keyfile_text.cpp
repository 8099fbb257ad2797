// A key file as the text a key box holds.
#include <cctype>
#include <string>

#include "Lumetra/keyfile.h"
#include "Lumetra/pem.h"

namespace lumetra::keyfile {

const char* label_of(Structure structure) {
  switch (structure) {
    case Structure::EcPrivateKey:
      return "EC PRIVATE KEY";
    case Structure::PrivateKeyInfo:
      return "PRIVATE KEY";
    case Structure::EncryptedPrivateKey:
      return "ENCRYPTED PRIVATE KEY";
    case Structure::PublicKeyInfo:
      return "PUBLIC KEY";
    case Structure::Certificate:
      return "CERTIFICATE";
    case Structure::Request:
      return "CERTIFICATE REQUEST";
  }
  // A value that matches no case gets an empty label rather than null, so the result can still be
  // read as a C string.
  return "";
}

namespace {

// Spaces, tabs and line breaks may stand anywhere between digits: "30 82" passes, "30:82" stops at
// the colon. Digits are not counted in pairs, so an odd number passes too.
bool is_hex_text(const std::uint8_t* data, std::size_t length) {
  bool digit = false;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char c = data[i];
    if (std::isxdigit(c) != 0) {
      digit = true;
    } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
      return false;
    }
  }
  // Input of blanks alone reaches this point with no digit seen and is refused.
  return digit;
}

}  // namespace

bool key_file_text(const std::uint8_t* data, std::size_t length, std::string* text) {
  if (text == nullptr) return false;
  text->clear();
  if (length > 0 && data == nullptr) return false;
  if (length == 0) return false;
  // Input that is already text is copied byte for byte, hex included; only other input goes on to
  // be identified and wrapped in PEM.
  if (pem::looks_like_pem(data, length) || is_hex_text(data, length)) {
    text->assign(reinterpret_cast<const char*>(data), length);
    return true;
  }
  Structure structure;
  if (!identify(data, length, &structure)) return false;
  *text = pem::encode_block(label_of(structure), data, length);
  return !text->empty();
}

}  // namespace lumetra::keyfile
