// Ciphertext layouts over memory (Lumetra/layout_memory.h) on both curves:
// encryption into each layout, checked by taking the parts apart and
// decrypting them with the one-shot C1 || C2 || C3 operation; decryption of
// every layout by detection, naming the reading; and the failures, which
// leave no plaintext behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Lumetra/cipher_layout.h"
#include "Lumetra/layout_memory.h"
#include "test_support.h"

namespace {

using namespace lumetra_test;
using lumetra::CipherLayout;
using lumetra::LayoutFault;

const char kName[] = "the input";

Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

class LayoutMemoryTest : public WithCurveGroups<const lumetra::Curve*> {
 protected:
  const lumetra::Curve& curve() const { return *GetParam(); }
  void SetUp() override {
    WithCurveGroups::SetUp();
    key_ = random_key(curve());
  }

  // The one-shot decryption of C1 || C2 || C3; empty when it fails.
  Bytes one_shot_decrypt(const Bytes& c1c2c3) const {
    Bytes plain(c1c2c3.size());
    std::size_t n = plain.size();
    if (curve().decrypt(c1c2c3.data(), c1c2c3.size(), key_.d.data(), plain.data(), &n) != RC_OK) {
      return {};
    }
    plain.resize(n);
    return plain;
  }

  // |ct| put back together as C1 (04 || x || y) || C2 || C3 from the parts
  // that |reading| places.
  static Bytes as_c1c2c3(const Bytes& ct, const lumetra::CipherReading& reading) {
    Bytes out(reading.c1, reading.c1 + reading.c1_length);
    const auto at = [&](std::uint64_t i) { return ct.begin() + static_cast<std::ptrdiff_t>(i); };
    out.insert(out.end(), at(reading.c2_offset), at(reading.c2_offset + reading.c2_length));
    out.insert(out.end(), at(reading.c3_offset), at(reading.c3_offset + lumetra::kCipherC3Length));
    return out;
  }

  Bytes laid_out(CipherLayout layout, bool prefixed, const Bytes& msg) const {
    const lumetra::Curve& c = curve();
    Bytes ct(msg.size() + c.cipher_overhead());
    std::size_t length = ct.size();
    EXPECT_EQ(c.encrypt(msg.data(), msg.size(), key_.x.data(), key_.y.data(), ct.data(), &length),
              RC_OK);
    const std::size_t p = c.point_length();
    const Bytes c2(ct.begin() + static_cast<std::ptrdiff_t>(p),
                   ct.begin() + static_cast<std::ptrdiff_t>(p + msg.size()));
    std::uint8_t head[lumetra::kMaxCipherHeadLength];
    const std::size_t n = lumetra::encode_cipher_head(c, layout, prefixed, ct.data(),
                                                      ct.data() + p + msg.size(), c2.size(), head);
    EXPECT_GT(n, 0u);
    Bytes out(head, head + n);
    out.insert(out.end(), c2.begin(), c2.end());
    if (layout == CipherLayout::kC1C2C3) out.insert(out.end(), ct.end() - 32, ct.end());
    return out;
  }

