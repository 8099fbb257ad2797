// lumetra z, zm, keygen, sign and verify, run in-process (and a few times as
// the real binary) on both curves: the published SM2 example, round trips in
// raw and DER form, digests given directly or computed from a message,
// results checked against the library, and refusals with their statuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Lumetra/lumetra.h"
#include "cli_harness.h"
#include "lib/sign_support.h"

namespace {

using lumetra::cli::test::CliResult;
using lumetra::cli::test::is_error;
using lumetra::cli::test::is_usage_error;
using lumetra::cli::test::read_file;
using lumetra::cli::test::run_cli;
using lumetra::cli::test::TempDir;
using lumetra::cli::test::write_file;
using sign_test::Bytes;
using sign_test::from_hex;
using sign_test::to_hex;

// The hex line a command printed, without its newline.
std::string line(const CliResult& r) {
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;
  if (r.out.empty() || r.out.back() != '\n') {
    ADD_FAILURE() << "not one line: " << r.out;
    return {};
  }
  return r.out.substr(0, r.out.size() - 1);
}

struct Curve {
  const char* name;  // as --curve spells it
  const sign_test::Curve* lib;
  std::size_t width;
};

const Curve kCurves[] = {{"sm2", &sign_test::kSm2, 32}, {"ecc512", &sign_test::kEcc512, 64}};

struct Keys {
  std::string d, pub;  // hex; pub is x || y
};

Keys keygen(const Curve& c) {
  const CliResult r = run_cli({"keygen", "--curve", c.name});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string prefix_d = "private=", prefix_q = "\npublic=";
  const auto split = r.out.find(prefix_q);
  if (r.out.rfind(prefix_d, 0) != 0 || split == std::string::npos || r.out.back() != '\n') {
    ADD_FAILURE() << "keygen printed: " << r.out;
    return {};
  }
  Keys k{r.out.substr(prefix_d.size(), split - prefix_d.size()),
         r.out.substr(split + prefix_q.size(), r.out.size() - split - prefix_q.size() - 1)};
  EXPECT_EQ(k.d.size(), 2 * c.width);
  EXPECT_EQ(k.pub.size(), 4 * c.width);
  return k;
}

// The library's own verdict on a raw signature over e.
ResultCode library_verify(const Curve& c, const Bytes& e, const Bytes& sig, const Bytes& xy) {
  CurveScope groups;
  return c.lib->verify(e.data(), e.size(), sig.data(), sig.size(), xy.data(), xy.data() + c.width);
}

class CliSign : public ::testing::TestWithParam<Curve> {};

std::string param_name(const ::testing::TestParamInfo<Curve>& info) { return info.param.name; }

TEST_P(CliSign, KeygenSignVerifyRoundTrips) {
  const Curve& c = GetParam();
  const Keys k = keygen(c);
  const std::string e = to_hex(sign_test::random_bytes(c.width));

  // [d]G = Q: a signature made with d verifies under Q in the library.
  const std::string raw = line(run_cli({"sign", "--curve", c.name, "--key", k.d, "--e", e}));
  ASSERT_EQ(raw.size(), 4 * c.width);
  EXPECT_EQ(library_verify(c, from_hex(e), from_hex(raw), from_hex(k.pub)), RC_OK);

  const CliResult ok =
      run_cli({"verify", "--curve", c.name, "--pub", k.pub, "--sig", raw, "--e", e});
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(ok.out, "valid\n");

  // The DER form, and lower-case hex and the 04 || x || y key on input.
  const std::string der =
      line(run_cli({"sign", "--curve", c.name, "--key", k.d, "--e", e, "--der"}));
  ASSERT_EQ(der.substr(0, 2), "30");
  std::string lower = der;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  const CliResult ok_der = run_cli(
      {"verify", "--curve", c.name, "--pub", "04" + k.pub, "--sig", lower, "--der", "--e", e});
  EXPECT_EQ(ok_der.status, 0) << ok_der.err;
  EXPECT_EQ(ok_der.out, "valid\n");

  // One changed bit of e.
  std::string e2 = e;
  e2[0] = e2[0] == '0' ? '1' : '0';
  const CliResult bad =
      run_cli({"verify", "--curve", c.name, "--pub", k.pub, "--sig", raw, "--e", e2});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "invalid\n");
  EXPECT_TRUE(bad.err.empty());
}

