// Streaming decryption with layout detection, encryption into a layout and
// conversion between layouts (Lumetra/layout_decrypt.h, layout_encode.h),
// through their API on both curves. The output is a recorder that notes
// every write, drop and commit, and whether the input's C3 had been read
// when a piece arrived: a sink that cannot take back must get nothing before
// that, and no sink is committed when C3 does not match.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Lumetra/cipher_layout.h"
#include "Lumetra/layout_decrypt.h"
#include "Lumetra/layout_encode.h"
#include "Lumetra/layout_io.h"
#include "test_support.h"

namespace {

using namespace lumetra_test;
using lumetra::CipherLayout;
using lumetra::LayoutFault;

constexpr std::size_t kC3 = lumetra::kCipherC3Length;
const char kFailed[] = "decryption failed (wrong key, wrong curve or altered ciphertext)";
const char kName[] = "--file";

// A ciphertext or message in memory, read at any offset. It remembers the
// furthest byte handed out, and can change one byte once |changeAfter| reads
// have been made (a file edited between two passes).
class MemorySource final : public lumetra::RandomSource {
 public:
  explicit MemorySource(Bytes bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::size_t read_at(std::uint64_t offset, std::uint8_t* buffer, std::size_t length) override {
    if (change_after_ && reads_ == *change_after_) bytes_[change_at_] ^= 1;
    ++reads_;
    if (offset >= bytes_.size()) return 0;
    const std::size_t n = std::min<std::size_t>(length, bytes_.size() - offset);
    std::memcpy(buffer, bytes_.data() + offset, n);
    furthest_ = std::max<std::uint64_t>(furthest_, offset + n);
    return n;
  }
  void change_after(std::size_t reads, std::size_t at) {
    change_after_ = reads;
    change_at_ = at;
  }
  std::size_t reads() const { return reads_; }
  bool read_to_end() const { return furthest_ == bytes_.size(); }

 private:
  Bytes bytes_;
  std::uint64_t furthest_ = 0;
  std::size_t reads_ = 0;
  std::optional<std::size_t> change_after_;
  std::size_t change_at_ = 0;
};

// The same bytes read once in order, with the length known up front or not
// (a pipe).
class MemoryStream final : public lumetra::ByteStream {
 public:
  MemoryStream(Bytes bytes, bool sized) : bytes_(std::move(bytes)), sized_(sized) {}
  std::size_t read(std::uint8_t* buffer, std::size_t length) override {
    const std::size_t n = std::min(length, bytes_.size() - at_);
    if (n > 0) std::memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    return n;
  }
  std::optional<std::uint64_t> known_size() const override {
    if (sized_) return bytes_.size();
    return std::nullopt;
  }
  bool read_to_end() const { return at_ == bytes_.size(); }

 private:
  Bytes bytes_;
  bool sized_;
  std::size_t at_ = 0;
};

// The output, recorded. |input_done| says whether the input has been read
// to its end (so its C3 has been seen); a piece that reaches a sink that
// cannot take back before then is a fault.
class RecordingSink final : public lumetra::ByteSink {
 public:
  RecordingSink(bool takesBack, std::function<bool()> inputDone)
      : takes_back_(takesBack), input_done_(std::move(inputDone)) {}
  void open() override { ++opens; }
  bool can_take_back() const override { return takes_back_; }
  void write(const std::uint8_t* data, std::size_t length) override {
    EXPECT_EQ(commits, 0) << "written after commit";
    if (!takes_back_ && length > 0 && !input_done_()) ++early_writes;
    got.insert(got.end(), data, data + length);
  }
  void drop() override {
    EXPECT_TRUE(takes_back_) << "drop on a sink that cannot take back";
    ++drops;
    got.clear();
  }
  void commit() override { ++commits; }

  int opens = 0, drops = 0, commits = 0, early_writes = 0;
  Bytes got;

 private:
  bool takes_back_;
  std::function<bool()> input_done_;
};

class LayoutStreamTest : public WithCurveGroups<const lumetra::Curve*> {
 protected:
  const lumetra::Curve& curve() const { return *GetParam(); }
  void SetUp() override {
    WithCurveGroups::SetUp();
    key_ = random_key(curve());
  }