  KeyPair key_;
};

std::string curve_name(const ::testing::TestParamInfo<const lumetra::Curve*>& p) {
  return std::string(p.param->name());
}

INSTANTIATE_TEST_SUITE_P(Curves, LayoutMemoryTest, ::testing::ValuesIn(lumetra::Curve::all()),
                         curve_name);

const CipherLayout kLayouts[] = {CipherLayout::kC1C2C3, CipherLayout::kC1C3C2, CipherLayout::kDer};

// Each layout's ciphertext holds the parts where the layout puts them: the
// reading of that layout, taken apart, is the one-shot ciphertext of the
// message; and detection reads it back as that layout.
TEST_P(LayoutMemoryTest, EncryptsIntoEachLayout) {
  const Bytes msg = bytes("a message of a few words");
  for (CipherLayout layout : kLayouts) {
    SCOPED_TRACE(std::string(lumetra::cipher_layout_name(layout)));
    Bytes ct{0xEE};  // replaced on success
    const lumetra::LayoutStatus s = lumetra::encrypt_to_layout(curve(), key_.xy().data(), layout,
                                                               msg.data(), msg.size(), &ct, kName);
    ASSERT_TRUE(s.ok()) << s.message;
    const std::vector<lumetra::CipherReading> readings = lumetra::cipher_readings(curve(), ct);
    const lumetra::CipherReading* mine = nullptr;
    for (const lumetra::CipherReading& r : readings) {
      if (r.layout == layout && r.c1_on_curve && (layout == CipherLayout::kDer || r.c1_prefixed)) {
        mine = &r;
        break;
      }
    }
    ASSERT_NE(mine, nullptr) << "no " << lumetra::cipher_layout_name(layout) << " reading";
    EXPECT_EQ(mine->length, ct.size());
    EXPECT_EQ(one_shot_decrypt(as_c1c2c3(ct, *mine)), msg);

    Bytes plain;
    const lumetra::LayoutDecryptResult r = lumetra::decrypt_any_layout_in_memory(
        curve(), key_.d.data(), ct.data(), ct.size(), &plain, kName);
    ASSERT_TRUE(r.status.ok()) << r.status.message;
    EXPECT_EQ(r.layout, layout);
    EXPECT_EQ(plain, msg);
  }
}

// Every layout, C1 with and without its 04, decrypts by detection and the
// result says which reading it took.
TEST_P(LayoutMemoryTest, DecryptsEveryLayoutByDetection) {
  struct Case {
    CipherLayout layout;
    bool prefixed;
  };
  const Case cases[] = {{CipherLayout::kC1C2C3, true},
                        {CipherLayout::kC1C2C3, false},
                        {CipherLayout::kC1C3C2, true},
                        {CipherLayout::kC1C3C2, false},
                        {CipherLayout::kDer, false}};
  const Bytes msg = bytes("x");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(lumetra::cipher_layout_name(c.layout)) +
                 (c.prefixed ? " with 04" : " without 04"));
    const Bytes ct = laid_out(c.layout, c.prefixed, msg);
    Bytes plain;
    const lumetra::LayoutDecryptResult r = lumetra::decrypt_any_layout_in_memory(
        curve(), key_.d.data(), ct.data(), ct.size(), &plain, kName);
    ASSERT_TRUE(r.status.ok()) << r.status.message;
    EXPECT_EQ(plain, msg);
    EXPECT_EQ(r.layout, c.layout);
    EXPECT_EQ(r.c1_prefixed, c.prefixed);
    EXPECT_FALSE(r.reading.empty());
  }
}

// A changed ciphertext, the wrong key and bytes that are no ciphertext give
// no plaintext, and what the output held before is gone.
TEST_P(LayoutMemoryTest, FailuresLeaveNoPlaintext) {
  const Bytes msg = bytes("secret words");
  const KeyPair other = random_key(curve());
  Bytes altered = laid_out(CipherLayout::kC1C3C2, true, msg);
  altered.back() ^= 0x01;
  const Bytes intact = laid_out(CipherLayout::kDer, false, msg);
  struct Case {
    const char* what;
    const Bytes* ct;
    const Bytes* d;
    LayoutFault fault;
  };
  const Bytes junk(40, 0x30);
  const Case cases[] = {
      {"altered", &altered, &key_.d, LayoutFault::kFailed},
      {"wrong key", &intact, &other.d, LayoutFault::kFailed},
      {"not a ciphertext", &junk, &key_.d, LayoutFault::kBadInput},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes plain = bytes("left from before");
    const lumetra::LayoutDecryptResult r = lumetra::decrypt_any_layout_in_memory(
        curve(), c.d->data(), c.ct->data(), c.ct->size(), &plain, kName);
    EXPECT_EQ(r.status.fault, c.fault) << r.status.message;
    EXPECT_TRUE(plain.empty());
    EXPECT_FALSE(r.layout.has_value());
  }
}

// Encryption refuses an empty message and a key that is not a point, and
// leaves the output as it was; a missing output buffer is refused.
TEST_P(LayoutMemoryTest, EncryptionRefusals) {
  Bytes off_curve = key_.xy();
  off_curve.back() ^= 0x01;
  const Bytes msg = bytes("m");
  struct Case {
    const char* what;
    const Bytes* xy;
    std::size_t length;
    LayoutFault fault;
  };
  const Bytes xy = key_.xy();
  const Case cases[] = {
      {"empty message", &xy, 0, LayoutFault::kBadInput},
      {"key not a point", &off_curve, 1, LayoutFault::kBadKey},
  };
  for (CipherLayout layout : kLayouts) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(lumetra::cipher_layout_name(layout)) + ": " + c.what);
      Bytes ct{0xEE};
      const lumetra::LayoutStatus s = lumetra::encrypt_to_layout(curve(), c.xy->data(), layout,
                                                                 msg.data(), c.length, &ct, kName);
      EXPECT_EQ(s.fault, c.fault) << s.message;
      EXPECT_EQ(ct, Bytes{0xEE});
    }
  }
  EXPECT_EQ(lumetra::encrypt_to_layout(curve(), xy.data(), CipherLayout::kDer, msg.data(),
                                       msg.size(), nullptr, kName)
                .fault,
            LayoutFault::kBadInput);
  EXPECT_EQ(lumetra::decrypt_any_layout_in_memory(curve(), key_.d.data(), msg.data(), msg.size(),
                                                  nullptr, kName)
                .status.fault,
            LayoutFault::kBadInput);
}

}  // namespace