// A message is signed over e = ZM(id, Q, M); the digest printed by zm is the
// library's, and signing the message equals signing that digest.
TEST_P(CliSign, MessageSignaturesUseZm) {
  const Curve& c = GetParam();
  const Keys k = keygen(c);
  const std::string msg = "abc\x01\x02 message";
  for (const std::vector<std::string>& id :
       {std::vector<std::string>{}, std::vector<std::string>{"--id-hex", "414C494345"}}) {
    SCOPED_TRACE(id.empty() ? "default identity" : "identity ALICE");
    std::vector<std::string> zm_args{"zm", "--curve", c.name, "--pub", k.pub, "--text", msg};
    zm_args.insert(zm_args.end(), id.begin(), id.end());
    const std::string e = line(run_cli(zm_args));

    const Bytes ident =
        id.empty() ? Bytes(SM2_DEFAULT_USER_ID, SM2_DEFAULT_USER_ID + 16) : from_hex(id[1]);
    Bytes point = from_hex("04" + k.pub), expect(c.lib->digest_length());
    std::size_t len = expect.size();
    {
      CurveScope groups;
      ASSERT_EQ(c.lib->compute_zm(ident.data(), ident.size(), point.data(),
                                  reinterpret_cast<const std::uint8_t*>(msg.data()), msg.size(),
                                  expect.data(), &len),
                RC_OK);
    }
    EXPECT_EQ(e, to_hex(expect));

    // Message from standard input.
    std::vector<std::string> sign_args{"sign", "--curve", c.name, "--key", k.d, "--pub", k.pub};
    sign_args.insert(sign_args.end(), id.begin(), id.end());
    const std::string sig = line(run_cli(sign_args, msg));
    EXPECT_EQ(library_verify(c, from_hex(e), from_hex(sig), from_hex(k.pub)), RC_OK);

    std::vector<std::string> verify_args{"verify", "--curve", c.name, "--pub",
                                         k.pub,    "--sig",   sig,    "--hex"};
    std::string msg_hex = to_hex(Bytes(msg.begin(), msg.end()));
    verify_args.push_back(msg_hex);
    verify_args.insert(verify_args.end(), id.begin(), id.end());
    const CliResult v = run_cli(verify_args);
    EXPECT_EQ(v.out, "valid\n") << v.err;
    // The same signature with another identity does not verify.
    verify_args.insert(verify_args.end(), {"--id-hex", "00"});
    if (id.empty()) {
      const CliResult other = run_cli(verify_args);
      EXPECT_EQ(other.status, 1) << other.err;
      EXPECT_EQ(other.out, "invalid\n");
    }
  }
}

TEST_P(CliSign, ZLengthsAndDigestChoice) {
  const Curve& c = GetParam();
  const Keys k = keygen(c);
  const std::string z = line(run_cli({"z", "--curve", c.name, "--pub", k.pub}));
  EXPECT_EQ(z.size(), 2 * c.lib->digest_length());
  // Z of x || y and of 04 || x || y agree; another identity changes Z.
  EXPECT_EQ(line(run_cli({"z", "--curve", c.name, "--pub", "04" + k.pub})), z);
  EXPECT_NE(line(run_cli({"z", "--curve", c.name, "--pub", k.pub, "--id-hex", "31"})), z);

  const CliResult zy256 = run_cli({"z", "--curve", c.name, "--pub", k.pub, "--digest", "zy256"});
  if (c.width == 32) {
    EXPECT_TRUE(is_usage_error(zy256, "--digest"));
  } else {
    // The 32-byte ZY256 Z of the key exchange: the library's ComputeZ with ZY_FINAL_256.
    const Bytes point = from_hex("04" + k.pub);
    Bytes expect(32);
    {
      CurveScope groups;
      ASSERT_EQ(GMECC512_ComputeZ(expect.data(), point.data(),
                                  reinterpret_cast<const std::uint8_t*>(SM2_DEFAULT_USER_ID), 16,
                                  point.size(), ZY_FINAL_256),
                RC_OK);
    }
    EXPECT_EQ(line(zy256), to_hex(expect));
    EXPECT_EQ(line(run_cli({"z", "--curve", c.name, "--pub", k.pub, "--digest", "zy512"})), z);
  }
}

