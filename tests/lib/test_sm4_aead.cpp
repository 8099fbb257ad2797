// SM4-GCM and SM4-CCM: every Wycheproof test, valid and invalid, on every
// block path and every GHASH path this machine runs; the streaming rules of
// the AEAD modes (the tag held back, pieces, in place, tampering); CCM's
// message length; and each GHASH path against the portable one, which is
// itself held against the bit-by-bit multiplication of its definition.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Lumetra/sm4_modes_internal.h"
#include "sm4_modes_support.h"

namespace {

using lumetra::Sm4Mode;
using lumetra::Sm4Options;
using namespace sm4_test;
namespace detail = lumetra::sm4_detail;

// Parses with exceptions turned off, so malformed text comes back as a discarded value instead of
// throwing; run_file checks is_discarded() before it uses the document.
nlohmann::json read_json(const std::string& name) {
  std::ifstream f(std::string(LUMETRA_TEST_DATA) + "/wycheproof/" + name);
  EXPECT_TRUE(f.good()) << name;
  return nlohmann::json::parse(f, nullptr, false);
}

// Selects a GHASH path for one scope. The destructor calls ghash_choose again even when an ASSERT
// returns early. Copying is deleted because a copy's destructor would make that call while the
// first object is still in scope.
class GhashChoice {
 public:
  explicit GhashChoice(const std::string& name) : ok_(detail::ghash_choose(name)) {}
  ~GhashChoice() { detail::ghash_choose(""); }
  GhashChoice(const GhashChoice&) = delete;
  GhashChoice& operator=(const GhashChoice&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

// Paths this processor cannot run are left out here, so no test case is instantiated for them.
std::vector<std::string> supported_ghash_paths() {
  std::vector<std::string> names;
  for (const auto& p : detail::ghash_paths()) {
    if (p.supported()) names.push_back(p.name);
  }
  return names;
}

// A block path and a GHASH path to run under; empty: the default.
struct PathPair {
  std::string block;
  std::string ghash;
};

void PrintTo(const PathPair& p, std::ostream* os) {
  *os << (p.block.empty() ? "default" : p.block) << " / "
      << (p.ghash.empty() ? "default" : p.ghash);
}

// Varies one choice at a time and leaves the other at its default: three block paths and two GHASH
// paths would give five pairs, not six.
std::vector<PathPair> path_pairs() {
  std::vector<PathPair> pairs;
  for (const std::string& b : supported_paths()) pairs.push_back({b, ""});
  for (const std::string& g : supported_ghash_paths()) pairs.push_back({"", g});
  return pairs;
}

// gtest wants unique parameter names without dashes. The prefix keeps a GHASH path apart from a
// block path of the same name: "portable" becomes "ghash_portable".
std::string pair_name(const ::testing::TestParamInfo<PathPair>& info) {
  std::string s = info.param.block.empty() ? "ghash_" + info.param.ghash : info.param.block;
  std::replace(s.begin(), s.end(), '-', '_');
  return s;
}

// Wycheproof flags that mark a test as being about a parameter the mode
// does not take; only those may be refused when the cipher is begun.
const std::set<std::string> kParameterFlags = {"ZeroLengthIv", "InvalidNonceSize", "InvalidTagSize",
                                               "InsecureTagSize", "CVE-2017-18330"};

class Sm4Wycheproof : public ::testing::TestWithParam<PathPair> {
 protected:
  // Each test goes through begin first. A refusal is judged against the flags and ends that test;
  // otherwise a valid test is encrypted, and every accepted test, valid or not, is decrypted both
  // in one call and in pieces.
  void run_file(const std::string& file, Sm4Mode mode) {
    // Both choices are named locals because they must stay alive until the whole file has run.
    PathChoice block(GetParam().block);
    ASSERT_TRUE(block.ok());
    GhashChoice ghash(GetParam().ghash);
    ASSERT_TRUE(ghash.ok());
    const nlohmann::json doc = read_json(file);
    ASSERT_FALSE(doc.is_discarded());
    std::mt19937 rng(99);
    // Counted before any refusal can skip the rest of the loop body, so the total compared with
    // numberOfTests at the end includes refused tests.
    std::size_t seen = 0;
    for (const auto& group : doc["testGroups"]) {
      // The file gives the tag size in bits, the options take bytes: 128 becomes 16.
      const std::size_t tag_length = group["tagSize"].get<std::size_t>() / 8;
      for (const auto& t : group["tests"]) {
        ++seen;
        const int id = t["tcId"].get<int>();
        SCOPED_TRACE(file + " tcId " + std::to_string(id));
        const Bytes key = from_hex(t["key"]), iv = from_hex(t["iv"]), aad = from_hex(t["aad"]),
                    msg = from_hex(t["msg"]), ct = from_hex(t["ct"]), tag = from_hex(t["tag"]);
        const std::string result = t["result"];
        bool parameter_test = false;
        for (const auto& f : t["flags"]) parameter_test |= kParameterFlags.count(f) > 0;

        Sm4Options o = options(mode, true, key, iv);
        o.tag_length = tag_length;
        o.aad = aad.empty() ? nullptr : aad.data();
        o.aad_length = aad.size();
        o.message_length = msg.size();
        // Used for begin alone, to learn whether the parameters are accepted; the encryption and
        // decryption below go through crypt and run_pieces.
        lumetra::Sm4Cipher probe;
        if (probe.begin(o) != RC_OK) {
          EXPECT_EQ(result, "invalid")
              << "a valid test refused: " << lumetra::sm4_options_problem(o);
          EXPECT_TRUE(parameter_test) << "refused at begin, but the test is not about parameters";
          continue;
        }
        // The reverse of the refusal check: a test that is invalid because of its parameters must
        // not get past begin.
        EXPECT_FALSE(parameter_test && result == "invalid")
            << "parameters the test says are invalid were accepted";
        // The cipher's output is the ciphertext followed directly by the tag, and decryption takes
        // the same layout as its input.
        const Bytes sealed = concat(ct, tag);
        if (result == "valid") {
          Bytes out;
          ASSERT_EQ(crypt(o, msg, &out), RC_OK);
          EXPECT_EQ(hex(out), hex(sealed));
          const Outcome e = run_pieces(o, msg, rng, true, 23);
          EXPECT_EQ(e.finish, RC_OK);
          EXPECT_EQ(hex(e.out), hex(sealed));
        }
        o.encrypt = false;
        // When decrypting, message_length still counts the message without the tag, although the
        // input passed in is tag_length bytes longer.
        o.message_length = ct.size();
        Bytes plain;
        // The result is kept rather than asserted, because the runs in pieces must finish with the
        // same code whatever the test expects. A result that is neither "valid" nor "invalid" is
        // held to that agreement only.
        const ResultCode rc = crypt(o, sealed, &plain);
        for (bool in_place : {false, true}) {
          const Outcome d = run_pieces(o, sealed, rng, in_place, 23);
          // A wrong tag must not show up in update; the mismatch is reported by finish.
          ASSERT_EQ(d.update, RC_OK);
          EXPECT_EQ(d.finish, rc);
          if (rc == RC_OK) {
            EXPECT_EQ(hex(d.out), hex(msg));
          }
        }
        if (result == "valid") {
          EXPECT_EQ(rc, RC_OK);
          EXPECT_EQ(hex(plain), hex(msg));
        } else if (result == "invalid") {
          EXPECT_EQ(rc, RC_VERIFY_MISMATCH);
        }
      }
    }
    EXPECT_EQ(seen, doc["numberOfTests"].get<std::size_t>());
  }

  static Bytes concat(const Bytes& a, const Bytes& b) {
    Bytes r = a;
    r.insert(r.end(), b.begin(), b.end());
    return r;
  }
};

TEST_P(Sm4Wycheproof, Gcm) { run_file("sm4_gcm_test.json", Sm4Mode::Gcm); }
TEST_P(Sm4Wycheproof, Ccm) { run_file("sm4_ccm_test.json", Sm4Mode::Ccm); }

INSTANTIATE_TEST_SUITE_P(Paths, Sm4Wycheproof, ::testing::ValuesIn(path_pairs()), pair_name);

// ---------------------------------------------------------------------------
// The AEAD streaming rules.

struct AeadCase {
  Sm4Mode mode;
  std::size_t nonce;
  std::size_t tag;
};

// Nonce and tag lengths are in bytes. GCM uses a 12-byte nonce directly in its counter block and
// hashes other lengths, so both routes are taken. For CCM, 7 and 13 are the shortest and longest
// nonces; 13 leaves a 2-byte length field, which still holds the longest message used below, 5000
// bytes.
constexpr AeadCase kAeadCases[] = {
    {Sm4Mode::Gcm, 12, 16}, {Sm4Mode::Gcm, 1, 4},  {Sm4Mode::Gcm, 60, 13},
    {Sm4Mode::Ccm, 7, 16},  {Sm4Mode::Ccm, 13, 4}, {Sm4Mode::Ccm, 11, 10},
};

// The options keep a pointer to the AAD, not a copy, so the caller's aad must outlive them.
// message_length is the plaintext length in both directions.
Sm4Options aead_options(const AeadCase& c, bool encrypt, const Bytes& key, const Bytes& nonce,
                        const Bytes& aad, std::size_t message_length) {
  Sm4Options o = options(c.mode, encrypt, key, nonce);
  o.tag_length = c.tag;
  o.aad = aad.data();
  o.aad_length = aad.size();
  o.message_length = message_length;
  return o;
}

// Random lengths and pieces round-trip; every single changed byte of the
// sealed message, nonce or AAD makes decryption fail.
TEST(Sm4Aead, PiecesRoundTripAndTamperingFails) {
  std::mt19937 rng(5);
  for (const AeadCase& c : kAeadCases) {
    for (std::size_t n : {0, 1, 15, 16, 17, 100, 1000, 5000}) {
      SCOPED_TRACE(std::string(c.mode == Sm4Mode::Gcm ? "GCM" : "CCM") + " nonce " +
                   std::to_string(c.nonce) + " length " + std::to_string(n));
      // The AAD length n % 37 is zero only for n = 0 in this list; 100 gives 26 and 1000 gives 1.
      // The changed-AAD check below is therefore skipped only for the empty message.
      const Bytes key = random_bytes(rng, 16), nonce = random_bytes(rng, c.nonce),
                  aad = random_bytes(rng, n % 37), plain = random_bytes(rng, n);
      const Sm4Options enc = aead_options(c, true, key, nonce, aad, n);
      Bytes sealed;
      ASSERT_EQ(crypt(enc, plain, &sealed), RC_OK);
      ASSERT_EQ(sealed.size(), n + c.tag);
      const Outcome pieces = run_pieces(enc, plain, rng, false, 300);
      EXPECT_EQ(pieces.out, sealed);
      const Sm4Options dec = aead_options(c, false, key, nonce, aad, n);
      const Outcome back = run_pieces(dec, sealed, rng, true, 300);
      ASSERT_EQ(back.finish, RC_OK);
      EXPECT_EQ(back.out, plain);
      // The first, middle and last byte. The last one is in the tag; with an empty message all
      // three are.
      for (std::size_t i : {std::size_t{0}, sealed.size() / 2, sealed.size() - 1}) {
        Bytes bad = sealed;
        bad[i] ^= 0x20;
        Bytes out;
        EXPECT_EQ(crypt(dec, bad, &out), RC_VERIFY_MISMATCH) << "byte " << i;
      }
      Bytes other_nonce = nonce;
      other_nonce[0] ^= 1;
      Bytes out;
      EXPECT_EQ(crypt(aead_options(c, false, key, other_nonce, aad, n), sealed, &out),
                RC_VERIFY_MISMATCH);
      if (!aad.empty()) {
        Bytes other_aad = aad;
        other_aad.back() ^= 1;
        EXPECT_EQ(crypt(aead_options(c, false, key, nonce, other_aad, n), sealed, &out),
                  RC_VERIFY_MISMATCH);
      }
    }
  }
}

// Decryption's input must hold the tag; CCM's data must match
// message_length, and data beyond it is refused by update.
TEST(Sm4Aead, LengthsAreChecked) {
  const Bytes key(16, 1), nonce(12, 2), aad;
  for (const AeadCase& c : kAeadCases) {
    const Bytes n_nonce(c.nonce, 3);
    Bytes out;
    // One byte too few to hold a tag is a bad argument, not a failed verification.
    EXPECT_EQ(crypt(aead_options(c, false, key, n_nonce, aad, 0), Bytes(c.tag - 1, 0), &out),
              RC_BAD_ARGUMENT);
  }
  const AeadCase ccm{Sm4Mode::Ccm, 12, 8};
  const Bytes data(20, 5);
  Bytes out(64);
  std::size_t w = 0;
  {
    lumetra::Sm4Cipher c;
    // CCM authenticates the message length in its first block, so it is fixed at begin. Declaring
    // 19 bytes and passing 20 is refused at once.
    ASSERT_EQ(c.begin(aead_options(ccm, true, key, nonce, aad, 19)), RC_OK);
    EXPECT_EQ(c.update(data.data(), 20, out.data(), &w), RC_BAD_ARGUMENT);
  }
  {
    lumetra::Sm4Cipher c;
    // With 21 declared and 20 passed, update cannot tell that data is missing; only finish can
    // refuse.
    ASSERT_EQ(c.begin(aead_options(ccm, true, key, nonce, aad, 21)), RC_OK);
    ASSERT_EQ(c.update(data.data(), 20, out.data(), &w), RC_OK);
    EXPECT_EQ(c.finish(out.data(), &w), RC_BAD_ARGUMENT);
  }
  {
    // Decryption takes message_length + tag bytes, no more.
    lumetra::Sm4Cipher c;
    // 12 message bytes and the 8-byte tag make exactly the 20 accepted next, so a single further
    // byte is too many.
    ASSERT_EQ(c.begin(aead_options(ccm, false, key, nonce, aad, 12)), RC_OK);
    ASSERT_EQ(c.update(data.data(), 20, out.data(), &w), RC_OK);
    EXPECT_EQ(c.update(data.data(), 1, out.data(), &w), RC_BAD_ARGUMENT);
  }
}

// ---------------------------------------------------------------------------
// GHASH.

// X * Y by SP 800-38D, Algorithm 1: bit by bit, V shifted right with R.
Bytes reference_multiply(const Bytes& x, const Bytes& y) {
  // v holds y times x^i at step i, and z sums the v of each set bit of x.
  Bytes z(16, 0), v = y;
  for (int i = 0; i < 128; ++i) {
    // Bit 0 is the top bit of byte 0; i = 10 reads byte 1 shifted right by 5.
    if ((x[static_cast<std::size_t>(i / 8)] >> (7 - i % 8)) & 1) {
      for (int k = 0; k < 16; ++k) z[static_cast<std::size_t>(k)] ^= v[static_cast<std::size_t>(k)];
    }
    // Read before the shift, which drops this bit.
    const bool lsb = v[15] & 1;
    // Runs from the last byte down so that v[k - 1] is still unshifted when its low bit moves into
    // v[k].
    for (int k = 15; k > 0; --k) {
      v[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(
          (v[static_cast<std::size_t>(k)] >> 1) | (v[static_cast<std::size_t>(k - 1)] << 7));
    }
    v[0] >>= 1;
    // The dropped bit stands for x^128, which reduces to 1 + x + x^2 + x^7. In this bit order that
    // is 0x80 + 0x40 + 0x20 + 0x01 = 0xE1.
    if (lsb) v[0] ^= 0xE1;
  }
  return z;
}

// y is taken by value because path.blocks updates it in place; callers reuse their y0 for the next
// path. The size of blocks must be a multiple of 16, since the division would drop a remainder.
Bytes ghash_with(const detail::GhashPath& path, const Bytes& h, Bytes y, const Bytes& blocks) {
  detail::GhashKey key;
  detail::ghash_init(&key, h.data());
  path.blocks(key, y.data(), blocks.data(), blocks.size() / 16);
  return y;
}

TEST(Sm4Ghash, PortableMatchesTheDefinition) {
  std::mt19937 rng(17);
  const detail::GhashPath& portable = detail::ghash_paths()[0];
  ASSERT_STREQ(portable.name, "portable");
  for (int round = 0; round < 200; ++round) {
    const Bytes h = random_bytes(rng, 16), y0 = random_bytes(rng, 16);
    // Cycles through 0 to 4 blocks; with 0 the starting value must come back unchanged.
    const std::size_t count = round % 5;
    const Bytes blocks = random_bytes(rng, 16 * count);
    Bytes expected = y0;
    // One GHASH step for each block: xor it into the running value, then multiply by the subkey.
    for (std::size_t b = 0; b < count; ++b) {
      for (std::size_t k = 0; k < 16; ++k) expected[k] ^= blocks[16 * b + k];
      expected = reference_multiply(expected, h);
    }
    EXPECT_EQ(hex(ghash_with(portable, h, y0, blocks)), hex(expected));
  }
  // Edge elements: 1 (the top bit), x^127 (the last bit), all ones.
  for (const char* e : {"80000000000000000000000000000000", "00000000000000000000000000000001",
                        "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"}) {
    const Bytes a = from_hex(e);
    // From a zero start, one block equal to the subkey gives a times a, so a single reference
    // multiplication is enough.
    EXPECT_EQ(hex(ghash_with(portable, a, Bytes(16, 0), a)), hex(reference_multiply(a, a))) << e;
  }
}

// Every fast path against the portable one, at block counts around its
// aggregation widths (8 and 16), with random subkeys and data.
TEST(Sm4Ghash, EveryPathMatchesPortable) {
  std::mt19937 rng(23);
  const detail::GhashPath& portable = detail::ghash_paths()[0];
  for (const detail::GhashPath& path : detail::ghash_paths()) {
    if (!path.supported()) continue;
    for (std::size_t count : {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 100, 257}) {
      const Bytes h = random_bytes(rng, 16), y0 = random_bytes(rng, 16),
                  blocks = random_bytes(rng, 16 * count);
      EXPECT_EQ(hex(ghash_with(path, h, y0, blocks)), hex(ghash_with(portable, h, y0, blocks)))
          << path.name << " " << count;
    }
  }
  EXPECT_FALSE(detail::ghash_choose("no-such-path"));
}

}  // namespace
