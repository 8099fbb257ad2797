// Malformed input of every kind on the command line, on both curves: each row
// must end with its exit status (2 bad input, 1 failed or negative answer),
// one "lumetra: " line on standard error that names what was wrong (or the
// negative answer on standard output), no crash, and the working folder
// exactly as it was (an existing output file untouched, no file left behind).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Lumetra/curve.h"
#include "Lumetra/lumetra.h"
#include "cli_harness.h"
#include "lib/test_support.h"

namespace lumetra::cli::test {
namespace {

namespace fs = std::filesystem;
using lumetra_test::Bytes;
using lumetra_test::concat;
using lumetra_test::cut;
using lumetra_test::flipped;
using lumetra_test::huge_length;
using lumetra_test::nested_garbage;
using lumetra_test::to_hex;
using lumetra_test::wrong_tag;

// ---------------------------------------------------------------------------
// Material made by the library for one curve: a key pair, a signature, a
// ciphertext, a signed request and a signed root certificate, and their
// broken forms. Values are hex text, keyed by the names the rows use.

using Material = std::map<std::string, std::string>;

Material make_material(const lumetra::Curve& c) {
  const std::size_t w = c.width();
  Material m;
  CurveScope groups;

  Bytes x(w), y(w), d(w);
  std::size_t xl = w, yl = w, dl = w;
  EXPECT_EQ(c.generate_key_pair(x.data(), &xl, y.data(), &yl, d.data(), &dl), 0);
  const Bytes xy = concat({x, y});
  m["curve"] = std::string(c.name());
  m["key"] = to_hex(d);
  m["key_short"] = to_hex(cut(d, w - 1));
  m["key_long"] = to_hex(concat({d, Bytes{0x01}}));
  m["pub"] = to_hex(xy);
  m["pub_short"] = to_hex(cut(xy, 2 * w - 1));
  m["pub_long"] = to_hex(concat({xy, Bytes{0x01, 0x02}}));
  m["pub_bad_prefix"] = to_hex(concat({Bytes{0x05}, xy}));
  // y + 1 in its last byte: off the curve (y and y + 1 cannot both be roots
  // for this x unless y = -(y + 1), which a generated key does not meet).
  m["pub_off"] = to_hex(flipped(xy, 2 * w - 1));
  m["point_off"] = to_hex(concat({Bytes{0x04}, flipped(xy, 2 * w - 1)}));
  // (0, 0): the conventional stand-in for the point at infinity.
  m["point_zero"] = to_hex(Bytes(2 * w, 0));
  m["pub_zero"] = to_hex(Bytes(2 * w, 0));
  m["point_infinity_octet"] = "00";

  Bytes e(w);
  for (std::size_t i = 0; i < w; ++i) e[i] = static_cast<std::uint8_t>(0x30 + i);
  Bytes sig(2 * w);
  EXPECT_EQ(c.sign(e.data(), e.size(), d.data(), sig.data()), RC_OK);
  m["e"] = to_hex(e);
  m["sig"] = to_hex(sig);
  m["sig_flipped"] = to_hex(flipped(sig, 2 * w - 1));
  m["sig_zero_r"] =
      to_hex(concat({Bytes(w, 0), Bytes(sig.begin() + static_cast<long>(w), sig.end())}));
  // The DER signature value, and BER forms of it: the SEQUENCE with an
  // indefinite length, and with its length in the long form.
  Bytes der(200);
  int derl = 0;
  EXPECT_EQ(c.encode_signature_der(sig.data(), sig.data() + w, der.data(), &derl), 0);
  der.resize(static_cast<std::size_t>(derl));
  const std::size_t header = der[1] & 0x80 ? 2 + (der[1] & 0x7F) : 2;
  const Bytes body(der.begin() + static_cast<long>(header), der.end());
  m["sig_der"] = to_hex(der);
  m["sig_der_indefinite"] = to_hex(concat({Bytes{0x30, 0x80}, body, Bytes{0x00, 0x00}}));
  m["sig_der_long_length"] = to_hex(
      concat({body.size() < 0x80 ? Bytes{0x30, 0x81, static_cast<std::uint8_t>(body.size())}
                                 : Bytes{0x30, 0x82, 0x00, static_cast<std::uint8_t>(body.size())},
              body}));

  // Private keys outside [1, n - 2], and another key pair's public key.
  const EC_GROUP* group = c.group();
  const lumetra_test::Bn n(BN_dup(EC_GROUP_get0_order(group)));
  m["key_zero"] = to_hex(Bytes(w, 0));
  m["key_n"] = to_hex(lumetra_test::bn_bytes(n.get(), w));
  EXPECT_EQ(BN_sub_word(n.get(), 1), 1);
  m["key_n_minus_1"] = to_hex(lumetra_test::bn_bytes(n.get(), w));
  m["pub_other"] = to_hex(lumetra_test::random_key(group, w).xy());
  // A point of the curve written with x + p in place of x.
  const lumetra_test::AliasedPoint alias = lumetra_test::aliased_points(group, w).front();
  m["pub_alias"] = to_hex(alias.xy());
  m["point_alias"] = to_hex(alias.point());

  const Bytes msg = {'a', 'b', 'c'};
  Bytes cipher(msg.size() + 1 + 2 * w + 32);
  std::size_t cl = cipher.size();
  EXPECT_EQ(c.encrypt(msg.data(), msg.size(), x.data(), y.data(), cipher.data(), &cl), RC_OK);
  m["cipher"] = to_hex(cipher);
  m["cipher_truncated"] = to_hex(cut(cipher, cipher.size() - 1));
  m["cipher_c1_flipped"] = to_hex(flipped(cipher, 1 + w - 1));
  m["cipher_c2_flipped"] = to_hex(flipped(cipher, 1 + 2 * w));
  m["cipher_c3_flipped"] = to_hex(flipped(cipher, cipher.size() - 1));
  m["cipher_overhead_only"] = to_hex(cut(cipher, 1 + 2 * w + 32));

  CertSubjectInfo subject{};
  const std::string cn = "Bad Input Test";
  std::copy(cn.begin(), cn.end(), subject.commonName);
  subject.commonNameLength = static_cast<int>(cn.size());
  Bytes req(4096);
  int reql = static_cast<int>(req.size());
  EXPECT_EQ(c.create_csr(&subject, x.data(), y.data(), req.data(), &reql), 0);
  int signedl = static_cast<int>(req.size());
  EXPECT_EQ(c.sign_csr(req.data(), &signedl, req.data(), reql, d.data(), static_cast<int>(w)),
            RC_OK);
  req.resize(static_cast<std::size_t>(signedl));
  m["req"] = to_hex(req);
  m["req_truncated"] = to_hex(cut(req, req.size() / 2));
  m["req_wrong_tag"] = to_hex(wrong_tag(req));
  m["req_huge_length"] = to_hex(huge_length(req));
  m["req_nested_garbage"] = to_hex(nested_garbage());
  m["req_bad_signature"] = to_hex(flipped(req, req.size() - 1));

  Bytes cert(4096);
  int certl = static_cast<int>(cert.size());
  const std::uint8_t serial[] = {0x01};
  EXPECT_EQ(c.create_root_cert(req.data(), static_cast<int>(req.size()), 30, serial, 1, cert.data(),
                               &certl),
            0);
  Bytes signed_cert(4096);
  int scl = static_cast<int>(signed_cert.size());
  EXPECT_EQ(c.sign_cert(cert.data(), certl, x.data(), y.data(), d.data(), static_cast<int>(w),
                        signed_cert.data(), &scl),
            RC_OK);
  signed_cert.resize(static_cast<std::size_t>(scl));
  m["cert"] = to_hex(signed_cert);
  m["cert_truncated"] = to_hex(cut(signed_cert, signed_cert.size() - 10));
  m["cert_wrong_tag"] = to_hex(wrong_tag(signed_cert));
  m["cert_huge_length"] = to_hex(huge_length(signed_cert));
  m["cert_nested_garbage"] = to_hex(nested_garbage());
  // One bit of the serial number (inside the to-be-signed part) changed: the
  // certificate still parses but its signature no longer matches.
  // 30 82 LL LL 30 82 LL LL A0 03 02 01 02 | 02 01 01: the serial is byte 15.
  EXPECT_EQ(to_hex(Bytes(signed_cert.begin() + 13, signed_cert.begin() + 16)), "020101");
  m["cert_flipped"] = to_hex(flipped(signed_cert, 15));
  return m;
}

// ---------------------------------------------------------------------------
// The table.

enum class Expect {
  Error,   // exit status as given, one "lumetra: " line naming |needle|
  Answer,  // exit status 1, standard output exactly |needle| and a newline
};

struct Row {
  const char* name;
  std::vector<std::string> args;  // {token} is replaced from the material
  std::string stdin_text;
  int status;
  std::string needle;
  Expect expect = Expect::Error;
};

const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      // Hex text.
      {"OddHexData", {"hex", "decode", "--text", "abc"}, "", 2, "odd number of hex digits"},
      {"NonHexData", {"hex", "decode", "--text", "zz"}, "", 2, "not hex"},
      {"OddHexKey",
       {"encrypt", "--curve", "{curve}", "--pub", "ABC", "--text", "m"},
       "",
       2,
       "--pub"},
      {"NonHexKey",
       {"decrypt", "--curve", "{curve}", "--key", "xyz0", "--hex", "{cipher}"},
       "",
       2,
       "--key"},
      {"HexWithSpace",
       {"sign", "--curve", "{curve}", "--key", "{key} ", "--e", "{e}"},
       "",
       2,
       "--key"},
      {"NonHexDataOption",
       {"encrypt", "--curve", "{curve}", "--pub", "{pub}", "--hex", "0G"},
       "",
       2,
       "--hex"},
      {"BadBase64", {"base64", "decode", "--text", "TWF"}, "", 2, "--text"},
      // Empty input.
      {"EmptyMessage",
       {"encrypt", "--curve", "{curve}", "--pub", "{pub}", "--text", ""},
       "",
       2,
       "empty"},
      {"EmptyCiphertextOnStdin",
       {"decrypt", "--curve", "{curve}", "--key", "{key}"},
       "",
       2,
       "standard input"},
      {"EmptyDigest", {"sign", "--curve", "{curve}", "--key", "{key}", "--e", ""}, "", 2, "--e"},
      {"EmptyKey",
       {"decrypt", "--curve", "{curve}", "--key", "", "--hex", "{cipher}"},
       "",
       2,
       "--key"},
      {"EmptyRequest",
       {"cert", "root", "--curve", "{curve}", "--key", "{key}", "--pub", "{pub}", "--req", ""},
       "",
       2,
       "--req"},
      // Keys one byte short and one byte long, points of the wrong length.
      {"PrivateKeyShort",
       {"decrypt", "--curve", "{curve}", "--key", "{key_short}", "--hex", "{cipher}"},
       "",
       2,
       "--key"},
      {"PrivateKeyLong",
       {"sign", "--curve", "{curve}", "--key", "{key_long}", "--e", "{e}"},
       "",
       2,
       "--key"},
      {"TempKeyLong",
       {"keyx", "--curve", "{curve}", "--role", "initiator", "--key", "{key}", "--pub", "{pub}",
        "--temp-key", "{key_long}", "--temp-pub", "{pub}", "--peer-pub", "{pub}", "--peer-temp-pub",
        "{pub}"},
       "",
       2,
       "--temp-key"},
      {"PublicKeyShort",
       {"encrypt", "--curve", "{curve}", "--pub", "{pub_short}", "--text", "m"},
       "",
       2,
       "--pub"},
      {"PublicKeyLong",
       {"verify", "--curve", "{curve}", "--pub", "{pub_long}", "--sig", "{sig}", "--e", "{e}"},
       "",
       2,
       "--pub"},
      {"PublicKeyBadPrefix",
       {"z", "--curve", "{curve}", "--pub", "{pub_bad_prefix}"},
       "",
       2,
       "--pub"},
      {"PointShort",
       {"check-point", "--curve", "{curve}", "--point", "{pub_short}"},
       "",
       2,
       "--point"},
      {"SignatureShort",
       {"verify", "--curve", "{curve}", "--pub", "{pub}", "--sig", "{key}", "--e", "{e}"},
       "",
       2,
       "--sig"},
      // Points off the curve and at infinity.
      {"PointOffCurve",
       {"check-point", "--curve", "{curve}", "--point", "{point_off}"},
       "",
       1,
       "not on curve",
       Expect::Answer},
      {"PointZero",
       {"check-point", "--curve", "{curve}", "--point", "{point_zero}"},
       "",
       1,
       "not on curve",
       Expect::Answer},
      {"PointInfinityOctet",
       {"check-point", "--curve", "{curve}", "--point", "{point_infinity_octet}"},
       "",
       2,
       "--point"},
      {"EncryptToOffCurveKey",
       {"encrypt", "--curve", "{curve}", "--pub", "{pub_off}", "--text", "m"},
       "",
       2,
       "--pub"},
      {"EncryptToZeroKey",
       {"encrypt", "--curve", "{curve}", "--pub", "{pub_zero}", "--text", "m"},
       "",
       2,
       "--pub"},
      {"VerifyWithOffCurveKey",
       {"verify", "--curve", "{curve}", "--pub", "{pub_off}", "--sig", "{sig}", "--e", "{e}"},
       "",
       2,
       "--pub: not a point"},
      {"KeyExchangeOffCurvePeer",
       {"keyx", "--curve", "{curve}", "--role", "initiator", "--key", "{key}", "--pub", "{pub}",
        "--temp-key", "{key}", "--temp-pub", "{pub}", "--peer-pub", "{pub}", "--peer-temp-pub",
        "{pub_off}"},
       "",
       2,
       "--peer-temp-pub: not a point"},
      {"KeyExchangeOffCurvePeerStatic",
       {"keyx", "--curve", "{curve}", "--role", "initiator", "--key", "{key}", "--pub", "{pub}",
        "--temp-key", "{key}", "--temp-pub", "{pub}", "--peer-pub", "{pub_off}", "--peer-temp-pub",
        "{pub}"},
       "",
       2,
       "--peer-pub: not a point"},
      {"KeyExchangePeerStaticCoordinatePlusP",
       {"keyx", "--curve", "{curve}", "--role", "initiator", "--key", "{key}", "--pub", "{pub}",
        "--temp-key", "{key}", "--temp-pub", "{pub}", "--peer-pub", "{pub_alias}",
        "--peer-temp-pub", "{pub}"},
       "",
       2,
       "--peer-pub: not a point"},
      // Coordinates written as c + p.
      {"PointCoordinatePlusP",
       {"check-point", "--curve", "{curve}", "--point", "{point_alias}"},
       "",
       1,
       "not on curve",
       Expect::Answer},
      {"EncryptToCoordinatePlusP",
       {"encrypt", "--curve", "{curve}", "--pub", "{pub_alias}", "--text", "m"},
       "",
       2,
       "--pub"},
      {"VerifyWithCoordinatePlusP",
       {"verify", "--curve", "{curve}", "--pub", "{pub_alias}", "--sig", "{sig}", "--e", "{e}"},
       "",
       2,
       "--pub: not a point"},
      // Private keys outside [1, n - 2]; a public key that is not the private key's.
      {"SignWithKeyZero",
       {"sign", "--curve", "{curve}", "--key", "{key_zero}", "--e", "{e}"},
       "",
       2,
       "--key"},
      {"SignWithKeyN",
       {"sign", "--curve", "{curve}", "--key", "{key_n}", "--e", "{e}"},
       "",
       2,
       "--key"},
      {"SignWithKeyNMinus1",
       {"sign", "--curve", "{curve}", "--key", "{key_n_minus_1}", "--e", "{e}"},
       "",
       2,
       "--key"},
      {"DecryptWithKeyN",
       {"decrypt", "--curve", "{curve}", "--key", "{key_n}", "--hex", "{cipher}"},
       "",
       2,
       "--key"},
      {"TempKeyZero",
       {"keyx", "--curve", "{curve}", "--role", "initiator", "--key", "{key}", "--pub", "{pub}",
        "--temp-key", "{key_zero}", "--temp-pub", "{pub}", "--peer-pub", "{pub}", "--peer-temp-pub",
        "{pub}"},
       "",
       2,
       "--temp-key"},
      {"ExportPrivateKeyZero",
       {"export", "--type", "private", "--encoding", "pem", "--data", "{key_zero_sm2}", "--out",
        "{keep}"},
       "",
       2,
       "--data"},
      {"SignWithAnotherPublicKey",
       {"sign", "--curve", "{curve}", "--key", "{key}", "--pub", "{pub_other}", "--text", "m",
        "--out", "{keep}"},
       "",
       2,
       "--pub"},
      // Signatures.
      {"SignatureBitFlipped",
       {"verify", "--curve", "{curve}", "--pub", "{pub}", "--sig", "{sig_flipped}", "--e", "{e}"},
       "",
       1,
       "invalid",
       Expect::Answer},
      {"SignatureZeroR",
       {"verify", "--curve", "{curve}", "--pub", "{pub}", "--sig", "{sig_zero_r}", "--e", "{e}"},
       "",
       1,
       "invalid",
       Expect::Answer},
      {"DerSignatureGarbage",
       {"verify", "--curve", "{curve}", "--pub", "{pub}", "--der", "--sig", "{req_nested_garbage}",
        "--e", "{e}"},
       "",
       2,
       "--sig"},
      {"DerSignatureTrailingBytes",
       {"verify", "--curve", "{curve}", "--pub", "{pub}", "--der", "--sig", "{sig_der}DEADBEEF",
        "--e", "{e}"},
       "",
       2,
       "--sig"},
      {"DerSignatureIndefiniteLength",
       {"verify", "--curve", "{curve}", "--pub", "{pub}", "--der", "--sig", "{sig_der_indefinite}",
        "--e", "{e}"},
       "",
       2,
       "--sig"},
      {"DerSignatureLongFormLength",
       {"verify", "--curve", "{curve}", "--pub", "{pub}", "--der", "--sig", "{sig_der_long_length}",
        "--e", "{e}"},
       "",
       2,
       "--sig"},
      // Ciphertexts.
      {"CiphertextTruncated",
       {"decrypt", "--curve", "{curve}", "--key", "{key}", "--hex", "{cipher_truncated}"},
       "",
       1,
       "decrypt"},
      {"CiphertextC1Flipped",
       {"decrypt", "--curve", "{curve}", "--key", "{key}", "--hex", "{cipher_c1_flipped}"},
       "",
       1,
       "decrypt"},
      {"CiphertextC2Flipped",
       {"decrypt", "--curve", "{curve}", "--key", "{key}", "--hex", "{cipher_c2_flipped}"},
       "",
       1,
       "decrypt"},
      {"CiphertextC3Flipped",
       {"decrypt", "--curve", "{curve}", "--key", "{key}", "--hex", "{cipher_c3_flipped}"},
       "",
       1,
       "decrypt"},
      {"CiphertextWithoutC2",
       {"decrypt", "--curve", "{curve}", "--key", "{key}", "--hex", "{cipher_overhead_only}"},
       "",
       2,
       "--hex"},
      {"CiphertextWrongKeyIntoExistingFile",
       {"decrypt", "--curve", "{curve}", "--key", "{key}", "--hex", "{cipher_c3_flipped}", "--out",
        "{keep}"},
       "",
       1,
       "decrypt"},
      // Requests.
      {"RequestTruncated",
       {"cert", "root", "--curve", "{curve}", "--key", "{key}", "--pub", "{pub}", "--req",
        "{req_truncated}"},
       "",
       2,
       "--req"},
      {"RequestWrongTag",
       {"cert", "root", "--curve", "{curve}", "--key", "{key}", "--pub", "{pub}", "--req",
        "{req_wrong_tag}"},
       "",
       2,
       "--req"},
      {"RequestHugeLength",
       {"cert", "root", "--curve", "{curve}", "--key", "{key}", "--pub", "{pub}", "--req",
        "{req_huge_length}"},
       "",
       2,
       "--req"},
      {"RequestNestedGarbage",
       {"cert", "root", "--curve", "{curve}", "--key", "{key}", "--pub", "{pub}", "--req",
        "{req_nested_garbage}"},
       "",
       2,
       "--req"},
      {"RequestBadSignature",
       {"cert", "user", "--curve", "{curve}", "--key", "{key}", "--pub", "{pub}", "--req",
        "{req_bad_signature}", "--root-cert", "{cert}"},
       "",
       2,
       "--req"},
      {"RequestPemWithoutBlock",
       {"cert", "root", "--curve", "{curve}", "--key", "{key}", "--pub", "{pub}", "--req",
        "@{pem_broken}"},
       "",
       2,
       "--req"},
      // Certificates.
      {"CertificateTruncated",
       {"cert", "verify", "--curve", "{curve}", "--pub", "{pub}", "--cert", "{cert_truncated}"},
       "",
       2,
       "--cert"},
      {"CertificateWrongTag",
       {"cert", "verify", "--curve", "{curve}", "--pub", "{pub}", "--cert", "{cert_wrong_tag}"},
       "",
       2,
       "--cert"},
      {"CertificateHugeLength",
       {"cert", "verify", "--curve", "{curve}", "--pub", "{pub}", "--cert", "{cert_huge_length}"},
       "",
       2,
       "--cert"},
      {"CertificateNestedGarbage",
       {"cert", "verify", "--curve", "{curve}", "--pub", "{pub}", "--cert",
        "{cert_nested_garbage}"},
       "",
       2,
       "--cert"},
      {"CertificateBitFlipped",
       {"cert", "verify", "--curve", "{curve}", "--pub", "{pub}", "--cert", "{cert_flipped}"},
       "",
       1,
       "invalid",
       Expect::Answer},
      {"RootCertificateGarbage",
       {"cert", "user", "--curve", "{curve}", "--key", "{key}", "--pub", "{pub}", "--req", "{req}",
        "--root-cert", "{cert_nested_garbage}"},
       "",
       2,
       "--root-cert"},
      {"ExportCertificateGarbage",
       {"export", "--type", "cert", "--encoding", "der", "--data", "{cert_truncated}", "--out",
        "{keep}"},
       "",
       2,
       "--data"},
      // Files: missing, unreadable (a folder), read-only output folder.
      {"MissingKeyFile",
       {"encrypt", "--curve", "{curve}", "--pub", "@{dir}/missing.bin", "--text", "m"},
       "",
       2,
       "--pub"},
      {"MissingDataFile", {"hash", "--file", "{dir}/missing.bin"}, "", 2, "--file"},
      {"UnreadableKeyFile",
       {"sign", "--curve", "{curve}", "--key", "@{dir}", "--e", "{e}"},
       "",
       2,
       "--key"},
      {"UnreadableDataFile",
       {"encrypt", "--curve", "{curve}", "--pub", "{pub}", "--file", "{dir}"},
       "",
       2,
       "--file"},
      {"MissingPasswordFile",
       {"export", "--type", "private", "--encoding", "pem", "--data", "{key_sm2}", "--out",
        "{keep}", "--password-file", "{dir}/missing.txt"},
       "",
       2,
       "--password-file"},
      {"PasswordOnCommandLine",
       {"export", "--type", "private", "--encoding", "pem", "--data", "{key_sm2}", "--out",
        "{dir}/k.pem", "--password", "secret"},
       "",
       2,
       "--password"},
      {"OutputInReadOnlyFolder",
       {"hex", "decode", "--text", "3031", "--out", "{ro}/out.bin"},
       "",
       2,
       "--out"},
      {"SignatureIntoReadOnlyFolder",
       {"sign", "--curve", "{curve}", "--key", "{key}", "--e", "{e}", "--out", "{ro}/sig.bin"},
       "",
       2,
       "--out"},
      {"ExportIntoReadOnlyFolder",
       {"export", "--type", "private", "--encoding", "der", "--data", "{key_sm2}", "--out",
        "{ro}/key.der"},
       "",
       2,
       "--out"},
      {"OutputIsAFolder", {"hex", "decode", "--text", "3031", "--out", "{dir}"}, "", 2, "--out"},
      // Usage.
      {"UnknownOption",
       {"encrypt", "--curve", "{curve}", "--pub", "{pub}", "--frobnicate"},
       "",
       2,
       "--frobnicate"},
      {"UnknownCurve", {"check-point", "--curve", "p256", "--point", "{pub}"}, "", 2, "--curve"},
      {"MissingRequiredOption",
       {"decrypt", "--curve", "{curve}", "--hex", "{cipher}"},
       "",
       2,
       "--key"},
      {"TwoDataSources",
       {"encrypt", "--curve", "{curve}", "--pub", "{pub}", "--text", "m", "--hex", "00"},
       "",
       2,
       "--hex"},
      {"UnknownCommand", {"frobnicate"}, "", 2, "frobnicate"},
      // Whole numbers given empty (CLI11 would read them as 0), and unknown choices.
      {"EmptyDaysRoot",
       {"cert", "root", "--curve", "{curve}", "--key", "{key}", "--pub", "{pub}", "--req", "{req}",
        "--days", ""},
       "",
       2,
       "--days"},
      {"EmptyDaysUser",
       {"cert", "user", "--curve", "{curve}", "--key", "{key}", "--pub", "{pub}", "--req", "{req}",
        "--root-cert", "{cert}", "--days", "", "--out", "{keep}"},
       "",
       2,
       "--days"},
      {"EmptyKeyLength",
       {"keyx", "--curve", "{curve}", "--role", "initiator", "--key", "{key}", "--pub", "{pub}",
        "--temp-key", "{key}", "--temp-pub", "{pub}", "--peer-pub", "{pub}", "--peer-temp-pub",
        "{pub}", "--key-length", ""},
       "",
       2,
       "--key-length"},
      {"UnknownCopyExtensions",
       {"cert", "user", "--curve", "{curve}", "--key", "{key}", "--pub", "{pub}", "--req", "{req}",
        "--root-cert", "{cert}", "--copy-extensions", "some"},
       "",
       2,
       "--copy-extensions"},
  };
  return table;
}