TEST_P(CliSign, RawOutputAndFileInput) {
  const Curve& c = GetParam();
  const Keys k = keygen(c);
  TempDir dir;
  const std::string e = to_hex(sign_test::random_bytes(20));
  const CliResult r =
      run_cli({"sign", "--curve", c.name, "--key", k.d, "--e", e, "--out", dir.file("sig")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.empty());
  EXPECT_EQ(read_file(dir.path() / "sig").size(), 2 * c.width);
  write_file(dir.path() / "key",
             std::string(reinterpret_cast<const char*>(from_hex(k.pub).data()), 2 * c.width));
  const CliResult v = run_cli({"verify", "--curve", c.name, "--pub", "@" + dir.file("key"), "--sig",
                               "@" + dir.file("sig"), "--e", e});
  EXPECT_EQ(v.out, "valid\n") << v.err;
}

TEST_P(CliSign, Refusals) {
  const Curve& c = GetParam();
  const Keys k = keygen(c);
  const std::string e = to_hex(sign_test::random_bytes(32));
  const std::string sig = line(run_cli({"sign", "--curve", c.name, "--key", k.d, "--e", e}));
  const std::string short_key = k.d.substr(2);
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* needle;
  };
  const std::string n = c.name;
  const std::vector<Case> cases = {
      {{"sign", "--curve", n, "--key", short_key, "--e", e}, 2, "--key"},
      {{"sign", "--curve", n, "--key", k.d, "--e", e, "--empty-id"}, 2, "--empty-id"},
      {{"sign", "--curve", n, "--key", k.d, "--e", e, "--text", "m"}, 2, "--e"},
      {{"sign", "--curve", n, "--key", k.d, "--e", e, "--pub", k.pub}, 2, "--e"},
      {{"sign", "--curve", n, "--key", k.d, "--e", ""}, 2, "--e"},
      {{"sign", "--curve", n, "--key", k.d, "--e", "0G"}, 2, "--e"},
      {{"sign", "--curve", n, "--key", k.d, "--pub", k.pub, "--id", "", "--text", "m"}, 2, "--id"},
      {{"sign", "--curve", n, "--key", k.d, "--pub", k.pub.substr(2), "--text", "m"}, 2, "--pub"},
      {{"sign", "--curve", "p256", "--key", k.d, "--e", e}, 2, "--curve"},
      {{"verify", "--curve", n, "--pub", k.pub, "--sig", sig.substr(2), "--e", e}, 2, "--sig"},
      {{"verify", "--curve", n, "--pub", k.pub, "--sig", sig, "--der", "--e", e}, 2, "--sig"},
      {{"verify", "--curve", n, "--pub", k.pub, "--sig", "3006020101020101", "--e", e, "--id",
        "31"},
       2,
       "--id"},
      {{"verify", "--curve", n, "--sig", sig, "--e", e}, 2, "--pub"},
      {{"z", "--curve", n, "--pub", k.pub, "--id-hex", std::string(2 * 8192, 'A')}, 2, "--id-hex"},
      {{"z", "--curve", n, "--pub", k.pub, "--id", std::string(8192, 'A')}, 2, "--id"},
      {{"z", "--curve", n, "--pub", k.pub, "--id-hex", ""}, 2, "--id-hex"},
      {{"zm", "--curve", n, "--pub", "05" + k.pub, "--text", "m"}, 2, "--pub"},
  };
  for (const Case& cs : cases) {
    const CliResult r = run_cli(cs.args);
    EXPECT_TRUE(is_error(r, cs.status, cs.needle)) << cs.args[0] << " " << cs.args.back();
  }
  // Keys outside [1, n - 2] are refused when they are read; n - 2 signs.
  for (unsigned long minus : {0UL, 1UL}) {
    const std::string top = to_hex(sign_test::order_minus(*c.lib, minus));
    EXPECT_TRUE(is_usage_error(run_cli({"sign", "--curve", n, "--key", top, "--e", e}), "--key"));
  }
  EXPECT_EQ(
      run_cli({"sign", "--curve", n, "--key", to_hex(sign_test::order_minus(*c.lib, 2)), "--e", e})
          .status,
      0);
  // A message signature names the signer's public key in e = ZM: --pub must
  // be the key of --key. The same pair signs.
  const Keys other = keygen(c);
  EXPECT_TRUE(is_usage_error(
      run_cli({"sign", "--curve", n, "--key", k.d, "--pub", other.pub, "--text", "m"}), "--pub"));
  const std::string good =
      line(run_cli({"sign", "--curve", n, "--key", k.d, "--pub", k.pub, "--text", "m"}));
  EXPECT_EQ(run_cli({"verify", "--curve", n, "--pub", k.pub, "--sig", good, "--text", "m"}).out,
            "valid\n");
  // DER means DER: bytes after the signature value are refused.
  const std::string der =
      line(run_cli({"sign", "--curve", n, "--key", k.d, "--pub", k.pub, "--text", "m", "--der"}));
  EXPECT_EQ(
      run_cli({"verify", "--curve", n, "--pub", k.pub, "--der", "--sig", der, "--text", "m"}).out,
      "valid\n");
  EXPECT_TRUE(is_usage_error(run_cli({"verify", "--curve", n, "--pub", k.pub, "--der", "--sig",
                                      der + "DEADBEEF", "--text", "m"}),
                             "--sig"));
  // A well-formed signature with r = 0 is invalid, not a usage error.
  const std::string zero_r = std::string(2 * c.width, '0') + sig.substr(2 * c.width);
  const CliResult r0 = run_cli({"verify", "--curve", n, "--pub", k.pub, "--sig", zero_r, "--e", e});
  EXPECT_EQ(r0.status, 1);
  EXPECT_EQ(r0.out, "invalid\n");
  // The identity may be 8191 bytes long.
  EXPECT_EQ(
      run_cli({"z", "--curve", n, "--pub", k.pub, "--id-hex", std::string(2 * 8191, 'A')}).status,
      0);
  EXPECT_EQ(run_cli({"z", "--curve", n, "--pub", k.pub, "--id", std::string(8191, 'A')}).status, 0);
}

