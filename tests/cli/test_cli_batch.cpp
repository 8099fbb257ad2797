// Many files per process: hash FILE... and hash --check, sign FILE... and
// verify --check, in the line format of the usual checksum tools; their
// results held against one-file digests, the library's verify and OpenSSL.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Lumetra/sm3.h"
#include "cli/cli_harness.h"

namespace lumetra::cli::test {
namespace {

std::string lower_hex_of(const std::uint8_t* data, std::size_t n) {
  std::string h = hex(std::string(reinterpret_cast<const char*>(data), n));
  std::transform(h.begin(), h.end(), h.begin(), [](unsigned char c) { return std::tolower(c); });
  return h;
}

std::string digest_of(const std::string& message, ZyFinalType type) {
  std::uint8_t digest[64];
  EXPECT_EQ(ZY_Digest(reinterpret_cast<const std::uint8_t*>(message.data()),
                      static_cast<std::uint32_t>(message.size()), digest, type),
            RC_OK);
  return lower_hex_of(digest, ZY_DigestLength(type));
}

std::string random_bytes(std::mt19937& rng, std::size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Files of every length 0-200 and a few random large ones, listed out of
// order and one of them twice, with 1, 2 and many jobs: each line is the
// one-file digest of its file, in the order given.
TEST(CliHashFiles, EqualsOneFileDigestsInTheOrderGiven) {
  TempDir dir;
  std::mt19937 rng(2601);
  std::map<std::string, std::string> contents;
  std::vector<std::string> names;
  for (std::size_t n = 0; n <= 200; ++n) {
    const std::string name = dir.file("len" + std::to_string(n));
    contents[name] = random_bytes(rng, n);
    names.push_back(name);
  }
  std::uniform_int_distribution<std::size_t> large(100000, 3000000);
  for (int i = 0; i < 6; ++i) {
    const std::string name = dir.file("large" + std::to_string(i));
    contents[name] = random_bytes(rng, large(rng));
    names.push_back(name);
  }
  for (const auto& [name, data] : contents) write_file(name, data);
  std::shuffle(names.begin(), names.end(), rng);
  names.push_back(names[3]);

  const struct {
    const char* alg;
    ZyFinalType type;
  } algs[] = {{"sm3", ZY_FINAL_SM3}, {"zy256", ZY_FINAL_256}, {"zy512", ZY_FINAL_512}};
  for (const auto& alg : algs) {
    std::string want;
    for (const std::string& name : names)
      want += digest_of(contents[name], alg.type) + "  " + name + "\n";
    for (const char* jobs : {"1", "2", "13"}) {
      SCOPED_TRACE(::testing::Message() << alg.alg << ", --jobs " << jobs);
      const CliResult r = run_cli(with({"hash", "--alg", alg.alg, "--jobs", jobs}, names));
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, want);
    }
  }
}

// One large file first, then more small files than the batch keeps in
// flight: the worker holding the large file goes on with it while the small
// ones wait to be printed after it.
TEST(CliHashFiles, LargeFileFirstThenManySmallOnOneJob) {
  TempDir dir;
  std::mt19937 rng(7);
  std::vector<std::string> names = {dir.file("large")};
  std::string want;
  const std::string large = random_bytes(rng, 3 << 20);
  write_file(names[0], large);
  want += digest_of(large, ZY_FINAL_SM3) + "  " + names[0] + "\n";
  for (int i = 0; i < 700; ++i) {
    names.push_back(dir.file("s" + std::to_string(i)));
    const std::string small = random_bytes(rng, static_cast<std::size_t>(i % 90));
    write_file(names.back(), small);
    want += digest_of(small, ZY_FINAL_SM3) + "  " + names.back() + "\n";
  }
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(jobs);
    const CliResult r = run_cli(with({"hash", "--jobs", jobs}, names));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, want);
  }
}

