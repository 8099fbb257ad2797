// Encryption, decryption and one party's key agreement, per call as the
// workbench makes it: both groups built, the operation, both groups released.
// OpenSSL's EVP SM2 encryption and decryption run in the same process for
// comparison (per call: context, init, operation), and the summary prints
// speed ratios ours/OpenSSL (= OpenSSL CPU time / our CPU time; 1.0 is
// parity) and ECC512/SM2 time ratios.
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Lumetra/curve.h"
#include "Lumetra/curve/profile.h"
#include "Lumetra/lumetra.h"
#include "support/bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using lumetra::Curve;

using lumetra_test::random_bytes;

// A key pair on |c|: d, and the point 04 || x || y, made with OpenSSL.
struct KeyPair {
  // The point takes 1 + 2w bytes, so y starts at offset 33 of 65 for w = 32 and at offset 65 of
  // 129 for w = 64. x() needs no width and takes one only so that both accessors are called alike.
  // The pointers they return are valid as long as this object's point is neither changed nor
  // destroyed.
  Bytes d;
  Bytes point;
  const std::uint8_t* x(std::size_t) const { return point.data() + 1; }
  const std::uint8_t* y(std::size_t w) const { return point.data() + 1 + w; }
};

KeyPair make_key(const Curve& c) {
  // The scope spans the use of the curve's group. The result holds plain byte vectors, so it can
  // outlive the scope.
  CurveScope groups;
  const lumetra_test::KeyPair k = lumetra_test::random_key_of(c.profile().group(), c.width());
  if (k.empty()) {
    std::fprintf(stderr, "no key pair from OpenSSL\n");
    std::exit(1);
  }
  return {k.d, k.point()};
}

void BM_Encrypt(benchmark::State& state, const Curve& c) {
  const KeyPair key = make_key(c);
  const Bytes msg = random_bytes(static_cast<std::size_t>(state.range(0)));
  Bytes out(msg.size() + c.cipher_overhead());
  for (auto _ : state) {
    // Both groups are built whichever curve is measured, so the SM2 figures include the ECC512
    // build and the reverse. BM_GroupBuildsOnly shows how much of the time that is.
    SM2_InitGroup();
    GMECC512_InitGroup();
    // The call takes len by address, so it is set back to the full capacity on each pass and no
    // earlier result limits the next call.
    std::size_t len = out.size();
    if (c.encrypt(msg.data(), msg.size(), key.x(c.width()), key.y(c.width()), out.data(), &len) !=
        RC_OK) {
      state.SkipWithError("encrypt failed");
    }
    // Releasing inside the loop makes the next pass build the groups again; moved outside, the
    // builds would no longer be paid per call.
    CurveRegistry_ReleaseAll();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_Decrypt(benchmark::State& state, const Curve& c) {
  const KeyPair key = make_key(c);
  const Bytes msg = random_bytes(static_cast<std::size_t>(state.range(0)));
  Bytes cipher(msg.size() + c.cipher_overhead());
  {
    // The ciphertext is prepared under a scope of its own, which ends before the timed loop starts
    // building and releasing the groups itself.
    CurveScope groups;
    std::size_t len = cipher.size();
    c.encrypt(msg.data(), msg.size(), key.x(c.width()), key.y(c.width()), cipher.data(), &len);
  }
  Bytes out(msg.size());
  for (auto _ : state) {
    SM2_InitGroup();
    GMECC512_InitGroup();
    std::size_t len = out.size();
    // The whole buffer is passed as ciphertext, which relies on encryption filling exactly
    // msg.size() + cipher_overhead() bytes.
    if (c.decrypt(cipher.data(), cipher.size(), key.d.data(), out.data(), &len) != RC_OK) {
      state.SkipWithError("decrypt failed");
    }
    CurveRegistry_ReleaseAll();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

EVP_PKEY* openssl_key() {
  // The key is generated on the first call and shared by both OpenSSL benchmarks. They fetch it
  // before their loops, so key generation is not timed.
  static EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2");
  return key;
}

void BM_OpenSslEncrypt(benchmark::State& state) {
  EVP_PKEY* key = openssl_key();
  const Bytes msg = random_bytes(static_cast<std::size_t>(state.range(0)));
  // The extra 200 bytes leave room for the point, the digest and the ASN.1 framing that OpenSSL
  // puts around an SM2 ciphertext.
  Bytes out(msg.size() + 200);
  for (auto _ : state) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    std::size_t len = out.size();
    if (EVP_PKEY_encrypt_init(ctx) != 1 ||
        EVP_PKEY_encrypt(ctx, out.data(), &len, msg.data(), msg.size()) != 1) {
      state.SkipWithError("OpenSSL encrypt failed");
    }
    EVP_PKEY_CTX_free(ctx);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_OpenSslDecrypt(benchmark::State& state) {
  EVP_PKEY* key = openssl_key();
  const Bytes msg = random_bytes(static_cast<std::size_t>(state.range(0)));
  Bytes cipher(msg.size() + 200);
  // clen keeps the length actually written: the ASN.1 integers vary in size with the leading bits
  // of the coordinates, so the buffer size would not do as the input length below.
  std::size_t clen = cipher.size();
  {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    EVP_PKEY_encrypt_init(ctx);
    EVP_PKEY_encrypt(ctx, cipher.data(), &clen, msg.data(), msg.size());
    EVP_PKEY_CTX_free(ctx);
  }
  Bytes out(msg.size() + 200);
  for (auto _ : state) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    std::size_t len = out.size();
    if (EVP_PKEY_decrypt_init(ctx) != 1 ||
        EVP_PKEY_decrypt(ctx, out.data(), &len, cipher.data(), clen) != 1) {
      state.SkipWithError("OpenSSL decrypt failed");
    }
    EVP_PKEY_CTX_free(ctx);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// One party's side of the key agreement (the initiator), with its inputs made
// beforehand: both static and temporary key pairs of both sides, both Z values.
void BM_KeyExchange(benchmark::State& state, const Curve& c) {
  // a and b are the static pairs, ra and rb the temporary ones. The timed call uses the private
  // halves of a and ra but only the points of b and rb, as one party would.
  const KeyPair a = make_key(c), ra = make_key(c), b = make_key(c), rb = make_key(c);
  Bytes za(c.aux_digest_length()), zb(c.aux_digest_length());
  const auto* id = reinterpret_cast<const std::uint8_t*>(SM2_DEFAULT_USER_ID);
  {
    CurveScope groups;
    // Each Z value binds a user ID to a static public key. Both sides use the default ID here, so
    // za and zb differ through the points alone.
    c.compute_z(za.data(), a.point.data(), a.point.size(), id, SM2_DEFAULT_USER_ID_LENGTH,
                c.aux_digest());
    c.compute_z(zb.data(), b.point.data(), b.point.size(), id, SM2_DEFAULT_USER_ID_LENGTH,
                c.aux_digest());
  }
  // 16 bytes of key on both curves: SM2's fixed length, chosen on ECC512.
  constexpr int kKeyLength = 16;
  std::uint8_t key[kKeyLength], c02[32], c03[32];
  for (auto _ : state) {
    SM2_InitGroup();
    GMECC512_InitGroup();
    const ResultCode rc =
        c.key_exchange(ra.d.data(), ra.point.data(), true, a.d.data(), b.point.data(),
                       rb.point.data(), za.data(), zb.data(), key, c02, c03, kKeyLength);
    if (rc != RC_OK) state.SkipWithError("key exchange failed");
    CurveRegistry_ReleaseAll();
    benchmark::DoNotOptimize(key);
  }
}

// The group builds alone, for reading the figures above.
void BM_GroupBuildsOnly(benchmark::State& state) {
  // These are the same three calls that surround the operation in our other loops, so subtracting
  // this time from theirs leaves roughly the operation itself. The OpenSSL loops contain no such
  // part.
  for (auto _ : state) {
    SM2_InitGroup();
    GMECC512_InitGroup();
    CurveRegistry_ReleaseAll();
  }
}

// The library joins function, capture name and argument into names such as "BM_Encrypt/SM2/32".
// main() looks results up by these strings, so a renamed benchmark or changed size must be changed
// there too.
BENCHMARK_CAPTURE(BM_Encrypt, SM2, Curve::sm2())->Arg(32)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenSslEncrypt)->Arg(32)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Decrypt, SM2, Curve::sm2())->Arg(32)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenSslDecrypt)->Arg(32)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Encrypt, ECC512, Curve::ecc512())
    ->Arg(32)
    ->Arg(4096)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Decrypt, ECC512, Curve::ecc512())
    ->Arg(32)
    ->Arg(4096)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_KeyExchange, SM2, Curve::sm2())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_KeyExchange, ECC512, Curve::ecc512())->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GroupBuildsOnly)->Unit(benchmark::kMicrosecond);

