// Large messages: the KDF, and encryption and decryption as streams.
//
//  - The KDF alone, 1 MiB of key from a 64-byte secret (x2 || y2 of SM2):
//    the library's prepared counter blocks (SM2_KDF, GMECC512_KDF) against a
//    copy, kept in this file only, of the way the library computed it before
//    (a context copy, a general update of the 4 counter bytes and a general
//    finalisation per block).
//  - Encryption and decryption of a large message (100 MiB by default;
//    LUMETRA_BENCH_LARGE_MIB sets another size) through the library's
//    streams in 64 KiB pieces, the way a command reads and writes a file,
//    against OpenSSL's EVP SM2 encryption and decryption of the same size
//    (one call over the whole message, as its interface takes it) and
//    against the library's SM3 of the same data.
//  - Before any of that, the peak resident memory that the streams add while
//    16 MiB and 256 MiB (LUMETRA_BENCH_MEMORY_MIB sets the second size) pass
//    through an encryption and a decryption stream, each size in a child
//    process of its own.
//
// Figures are CPU time (the machines this runs on are shared; wall time
// there measures the neighbours as well), the median of the repetitions,
// which run interleaved at random so that a change of load falls on every
// side. Ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Lumetra/curve/encrypt_stream.h"
#include "Lumetra/curve/profile.h"
#include "Lumetra/lumetra.h"
#include "bench_ratio.h"
#include "support/bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using lumetra::curve::CurveProfile;
using lumetra::curve::DecryptStream;
using lumetra::curve::EncryptStream;
using lumetra::curve::kC3Length;

constexpr std::size_t kPiece = 64 * 1024;
constexpr int kKdfLength = 1 << 20;

std::size_t env_mib(const char* name, std::size_t fallback) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return fallback;
  const long n = std::strtol(v, nullptr, 10);
  return n > 0 ? static_cast<std::size_t>(n) : fallback;
}

const std::size_t kLargeSize = env_mib("LUMETRA_BENCH_LARGE_MIB", 100) << 20;

Bytes random_bytes(std::size_t n) {
  Bytes b(n);
  // Random in the first MiB, repeated: the cost of the operations does not
  // depend on the bytes, and the generator would take long over 100 MiB.
  const std::size_t head = std::min<std::size_t>(n, 1 << 20);
  RAND_bytes(b.data(), static_cast<int>(head));
  for (std::size_t i = head; i < n; ++i) b[i] = b[i - head];
  return b;
}

// ---- REFERENCE ONLY: the KDF as the library computed it before its counter
// blocks were prepared, kept in this benchmark to measure the change against.
// Not used by the library. The secret is absorbed once; each counter value
// then costs a copy of the whole context, a general update with the four
// counter bytes and a general finalisation.
void reference_kdf_context_copy_per_block(ZyFinalType type, int keyLength, std::uint8_t* out,
                                          const std::uint8_t* secret, std::size_t secretLength) {
  SM3_CTX prefix;
  SM3_Init(&prefix);
  SM3_Update(&prefix, secret, static_cast<std::uint32_t>(secretLength));
  std::uint8_t block[2 * SM3_DIGEST_LENGTH];
  std::size_t remaining = static_cast<std::size_t>(keyLength);
  for (std::uint32_t ct = 1; remaining > 0; ++ct) {
    const std::uint8_t counter[4] = {
        static_cast<std::uint8_t>(ct >> 24), static_cast<std::uint8_t>(ct >> 16),
        static_cast<std::uint8_t>(ct >> 8), static_cast<std::uint8_t>(ct)};
    SM3_CTX ctx = prefix;
    SM3_Update(&ctx, counter, sizeof(counter));
    ZY_Final(&ctx, block, type);
    const std::size_t n = std::min(remaining, SM3_DIGEST_LENGTH);
    std::memcpy(out, block, n);
    out += n;
    remaining -= n;
  }
}
// ---- end of the reference copy.