// A file that cannot be read is reported on standard error in its place; the
// others are still digested; standard input is read for '-'.
TEST(CliHashFiles, UnreadableFilesAndStandardInput) {
  TempDir dir;
  write_file(dir.file("a"), "abc");
  const std::string missing = dir.file("missing");
  const CliResult r = run_cli({"hash", dir.file("a"), missing, "-", dir.path().string()}, "xyz");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, digest_of("abc", ZY_FINAL_SM3) + "  " + dir.file("a") + "\n" +
                       digest_of("xyz", ZY_FINAL_SM3) + "  -\n");
  EXPECT_EQ(r.err, "lumetra: " + missing + ": No such file or directory\nlumetra: " +
                       dir.path().string() + ": Is a directory\n");
}

// Names that would break a line or read as an escape are escaped, with a
// backslash at the start of the line, and read back by --check.
TEST(CliHashFiles, EscapedNamesRoundTrip) {
  TempDir dir;
  const struct {
    const char* name;
    const char* written;  // the name as the line shows it
    bool escaped;
  } cases[] = {
      {"plain name", "plain name", false}, {"back\\slash", "back\\\\slash", true},
      {"new\nline", "new\\nline", true},   {"carriage\rreturn", "carriage\\rreturn", true},
      {"both\\n\n", "both\\\\n\\n", true}, {" leading space", " leading space", false},
  };
  std::vector<std::string> names;
  std::string want;
  for (const auto& c : cases) {
    write_file(dir.file(c.name), c.name);
    names.push_back(dir.file(c.name));
    want += std::string(c.escaped ? "\\" : "") + digest_of(c.name, ZY_FINAL_SM3) + "  " +
            dir.file(c.written) + "\n";
  }
  const CliResult r = run_cli(with({"hash"}, names));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, want);

  write_file(dir.file("SUMS"), r.out);
  const CliResult check = run_cli({"hash", "--check", dir.file("SUMS")});
  EXPECT_EQ(check.status, 0) << check.err;
  std::string verdicts;
  for (const auto& c : cases) {
    verdicts += std::string(c.escaped ? "\\" : "") + dir.file(c.written) + ": OK\n";
  }
  EXPECT_EQ(check.out, verdicts);
  EXPECT_EQ(check.err, "");
}

// A list with one damaged line, one file changed since, one missing file,
// standard input as a listed file and as the list itself.
TEST(CliHashCheck, ReportsEachLineAndExitsOneOnFailure) {
  TempDir dir;
  write_file(dir.file("a"), "abc");
  write_file(dir.file("b"), "changed");
  const std::string a = dir.file("a"), b = dir.file("b"), gone = dir.file("gone");
  const std::string list = digest_of("abc", ZY_FINAL_SM3) + "  " + a + "\n" +
                           digest_of("old", ZY_FINAL_SM3) + "  " + b + "\n" +
                           digest_of("abc", ZY_FINAL_SM3).substr(2) + "  " + a + "\n" +  // damaged
                           digest_of("x", ZY_FINAL_SM3) + " *" + gone + "\n";
  write_file(dir.file("SUMS"), list);
  const std::string verdicts = a + ": OK\n" + b + ": FAILED\n" + gone + ": FAILED open or read\n";
  const std::string warnings = "lumetra: " + gone +
                               ": No such file or directory\n"
                               "lumetra: WARNING: 1 line is improperly formatted\n"
                               "lumetra: WARNING: 1 listed file could not be read\n"
                               "lumetra: WARNING: 1 computed checksum did NOT match\n";
  for (const bool from_stdin : {false, true}) {
    SCOPED_TRACE(from_stdin ? "list on standard input" : "list in a file");
    const CliResult r = from_stdin ? run_cli({"hash", "--check", "-", "--jobs", "3"}, list)
                                   : run_cli({"hash", "--check", dir.file("SUMS")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, verdicts);
    EXPECT_EQ(r.err, warnings);
  }

  // All good, with '-' naming standard input in the list; upper-case digits.
  std::string upper = digest_of("abc", ZY_FINAL_SM3);
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  write_file(dir.file("GOOD"),
             upper + "  " + a + "\r\n" + digest_of("piped", ZY_FINAL_SM3) + "  -\n");
  const CliResult good = run_cli({"hash", "--check", dir.file("GOOD")}, "piped");
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(good.out, a + ": OK\n-: OK\n");
  EXPECT_EQ(good.err, "");

  // The length of the digests follows --alg: a list of SM3 sums is not a
  // list of ZY512 sums.
  write_file(dir.file("SM3"), digest_of("abc", ZY_FINAL_SM3) + "  " + a + "\n");
  const CliResult wrong = run_cli({"hash", "--alg", "zy512", "--check", dir.file("SM3")});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.out, "");
  EXPECT_EQ(wrong.err,
            "lumetra: " + dir.file("SM3") + ": no properly formatted checksum lines found\n");
}

