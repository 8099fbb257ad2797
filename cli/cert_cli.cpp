#include "cert_cli.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <climits>
#include <memory>

namespace lumetra::cli {
namespace {

template <typename T, void (*F)(T*)>
struct Free {
  void operator()(T* p) const { F(p); }
};
using ReqPtr = std::unique_ptr<X509_REQ, Free<X509_REQ, X509_REQ_free>>;
using CertPtr = std::unique_ptr<X509, Free<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Free<BIO, BIO_free_all>>;

// The request that starts |der|; |*end| (when given) is where it ends.
ReqPtr parse_request(const Bytes& der, const unsigned char** end = nullptr) {
  const unsigned char* p = der.data();
  ReqPtr req(d2i_X509_REQ(nullptr, &p, static_cast<long>(der.size())));
  if (end != nullptr) *end = p;
  return req;
}

// Bytes after the DER object that starts |der|: such a value is malformed
// input, refused before any signature is checked.
void refuse_trailing_bytes(const BytesArg& arg, const Bytes& der, const unsigned char* end,
                           const char* what) {
  const auto used = static_cast<std::size_t>(end - der.data());
  if (used < der.size()) {
    const std::size_t extra = der.size() - used;
    throw UsageError(arg.name + ": " + std::to_string(extra) + (extra == 1 ? " byte" : " bytes") +
                     " after the " + what);
  }
}

}  // namespace

Bytes read_request(const BytesArg& arg, Io& io) {
  Bytes der = arg.bytes(io);
  const unsigned char* end = nullptr;
  if (der.empty() || der.size() > INT_MAX || !parse_request(der, &end)) {
    throw UsageError(arg.name + ": not a certificate request (DER or PEM)");
  }
  refuse_trailing_bytes(arg, der, end, "certificate request");
  return der;
}

Bytes read_certificate(const BytesArg& arg, Io& io) {
  Bytes der = arg.bytes(io);
  const unsigned char* p = der.data();
  CertPtr cert(der.empty() || der.size() > INT_MAX
                   ? nullptr
                   : d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (!cert) throw UsageError(arg.name + ": not a certificate (DER or PEM)");
  refuse_trailing_bytes(arg, der, p, "certificate");
  return der;
}

std::optional<Bytes> request_public_key(const Bytes& request) {
  ReqPtr req = parse_request(request);
  if (!req) return std::nullopt;
  const unsigned char* bits = nullptr;
  int length = 0;
  if (X509_PUBKEY_get0_param(nullptr, &bits, &length, nullptr,
                             X509_REQ_get_X509_PUBKEY(req.get())) != 1 ||
      bits == nullptr) {
    return std::nullopt;
  }
  return Bytes(bits, bits + length);
}

Bytes sign_object(const ObjectSigner& sign, const char* what) {
  int length = 0;
  ResultCode rc = sign(nullptr, &length);
  Bytes out(static_cast<std::size_t>(length > 0 ? length : 0));
  if (rc == RC_OK) rc = sign(out.data(), &length);
  if (rc != RC_OK) throw OperationFailed(std::string(what) + ": signing failed");
  out.resize(static_cast<std::size_t>(length));
  return out;
}

void write_object(const OutputOption& out, Io& io, const Bytes& der, bool pem, const char* label) {
  if (!pem) {
    write_result(out, io, der);
    return;
  }
  BioPtr bio(BIO_new(BIO_s_mem()));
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