void BM_Kdf(benchmark::State& state, ZyFinalType type) {
  const Bytes secret = random_bytes(64);
  Bytes out(kKdfLength);
  for (auto _ : state) {
    const ResultCode rc = type == ZY_FINAL_SM3
                              ? SM2_KDF(kKdfLength, out.data(), secret.data(), secret.size())
                              : GMECC512_KDF(kKdfLength, out.data(), secret.data(), secret.size());
    if (rc != RC_OK) state.SkipWithError("KDF failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kKdfLength);
}

void BM_KdfReference(benchmark::State& state, ZyFinalType type) {
  const Bytes secret = random_bytes(64);
  Bytes out(kKdfLength), check(kKdfLength);
  reference_kdf_context_copy_per_block(type, kKdfLength, out.data(), secret.data(), secret.size());
  lumetra::curve::kdf(type, kKdfLength, check.data(), secret.data(), secret.size());
  if (out != check) {
    state.SkipWithError("the reference and the library disagree");
    return;
  }
  for (auto _ : state) {
    reference_kdf_context_copy_per_block(type, kKdfLength, out.data(), secret.data(),
                                         secret.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kKdfLength);
}

// ---- Keys: one OpenSSL SM2 key, and the same key in the library's raw form;
// an ECC512 key made with OpenSSL's arithmetic on the library's group.

struct RawKey {
  Bytes d, x, y;
};

EVP_PKEY* openssl_key() {
  static EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2");
  return key;
}

RawKey raw_sm2_key() {
  RawKey k{Bytes(32), Bytes(32), Bytes(32)};
  BIGNUM* d = nullptr;
  std::uint8_t pub[65];
  std::size_t publen = 0;
  if (EVP_PKEY_get_bn_param(openssl_key(), OSSL_PKEY_PARAM_PRIV_KEY, &d) != 1 ||
      EVP_PKEY_get_octet_string_param(openssl_key(), OSSL_PKEY_PARAM_PUB_KEY, pub, sizeof(pub),
                                      &publen) != 1 ||
      publen != 65) {
    std::fprintf(stderr, "no SM2 key from OpenSSL\n");
    std::exit(1);
  }
  BN_bn2binpad(d, k.d.data(), 32);
  BN_clear_free(d);
  std::memcpy(k.x.data(), pub + 1, 32);
  std::memcpy(k.y.data(), pub + 33, 32);
  return k;
}

RawKey raw_ecc512_key() {
  CurveScope groups;
  const lumetra_test::KeyPair k =
      lumetra_test::random_key_of(CurveRegistry::Group(CurveSlot::GmEcc512), 64);
  if (k.empty()) {
    std::fprintf(stderr, "no ECC512 key from OpenSSL\n");
    std::exit(1);
  }
  return {k.d, k.x, k.y};
}

struct Curve {
  const char* name;
  const CurveProfile* profile;
  RawKey (*key)();
};

const Curve kSm2{"SM2", &lumetra::curve::kSm2Profile, raw_sm2_key};
const Curve kEcc512{"ECC512", &lumetra::curve::kGmEcc512Profile, raw_ecc512_key};

const Bytes& large_message() {
  static const Bytes m = random_bytes(kLargeSize);
  return m;
}

// ---- The streams over the large message, 64 KiB at a time.

// Streams |msg| through an encryption: C2 pieces into one 64 KiB buffer (as
// a command writes each piece out before it reads the next), C1 and C3 kept.
// With |c2|, the whole C2 is kept there instead.
bool stream_encrypt(const CurveProfile& profile, const RawKey& key, const Bytes& msg, Bytes* c1,
                    Bytes* c2, std::uint8_t c3[kC3Length]) {
  EncryptStream enc;
  if (enc.begin(profile, key.x.data(), key.y.data(), msg.size()) != RC_OK) return false;
  if (c1 != nullptr) c1->assign(enc.c1(), enc.c1() + enc.c1_length());
  Bytes piece(c2 != nullptr ? 0 : kPiece);
  for (std::size_t at = 0; at < msg.size(); at += kPiece) {
    const std::size_t n = std::min(kPiece, msg.size() - at);
    std::uint8_t* out = c2 != nullptr ? c2->data() + at : piece.data();
    if (enc.update(msg.data() + at, n, out) != RC_OK) return false;
    benchmark::DoNotOptimize(out);
  }
  return enc.finish(c3) == RC_OK;
}

void BM_StreamEncrypt(benchmark::State& state, const Curve& c) {
  const RawKey key = c.key();
  const Bytes& msg = large_message();
  CurveScope groups;
  std::uint8_t c3[kC3Length];
  for (auto _ : state) {
    if (!stream_encrypt(*c.profile, key, msg, nullptr, nullptr, c3)) {
      state.SkipWithError("encryption failed");
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * msg.size()));
}

void BM_StreamDecrypt(benchmark::State& state, const Curve& c) {
  const RawKey key = c.key();
  const Bytes& msg = large_message();
  CurveScope groups;
  Bytes c1, c2(msg.size());
  std::uint8_t c3[kC3Length];
  if (!stream_encrypt(*c.profile, key, msg, &c1, &c2, c3)) {
    state.SkipWithError("encryption failed");
    return;
  }
  Bytes piece(kPiece);
  for (auto _ : state) {
    DecryptStream dec;
    bool ok = dec.begin(*c.profile, c1.data(), c1.size(), key.d.data()) == RC_OK;
    for (std::size_t at = 0; ok && at < c2.size(); at += kPiece) {
      const std::size_t n = std::min(kPiece, c2.size() - at);
      ok = dec.update(c2.data() + at, n, piece.data()) == RC_OK;
      benchmark::DoNotOptimize(piece.data());
    }
    if (!ok || dec.finish(c3) != RC_OK) state.SkipWithError("decryption failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * msg.size()));
}

void BM_OpenSslEncrypt(benchmark::State& state) {
  const Bytes& msg = large_message();
  Bytes out;
  for (auto _ : state) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(openssl_key(), nullptr);
    std::size_t len = 0;
    bool ok = ctx != nullptr && EVP_PKEY_encrypt_init(ctx) == 1 &&
              EVP_PKEY_encrypt(ctx, nullptr, &len, msg.data(), msg.size()) == 1;
    if (ok) {
      out.resize(len);
      ok = EVP_PKEY_encrypt(ctx, out.data(), &len, msg.data(), msg.size()) == 1;
    }
    if (!ok) state.SkipWithError("OpenSSL encryption failed");
    EVP_PKEY_CTX_free(ctx);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * msg.size()));
}

void BM_OpenSslDecrypt(benchmark::State& state) {
  const Bytes& msg = large_message();
  Bytes cipher;
  {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(openssl_key(), nullptr);
    std::size_t len = 0;
    EVP_PKEY_encrypt_init(ctx);
    EVP_PKEY_encrypt(ctx, nullptr, &len, msg.data(), msg.size());
    cipher.resize(len);
    EVP_PKEY_encrypt(ctx, cipher.data(), &len, msg.data(), msg.size());
    cipher.resize(len);
    EVP_PKEY_CTX_free(ctx);
  }
  Bytes out;
  for (auto _ : state) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(openssl_key(), nullptr);
    std::size_t len = 0;
    bool ok = ctx != nullptr && EVP_PKEY_decrypt_init(ctx) == 1 &&
              EVP_PKEY_decrypt(ctx, nullptr, &len, cipher.data(), cipher.size()) == 1;
    if (ok) {
      out.resize(len);
      ok = EVP_PKEY_decrypt(ctx, out.data(), &len, cipher.data(), cipher.size()) == 1 &&
           len == msg.size();
    }
    if (!ok) state.SkipWithError("OpenSSL decryption failed");
    EVP_PKEY_CTX_free(ctx);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * msg.size()));
}

// The library's SM3 over the same bytes, in the same 64 KiB pieces.
void BM_Sm3(benchmark::State& state) {
  const Bytes& msg = large_message();
  std::uint8_t out[32];
  for (auto _ : state) {
    SM3_CTX ctx;
    SM3_Init(&ctx);
    for (std::size_t at = 0; at < msg.size(); at += kPiece) {
      SM3_Update(&ctx, msg.data() + at,
                 static_cast<std::uint32_t>(std::min(kPiece, msg.size() - at)));
    }
    SM3_Final(&ctx, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * msg.size()));
}

// ---- Peak memory of the streams.

long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(field);
  while (std::getline(in, line)) {
    if (line.compare(0, n, field) == 0) return std::strtol(line.c_str() + n, nullptr, 10);
  }
  return -1;
}

