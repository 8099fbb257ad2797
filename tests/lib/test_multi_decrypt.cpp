// Several readings under one C1 (MultiDecryptStream), on both curves: each
// reading's plaintext and answer equal a DecryptStream's over the same bytes,
// for the two raw layouts of one ciphertext (one reading matches, the other
// does not), messages of 0 to 300 bytes and a few long ones, C2 cut into
// random pieces, with and without plaintext kept; and the calls refuse what
// they cannot do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Lumetra/curve/encrypt_stream.h"
#include "lib/pke_support.h"

namespace {

using namespace pke_test;
using lumetra::curve::DecryptStream;
using lumetra::curve::EncryptStream;
using lumetra::curve::kC3Length;
using lumetra::curve::MultiDecryptStream;

// Where one reading finds C2 and C3 in the bytes.
struct Reading {
  std::size_t c2_offset;
  std::size_t c3_offset;
};

struct Answer {
  ResultCode rc;
  Bytes plain;
};

class MultiDecrypt : public WithGroups {
 protected:
  const lumetra::curve::CurveProfile& profile() const { return curve().facade->profile(); }
  std::size_t c1_length() const { return curve().point_length(); }

  // C1 || C2 || C3 of |msg| (a random k); for an empty message, C1 of a
  // real ciphertext and 32 random bytes.
  Bytes c1c2c3(const Bytes& msg, const KeyPair& key, std::mt19937& rng) const {
    EncryptStream enc;
    EXPECT_EQ(
        enc.begin(profile(), key.x.data(), key.y.data(), std::max<std::size_t>(msg.size(), 1)),
        RC_OK);
    Bytes out(enc.c1(), enc.c1() + enc.c1_length());
    Bytes c2(msg.size());
    if (!msg.empty()) {
      EXPECT_EQ(enc.update(msg.data(), msg.size(), c2.data()), RC_OK);
    }
    out.insert(out.end(), c2.begin(), c2.end());
    Bytes c3(kC3Length);
    if (msg.empty()) {
      for (auto& b : c3) b = static_cast<std::uint8_t>(rng());
    } else {
      EXPECT_EQ(enc.finish(c3.data()), RC_OK);
    }
    out.insert(out.end(), c3.begin(), c3.end());
    return out;
  }

  // The same ciphertext as C1 || C3 || C2.
  Bytes to_c1c3c2(const Bytes& c) const {
    const std::size_t c1 = c1_length();
    Bytes out = slice(c, 0, c1);
    const Bytes c3 = slice(c, c.size() - kC3Length, kC3Length);
    out.insert(out.end(), c3.begin(), c3.end());
    const Bytes c2 = slice(c, c1, c.size() - c1 - kC3Length);
    out.insert(out.end(), c2.begin(), c2.end());
    return out;
  }

  // The two raw readings of |bytes| with C1 at the start.
  std::vector<Reading> raw_readings(const Bytes& bytes) const {
    const std::size_t c1 = c1_length();
    return {{c1, bytes.size() - kC3Length}, {c1 + kC3Length, c1}};
  }

  Answer single(const Bytes& bytes, const Bytes& d, const Reading& r, std::size_t c2Length) const {
    DecryptStream dec;
    Answer a{dec.begin(profile(), bytes.data(), c1_length(), d.data()), {}};
    if (a.rc != RC_OK) return a;
    a.plain.resize(c2Length);
    EXPECT_EQ(dec.update(bytes.data() + r.c2_offset, c2Length, a.plain.data()), RC_OK);
    a.rc = dec.finish(bytes.data() + r.c3_offset);
    return a;
  }

