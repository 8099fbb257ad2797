// SM4's modes under random options and data:
//  - begin accepts exactly the options sm4_options_problem finds nothing in;
//  - the input cut into pieces (some empty, cut at points drawn from the
//    input) gives what sm4_crypt gives for the whole, both directions, also
//    when every piece is processed in place;
//  - the output is the same on every block path and GHASH path as on the
//    portable ones;
//  - decrypt(encrypt(x)) == x (zero padding: x without its trailing zeros);
//  - a changed byte of a GCM or CCM message makes decryption fail;
//  - decrypting the raw input as if it were a ciphertext answers the same in
//    pieces as whole.
#include <algorithm>
#include <string>
#include <vector>

#include "Lumetra/sm4.h"
#include "Lumetra/sm4_modes_internal.h"
#include "fuzz_support.h"

using namespace lumetra::fuzz;
using lumetra::Sm4Mode;
using lumetra::Sm4Options;
using lumetra::Sm4Padding;

namespace {

namespace detail = lumetra::sm4_detail;

struct Result {
  ResultCode rc;
  Bytes out;
};

Result one_shot(const Sm4Options& o, const Bytes& in) {
  std::size_t length = 0;
  ResultCode rc = lumetra::sm4_crypt(o, in.data(), in.size(), nullptr, &length);
  if (rc != RC_OK) return {rc, {}};
  Bytes out(length + 1);
  rc = lumetra::sm4_crypt(o, in.data(), in.size(), out.data(), &length);
  out.resize(rc == RC_OK ? length : 0);
  return {rc, out};
}

Result in_pieces(const Sm4Options& o, const Bytes& in, const Bytes& cuts, bool in_place) {
  lumetra::Sm4Cipher c;
  FUZZ_CHECK(c.begin(o) == RC_OK);
  Result r{RC_OK, {}};
  std::size_t at = 0;
  std::size_t k = 0;
  bool was_empty = false;
  while (at < in.size()) {
    std::size_t step = cuts.empty() ? in.size() : cuts[k++ % cuts.size()];
    // Empty pieces, but never two in a row, so that the input runs out.
    if (step == 0 && was_empty) step = 1;
    was_empty = step == 0;
    const std::size_t n = std::min(step, in.size() - at);
    Bytes buf(std::max(c.update_bound(n), n) + 1);
    std::size_t w = 0;
    ResultCode rc;
    if (in_place) {
      std::copy(in.begin() + static_cast<long>(at), in.begin() + static_cast<long>(at + n),
                buf.begin());
      rc = c.update(buf.data(), n, buf.data(), &w);
    } else {
      rc = c.update(in.data() + at, n, buf.data(), &w);
    }
    if (rc != RC_OK) return {rc, {}};
    r.out.insert(r.out.end(), buf.begin(), buf.begin() + static_cast<long>(w));
    at += n;
  }
  Bytes buf(c.finish_bound() + 1);
  std::size_t w = 0;
  r.rc = c.finish(buf.data(), &w);
  r.out.insert(r.out.end(), buf.begin(), buf.begin() + static_cast<long>(w));
  if (r.rc != RC_OK) r.out.clear();
  return r;
}

std::vector<std::string> supported_block_paths() {
  std::vector<std::string> names;
  for (const auto& p : lumetra::sm4_paths()) {
    if (p.supported) names.push_back(p.name);
  }
  return names;
}

std::vector<std::string> supported_ghash_paths() {
  std::vector<std::string> names;
  for (const auto& p : detail::ghash_paths()) {
    if (p.supported()) names.push_back(p.name);
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::string> block_paths = supported_block_paths();
  static const std::vector<std::string> ghash_paths = supported_ghash_paths();
  Reader in(data, size);
  Sm4Options o;
  o.mode = static_cast<Sm4Mode>(in.byte() % 8);
  o.padding = static_cast<Sm4Padding>(in.byte() % 6);
  const std::uint8_t flags = in.byte();
  o.ctr_width = (flags & 1) ? 32 : 128;
  o.xts = (flags & 2) ? lumetra::Sm4XtsTweak::Ieee : lumetra::Sm4XtsTweak::Gb;
  const bool bad_lengths = (flags & 4) != 0;  // lengths drawn freely, mostly refused
  const std::string& block_path = block_paths[in.byte() % block_paths.size()];
  const std::string& ghash_path = ghash_paths[in.byte() % ghash_paths.size()];
  const std::uint8_t tag_byte = in.byte();
  const std::uint8_t tamper = in.byte();

  const std::size_t key_length = o.mode == Sm4Mode::Xts ? 32 : 16;
  std::size_t iv_length = 16;
  if (o.mode == Sm4Mode::Ecb) iv_length = 0;
  if (o.mode == Sm4Mode::Gcm) iv_length = 1 + tag_byte % 40;
  if (o.mode == Sm4Mode::Ccm) iv_length = 7 + tag_byte % 7;
  o.tag_length = o.mode == Sm4Mode::Ccm ? 4 + 2 * (tag_byte % 7) : 4 + tag_byte % 13;
  Bytes key(key_length), iv(iv_length);
  for (auto& b : key) b = in.byte();
  for (auto& b : iv) b = in.byte();
  const ByteView aad_view = in.piece();
  Bytes aad(aad_view.begin(), aad_view.end());
  const ByteView cut_view = in.piece();
  Bytes cuts(cut_view.begin(), cut_view.end());
  const ByteView rest = in.rest();
  Bytes message(rest.begin(), rest.end());
  if (bad_lengths) {
    key.resize(tag_byte % 40);
    iv.resize(tamper % 20);
    o.tag_length = tag_byte % 20;
  }
  o.key = key.data();
  o.key_length = key.size();
  o.iv = iv.data();
  o.iv_length = iv.size();
  const bool aead = o.mode == Sm4Mode::Gcm || o.mode == Sm4Mode::Ccm;
  if (aead) {
    o.aad = aad.data();
    o.aad_length = aad.size();
  }
  o.message_length = message.size();

  {
    lumetra::Sm4Cipher probe;
    const bool accepted = probe.begin(o) == RC_OK;
    FUZZ_CHECK(accepted == lumetra::sm4_options_problem(o).empty());
    if (!accepted) return 0;
  }

  // Encryption: pieces, in place and whole agree (ISO 10126 fills with
  // random bytes, so only its length and its way back are compared).
  const bool random_fill =
      (o.mode == Sm4Mode::Ecb || o.mode == Sm4Mode::Cbc) && o.padding == Sm4Padding::Iso10126;
  o.encrypt = true;
  const Result whole = one_shot(o, message);
  const Result pieces = in_pieces(o, message, cuts, false);
  const Result placed = in_pieces(o, message, cuts, true);
  FUZZ_CHECK(whole.rc == pieces.rc && whole.rc == placed.rc);
  if (!random_fill) FUZZ_CHECK(whole.out == pieces.out && whole.out == placed.out);
  FUZZ_CHECK(whole.out.size() == pieces.out.size());

  // The same on the portable paths as on the chosen ones.
  if (!random_fill) {
    FUZZ_CHECK(lumetra::sm4_choose_path(block_path));
    FUZZ_CHECK(detail::ghash_choose(ghash_path));
    const Result fast = one_shot(o, message);
    lumetra::sm4_choose_path("portable");
    detail::ghash_choose("portable");
    const Result portable = one_shot(o, message);
    lumetra::sm4_choose_path("");
    detail::ghash_choose("");
    FUZZ_CHECK(fast.rc == portable.rc && fast.out == portable.out && fast.out == whole.out);
  }

  if (whole.rc == RC_OK) {
    Sm4Options d = o;
    d.encrypt = false;
    const Result back = in_pieces(d, whole.out, cuts, tamper & 1);
    FUZZ_CHECK(back.rc == RC_OK);
    Bytes expected = message;
    if ((o.mode == Sm4Mode::Ecb || o.mode == Sm4Mode::Cbc) && o.padding == Sm4Padding::Zero) {
      // Zero padding cannot tell the data's trailing zeros from its own.
      const std::size_t last_block =
          expected.size() / 16 * 16 == expected.size() && !expected.empty()
              ? expected.size() - 16
              : expected.size() / 16 * 16;
      while (expected.size() > last_block && expected.back() == 0) expected.pop_back();
    }
    FUZZ_CHECK(back.out == expected);
    if (aead) {
      Bytes bad = whole.out;
      bad[(static_cast<std::size_t>(tamper) * 7919) % bad.size()] ^=
          static_cast<std::uint8_t>(1u << (tamper % 8));
      FUZZ_CHECK(one_shot(d, bad).rc == RC_VERIFY_MISMATCH);
      FUZZ_CHECK(in_pieces(d, bad, cuts, false).rc == RC_VERIFY_MISMATCH);
    }
  }

  // The raw input as a ciphertext: whatever the answer, the same in pieces.
  Sm4Options d = o;
  d.encrypt = false;
  if (o.mode == Sm4Mode::Ccm) {
    d.message_length = message.size() > o.tag_length ? message.size() - o.tag_length : 0;
  }
  const Result raw_whole = one_shot(d, message);
  const Result raw_pieces = in_pieces(d, message, cuts, tamper & 2);
  FUZZ_CHECK(raw_whole.rc == raw_pieces.rc);
  FUZZ_CHECK(raw_whole.out == raw_pieces.out);
  return 0;
}