TEST(CliBatch, UsageErrors) {
  TempDir dir;
  write_file(dir.file("a"), "abc");
  const std::string a = dir.file("a");
  const struct {
    std::vector<std::string> args;
    const char* needle;
  } cases[] = {
      {{"hash", "--text", "abc", a}, "FILE...: "},
      {{"hash", "--out", dir.file("o"), a}, "FILE...: "},
      {{"hash", "--check", a, a}, "--check: "},
      {{"hash", "--check", dir.file("none")}, "--check: cannot read"},
      {{"hash", "--jobs", "0", a}, "--jobs"},
      {{"hash", "-", "-", "--check", "-"}, "--check"},
      {{"verify", "--pub", std::string(128, 'A'), "--check", a, "--sig", "00"}, "--check: "},
      {{"verify", "--pub", std::string(128, 'A')}, "--sig"},
  };
  for (const auto& c : cases) {
    const CliResult r = run_cli(c.args);
    EXPECT_TRUE(is_usage_error(r, c.needle)) << ::testing::PrintToString(c.args);
  }
}

struct KeyPair {
  std::string d;
  std::string q;
};

KeyPair keygen(const std::string& curve) {
  const CliResult r = run_cli({"keygen", "--curve", curve});
  KeyPair k;
  for (const std::string& line : lines_of(r.out)) {
    if (line.rfind("private=", 0) == 0) k.d = line.substr(8);
    if (line.rfind("public=", 0) == 0) k.q = line.substr(7);
  }
  EXPECT_FALSE(k.d.empty() || k.q.empty()) << r.out;
  return k;
}