  // Every reading through one MultiDecryptStream, C2 in random pieces; no
  // plaintext kept for the readings in |dropped|.
  std::vector<Answer> multi(const Bytes& bytes, const Bytes& d, const std::vector<Reading>& rs,
                            std::size_t c2Length, std::mt19937& rng,
                            const std::vector<bool>& dropped) const {
    MultiDecryptStream m;
    std::vector<Answer> answers(rs.size());
    const ResultCode begun = m.begin(profile(), bytes.data(), c1_length(), d.data(), rs.size());
    if (begun != RC_OK) {
      for (Answer& a : answers) a.rc = begun;
      return answers;
    }
    for (Answer& a : answers) a.plain.assign(c2Length, 0);
    for (std::size_t at = 0; at < c2Length;) {
      const std::size_t n =
          std::min<std::size_t>(c2Length - at, rng() % 4 == 0 ? rng() % 40000 : rng() % 100);
      std::vector<const std::uint8_t*> in;
      std::vector<std::uint8_t*> out;
      for (std::size_t r = 0; r < rs.size(); ++r) {
        in.push_back(bytes.data() + rs[r].c2_offset + at);
        out.push_back(dropped[r] ? nullptr : answers[r].plain.data() + at);
      }
      EXPECT_EQ(m.update(in.data(), n, out.data()), RC_OK);
      at += n;
    }
    EXPECT_EQ(m.length(), c2Length);
    for (std::size_t r = 0; r < rs.size(); ++r) {
      answers[r].rc = m.finish(r, bytes.data() + rs[r].c3_offset);
    }
    return answers;
  }

