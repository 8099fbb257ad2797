// lumetra kdf pbkdf2|hkdf|sm2: key derivation for hand checks and scripts:
// PBKDF2 and HKDF with HMAC-SM3, and the counter-mode KDF of SM2 encryption
// and key agreement.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "Lumetra/kdf.h"
#include "Lumetra/wipe.h"
#include "cli_bytes.h"
#include "cli_curve.h"
#include "cli_output.h"
#include "cli_password.h"
#include "cli_secret_key.h"
#include "commands.h"

namespace lumetra::cli {
namespace {

// The longest output asked of pbkdf2 and sm2: far beyond any key, and a
// mistyped length does not fill the memory.
constexpr std::size_t kLongestDerived = 1024 * 1024;

// The initial 0 lies outside the range check_length accepts, so a length that was never set is
// refused.
struct LengthOption {
  std::size_t value = 0;
};

// The limit in |most| only goes into the help text. Each run function enforces it through
// check_length, so the two must be given the same number.
void add_length_option(CLI::App& cmd, LengthOption& length, const std::string& most) {
  cmd.add_option("--length", length.value, "how many bytes to derive (1 to " + most + ")")
      ->required()
      ->check(whole_number())
      ->type_name("N");
}

// Both ends are included: with a limit of 1048576, the lengths 1 and 1048576 pass, while 0 and
// 1048577 are refused. The run functions call this before they allocate the output buffer.
void check_length(const LengthOption& length, std::size_t most) {
  if (length.value == 0 || length.value > most) {
    throw UsageError("--length: expected 1 to " + std::to_string(most) + " bytes, got " +
                     std::to_string(length.value));
  }
}

// Takes the caller's buffer by non-const reference because it is wiped here, also when writing
// throws. The caller must not use the bytes afterwards.
void write_secret_result(const OutputOption& out, Io& io, Bytes& derived) {
  WipeOnExit wipe(derived);
  write_result(out, io, ByteView(derived));
}

// ---------------------------------------------------------------------------
// pbkdf2

struct Pbkdf2Options {
  BytesArg salt;
  // Kept in 64 bits so that a count too large for the derivation reaches the range check
  // unchanged. Narrowed to 32 bits at once, 4294967296 would turn into 0.
  std::uint64_t iterations = 0;
  LengthOption length;
  PasswordOption password;
  OutputOption out;
};

// The numbers are checked before the salt and the pass phrase are read, so a mistyped count is
// refused without consuming any input.
int run_pbkdf2(const Pbkdf2Options& o, Io& io) {
  check_length(o.length, kLongestDerived);
  if (o.iterations == 0 || o.iterations > std::numeric_limits<std::uint32_t>::max()) {
    throw UsageError("--iterations: expected 1 to " +
                     std::to_string(std::numeric_limits<std::uint32_t>::max()) + ", got " +
                     std::to_string(o.iterations));
  }
  const Bytes salt = o.salt.bytes(io);
  // An empty optional means that no pass phrase was supplied. PBKDF2 has nothing to derive from
  // then, so this is a usage error here, whereas keygen goes on without one.
  const std::optional<Secret> password = read_password(o.password, io);
  if (!password) {
    throw UsageError(
        "--password-file: the pass phrase is needed: give --password-file PATH or "
        "--password-stdin");
  }
  // Refers to the string inside |password|, which therefore has to stay in scope until the
  // derivation is done.
  const std::string& phrase = password->str();
  Bytes derived(o.length.value);
  if (lumetra::pbkdf2_hmac_sm3(reinterpret_cast<const std::uint8_t*>(phrase.data()), phrase.size(),
                               salt.data(), salt.size(), static_cast<std::uint32_t>(o.iterations),
                               derived.data(), derived.size()) != RC_OK) {
    throw OperationFailed("kdf pbkdf2: failed");
  }
  write_secret_result(o.out, io, derived);
  return kExitOk;
}

// ---------------------------------------------------------------------------
// hkdf

struct HkdfOptions {
  BytesArg key;
  BytesArg salt;
  BytesArg info;
  LengthOption length;
  OutputOption out;
};

// HKDF numbers its output blocks with a single byte, so its limit is 255 blocks of one SM3 digest,
// 255 * 32 = 8160 bytes, and not kLongestDerived.
int run_hkdf(const HkdfOptions& o, Io& io) {
  check_length(o.length, lumetra::HKDF_SM3_MAX_LENGTH);
  Bytes ikm = read_secret_key(o.key, io);
  // Set up right after the key is read, so that the key is wiped even if reading the salt or the
  // info throws.
  WipeOnExit wipe_ikm(ikm);
  // A salt left out becomes an empty one. HMAC pads a short key with zeros to its block size, so
  // this gives the same result as the 32 zero bytes named in the help.
  const Bytes salt = o.salt.bytes_or(io, {});
  const Bytes info = o.info.bytes_or(io, {});
  Bytes derived(o.length.value);
  if (lumetra::hkdf_sm3(ikm.data(), ikm.size(), salt.data(), salt.size(), info.data(), info.size(),
                        derived.data(), derived.size()) != RC_OK) {
    throw OperationFailed("kdf hkdf: failed");
  }
  write_secret_result(o.out, io, derived);
  return kExitOk;
}

// ---------------------------------------------------------------------------
// sm2

struct Sm2KdfOptions {
  CurveOption curve;
  BytesArg z;
  LengthOption length;
  OutputOption out;
};

// The curve only selects the KDF. Z is used as the bytes given: it is not split into coordinates
// or checked against the curve.
int run_sm2_kdf(const Sm2KdfOptions& o, Io& io) {
  const lumetra::Curve& curve = o.curve.value();
  check_length(o.length, kLongestDerived);
  Bytes z = o.z.bytes(io);
  // Z is the shared secret from which the key follows, so it is wiped like the derived bytes.
  WipeOnExit wipe_z(z);
  Bytes derived(o.length.value);
  // The curves' own entry points: SM3 on sm2, the ZY256 finalisation on ecc512.
  const auto kdf = &curve == &lumetra::Curve::ecc512() ? GMECC512_KDF : SM2_KDF;
  // The length is passed as an int. check_length has capped it at kLongestDerived, 1048576, so the
  // cast cannot overflow.
  if (kdf(static_cast<int>(derived.size()), derived.data(), z.data(), z.size()) != RC_OK) {
    throw OperationFailed("kdf sm2: failed");
  }
  write_secret_result(o.out, io, derived);
  return kExitOk;
}

}  // namespace

// Each sub-command gets its own options object, shared between the parser's bindings and the
// callback. The longest length shown in the help is made from the same constants that the run
// functions check.
void register_kdf(Registry& r) {
  CLI::App& group = r.add_group(r.root(), "kdf", "Derive key bytes: PBKDF2, HKDF, the SM2 KDF");
  const std::string longest = std::to_string(kLongestDerived);

  auto p = std::make_shared<Pbkdf2Options>();
  CLI::App& pbkdf2 =
      r.add(group, "pbkdf2",
            "PBKDF2 with HMAC-SM3 from a pass phrase (--password-file or --password-stdin)",
            [p](Io& io) { return run_pbkdf2(*p, io); });
  add_bytes_option(pbkdf2, "--salt", p->salt, "the salt")->required();
  pbkdf2.add_option("--iterations", p->iterations, "the iteration count (1 or more)")
      ->required()
      ->check(whole_number())
      ->type_name("N");
  add_length_option(pbkdf2, p->length, longest);
  add_password_options(pbkdf2, p->password);
  add_out_option(pbkdf2, p->out);
  pbkdf2.footer(
      "The pass phrase is the first line of the file or of standard input, without its\n"
      "line end, as for key files; it is never taken from the command line.");

  auto h = std::make_shared<HkdfOptions>();
  CLI::App& hkdf = r.add(group, "hkdf", "HKDF with HMAC-SM3 (extract, then expand)",
                         [h](Io& io) { return run_hkdf(*h, io); });
  add_secret_key_option(hkdf, "--key", h->key, "the input keying material, any number of bytes")
      ->required();
  // Salt and info are not marked required, and run_hkdf replaces a missing one with an empty
  // string of bytes.
  add_bytes_option(hkdf, "--salt", h->salt, "the salt (none: 32 zero bytes)");
  add_bytes_option(hkdf, "--info", h->info, "the context and application information");
  add_length_option(hkdf, h->length, std::to_string(lumetra::HKDF_SM3_MAX_LENGTH));
  add_out_option(hkdf, h->out);

  auto s = std::make_shared<Sm2KdfOptions>();
  CLI::App& sm2 = r.add(group, "sm2",
                        "The counter-mode KDF of SM2 encryption and key agreement (SM3; ZY256 "
                        "on ecc512), for checks by hand",
                        [s](Io& io) { return run_sm2_kdf(*s, io); });
  add_curve_option(sm2, s->curve);
  add_bytes_option(sm2, "--z", s->z,
                   "the shared secret Z (for encryption x2 || y2; for key agreement "
                   "xV || yV || ZA || ZB)")
      ->required();
  add_length_option(sm2, s->length, longest);
  add_out_option(sm2, s->out);
}

}  // namespace lumetra::cli