  Bytes message(std::size_t n) const {
    Bytes m(n);
    for (std::size_t i = 0; i < n; ++i) m[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return m;
  }

  // The parts of |msg| encrypted by the one-shot operation.
  struct Parts {
    Bytes c1, c2, c3;
  };
  Parts encrypt_parts(const Bytes& msg) const {
    const lumetra::Curve& c = curve();
    Bytes out(msg.size() + c.cipher_overhead());
    std::size_t length = out.size();
    EXPECT_EQ(c.encrypt(msg.data(), msg.size(), key_.x.data(), key_.y.data(), out.data(), &length),
              RC_OK);
    const auto at = [&](std::size_t i) { return out.begin() + static_cast<long>(i); };
    const std::size_t p = c.point_length();
    return {Bytes(at(0), at(p)), Bytes(at(p), at(p + msg.size())),
            Bytes(at(p + msg.size()), out.end())};
  }

  // The parts laid out with the head encoder.
  Bytes assemble(CipherLayout layout, bool prefixed, const Parts& p) const {
    std::uint8_t head[lumetra::kMaxCipherHeadLength];
    const std::size_t n = lumetra::encode_cipher_head(curve(), layout, prefixed, p.c1.data(),
                                                      p.c3.data(), p.c2.size(), head);
    EXPECT_GT(n, 0u);
    Bytes laid(head, head + n);
    laid.insert(laid.end(), p.c2.begin(), p.c2.end());
    if (layout == CipherLayout::kC1C2C3) laid.insert(laid.end(), p.c3.begin(), p.c3.end());
    return laid;
  }

  Bytes cipher(CipherLayout layout, bool prefixed, const Bytes& msg) const {
    return assemble(layout, prefixed, encrypt_parts(msg));
  }

  KeyPair key_;
};

std::string curve_name(const ::testing::TestParamInfo<const lumetra::Curve*>& p) {
  return std::string(p.param->name());
}

INSTANTIATE_TEST_SUITE_P(Curves, LayoutStreamTest, ::testing::ValuesIn(lumetra::Curve::all()),
                         curve_name);

struct LayoutCase {
  CipherLayout layout;
  bool prefixed;
  const char* reading;
};
const LayoutCase kLayouts[] = {
    {CipherLayout::kC1C2C3, true, "c1c2c3 (C1 as 04 || x || y)"},
    {CipherLayout::kC1C2C3, false, "c1c2c3 (C1 as x || y without 04)"},
    {CipherLayout::kC1C3C2, true, "c1c3c2 (C1 as 04 || x || y)"},
    {CipherLayout::kC1C3C2, false, "c1c3c2 (C1 as x || y without 04)"},
    {CipherLayout::kDer, false, "der"},
};
// Message lengths: one byte, across a piece boundary of the stream, and
// long enough that the window moves several times.
const std::size_t kLengths[] = {1, lumetra::kLayoutChunk + 5, 3 * lumetra::kLayoutChunk};

// Each layout, named, from a stream of known and of unknown length, into a
// sink that can take back and one that cannot: the message, committed once,
// and nothing shown early.
TEST_P(LayoutStreamTest, NamedLayoutDecryptsEveryLayout) {
  for (const LayoutCase& lc : kLayouts) {
    for (std::size_t n : kLengths) {
      const Bytes msg = message(n);
      const Bytes ct = cipher(lc.layout, lc.prefixed, msg);
      for (bool sized : {true, false}) {
        for (bool takes_back : {true, false}) {
          SCOPED_TRACE(std::string(lc.reading) + " n=" + std::to_string(n) +
                       (sized ? " sized" : " pipe") + (takes_back ? " file" : " terminal"));
          MemoryStream in(ct, sized);
          RecordingSink out(takes_back, [&] { return in.read_to_end(); });
          const lumetra::LayoutDecryptResult r =
              lumetra::decrypt_in_layout(curve(), key_.d.data(), lc.layout, in, out, kName);
          ASSERT_TRUE(r.status.ok()) << r.status.message;
          EXPECT_EQ(r.reading, lc.reading);
          EXPECT_EQ(r.layout, lc.layout);
          EXPECT_EQ(r.c1_prefixed, lc.prefixed);
          EXPECT_EQ(out.got, msg);
          EXPECT_EQ(out.opens, 1);
          EXPECT_EQ(out.commits, 1);
          EXPECT_EQ(out.early_writes, 0);
        }
      }
    }
  }
}

// Auto finds every layout by structure and C3, and releases only the
// winner. C1 || C2 || C3 wins in one pass; C1 || C3 || C2 drops what the
// first pass wrote into a sink that can take back, and decrypts again.
TEST_P(LayoutStreamTest, AutoTellsEveryLayout) {
  for (const LayoutCase& lc : kLayouts) {
    for (std::size_t n : kLengths) {
      const Bytes msg = message(n);
      for (bool takes_back : {true, false}) {
        SCOPED_TRACE(std::string(lc.reading) + " n=" + std::to_string(n) +
                     (takes_back ? " file" : " terminal"));
        MemorySource in(cipher(lc.layout, lc.prefixed, msg));
        RecordingSink out(takes_back, [&] { return in.read_to_end(); });
        std::string told;
        const lumetra::LayoutDecryptResult r = lumetra::decrypt_any_layout(
            curve(), key_.d.data(), in, out, kName, [&](const std::string& s) { told = s; });
        ASSERT_TRUE(r.status.ok()) << r.status.message;
        EXPECT_EQ(r.reading, lc.reading);
        EXPECT_EQ(r.layout, lc.layout);
        EXPECT_EQ(r.c1_prefixed, lc.prefixed);
        EXPECT_EQ(told, lc.reading);
        EXPECT_EQ(out.got, msg);
        EXPECT_EQ(out.commits, 1);
        EXPECT_EQ(out.early_writes, 0);
        const bool second_pass = lc.layout == CipherLayout::kC1C3C2;
        EXPECT_EQ(out.drops, takes_back && second_pass ? 1 : 0);
      }
    }
  }
}

// A C3 that does not match, or the wrong key: refused as a failure, nothing
// committed, and nothing at all reaches a sink that cannot take back.
TEST_P(LayoutStreamTest, NoMatchReleasesNothing) {
  const Bytes msg = message(lumetra::kLayoutChunk + 100);
  const KeyPair other = random_key(curve());
  for (const LayoutCase& lc : kLayouts) {
    // The last byte is C3 in c1c2c3 and C2 otherwise: either way the check
    // fails.
    Bytes altered = cipher(lc.layout, lc.prefixed, msg);
    altered.back() ^= 1;
    const Bytes intact = cipher(lc.layout, lc.prefixed, msg);
    struct Run {
      const Bytes* ct;
      const Bytes* d;
    };
    for (const Run& run : {Run{&altered, &key_.d}, Run{&intact, &other.d}}) {
      for (bool automatic : {false, true}) {
        for (bool takes_back : {true, false}) {
          SCOPED_TRACE(std::string(lc.reading) + (run.ct == &altered ? " altered" : " wrong key") +
                       (automatic ? " auto" : " named") + (takes_back ? " file" : " terminal"));
          MemorySource source(*run.ct);
          MemoryStream stream(*run.ct, true);
          RecordingSink out(takes_back, [] { return false; });
          const lumetra::LayoutDecryptResult r =
              automatic ? lumetra::decrypt_any_layout(curve(), run.d->data(), source, out, kName)
                        : lumetra::decrypt_in_layout(curve(), run.d->data(), lc.layout, stream, out,
                                                     kName);
          EXPECT_EQ(r.status.fault, LayoutFault::kFailed);
          EXPECT_EQ(r.status.message, kFailed);
          EXPECT_EQ(r.reading, "");
          EXPECT_FALSE(r.layout.has_value());
          EXPECT_EQ(out.commits, 0);
          EXPECT_EQ(out.early_writes, 0);
          if (!takes_back) {
            EXPECT_TRUE(out.got.empty());
          }
        }
      }
    }
  }
}

// Inputs no reading fits, with the messages the callers print.
TEST_P(LayoutStreamTest, RefusalsSayWhatIsWrong) {
  const lumetra::Curve& c = curve();
  const std::string overhead = std::to_string(c.cipher_overhead());
  const std::string cname(c.name());
  const Bytes der = cipher(CipherLayout::kDer, false, message(40));
  const Bytes raw = cipher(CipherLayout::kC1C2C3, true, message(40));
  Bytes der_long = der;
  der_long.push_back(0);
  const Bytes der_short(der.begin(), der.end() - 1);
  const Bytes tiny(raw.begin(), raw.begin() + static_cast<long>(c.cipher_overhead()));
  struct Case {
    const char* what;
    Bytes input;
    std::optional<CipherLayout> layout;  // nothing: auto
    LayoutFault fault;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"der with a byte after it, auto", der_long, std::nullopt, LayoutFault::kBadInput,
       "--file: 1 bytes after the ciphertext (read as der)"},
      {"der with a byte after it, named", der_long, CipherLayout::kDer, LayoutFault::kBadInput,
       "--file: 1 bytes after the ciphertext (read as der)"},
      {"truncated der, named", der_short, CipherLayout::kDer, LayoutFault::kBadInput,
       "--file: the DER ciphertext is truncated: " + std::to_string(der.size()) +
           " bytes declared, got " + std::to_string(der_short.size())},
      {"raw bytes named der", raw, CipherLayout::kDer, LayoutFault::kBadInput,
       "--file: not a DER ciphertext (SEQUENCE of x, y, hash and ciphertext)"},
      {"no room for C2, auto", tiny, std::nullopt, LayoutFault::kBadInput,
       "--file: a ciphertext is longer than " + overhead + " bytes on " + cname + ", got " +
           overhead},
      {"no room for C2, named", tiny, CipherLayout::kC1C3C2, LayoutFault::kBadInput,
       "--file: a ciphertext is longer than " + overhead + " bytes on " + cname + ", got " +
           overhead},
      {"C1 off the curve", Bytes(raw.size(), 0x04), std::nullopt, LayoutFault::kFailed, kFailed},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    MemorySource source(k.input);
    MemoryStream stream(k.input, true);
    RecordingSink out(false, [] { return false; });
    const lumetra::LayoutDecryptResult r =
        k.layout ? lumetra::decrypt_in_layout(c, key_.d.data(), *k.layout, stream, out, kName)
                 : lumetra::decrypt_any_layout(c, key_.d.data(), source, out, kName);
    EXPECT_EQ(r.status.fault, k.fault);
    EXPECT_EQ(r.status.message, k.message);
    EXPECT_EQ(out.commits, 0);
    EXPECT_TRUE(out.got.empty());
  }
}

// C1 || C3 || C2 found by auto is decrypted a second time; an input that
// changed in between is refused, and the second pass's plaintext is never
// committed.
TEST_P(LayoutStreamTest, InputChangedBeforeTheSecondPassIsRefused) {
  const Bytes msg = message(2 * lumetra::kLayoutChunk);
  for (bool takes_back : {true, false}) {
    SCOPED_TRACE(takes_back ? "file" : "terminal");
    MemorySource probe(cipher(CipherLayout::kC1C3C2, true, msg));
    RecordingSink first(takes_back, [] { return true; });
    ASSERT_TRUE(
        lumetra::decrypt_any_layout(curve(), key_.d.data(), probe, first, kName).status.ok());
    const std::size_t first_pass_reads = probe.reads() - 3;  // the second pass reads 2 pieces, C3

    MemorySource in(cipher(CipherLayout::kC1C3C2, true, msg));
    in.change_after(first_pass_reads, in.size() - 1);  // the last byte of C2
    RecordingSink out(takes_back, [] { return true; });
    std::string told;
    const lumetra::LayoutDecryptResult r = lumetra::decrypt_any_layout(
        curve(), key_.d.data(), in, out, kName, [&](const std::string& s) { told = s; });
    EXPECT_EQ(r.status.fault, LayoutFault::kFailed);
    EXPECT_EQ(r.status.message, "--file changed while it was read");
    EXPECT_EQ(told, "c1c3c2 (C1 as 04 || x || y)");
    EXPECT_EQ(out.commits, 0);
    if (!takes_back) {
      EXPECT_TRUE(out.got.empty());
    }
  }
}

// Encryption into each layout, from a stream (C1 || C2 || C3) or a source
// read twice, decrypts back to the message; conversion from each layout to
// each other one keeps the plaintext.
TEST_P(LayoutStreamTest, EncryptAndConvertRoundTrip) {
  const Bytes msg = message(lumetra::kLayoutChunk + 17);
  const Bytes xy = key_.xy();
  for (const LayoutCase& lc : kLayouts) {
    SCOPED_TRACE(lc.reading);
    RecordingSink ct(true, [] { return true; });
    lumetra::LayoutStatus s;
    if (lc.layout == CipherLayout::kC1C2C3) {
      MemoryStream in(msg, false);
      s = lumetra::encrypt_streaming(curve(), xy.data(), lc.prefixed, in, ct, kName);
    } else {
      MemorySource in(msg);
      s = lumetra::encrypt_rereading(curve(), xy.data(), lc.layout, lc.prefixed, in, ct, kName);
    }
    ASSERT_TRUE(s.ok()) << s.message;
    EXPECT_EQ(ct.commits, 1);
    {
      MemoryStream in(ct.got, true);
      RecordingSink plain(true, [] { return true; });
      const auto r =
          lumetra::decrypt_in_layout(curve(), key_.d.data(), lc.layout, in, plain, kName);
      ASSERT_TRUE(r.status.ok()) << r.status.message;
      EXPECT_EQ(r.reading, lc.reading);
      EXPECT_EQ(plain.got, msg);
    }
  }
}

// Conversion from each layout to each other one rewrites the same parts,
// which still decrypt to the message.
TEST_P(LayoutStreamTest, ConvertRelaysTheParts) {
  const Bytes msg = message(lumetra::kLayoutChunk + 17);
  const Parts parts = encrypt_parts(msg);
  for (const LayoutCase& from : kLayouts) {
    for (const LayoutCase& to : kLayouts) {
      SCOPED_TRACE(std::string(from.reading) + " to " + to.reading);
      MemorySource in(assemble(from.layout, from.prefixed, parts));
      RecordingSink converted(true, [] { return true; });
      std::string told;
      const auto cr =
          lumetra::convert_cipher_layout(curve(), from.layout, to.layout, to.prefixed, in,
                                         converted, kName, [&](const std::string& r) { told = r; });
      ASSERT_TRUE(cr.status.ok()) << cr.status.message;
      EXPECT_EQ(cr.reading, from.reading);
      EXPECT_EQ(told, from.reading);
      EXPECT_EQ(converted.got, assemble(to.layout, to.prefixed, parts));
      EXPECT_EQ(converted.commits, 1);
      MemoryStream back(converted.got, true);
      RecordingSink plain(true, [] { return true; });
      const auto r =
          lumetra::decrypt_in_layout(curve(), key_.d.data(), to.layout, back, plain, kName);
      ASSERT_TRUE(r.status.ok()) << r.status.message;
      EXPECT_EQ(plain.got, msg);
    }
  }
}

// What encryption and conversion refuse, before the output is opened where
// the input or the key is wrong, and never committed.
TEST_P(LayoutStreamTest, EncodeRefusals) {
  const lumetra::Curve& c = curve();
  const Bytes xy = key_.xy();
  const Bytes off_curve(xy.size(), 0x01);
  const Bytes msg = message(3 * lumetra::kLayoutChunk);
  {
    MemoryStream in({}, true);
    RecordingSink out(true, [] { return true; });
    const lumetra::LayoutStatus s = lumetra::encrypt_streaming(c, xy.data(), true, in, out, kName);
    EXPECT_EQ(s.fault, LayoutFault::kBadInput);
    EXPECT_EQ(s.message, "--file: the message is empty");
    EXPECT_EQ(out.opens, 0);
  }
  {
    MemorySource in({});
    RecordingSink out(true, [] { return true; });
    const lumetra::LayoutStatus s =
        lumetra::encrypt_rereading(c, xy.data(), CipherLayout::kDer, false, in, out, kName);
    EXPECT_EQ(s.fault, LayoutFault::kBadInput);
    EXPECT_EQ(s.message, "--file: the message is empty");
    EXPECT_EQ(out.opens, 0);
  }
  for (bool streaming : {true, false}) {
    MemoryStream stream(msg, true);
    MemorySource source(msg);
    RecordingSink out(true, [] { return true; });
    const lumetra::LayoutStatus s =
        streaming ? lumetra::encrypt_streaming(c, off_curve.data(), true, stream, out, kName)
                  : lumetra::encrypt_rereading(c, off_curve.data(), CipherLayout::kC1C3C2, true,
                                               source, out, kName);
    EXPECT_EQ(s.fault, LayoutFault::kBadKey);
    EXPECT_EQ(s.message, "not a point of the " + std::string(c.name()) + " curve");
    EXPECT_EQ(out.opens, 0);
  }
  {
    // The message changes between the pass that gives C3 and the one that
    // writes C2: the C3 already written would not match.
    MemorySource in(msg);
    in.change_after(3, 10);  // the first pass reads three pieces
    RecordingSink out(true, [] { return true; });
    const lumetra::LayoutStatus s =
        lumetra::encrypt_rereading(c, xy.data(), CipherLayout::kC1C3C2, true, in, out, kName);
    EXPECT_EQ(s.fault, LayoutFault::kFailed);
    EXPECT_EQ(s.message, "the message changed while it was read");
    EXPECT_EQ(out.commits, 0);
  }

  const Bytes raw = cipher(CipherLayout::kC1C2C3, true, message(50));
  const Bytes tiny(raw.begin(), raw.begin() + 20);
  struct Case {
    const char* what;
    Bytes input;
    std::optional<CipherLayout> from;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"raw, auto", raw, std::nullopt,
       "--file: C1 || C2 || C3 and C1 || C3 || C2 cannot be told apart without the key; give "
       "--from c1c2c3 or --from c1c3c2"},
      {"too short, named", tiny, CipherLayout::kC1C2C3,
       "--file: not a ciphertext in the c1c2c3 layout (too short, or truncated DER)"},
      {"raw, named der", raw, CipherLayout::kDer,
       "--file: not a DER ciphertext (SEQUENCE of x, y, hash and ciphertext)"},
      {"off the curve", Bytes(raw.size(), 0x04), CipherLayout::kC1C3C2,
       "--file: C1 is not a point of the " + std::string(c.name()) +
           " curve (in every reading as c1c3c2); is --curve right?"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    MemorySource in(k.input);
    RecordingSink out(true, [] { return true; });
    const auto r =
        lumetra::convert_cipher_layout(c, k.from, CipherLayout::kDer, false, in, out, kName);
    EXPECT_EQ(r.status.fault, LayoutFault::kBadInput);
    EXPECT_EQ(r.status.message, k.message);
    EXPECT_EQ(out.opens, 0);
  }
}

// The unnamed spool: appended from a stream, read at any offset, compared,
// emptied, copied out.
TEST(LayoutSpool, HoldsWhatItWasGiven) {
  Bytes data(2 * lumetra::kLayoutChunk + 3);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 13);
  lumetra::Spool a, b;
  ASSERT_TRUE(a.is_open());
  ASSERT_TRUE(b.is_open());
  MemoryStream in(data, false);
  ASSERT_TRUE(a.append(in));
  ASSERT_TRUE(b.write(data.data(), data.size()));
  EXPECT_EQ(a.size(), data.size());
  EXPECT_EQ(a.same_as(b), std::optional<bool>(true));

  std::uint8_t piece[5];
  EXPECT_EQ(a.read_at(lumetra::kLayoutChunk - 2, piece, sizeof piece), sizeof piece);
  EXPECT_EQ(Bytes(piece, piece + 5), Bytes(data.begin() + lumetra::kLayoutChunk - 2,
                                           data.begin() + lumetra::kLayoutChunk + 3));
  EXPECT_EQ(a.read_at(data.size() - 2, piece, sizeof piece), 2u);

  const std::uint8_t other = static_cast<std::uint8_t>(data.back() ^ 1);
  ASSERT_TRUE(b.truncate());
  ASSERT_TRUE(b.write(data.data(), data.size() - 1));
  ASSERT_TRUE(b.write(&other, 1));
  EXPECT_EQ(a.same_as(b), std::optional<bool>(false));

  RecordingSink out(false, [] { return true; });
  ASSERT_TRUE(a.copy_to(out));
  EXPECT_EQ(out.got, data);
}

}  // namespace