// Starts a new peak: the high-water mark falls back to the present size.
bool reset_peak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

// |total| bytes through an encryption stream and, piece by piece, through a
// decryption stream, in 64 KiB pieces: the resident memory (KiB) by which
// the peak grows, or -1 when it cannot be measured here. Each size runs in a
// child process of its own, so that every run starts from the same memory
// (the child starts as a copy of this process; only the pages it touches
// count).
long stream_peak_growth(std::size_t total, const RawKey& key) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    close(fds[0]);
    long growth = -1;
    CurveScope groups;
    if (reset_peak()) {
      const long before = status_kib("VmRSS:");
      bool ok = before >= 0;
      {
        Bytes piece(kPiece), c2(kPiece), plain(kPiece);
        for (std::size_t i = 0; i < kPiece; ++i) piece[i] = static_cast<std::uint8_t>(i * 131 + 7);
        EncryptStream enc;
        DecryptStream dec;
        ok = ok &&
             enc.begin(lumetra::curve::kSm2Profile, key.x.data(), key.y.data(), total) == RC_OK &&
             dec.begin(lumetra::curve::kSm2Profile, enc.c1(), enc.c1_length(), key.d.data()) ==
                 RC_OK;
        for (std::size_t at = 0; ok && at < total; at += kPiece) {
          const std::size_t n = std::min(kPiece, total - at);
          piece[0] = static_cast<std::uint8_t>(at >> 16);
          ok = enc.update(piece.data(), n, c2.data()) == RC_OK &&
               dec.update(c2.data(), n, plain.data()) == RC_OK;
        }
        std::uint8_t c3[kC3Length];
        ok = ok && enc.finish(c3) == RC_OK && dec.finish(c3) == RC_OK;
      }
      const long peak = status_kib("VmHWM:");
      if (ok && peak >= 0) growth = peak - before;
    }
    const ssize_t written = write(fds[1], &growth, sizeof(growth));
    _exit(written == static_cast<ssize_t>(sizeof(growth)) ? 0 : 1);
  }
  close(fds[1]);
  long growth = -1;
  if (read(fds[0], &growth, sizeof(growth)) != static_cast<ssize_t>(sizeof(growth))) growth = -1;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? growth : -1;
}