  // Both raw layouts of a message of |length| bytes, read both ways at once,
  // against a DecryptStream per reading.
  void check_length(const KeyPair& key, std::size_t length, std::mt19937& rng) const {
    Bytes msg(length);
    for (auto& b : msg) b = static_cast<std::uint8_t>(rng());
    const Bytes a = c1c2c3(msg, key, rng);
    const Bytes layouts[] = {a, to_c1c3c2(a)};
    for (const bool second : {false, true}) {
      const Bytes& bytes = layouts[second ? 1 : 0];
      SCOPED_TRACE(::testing::Message()
                   << "length " << length << (second ? ", c1c3c2 bytes" : ", c1c2c3 bytes"));
      const std::vector<Reading> rs = raw_readings(bytes);
      const std::vector<bool> dropped{rng() % 3 == 0, rng() % 3 == 0};
      const std::vector<Answer> got = multi(bytes, key.d, rs, length, rng, dropped);
      for (std::size_t r = 0; r < rs.size(); ++r) {
        SCOPED_TRACE(r == 0 ? "read as c1c2c3" : "read as c1c3c2");
        const Answer want = single(bytes, key.d, rs[r], length);
        EXPECT_EQ(got[r].rc, want.rc);
        // The layout the bytes are in matches, for every message with a C2.
        EXPECT_EQ(got[r].rc == RC_OK, length > 0 && (r == 1) == second);
        if (!dropped[r]) {
          EXPECT_EQ(got[r].plain, want.plain);
        }
        if (got[r].rc == RC_OK && !dropped[r]) {
          EXPECT_EQ(got[r].plain, msg);
        }
      }
    }
  }
};

INSTANTIATE_TEST_SUITE_P(Curves, MultiDecrypt, ::testing::Values(kSm2, kEcc512), curve_name);

TEST_P(MultiDecrypt, EqualsOneDecryptStreamPerReading) {
  const KeyPair key = new_key();
  std::mt19937 rng(2024);
  for (std::size_t length = 0; length <= 300; ++length) check_length(key, length, rng);
  for (std::size_t length : {4095u, 70001u, (1u << 20) + 17u}) check_length(key, length, rng);
}

// A changed byte of C1, C2 or C3 fails the reading that matched, exactly as
// a DecryptStream does.
TEST_P(MultiDecrypt, ChangedBytesFail) {
  const KeyPair key = new_key();
  std::mt19937 rng(7);
  Bytes msg(1000);
  for (auto& b : msg) b = static_cast<std::uint8_t>(rng());
  const Bytes good = to_c1c3c2(c1c2c3(msg, key, rng));
  const std::size_t c1 = c1_length();
  for (std::size_t at : {std::size_t{10}, c1 + 3, c1 + kC3Length + 500, good.size() - 1}) {
    SCOPED_TRACE(at);
    Bytes bad = good;
    bad[at] ^= 0x20;
    const std::vector<Reading> rs = raw_readings(bad);
    const std::vector<Answer> got = multi(bad, key.d, rs, msg.size(), rng, {false, false});
    for (std::size_t r = 0; r < rs.size(); ++r) {
      EXPECT_EQ(got[r].rc, single(bad, key.d, rs[r], msg.size()).rc);
      EXPECT_NE(got[r].rc, RC_OK);
    }
  }
}

TEST_P(MultiDecrypt, Refusals) {
  const KeyPair key = new_key();
  std::mt19937 rng(3);
  const Bytes msg(40, 0x61);
  const Bytes bytes = c1c2c3(msg, key, rng);
  const std::size_t c1 = c1_length();
  const std::uint8_t* in[2] = {bytes.data() + c1, bytes.data() + c1 + kC3Length};
  std::uint8_t plain[2][8];
  std::uint8_t* out[2] = {plain[0], plain[1]};

  MultiDecryptStream m;
  EXPECT_EQ(m.update(in, 1, out), RC_BAD_ARGUMENT);  // not begun
  EXPECT_EQ(m.finish(0, bytes.data()), RC_BAD_ARGUMENT);
  EXPECT_EQ(m.begin(profile(), bytes.data(), c1, key.d.data(), 0), RC_BAD_ARGUMENT);
  EXPECT_EQ(
      m.begin(profile(), bytes.data(), c1, key.d.data(), MultiDecryptStream::kMaxReadings + 1),
      RC_BAD_ARGUMENT);
  EXPECT_EQ(m.begin(profile(), bytes.data(), c1 - 1, key.d.data(), 2), RC_BAD_ARGUMENT);
  EXPECT_EQ(m.begin(profile(), bytes.data(), c1, nullptr, 2), RC_BAD_ARGUMENT);
  // C1 off the curve: the answer of DecryptStream.
  Bytes offCurve = bytes;
  offCurve[c1 - 1] ^= 1;
  DecryptStream dec;
  const ResultCode single = dec.begin(profile(), offCurve.data(), c1, key.d.data());
  EXPECT_NE(single, RC_OK);
  EXPECT_EQ(m.begin(profile(), offCurve.data(), c1, key.d.data(), 2), single);
  EXPECT_EQ(m.update(in, 1, out), RC_BAD_ARGUMENT);

  ASSERT_EQ(m.begin(profile(), bytes.data(), c1, key.d.data(), 2), RC_OK);
  EXPECT_EQ(m.finish(0, bytes.data() + bytes.size() - kC3Length), RC_BAD_ARGUMENT);  // C2 empty
  ASSERT_EQ(m.begin(profile(), bytes.data(), c1, key.d.data(), 2), RC_OK);
  const std::uint8_t* missing[2] = {in[0], nullptr};
  EXPECT_EQ(m.update(missing, 1, out), RC_BAD_ARGUMENT);
  EXPECT_EQ(m.update(nullptr, 1, out), RC_BAD_ARGUMENT);
  EXPECT_EQ(m.update(in, 0, nullptr), RC_OK);
  EXPECT_EQ(m.update(in, msg.size(), nullptr), RC_OK);
  EXPECT_EQ(m.finish(2, bytes.data()), RC_BAD_ARGUMENT);
  EXPECT_EQ(m.finish(0, nullptr), RC_BAD_ARGUMENT);
  EXPECT_EQ(m.finish(1, bytes.data() + c1), RC_FAILED);
  EXPECT_EQ(m.finish(1, bytes.data() + c1), RC_BAD_ARGUMENT);  // once per reading
  // After a finish no more C2 is taken; the other reading still answers.
  EXPECT_EQ(m.update(in, 1, out), RC_BAD_ARGUMENT);
  EXPECT_EQ(m.finish(0, bytes.data() + bytes.size() - kC3Length), RC_OK);
}

}  // namespace