// ---------------------------------------------------------------------------

// Every entry below |root| with its contents (folders as "<dir>"), to see
// that a failed run changed nothing.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(e.path(), root).string();
    entries[name] = e.is_directory() ? "<dir>" : read_file(e.path());
  }
  return entries;
}

// A folder nobody may create files in. Root ignores permission bits, so for
// root it is a folder of /proc, which refuses new files whoever asks.
std::string read_only_folder(const TempDir& dir) {
  if (::geteuid() == 0) return "/proc/self";
  const fs::path ro = dir.path() / "read-only";
  fs::create_directory(ro);
  fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec);
  return ro.string();
}

std::string substitute(std::string text, const Material& m) {
  for (std::size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open)) {
    const std::size_t close = text.find('}', open);
    if (close == std::string::npos) break;
    const std::string key = text.substr(open + 1, close - open - 1);
    const auto it = m.find(key);
    if (it == m.end()) {
      ADD_FAILURE() << "no material named " << key;
      break;
    }
    text.replace(open, close - open + 1, it->second);
    open += it->second.size();
  }
  return text;
}

class BadInput : public ::testing::TestWithParam<const lumetra::Curve*> {
 protected:
  static const Material& material(const lumetra::Curve& c) {
    static std::map<const lumetra::Curve*, Material> cache;
    auto it = cache.find(&c);
    if (it == cache.end()) it = cache.emplace(&c, make_material(c)).first;
    return it->second;
  }
};