// ---- The report.

// Prints the table as usual and keeps the CPU seconds per iteration of every
// repetition.
class Recorder : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !r.error_occurred) {
        seconds_[r.run_name.function_name].push_back(r.cpu_accumulated_time /
                                                     static_cast<double>(r.iterations));
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Median CPU seconds per iteration, or 0 when the benchmark did not run.
  double median(const std::string& name) const {
    const auto it = seconds_.find(name);
    return it == seconds_.end() ? 0 : lumetra::bench::median(it->second);
  }

 private:
  std::map<std::string, std::vector<double>> seconds_;
};

void print_ratio(const char* label, double numerator, double denominator, const char* note) {
  if (numerator <= 0 || denominator <= 0) {
    std::printf("  %-52s n/a (a run is missing)\n", label);
    return;
  }
  std::printf("  %-52s %6.2f  %s\n", label, numerator / denominator, note);
}

}  // namespace

int main(int argc, char** argv) {
  // Memory first, before the large buffers of the timed runs exist.
  const RawKey memoryKey = raw_sm2_key();
  const std::size_t bigMemory = env_mib("LUMETRA_BENCH_MEMORY_MIB", 256) << 20;
  std::vector<std::pair<std::size_t, long>> memory;
  for (std::size_t total : {std::size_t{16} << 20, bigMemory}) {
    memory.emplace_back(total, stream_peak_growth(total, memoryKey));
  }

  const std::string size = std::to_string(kLargeSize >> 20) + "MiB";
  benchmark::RegisterBenchmark("Kdf1MiB_SM3_Library", BM_Kdf, ZY_FINAL_SM3)->Repetitions(9);
  benchmark::RegisterBenchmark("Kdf1MiB_SM3_Reference", BM_KdfReference, ZY_FINAL_SM3)
      ->Repetitions(9);
  benchmark::RegisterBenchmark("Kdf1MiB_ZY256_Library", BM_Kdf, ZY_FINAL_256)->Repetitions(9);
  benchmark::RegisterBenchmark("Kdf1MiB_ZY256_Reference", BM_KdfReference, ZY_FINAL_256)
      ->Repetitions(9);
  const auto large = [&](const std::string& name, auto fn, auto... args) {
    benchmark::RegisterBenchmark((name + "/" + size).c_str(), fn, args...)
        ->Iterations(1)
        ->Repetitions(3)
        ->Unit(benchmark::kMillisecond);
  };
  large("StreamEncrypt_SM2", BM_StreamEncrypt, kSm2);
  large("StreamDecrypt_SM2", BM_StreamDecrypt, kSm2);
  large("StreamEncrypt_ECC512", BM_StreamEncrypt, kEcc512);
  large("StreamDecrypt_ECC512", BM_StreamDecrypt, kEcc512);
  large("OpenSslEncrypt_SM2", BM_OpenSslEncrypt);
  large("OpenSslDecrypt_SM2", BM_OpenSslDecrypt);
  large("SM3", BM_Sm3);

  if (!lumetra::bench::initialize_interleaved(argc, argv)) return 1;
  Recorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);

  const auto t = [&](const std::string& name) { return recorder.median(name); };
  const auto l = [&](const std::string& name) { return t(name + "/" + size); };
  std::printf("\nKDF, 1 MiB of key (reference CPU time / library CPU time; > 1: faster):\n");
  print_ratio("SM2_KDF against the per-block context copy", t("Kdf1MiB_SM3_Reference"),
              t("Kdf1MiB_SM3_Library"), "");
  print_ratio("GMECC512_KDF against the per-block context copy", t("Kdf1MiB_ZY256_Reference"),
              t("Kdf1MiB_ZY256_Library"), "");

  std::printf("\n%s message, streams in 64 KiB pieces:\n", size.c_str());
  std::printf(" speed against OpenSSL EVP SM2 (OpenSSL CPU time / ours; > 1: faster):\n");
  print_ratio("SM2 encryption", l("OpenSslEncrypt_SM2"), l("StreamEncrypt_SM2"), "");
  print_ratio("SM2 decryption", l("OpenSslDecrypt_SM2"), l("StreamDecrypt_SM2"), "");
  std::printf(" cost against SM3 of the same bytes (our CPU time / SM3's):\n");
  print_ratio("SM2 encryption", l("StreamEncrypt_SM2"), l("SM3"), "(at most 3 wanted)");
  print_ratio("SM2 decryption", l("StreamDecrypt_SM2"), l("SM3"), "(at most 3 wanted)");
  print_ratio("ECC512 encryption", l("StreamEncrypt_ECC512"), l("SM3"), "(at most 3 wanted)");
  print_ratio("ECC512 decryption", l("StreamDecrypt_ECC512"), l("SM3"), "(at most 3 wanted)");

  std::printf(
      "\nPeak resident memory added while a message passes through an encryption\n"
      "and a decryption stream (SM2, 64 KiB pieces; the three piece buffers, the\n"
      "operations' own allocations and the pages a child process copies included):\n");
  for (const auto& [total, kib] : memory) {
    if (kib < 0) {
      std::printf("  %6zu MiB: not measured here (needs /proc/self/clear_refs)\n", total >> 20);
    } else {
      std::printf("  %6zu MiB: %ld KiB\n", total >> 20, kib);
    }
  }
  benchmark::Shutdown();
  return 0;
}