// verify --check on both curves: every signature sign FILE... made verifies;
// a damaged signature fails, a damaged line and a missing file are reported,
// standard input serves as the list.
TEST(CliVerifyCheck, ReportsEachLineAndExitsOneOnFailure) {
  for (const std::string curve : {"sm2", "ecc512"}) {
    SCOPED_TRACE(curve);
    TempDir dir;
    const KeyPair k = keygen(curve);
    std::mt19937 rng(5);
    std::vector<std::string> names;
    std::vector<std::string> data;
    for (int i = 0; i < 12; ++i) {
      names.push_back(dir.file("m" + std::to_string(i)));
      data.push_back(random_bytes(rng, static_cast<std::size_t>(i) * 97));
      write_file(names.back(), data.back());
    }
    for (const bool der : {false, true}) {
      SCOPED_TRACE(der ? "DER" : "r || s");
      std::vector<std::string> args = {"sign", "--curve", curve, "--key", k.d};
      if (der) args.push_back("--der");
      const CliResult signed_ = run_cli(with(args, names));
      ASSERT_EQ(signed_.status, 0) << signed_.err;
      const std::vector<std::string> lines = lines_of(signed_.out);
      ASSERT_EQ(lines.size(), names.size());
      std::string want_ok;
      for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(lines[i].substr(lines[i].find("  ")), "  " + names[i]);
        want_ok += names[i] + ": OK\n";
      }
      const CliResult all =
          run_cli({"verify", "--curve", curve, "--pub", k.q, "--check", "-"}, signed_.out);
      EXPECT_EQ(all.status, 0) << all.err;
      EXPECT_EQ(all.out, want_ok);

      // Line 1: a hex digit of the signature changed; line 2: not a line
      // of the format; line 3: a file that is gone; line 4: a file changed.
      std::vector<std::string> damaged = lines;
      // The last digit of s: the value stays r || s or DER of its form.
      const std::size_t last = damaged[1].find("  ") - 1;
      damaged[1][last] = damaged[1][last] == '0' ? '1' : '0';
      damaged[2] = "zz" + damaged[2];
      std::filesystem::remove(names[3]);
      write_file(names[4], "other message");
      std::string list;
      for (const std::string& line : damaged) list += line + "\n";
      write_file(dir.file("SIGS"), list);
      const CliResult r =
          run_cli({"verify", "--curve", curve, "--pub", k.q, "--check", dir.file("SIGS")});
      EXPECT_EQ(r.status, 1);
      std::string want;
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (i == 2) continue;
        want += names[i] + (i == 1 || i == 4 ? ": FAILED\n"
                            : i == 3         ? ": FAILED open or read\n"
                                             : ": OK\n");
      }
      EXPECT_EQ(r.out, want);
      EXPECT_EQ(r.err, "lumetra: " + names[3] +
                           ": No such file or directory\n"
                           "lumetra: WARNING: 1 line is improperly formatted\n"
                           "lumetra: WARNING: 1 listed file could not be read\n"
                           "lumetra: WARNING: 2 computed checksums did NOT match\n");
      write_file(names[3], data[3]);
      write_file(names[4], data[4]);
    }
  }
}