TEST_P(BadInput, EveryRowFailsCleanlyAndTouchesNothing) {
  const lumetra::Curve& c = *GetParam();
  Material m = material(c);
  // Key file export works on SM2 keys whatever the curve of the row.
  m["key_sm2"] = material(lumetra::Curve::sm2()).at("key");
  m["key_zero_sm2"] = material(lumetra::Curve::sm2()).at("key_zero");

  for (const Row& row : rows()) {
    SCOPED_TRACE(std::string(row.name) + " on " + std::string(c.name()));
    TempDir dir;
    m["dir"] = dir.path().string();
    m["keep"] = dir.file("existing.bin");
    m["pem_broken"] = dir.file("broken.pem");
    write_file(dir.path() / "existing.bin", "contents that must survive\n");
    write_file(dir.path() / "broken.pem", "-----BEGIN CERTIFICATE REQUEST-----\n!!!!\n");
    m["ro"] = read_only_folder(dir);
    const auto before = snapshot(dir.path());

    std::vector<std::string> args;
    for (const std::string& a : row.args) args.push_back(substitute(a, m));
    const CliResult r = run_cli(args, row.stdin_text);

    if (row.expect == Expect::Answer) {
      EXPECT_EQ(r.status, row.status);
      EXPECT_EQ(r.out, row.needle + "\n");
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_TRUE(is_error(r, row.status, row.needle));
    }
    EXPECT_EQ(snapshot(dir.path()), before) << "the run changed the folder";
  }
}

INSTANTIATE_TEST_SUITE_P(Curves, BadInput, ::testing::ValuesIn(lumetra::Curve::all()),
                         [](const ::testing::TestParamInfo<const lumetra::Curve*>& p) {
                           return std::string(p.param->name());
                         });

// The same convention holds across the process boundary: a few rows run the
// real binary.
TEST(BadInputProcess, BinaryReportsOneLineAndStatus) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string needle;
  };
  const std::vector<Case> cases = {
      {{"hex", "decode", "--text", "abc"}, 2, "odd"},
      {{"hash", "--file", dir.file("missing.bin")}, 2, "--file"},
      {{"check-point", "--point", "00"}, 2, "--point"},
      {{"decrypt", "--key", std::string(64, '1'), "--hex", std::string(2 * 98, 'A')}, 1, "decrypt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    EXPECT_TRUE(is_error(run_exe(c.args), c.status, c.needle));
  }
  EXPECT_TRUE(dir.entries().empty());
}

}  // namespace
}  // namespace lumetra::cli::test
