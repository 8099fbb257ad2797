#include "Lumetra/openssl_func_def_gm_ecc_512/gmecc512_cert.h"

#include "Lumetra/curve/x509.h"
#include "Lumetra/detail/boundary.h"

using lumetra::curve::kGmEcc512X509;

int OpenSSL_GMECC512CreateCSR(const CertSubjectInfo* subject, const std::uint8_t* x,
                              const std::uint8_t* y, std::uint8_t* out, int* outLength) {
  return lumetra::detail::guarded(
      [&] { return lumetra::curve::create_csr(kGmEcc512X509, subject, x, y, out, outLength); });
}

ResultCode OpenSSL_GMECC512SignCSR(std::uint8_t* out, int* outLength, const std::uint8_t* request,
                                   int requestLength, const std::uint8_t* d, int dLength) {
  return lumetra::detail::guarded([&] {
    return lumetra::curve::sign_csr(kGmEcc512X509, out, outLength, request, requestLength, d,
                                    dLength);
  });
}

ResultCode OpenSSL_GMECC512VerifyCSR(const std::uint8_t* request, int requestLength) {
  return lumetra::detail::guarded(
      [&] { return lumetra::curve::verify_csr(kGmEcc512X509, request, requestLength); });
}

int OpenSSL_GMECC512CreateRootCert(const std::uint8_t* request, int requestLength, int days,
                                   const std::uint8_t* serial, int serialLength, std::uint8_t* out,
                                   int* outLength) {
  return lumetra::detail::guarded([&] {
    return lumetra::curve::create_root_cert(kGmEcc512X509, request, requestLength, days, serial,
                                            serialLength, out, outLength);
  });
}

int OpenSSL_GMECC512CreateUserCert(int days, const std::uint8_t* request, int requestLength,
                                   const std::uint8_t* root, int rootLength,
                                   const std::uint8_t* serial, int serialLength, int certUsage,
                                   std::uint8_t* out, int* outLength) {
  return lumetra::detail::guarded([&] {
    return lumetra::curve::create_user_cert(kGmEcc512X509, days, request, requestLength, root,
                                            rootLength, serial, serialLength, certUsage, out,
                                            outLength);
  });
}

ResultCode OpenSSL_GMECC512SignCert(const std::uint8_t* cert, int certLength, const std::uint8_t* x,
                                    const std::uint8_t* y, const std::uint8_t* d, int dLength,
                                    std::uint8_t* out, int* outLength) {
  return lumetra::detail::guarded([&] {
    return lumetra::curve::sign_cert(kGmEcc512X509, cert, certLength, x, y, d, dLength, out,
                                     outLength);
  });
}

int OpenSSL_GMECC512VerifyCert(const std::uint8_t* cert, int certLength, const std::uint8_t* x,
                               const std::uint8_t* y) {
  return lumetra::detail::guarded(
      [&] { return lumetra::curve::verify_cert(kGmEcc512X509, cert, certLength, x, y); });
}
