#include "cert_cli.h"

#include <openssl/pem.h>
#include <openssl/rand.h>

#include <climits>

#include "Lumetra/curve/ossl_ptr.h"
#include "Lumetra/signed_object.h"

namespace lumetra::cli {
namespace {

// The DER object in |der| is |used| bytes long: bytes after it make the
// value malformed input, refused before any signature is checked.
void refuse_trailing_bytes(const BytesArg& arg, const Bytes& der, std::size_t used,
                           const char* what) {
  if (used < der.size()) {
    const std::size_t extra = der.size() - used;
    throw UsageError(arg.name + ": " + std::to_string(extra) + (extra == 1 ? " byte" : " bytes") +
                     " after the " + what);
  }
}

}  // namespace

Bytes read_request(const BytesArg& arg, Io& io) {
  Bytes der = arg.bytes(io);
  const std::optional<std::size_t> used =
      der.size() > INT_MAX ? std::nullopt : signed_object::request_length(der.data(), der.size());
  if (!used) throw UsageError(arg.name + ": not a certificate request (DER or PEM)");
  refuse_trailing_bytes(arg, der, *used, "certificate request");
  return der;
}

Bytes read_certificate(const BytesArg& arg, Io& io) {
  Bytes der = arg.bytes(io);
  const std::optional<std::size_t> used =
      der.size() > INT_MAX ? std::nullopt
                           : signed_object::certificate_length(der.data(), der.size());
  if (!used) throw UsageError(arg.name + ": not a certificate (DER or PEM)");
  refuse_trailing_bytes(arg, der, *used, "certificate");
  return der;
}

std::optional<Bytes> request_public_key(const Bytes& request) {
  return signed_object::request_key_octets(request.data(), request.size());
}

void write_object(const OutputOption& out, Io& io, const Bytes& der, bool pem, const char* label) {
  if (!pem) {
    write_result(out, io, der);
    return;
  }
  auto bio = ossl::adopt(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio(bio.get(), label, "", der.data(), static_cast<long>(der.size())) <= 0) {
    throw OperationFailed(std::string("--pem: cannot write the ") + label + " PEM");
  }
  char* text = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &text);
  write_result(
      out, io,
      ByteView(reinterpret_cast<const std::uint8_t*>(text), static_cast<std::size_t>(size)),
      Rendering::Raw);
}

Bytes random_serial() {
  Bytes serial(16);
  if (RAND_bytes(serial.data(), static_cast<int>(serial.size())) != 1) {
    throw OperationFailed("--serial: no random serial number available");
  }
  serial[0] &= 0x7F;
  if (serial[0] == 0) serial[0] = 0x01;  // keep all 16 bytes significant
  return serial;
}

}  // namespace lumetra::cli
