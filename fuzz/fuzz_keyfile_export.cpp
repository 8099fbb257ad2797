// Key and certificate file export on arbitrary bytes, into a private temporary
// folder. Input: one byte (object type: 0 private key, 1 public key,
// 2 certificate, 3 none of them), one byte (encoding: 0 DER, 1 PEM, 2 none),
// one piece (pass phrase, cut at its first zero byte), then the object's bytes.
//
// Properties:
//  - the export answers 0 or -1;
//  - a failed export leaves the file that was there before as it was, and
//    leaves no other file behind;
//  - a successful one leaves exactly the target file; a private key file is
//    readable by its owner only, and reads back (with the pass phrase) to the
//    same scalar; a certificate file reads back to the certificate's DER.
#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_support.h"

using namespace lumetra::fuzz;

namespace {

namespace fs = std::filesystem;

const std::string kPrevious = "the file as it was before the export\n";

fs::path g_folder;

Bytes read_file(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::size_t entries() {
  std::size_t n = 0;
  for (const auto& entry : fs::directory_iterator(g_folder)) {
    (void)entry;
    ++n;
  }
  return n;
}

Bytes der_of(X509* cert) {
  Bytes out = lumetra_test::der_of(cert, i2d_X509);
  FUZZ_CHECK(!out.empty());
  return out;
}

// The private scalar of a key file, as w bytes.
Bytes scalar_of(const Bytes& file, int encoding, const std::string& password) {
  const unsigned char* p = file.data();
  EVP_PKEY* key = nullptr;
  if (encoding == 0) {
    key = d2i_PrivateKey(EVP_PKEY_EC, nullptr, &p, static_cast<long>(file.size()));
  } else {
    BIO* bio = BIO_new_mem_buf(file.data(), static_cast<int>(file.size()));
    FUZZ_CHECK(bio != nullptr);
    key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr,
                                  const_cast<char*>(password.empty() ? "" : password.c_str()));
    BIO_free(bio);
  }
  FUZZ_CHECK(key != nullptr);
  BIGNUM* d = nullptr;
  FUZZ_CHECK(EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY, &d) == 1);
  const Bytes out = lumetra_test::bn_bytes_or_empty(d, 32);
  FUZZ_CHECK(out.size() == 32);
  BN_clear_free(d);
  EVP_PKEY_free(key);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (fs::temp_directory_path() / "lumetra-fuzz-keyfile-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  g_folder = pattern;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(g_folder, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputScope scope;
  if (size > (1u << 20)) return 0;
  Reader in(data, size);
  const int objectType = in.byte() % 4;
  const int encoding = in.byte() % 3;
  const ByteView pass_piece = in.piece();
  const std::string password(
      reinterpret_cast<const char*>(pass_piece.data()),
      std::find(pass_piece.begin(), pass_piece.end(), 0) - pass_piece.begin());
  const ByteView object = in.rest();
  const auto copy = exact_copy(object);

  const fs::path target = g_folder / "exported";
  {
    std::ofstream f(target, std::ios::binary | std::ios::trunc);
    f << kPrevious;
  }
  const int rc = OpenSSL_SM2WriteKeyFile(copy.get(), static_cast<int>(object.size()), objectType,
                                         target.c_str(), encoding, password.c_str());
  FUZZ_CHECK(rc == 0 || rc == -1);
  FUZZ_CHECK(entries() == 1);  // no temporary file left, whatever happened
  const Bytes written = read_file(target);
  struct stat st {};
  FUZZ_CHECK(::stat(target.c_str(), &st) == 0);
  fs::remove(target);

  if (rc != 0) {
    FUZZ_CHECK(written == Bytes(kPrevious.begin(), kPrevious.end()));
    return 0;
  }
  FUZZ_CHECK(objectType <= 2 && encoding <= 1 && !written.empty());

  if (objectType == 0) {
    FUZZ_CHECK(object.size() == 32);
    FUZZ_CHECK((st.st_mode & 077) == 0);
    FUZZ_CHECK(scalar_of(written, encoding, encoding == 1 ? password : "") ==
               Bytes(object.begin(), object.end()));
  } else if (objectType == 2) {
    const unsigned char* p = copy.get();
    X509* given = d2i_X509(nullptr, &p, static_cast<long>(object.size()));
    FUZZ_CHECK(given != nullptr);
    X509* read = nullptr;
    if (encoding == 0) {
      const unsigned char* q = written.data();
      read = d2i_X509(nullptr, &q, static_cast<long>(written.size()));
      FUZZ_CHECK(q == written.data() + written.size());
    } else {
      BIO* bio = BIO_new_mem_buf(written.data(), static_cast<int>(written.size()));
      read = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
      BIO_free(bio);
    }
    FUZZ_CHECK(read != nullptr);
    FUZZ_CHECK(der_of(read) == der_of(given));
    X509_free(read);
    X509_free(given);
  }
  return 0;
}