// Console output as usual, plus the CPU seconds per iteration of every run,
// for the summary. CPU time rather than wall time: the machines this runs on
// are shared, and wall time there measures the neighbours as well.
class Recorder : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.iterations > 0 && !r.error_occurred) {
        // Accumulated time is in seconds whatever display unit a benchmark chose, so the stored
        // values can be divided by one another directly. A later run with the same name replaces
        // the earlier figure.
        seconds_[r.benchmark_name()] = r.cpu_accumulated_time / static_cast<double>(r.iterations);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double get(const std::string& name) const {
    const auto it = seconds_.find(name);
    // Zero stands for a run that was filtered out or failed; print_ratio() turns it into "n/a".
    return it == seconds_.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> seconds_;
};

void print_ratio(const char* label, double numerator, double denominator) {
  if (numerator <= 0 || denominator <= 0) {
    std::printf("%-44s n/a (a run is missing)\n", label);
    return;
  }
  std::printf("%-44s %6.2f\n", label, numerator / denominator);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Recorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);

  const auto t = [&](const std::string& n) { return recorder.get(n); };
  std::printf("\nSpeed ours/OpenSSL (OpenSSL CPU time / our CPU time; target >= 0.9):\n");
  for (const char* size : {"32", "4096"}) {
    const std::string s = size;
    // OpenSSL's time is the numerator, so larger is better for us: 50 us against our 40 us prints
    // 1.25.
    print_ratio(("  SM2 encrypt " + s + " B").c_str(), t("BM_OpenSslEncrypt/" + s),
                t("BM_Encrypt/SM2/" + s));
    print_ratio(("  SM2 decrypt " + s + " B").c_str(), t("BM_OpenSslDecrypt/" + s),
                t("BM_Decrypt/SM2/" + s));
  }
  std::printf("CPU time ECC512/SM2:\n");
  for (const char* size : {"32", "4096"}) {
    const std::string s = size;
    // Both times are ours here, with ECC512 on top, so 3.00 means that ECC512 takes three times as
    // long as SM2.
    print_ratio(("  encrypt " + s + " B").c_str(), t("BM_Encrypt/ECC512/" + s),
                t("BM_Encrypt/SM2/" + s));
    print_ratio(("  decrypt " + s + " B").c_str(), t("BM_Decrypt/ECC512/" + s),
                t("BM_Decrypt/SM2/" + s));
  }
  // The key exchange is registered without a size argument, so its names carry no size suffix.
  print_ratio("  key exchange, one party", t("BM_KeyExchange/ECC512"), t("BM_KeyExchange/SM2"));
  benchmark::Shutdown();
  return 0;
}
