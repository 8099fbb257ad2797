#include "Lumetra/openssl_func_def/sm2_cert.h"

#include "Lumetra/curve/x509.h"
#include "Lumetra/detail/boundary.h"

using lumetra::curve::kSm2X509;

int OpenSSL_SM2CreateCSR(const CertSubjectInfo* subject, const std::uint8_t* x,
                         const std::uint8_t* y, std::uint8_t* out, int* outLength) {
  return lumetra::detail::guarded(
      [&] { return lumetra::curve::create_csr(kSm2X509, subject, x, y, out, outLength); });
}

ResultCode OpenSSL_SM2SignCSR(std::uint8_t* out, int* outLength, const std::uint8_t* request,
                              int requestLength, const std::uint8_t* d, int dLength) {
  return lumetra::detail::guarded([&] {
    return lumetra::curve::sign_csr(kSm2X509, out, outLength, request, requestLength, d, dLength);
  });
}

ResultCode OpenSSL_SM2VerifyCSR(const std::uint8_t* request, int requestLength) {
  return lumetra::detail::guarded(
      [&] { return lumetra::curve::verify_csr(kSm2X509, request, requestLength); });
}

int OpenSSL_SM2CreateRootCert(const std::uint8_t* request, int requestLength, int days,
                              const std::uint8_t* serial, int serialLength, std::uint8_t* out,
                              int* outLength) {
  return lumetra::detail::guarded([&] {
    return lumetra::curve::create_root_cert(kSm2X509, request, requestLength, days, serial,
                                            serialLength, out, outLength);
  });
}

int OpenSSL_SM2CreateUserCert(int days, const std::uint8_t* request, int requestLength,
                              const std::uint8_t* root, int rootLength, const std::uint8_t* serial,
                              int serialLength, int certUsage, std::uint8_t* out, int* outLength) {
  return lumetra::detail::guarded([&] {
    return lumetra::curve::create_user_cert(kSm2X509, days, request, requestLength, root,
                                            rootLength, serial, serialLength, certUsage, out,
                                            outLength);
  });
}

ResultCode OpenSSL_SM2SignCert(const std::uint8_t* cert, int certLength, const std::uint8_t* x,
                               const std::uint8_t* y, const std::uint8_t* d, int dLength,
                               std::uint8_t* out, int* outLength) {
  return lumetra::detail::guarded([&] {
    return lumetra::curve::sign_cert(kSm2X509, cert, certLength, x, y, d, dLength, out, outLength);
  });
}

int OpenSSL_SM2VerifyCert(const std::uint8_t* cert, int certLength, const std::uint8_t* x,
                          const std::uint8_t* y) {
  return lumetra::detail::guarded(
      [&] { return lumetra::curve::verify_cert(kSm2X509, cert, certLength, x, y); });
}