// A minimal DER INTEGER of the big-endian |half|: leading zero bytes dropped,
// one zero byte put back in front of a set top bit.
Bytes der_integer(Bytes half) {
  while (half.size() > 1 && half[0] == 0) half.erase(half.begin());
  if (half[0] & 0x80) half.insert(half.begin(), 0);
  Bytes out = {0x02, static_cast<std::uint8_t>(half.size())};
  out.insert(out.end(), half.begin(), half.end());
  return out;
}

// SEQUENCE { r, s } of a raw r || s, written here rather than by the library.
Bytes der_signature(const Bytes& raw) {
  const std::size_t w = raw.size() / 2;
  Bytes body = der_integer(Bytes(raw.begin(), raw.begin() + static_cast<long>(w)));
  const Bytes s = der_integer(Bytes(raw.begin() + static_cast<long>(w), raw.end()));
  body.insert(body.end(), s.begin(), s.end());
  Bytes out = {0x30};
  if (body.size() >= 0x80) out.push_back(0x81);
  out.push_back(static_cast<std::uint8_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// verify takes the same signature raw and as DER, and tells them apart by
// their form, for signatures of every DER shape: r and s with their top bit
// set (a leading zero byte in front of each: 72 bytes on SM2), one or neither
// of them (71, 70), and r or s below 2^(8w - 8), one byte shorter (69).
TEST_P(CliSign, VerifyTakesRawAndDerOfEveryShape) {
  const Curve& c = GetParam();
  const Keys k = keygen(c);
  const Bytes d = from_hex(k.d);
  const std::size_t w = c.width;
  struct Shape {
    const char* name;
    bool (*matches)(const Bytes& raw, std::size_t w);
    std::size_t sm2_der_length;
  };
  const std::vector<Shape> shapes = {
      {"r and s top bit set",
       [](const Bytes& v, std::size_t n) { return v[0] >= 0x80 && v[n] >= 0x80; }, 72},
      {"r top bit set",
       [](const Bytes& v, std::size_t n) { return v[0] >= 0x80 && v[n] > 0 && v[n] < 0x80; }, 71},
      {"s top bit set",
       [](const Bytes& v, std::size_t n) { return v[0] > 0 && v[0] < 0x80 && v[n] >= 0x80; }, 71},
      {"neither top bit set",
       [](const Bytes& v, std::size_t n) {
         return v[0] > 0 && v[0] < 0x80 && v[n] > 0 && v[n] < 0x80;
       },
       70},
      // A zero first byte, the next below 0x80: an INTEGER of w - 1 bytes.
      {"r one byte shorter",
       [](const Bytes& v, std::size_t n) {
         return v[0] == 0 && v[1] > 0 && v[1] < 0x80 && v[n] > 0 && v[n] < 0x80;
       },
       69},
      {"s one byte shorter",
       [](const Bytes& v, std::size_t n) {
         return v[n] == 0 && v[n + 1] > 0 && v[n + 1] < 0x80 && v[0] > 0 && v[0] < 0x80;
       },
       69},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    // Signatures over random digests until one has the shape (a leading
    // zero byte: one in 256). Each command run releases the groups.
    Bytes e, raw(2 * w);
    bool found = false;
    CurveScope groups;
    for (int attempt = 0; attempt < 20000 && !found; ++attempt) {
      e = sign_test::random_bytes(32);
      ASSERT_EQ(c.lib->facade->sign(e.data(), e.size(), d.data(), raw.data()), RC_OK);
      found = shape.matches(raw, w);
    }
    ASSERT_TRUE(found);
    const Bytes der = der_signature(raw);
    if (std::string(c.name) == "sm2") {
      EXPECT_EQ(der.size(), shape.sm2_der_length);
    }
    const std::vector<std::string> base = {"verify", "--curve", c.name,   "--pub",
                                           k.pub,    "--e",     to_hex(e)};
    const auto verify = [&base](const std::vector<std::string>& more) {
      std::vector<std::string> args = base;
      args.insert(args.end(), more.begin(), more.end());
      return run_cli(args);
    };
    TempDir dir;
    write_file(dir.path() / "sig.der", std::string(der.begin(), der.end()));
    write_file(dir.path() / "sig.raw", std::string(raw.begin(), raw.end()));
    for (const std::vector<std::string>& form :
         std::vector<std::vector<std::string>>{{"--sig", to_hex(raw)},
                                               {"--sig", to_hex(der)},
                                               {"--sig", to_hex(der), "--der"},
                                               {"--sig", "@" + dir.file("sig.der")},
                                               {"--sig", "@" + dir.file("sig.raw")}}) {
      const CliResult r = verify(form);
      EXPECT_EQ(r.status, 0) << form[1] << " " << r.err;
      EXPECT_EQ(r.out, "valid\n");
    }
    // The DER form with a changed s is read as DER and does not verify.
    Bytes changed = der;
    changed.back() ^= 0x01;
    const CliResult bad = verify({"--sig", to_hex(changed)});
    EXPECT_EQ(bad.status, 1) << bad.err;
    EXPECT_EQ(bad.out, "invalid\n");
    // --der insists on DER.
    EXPECT_TRUE(is_usage_error(verify({"--sig", to_hex(raw), "--der"}), "--sig: not a DER"));
    // DER with a byte after it is neither form.
    EXPECT_TRUE(is_usage_error(verify({"--sig", to_hex(der) + "00"}), "--sig: neither r || s"));
  }
}

INSTANTIATE_TEST_SUITE_P(Curves, CliSign, ::testing::ValuesIn(kCurves), param_name);

// The published SM2 example through the command line: Z and e of the example
// key, and its (r, s) verifies over the message.
TEST(CliSignVectors, PublishedSm2Example) {
  sign_test::VecFile vec("sm2_sign.vec");
  while (vec.next()) {
    ASSERT_EQ(vec.text("Curve"), "SM2");
    const std::string pub = vec.text("Px") + vec.text("Py");
    const std::string id = vec.text("Id"), msg = vec.text("Msg");
    EXPECT_EQ(line(run_cli({"z", "--pub", pub, "--id-hex", id})), vec.text("Z"));
    EXPECT_EQ(line(run_cli({"zm", "--pub", pub, "--id-hex", id, "--hex", msg})), vec.text("E"));
    const std::string rs = vec.text("R") + vec.text("S");
    EXPECT_EQ(run_cli({"verify", "--pub", pub, "--sig", rs, "--hex", msg}).out, "valid\n");
    EXPECT_EQ(run_cli({"verify", "--pub", pub, "--sig", rs, "--e", vec.text("E")}).out, "valid\n");
    // The default identity is this example's identity.
    EXPECT_EQ(run_cli({"verify", "--pub", pub, "--sig", rs, "--text", "message digest"}).out,
              "valid\n");
    vec.text("D");
    vec.text("K");
  }
}

// OpenSSL 3.0 signs SM2 with the empty identity unless it is told a
// distinguishing identifier: --empty-id verifies such signatures and makes
// them, and the default identity agrees with OpenSSL's distid.
TEST(CliSignOpenSsl, EmptyIdentityAndDefaultIdentityBothWays) {
  TempDir dir;
  const auto shell = [&dir](const std::string& command) {
    return lumetra::cli::test::shell(dir, command);
  };
  if (shell("openssl version") != 0) GTEST_SKIP() << "the openssl program is not available";
  ASSERT_EQ(shell("openssl genpkey -algorithm SM2 -out k.pem && "
                  "openssl pkey -in k.pem -pubout -out pub.pem"),
            0);
  write_file(dir.path() / "m.txt", "a message signed by OpenSSL");
  const std::string key = "@" + dir.file("k.pem"), pub = "@" + dir.file("pub.pem");
  const std::string msg = dir.file("m.txt");
  const std::string sign = "openssl pkeyutl -sign -rawin -digest sm3 -inkey k.pem -in m.txt";
  ASSERT_EQ(shell(sign + " -out empty.sig"), 0);
  ASSERT_EQ(shell(sign + " -pkeyopt distid:1234567812345678 -out id.sig"), 0);

  struct Case {
    const char* sig;
    std::vector<std::string> identity;
    int status;
  };
  const Case cases[] = {
      {"empty.sig", {"--empty-id"}, 0},
      {"empty.sig", {}, 1},
      {"id.sig", {}, 0},
      {"id.sig", {"--empty-id"}, 1},
      {"id.sig", {"--id-hex", "31323334353637383132333435363738"}, 0},
      {"id.sig", {"--id", "1234567812345678"}, 0},
  };
  for (const Case& k : cases) {
    std::vector<std::string> args = {"verify", "--pub", pub, "--sig", "@" + dir.file(k.sig),
                                     "--file", msg};
    args.insert(args.end(), k.identity.begin(), k.identity.end());
    SCOPED_TRACE(std::string(k.sig) + (k.identity.empty() ? "" : " " + k.identity[0]));
    const CliResult r = run_cli(args);
    EXPECT_EQ(r.status, k.status) << r.err;
    EXPECT_EQ(r.out, k.status == 0 ? "valid\n" : "invalid\n");
  }

  // Our signatures, with either identity, verify in OpenSSL with the same one.
  for (const bool empty : {true, false}) {
    std::vector<std::string> args = {"sign",   "--key", key,     "--pub", pub,
                                     "--file", msg,     "--der", "--out", dir.file("ours.sig")};
    if (empty) args.push_back("--empty-id");
    const CliResult r = run_cli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string verify =
        "openssl pkeyutl -verify -rawin -digest sm3 -pubin -inkey pub.pem -in m.txt "
        "-sigfile ours.sig";
    EXPECT_EQ(shell(verify + (empty ? "" : " -pkeyopt distid:1234567812345678")), 0) << empty;
    EXPECT_NE(shell(verify + (empty ? " -pkeyopt distid:1234567812345678" : "")), 0) << empty;
  }

  // zm --empty-id is e = H(Z || M) over the empty identity: the library's.
  const CliResult zm = run_cli({"zm", "--pub", pub, "--empty-id", "--file", msg});
  ASSERT_EQ(zm.status, 0) << zm.err;
  EXPECT_TRUE(is_usage_error(
      run_cli({"zm", "--pub", pub, "--empty-id", "--id", "31", "--file", msg}), "--empty-id"));
  EXPECT_TRUE(is_usage_error(run_cli({"verify", "--pub", pub, "--sig", "@" + dir.file("id.sig"),
                                      "--e", "5A", "--empty-id"}),
                             "--empty-id"));
}

#ifdef LUMETRA_CLI_EXE
// The real binary, as a user runs it: keygen, sign a message from standard
// input, verify it.
TEST(CliSignBinary, KeygenSignVerify) {
  using lumetra::cli::test::run_exe;
  for (const char* curve : {"sm2", "ecc512"}) {
    const CliResult kg = run_exe({"keygen", "--curve", curve});
    ASSERT_EQ(kg.status, 0) << kg.err;
    const auto nl = kg.out.find('\n');
    const std::string d = kg.out.substr(8, nl - 8);
    const std::string pub = kg.out.substr(nl + 8, kg.out.size() - nl - 9);
    const CliResult s = run_exe({"sign", "--curve", curve, "--key", d, "--pub", pub}, "hello\n");
    ASSERT_EQ(s.status, 0) << s.err;
    const std::string sig = s.out.substr(0, s.out.size() - 1);
    const CliResult v =
        run_exe({"verify", "--curve", curve, "--pub", pub, "--sig", sig}, "hello\n");
    EXPECT_EQ(v.status, 0) << v.err;
    EXPECT_EQ(v.out, "valid\n");
    const CliResult w =
        run_exe({"verify", "--curve", curve, "--pub", pub, "--sig", sig}, "hello!\n");
    EXPECT_EQ(w.status, 1);
    EXPECT_EQ(w.out, "invalid\n");
  }
}
#endif

}  // namespace