// sign FILE... and verify --check with each way of giving the identity:
// every signature verifies one file at a time with the same identity (given
// in either of its forms for the same bytes), and fails under another one,
// in --check as well as alone; a --pub that is not the key's own is refused.
TEST(CliSignFiles, EveryIdentityFormVerifiesOneByOneAndInCheck) {
  TempDir dir;
  const KeyPair k = keygen("sm2");
  const KeyPair other = keygen("sm2");
  const std::vector<std::string> names = {dir.file("a"), dir.file("b"), dir.file("empty")};
  write_file(names[0], "first message");
  write_file(names[1], std::string(70000, 'b'));
  write_file(names[2], "");
  using Args = std::vector<std::string>;
  const struct {
    const char* name;
    Args sign_with;
    Args same;   // the same identity bytes, given another way
    Args other;  // an identity the signatures must fail under
  } cases[] = {
      {"default", {}, {"--id", "1234567812345678"}, {"--empty-id"}},
      {"--empty-id", {"--empty-id"}, {"--empty-id"}, {}},
      {"--id TEXT", {"--id", "ALICE"}, {"--id-hex", "414C494345"}, {"--id", "alice"}},
      {"--id-hex", {"--id-hex", "00FF41"}, {"--id-hex", "00ff41"}, {"--id-hex", "00FF42"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CliResult signed_ = run_cli(with(with({"sign", "--key", k.d}, c.sign_with), names));
    ASSERT_EQ(signed_.status, 0) << signed_.err;
    const std::vector<std::string> lines = lines_of(signed_.out);
    ASSERT_EQ(lines.size(), names.size());
    std::string all_ok, all_failed;
    for (std::size_t i = 0; i < names.size(); ++i) {
      ASSERT_EQ(lines[i].substr(lines[i].find("  ")), "  " + names[i]);
      const std::string sig = lines[i].substr(0, lines[i].find("  "));
      const Args one = {"verify", "--pub", k.q, "--sig", sig, "--file", names[i]};
      for (const Args* id : {&c.sign_with, &c.same}) {
        const CliResult r = run_cli(with(one, *id));
        EXPECT_EQ(r.out, "valid\n") << names[i] << ::testing::PrintToString(*id) << r.err;
      }
      const CliResult wrong = run_cli(with(one, c.other));
      EXPECT_EQ(wrong.status, 1) << names[i];
      EXPECT_EQ(wrong.out, "invalid\n") << names[i];
      all_ok += names[i] + ": OK\n";
      all_failed += names[i] + ": FAILED\n";
    }
    write_file(dir.file("SIGS"), signed_.out);
    const Args check = {"verify", "--pub", k.q, "--check", dir.file("SIGS"), "--jobs", "2"};
    for (const Args* id : {&c.sign_with, &c.same}) {
      const CliResult r = run_cli(with(check, *id));
      EXPECT_EQ(r.status, 0) << ::testing::PrintToString(*id) << r.err;
      EXPECT_EQ(r.out, all_ok) << ::testing::PrintToString(*id);
    }
    const CliResult failed = run_cli(with(check, c.other));
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, all_failed);

    // The key's own public half given as --pub signs the same way; another
    // key's is refused before anything is signed.
    const CliResult with_pub =
        run_cli(with(with({"sign", "--key", k.d, "--pub", k.q}, c.sign_with), names));
    EXPECT_EQ(with_pub.status, 0) << with_pub.err;
    write_file(dir.file("SIGS2"), with_pub.out);
    EXPECT_EQ(run_cli(with({"verify", "--pub", k.q, "--check", dir.file("SIGS2")}, c.same)).out,
              all_ok);
    const CliResult mismatch =
        run_cli(with(with({"sign", "--key", k.d, "--pub", other.q}, c.sign_with), names));
    EXPECT_TRUE(is_usage_error(mismatch, "--pub: not the public key of --key")) << mismatch.err;
    EXPECT_EQ(mismatch.out, "");
  }
}

// sign FILE... in one process, 1 000 files; OpenSSL verifies each signature
// (DER, identity 1234567812345678) against the file, through its own SM2.
TEST(CliSignFiles, ThousandFilesVerifyInOpenSsl) {
  TempDir dir;
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2");
  ASSERT_NE(key, nullptr);
  {
    BIO* out = BIO_new_file(dir.file("k.pem").c_str(), "w");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr), 1);
    BIO_free(out);
  }
  std::mt19937 rng(1000);
  std::uniform_int_distribution<std::size_t> length(0, 3000);
  std::vector<std::string> names;
  std::map<std::string, std::string> contents;
  for (int i = 0; i < 1000; ++i) {
    names.push_back(dir.file("f" + std::to_string(i)));
    contents[names.back()] = random_bytes(rng, length(rng));
    write_file(names.back(), contents[names.back()]);
  }
  const CliResult r = run_cli(with({"sign", "--key", "@" + dir.file("k.pem"), "--der"}, names));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), names.size());
  static const unsigned char kId[] = "1234567812345678";
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::size_t gap = lines[i].find("  ");
    ASSERT_NE(gap, std::string::npos) << lines[i];
    ASSERT_EQ(lines[i].substr(gap + 2), names[i]);
    const std::string sig = unhex(lines[i].substr(0, gap));
    const std::string& message = contents[names[i]];
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new(key, nullptr);
    ASSERT_EQ(EVP_PKEY_CTX_set1_id(pctx, kId, 16), 1);
    EVP_MD_CTX_set_pkey_ctx(md, pctx);
    ASSERT_EQ(EVP_DigestVerifyInit(md, nullptr, EVP_sm3(), nullptr, key), 1);
    const int ok =
        EVP_DigestVerify(md, reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                         reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EXPECT_EQ(ok, 1) << names[i];
    EVP_MD_CTX_free(md);
    EVP_PKEY_CTX_free(pctx);
  }
  EVP_PKEY_free(key);
}

}  // namespace
}  // namespace lumetra::cli::test
