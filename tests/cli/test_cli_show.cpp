// lumetra show: what it says about certificates and requests of both curves
// (made by lumetra and by OpenSSL, signed with the identity 1234567812345678
// or with the empty one), every key-file form, DER signatures, points and
// 2w-byte values; bad input; and that the JSON output parses and renders to
// the very text output.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli_bytes.h"
#include "cli_harness.h"
#include "lib/test_support.h"
#include "show_corpus.h"

namespace lumetra::cli::test {
namespace {

namespace fs = std::filesystem;
using lumetra_test::Bytes;
using lumetra_test::from_hex;
using lumetra_test::to_hex;

// Renders show's JSON the way its text output is written ("flat": one
// "path=value" line per leaf instead), independently of the C++ writer.
constexpr char kRenderScript[] = R"PY(import json, sys
def esc(s):
    out = []
    for ch in s:
        o = ord(ch)
        if o < 0x20 or o == 0x7F or 0x80 <= o < 0xA0:
            out.append(''.join('\\x%02X' % b for b in ch.encode('utf-8')))
        elif ch == '\\':
            out.append('\\\\')
        else:
            out.append(ch)
    return ''.join(out)
def val(v):
    if isinstance(v, bool):
        return 'yes' if v else 'no'
    if isinstance(v, int):
        return str(v)
    return esc(v)
def text(obj, indent, out):
    pad = ' ' * indent
    element = isinstance(obj, list)
    items = [(None, v) for v in obj] if element else list(obj.items())
    for name, v in items:
        head = pad if element else pad + esc(name) + ':'
        if isinstance(v, (dict, list)):
            if element:
                first = len(out)
                text(v, indent + 2, out)
                if len(out) == first:
                    out.append(pad + '- (empty)')
                else:
                    out[first] = pad + '- ' + out[first][indent + 2:]
            elif not v:
                out.append(head + ' (none)')
            else:
                out.append(head)
                text(v, indent + 2, out)
        else:
            out.append((pad + '- ' if element else head + ' ') + val(v))
def flat(obj, path, out):
    if isinstance(obj, dict):
        for k, v in obj.items():
            flat(v, path + ('.' if path else '') + k, out)
    elif isinstance(obj, list):
        for i, v in enumerate(obj):
            flat(v, path + '[%d]' % i, out)
    else:
        out.append(path + '=' + val(obj))
doc = json.load(sys.stdin)
assert isinstance(doc, dict)
lines = []
(flat(doc, '', lines) if sys.argv[1] == 'flat' else text(doc, 0, lines))
sys.stdout.write(''.join(l + '\n' for l in lines))
)PY";

// What show printed and what its JSON holds.
struct Shown {
  // Exit status, stdout and stderr of the plain run. shows() requires status 0 and an empty stderr
  // before it compares the output.
  CliResult text;
  // Result of the same arguments and input with --json appended. Its stdout is the source of both
  // fields below.
  CliResult json;
  std::string rendered;                      // the JSON rendered as text by the script
  // Filled by the script's flat mode, so keys look like extensions[0].name and values are already
  // escaped and in text form (yes/no for booleans). Stays empty when the JSON run fails.
  std::map<std::string, std::string> facts;  // the JSON's leaves by path
};

// One expected fact: a path (an index "[*]" matches any element) and its
// value; a value ending in '*' is a prefix.
struct Fact {
  // Matched against whole leaf paths, so it has to name a leaf and not an object or list above it.
  std::string path;
  // Compared with the escaped text form of the leaf, so a boolean is expected as yes or no and a
  // number as its decimal digits. A lone '*' accepts whatever value the leaf has.
  std::string value;
};

// Fixture for the tests below. They share one corpus directory, dir_, which also receives the
// script, the JSON and rendered files of the latest show() call, and files that single tests add.
// A new test must therefore pick file names that do not clash with these.
class CliShow : public ShowCorpus {
 protected:
  // GoogleTest calls this once, before the first test of the suite, so the corpus is built a
  // single time and a test that altered one of its files would affect the tests after it.
  static void SetUpTestSuite() {
    make_corpus("openssl version && python3 --version",
                "the openssl or python3 program is not available");
    // show() starts the script by this bare name, so it has to be in the corpus directory before
    // the first test calls show().
    write_file(dir_->path() / "render.py", kRenderScript);
  }

  // Runs show with |args| twice, as text and as JSON, and reads the JSON
  // through the script.
  static Shown show(std::vector<std::string> args, const std::string& input = {}) {
    Shown s;
    // The vector was passed by value, so the caller's list is untouched. The subcommand goes first
    // and --json is appended after the text run, which keeps the two command lines otherwise
    // identical.
    args.insert(args.begin(), "show");
    s.text = run_cli(args, input);
    args.push_back("--json");
    s.json = run_cli(args, input);
    // With no JSON to parse, rendered and facts stay empty. shows() looks at both exit codes
    // first, so the failure is reported as an exit status with its stderr and not as a mismatch of
    // the rendered text.
    if (s.json.status != 0) return s;
    // The same file is overwritten by each call, which works because the calls run one after
    // another. Two calls at the same time in this directory would read each other's JSON.
    write_file(dir_->path() / "out.json", s.json.out);
    // One pass renders the JSON as text for the line-by-line comparison, the other writes one leaf
    // per line to fill the facts map. The mode name is both the script's argument and the suffix
    // of the output file.
    for (const char* mode : {"text", "flat"}) {
      const std::string target = std::string("out.") + mode;
      // EXPECT and not ASSERT, because GoogleTest's fatal assertions can be used only in functions
      // that return void, and this one returns the result.
      EXPECT_EQ(shell(*dir_, "python3 render.py " + std::string(mode) + " <out.json >" + target), 0)
          << "the JSON does not parse: " << s.json.out;
      const std::string out = read_file(dir_->path() / target);
      if (std::string(mode) == "text") {
        s.rendered = out;
        continue;
      }
      std::istringstream lines(out);
      // One leaf per line is a sound split because the script escapes control characters in
      // values: a newline inside a name arrives as the four characters \x0A and cannot start a
      // false entry.
      for (std::string line; std::getline(lines, line);) {
        // Splits at the first '=', since values often contain more of them: subject=CN=Root ca
        // gives the key subject and the value CN=Root ca. This relies on JSON member names having
        // no '=' of their own.
        const std::size_t eq = line.find('=');
        s.facts[line.substr(0, eq)] = line.substr(eq + 1);
      }
    }
    return s;
  }
};

// Checks that |s| was shown with exit 0, that the JSON renders to the text
// output line for line, and that every fact of |expected| holds.
::testing::AssertionResult shows(const Shown& s, const std::vector<Fact>& expected) {
  // The checks run from the most basic to the most specific: exit codes, stderr, agreement of the
  // two outputs, then single facts. The first that fails decides the message, so a crash is not
  // reported as a missing fact.
  if (s.text.status != 0 || s.json.status != 0) {
    return ::testing::AssertionFailure()
           << "exit " << s.text.status << "/" << s.json.status << ": " << s.text.err << s.json.err;
  }
  if (!s.text.err.empty()) return ::testing::AssertionFailure() << "stderr: " << s.text.err;
  // An exact comparison of the complete output, so a field that only one of the two outputs
  // prints, or prints in another order, fails here even if no expected fact mentions it.
  if (s.rendered != s.text.out) {
    return ::testing::AssertionFailure() << "the JSON does not carry the text's facts:\n--- text\n"
                                         << s.text.out << "--- JSON rendered\n"
                                         << s.rendered;
  }
  for (const Fact& f : expected) {
    // The path is translated into a regular expression: extensions[*].ca becomes
    // extensions\[[0-9]+\]\.ca. Only brackets and dots are escaped, so a path with other special
    // characters, such as '+' or '(', would change the meaning of the pattern.
    std::string pattern;
    for (std::size_t i = 0; i < f.path.size(); ++i) {
      // The wildcard stands for one decimal index. Adding 2 here plus the loop's own increment
      // steps over its three characters. Near the end of the path, compare() looks at fewer
      // characters and simply finds no match.
      if (f.path.compare(i, 3, "[*]") == 0) {
        pattern += "\\[[0-9]+\\]";
        i += 2;
      } else if (std::string("[].").find(f.path[i]) != std::string::npos) {
        // An index written out, as in fits[0], takes this branch for its brackets, so it matches
        // that one element and no other.
        pattern += std::string("\\") + f.path[i];
      } else {
        pattern += f.path[i];
      }
    }
    const std::regex path(pattern);
    // The star is a marker and is cut off before comparing. An expected value that really ends in
    // '*' can therefore be tested only as a prefix.
    const bool prefix = !f.value.empty() && f.value.back() == '*';
    const std::string want = prefix ? f.value.substr(0, f.value.size() - 1) : f.value;
    bool found = false;
    std::string seen;
    // Each fact is looked up on its own and one matching leaf is enough. Two facts with wildcards
    // may be met by different elements: extensions[*].name and extensions[*].ca do not prove that
    // both belong to the same extension.
    for (const auto& [key, value] : s.facts) {
      // regex_match needs the whole key to match, so public_key.curve is not satisfied by
      // issuer_certificate.public_key.curve or by public_key.curve_oid.
      if (!std::regex_match(key, path)) continue;
      // Collects the values found under the path for the failure message, which then tells a wrong
      // value from a path that is not there at all.
      seen += "\n  " + key + "=" + value;
      if (prefix ? value.rfind(want, 0) == 0 : value == want) found = true;
    }
    if (!found) {
      return ::testing::AssertionFailure() << "no " << f.path << " = " << f.value
                                           << "; seen:" << (seen.empty() ? " none" : seen) << "\n"
                                           << s.text.out;
    }
  }
  return ::testing::AssertionSuccess();
}

// Lacks: no leaf under |path| at all.
bool lacks(const Shown& s, const std::string& path) {
  for (const auto& [key, value] : s.facts) {
    // The added dot keeps longer names apart: for key.public_key, the leaf
    // key.public_key_matches_private_key does not count as lying under it.
    if (key == path || key.rfind(path + ".", 0) == 0) return false;
  }
  return true;
}

// Compared in full, so extra words after the identity would fail the test.
const char kVerifiesWithId[] = "verifies with the identity 1234567812345678";
// The final star makes shows() compare the beginning alone, leaving the rest of the verdict's
// wording free.
const char kEmptyIdOnly[] = "verifies only with the empty identity*";

// ---------------------------------------------------------------------------
// Certificates and requests

TEST_F(CliShow, OurCertificatesAndRequestsOnBothCurves) {
  // Both curves go through the same table. The curve name serves as the prefix of the corpus
  // files, as the value of --curve style facts and as an argument of public_hex().
  for (const std::string c : {"sm2", "ecc512"}) {
    SCOPED_TRACE(c);
    // A path prefix and not a file: p + "ca.der" is the full path of sm2-ca.der or ecc512-ca.der
    // in the corpus directory.
    const std::string p = path(c + "-");
    struct Case {
      std::string label;
      std::vector<std::string> args;
      std::vector<Fact> facts;
    };
    // The cases separate three outcomes for a signature. It verifies when the right key is at
    // hand, either the object's own or the one from --issuer. It does not verify when the content
    // was changed or the issuer is the wrong one. It is not checked when a user certificate comes
    // without its issuer, which is still exit 0.
    const std::vector<Case> cases = {
        {"root certificate, DER",
         {p + "ca.der"},
         {{"kind", "certificate"},
          {"form", "binary"},
          {"version", "3"},
          {"issuer", "CN=Root ca"},
          {"self_issued", "yes"},
          {"public_key.curve", c},
          {"public_key.on_curve", "yes"},
          {"public_key.point", "04" + public_hex(c, "ca")},
          {"extensions[*].name", "basicConstraints"},
          {"extensions[*].ca", "yes"},
          {"extensions[*].usages[*]", "keyCertSign"},
          {"signature", kVerifiesWithId},
          {"signature_value.checked_with", "the certificate's own key (self-issued)"}}},
        {"root certificate changed after signing",
         {p + "ca-tampered.der"},
         {{"subject", "CN=Root cx"},
          {"self_issued", "yes"},
          {"signature",
           "does not verify (with the identity 1234567812345678 or the empty "
           "identity)"}}},
        {"root certificate, PEM",
         {p + "ca.pem"},
         {{"form", "PEM (CERTIFICATE)"}, {"signature", kVerifiesWithId}}},
        {"user certificate alone",
         {p + "user.der"},
         {{"subject", "CN=Alice, emailAddress=alice@example.org"},
          {"self_issued", "no"},
          {"public_key.point", "04" + public_hex(c, "user")},
          {"extensions[*].usages[*]", "digitalSignature"},
          {"extensions[*].usages[*]", "nonRepudiation"},
          {"signature", "not checked (issued by another certificate*"}}},
        {"user certificate with its issuer",
         {p + "user.der", "--issuer", "@" + p + "ca.der"},
         {{"issuer_certificate.name_matches", "yes"},
          {"issuer_certificate.key_id_matches", "yes"},
          {"issuer_certificate.public_key.curve", c},
          {"signature", kVerifiesWithId},
          {"signature_value.checked_with", "the --issuer certificate's key"}}},
        {"user certificate with another root",
         {p + "user.der", "--issuer", "@" + p + "other-ca.der"},
         {{"issuer_certificate.name_matches", "no"},
          {"issuer_certificate.key_id_matches", "no"},
          {"signature", "does not verify*"}}},
        {"root request, DER",
         {p + "ca.req"},
         {{"kind", "certificate request"},
          {"version", "1"},
          {"subject", "CN=Root ca"},
          {"public_key.curve", c},
          {"signature", kVerifiesWithId}}},
        {"root request, hex text",
         {p + "ca.req.hex"},
         {{"form", "hex text"}, {"signature", kVerifiesWithId}}},
        {"user request, PEM",
         {p + "user.req"},
         {{"form", "PEM (CERTIFICATE REQUEST)"},
          {"subject_attributes[*].attribute", "emailAddress"},
          {"subject_attributes[*].string_type", "IA5STRING"},
          {"signature", kVerifiesWithId}}},
    };
    for (const Case& k : cases) {
      SCOPED_TRACE(k.label);
      // shows() returns an AssertionResult, so EXPECT_TRUE prints its explanation together with
      // the traces of the curve and the label.
      EXPECT_TRUE(shows(show(k.args), k.facts));
    }
  }
}

// OpenSSL 3.0 signs with the empty identity unless told the standard one:
// show tells the two apart.
TEST_F(CliShow, OpenSslObjectsSignedWithAndWithoutTheIdentity) {
  struct Case {
    std::string file;
    std::string kind;
    std::string verdict;
  };
  // Each object type comes once per identity, with the verdict as the varying fact. The remaining
  // facts are the same for the four files, since they carry the public key of the same pair, o.
  const std::vector<Case> cases = {
      {"o-id.crt", "certificate", kVerifiesWithId},
      {"o-default.crt", "certificate", kEmptyIdOnly},
      {"o-id.csr", "certificate request", kVerifiesWithId},
      {"o-default.csr", "certificate request", kEmptyIdOnly},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.file);
    EXPECT_TRUE(shows(show({path(k.file)}), {{"kind", k.kind},
                                             {"public_key.parameters", "named"},
                                             {"public_key.curve_oid", "1.2.156.10197.1.301 (SM2)"},
                                             {"public_key.curve", "sm2"},
                                             {"public_key.point", "04" + public_hex("sm2", "o")},
                                             {"signature", k.verdict}}));
  }
}

// Subject parts in differing ASN.1 string types must all come out as UTF-8. The accented and
// Chinese letters are expected unescaped, because the escaping covers control characters and the
// backslash, not other non-ASCII text. The subject attributes are indexed by number, so their
// order is checked too.
TEST_F(CliShow, RequestNamesInEveryStringTypeAndRequestedExtensions) {
  EXPECT_TRUE(shows(show({path("o-names.csr")}),
                    {{"subject", "C=CN, O=Caf\xC3\xA9, CN=\xE5\x90\x8D\xE5\xAD\x97"},
                     {"subject_attributes[0].string_type", "PRINTABLESTRING"},
                     {"subject_attributes[1].string_type", "T61STRING"},
                     {"subject_attributes[1].value", "Caf\xC3\xA9"},
                     {"subject_attributes[2].string_type", "BMPSTRING"},
                     {"subject_attributes[2].value", "\xE5\x90\x8D\xE5\xAD\x97"},
                     {"requested_extensions[*].names[*]", "DNS:example.org"},
                     {"requested_extensions[*].names[*]", "email:a@example.org"},
                     {"requested_extensions[*].usages[*]", "clientAuth (1.3.6.1.5.5.7.3.2)"},
                     {"requested_extensions[*].oid", "1.2.3.4"},
                     {"requested_extensions[*].name", "unknown"},
                     {"requested_extensions[*].critical", "yes"},
                     {"requested_extensions[*].value_der", "0500"},
                     {"signature", kEmptyIdOnly}}));
}

// ---------------------------------------------------------------------------
// Key files

TEST_F(CliShow, EveryKeyFileForm) {
  // One key file and what show must say of it. The test derives the list of expected facts from
  // these fields instead of spelling it out per file.
  struct Case {
    std::string file;
    std::string curve;
    std::string key_file;
    // When true, the file is shown twice: without the pass phrase, then with it.
    bool encrypted;
    std::string parameters;  // named or explicit
    std::string public_key;  // pair name whose public key the file holds
  };
  std::vector<Case> cases;
  // The same eleven forms exist for both curves. The entry with an empty public key name gets no
  // fact about its public key.
  for (const std::string c : {"sm2", "ecc512"}) {
    const std::string p = c + "-";
    const std::vector<Case> forms = {
        {p + "user.key", c, "SEC1 EC PRIVATE KEY", false, "explicit", "user"},
        {p + "user.pub", c, "PUBLIC KEY (SubjectPublicKeyInfo)", false, "explicit", "user"},
        {p + "locked.key", c, "PKCS#8 ENCRYPTED PRIVATE KEY", true, "explicit", ""},
        {p + "sec1.der", c, "SEC1 EC PRIVATE KEY", false, "explicit", "user"},
        {p + "sec1-locked.key", c, "SEC1 EC PRIVATE KEY", true, "explicit", "user"},
        {p + "pkcs8.key", c, "PKCS#8 PRIVATE KEY", false, "explicit", "user"},
        {p + "pkcs8.der", c, "PKCS#8 PRIVATE KEY", false, "explicit", "user"},
        {p + "pkcs8-locked.key", c, "PKCS#8 ENCRYPTED PRIVATE KEY", true, "explicit", "user"},
        {p + "pkcs8-locked.der", c, "PKCS#8 ENCRYPTED PRIVATE KEY", true, "explicit", "user"},
        {p + "pub.der", c, "PUBLIC KEY (SubjectPublicKeyInfo)", false, "explicit", "user"},
        {p + "compressed.pub", c, "PUBLIC KEY (SubjectPublicKeyInfo)", false, "explicit", "user"},
    };
    cases.insert(cases.end(), forms.begin(), forms.end());
  }
  // The pair o exists on sm2 alone, so these entries stay outside the loop. Its files name the
  // curve, except the exported one, which spells out the parameters.
  cases.push_back({"o.key", "sm2", "PKCS#8 PRIVATE KEY", false, "named", "o"});
  cases.push_back({"o-locked.key", "sm2", "PKCS#8 ENCRYPTED PRIVATE KEY", true, "named", "o"});
  cases.push_back({"o.pub.der", "sm2", "PUBLIC KEY (SubjectPublicKeyInfo)", false, "named", "o"});
  cases.push_back({"o-export.der", "sm2", "SEC1 EC PRIVATE KEY", false, "explicit", "o"});

  for (const Case& k : cases) {
    SCOPED_TRACE(k.file);
    // Tests how the label starts. PKCS#8 and SEC1 labels begin otherwise, so they count as private
    // even though the SEC1 or PKCS#8 structure may carry a public key as well.
    const bool is_public = k.key_file.rfind("PUBLIC", 0) == 0;
    const std::string field = is_public ? "key.point" : "key.public_key";
    std::vector<Fact> facts = {
        {"kind", "key file"}, {"key_file", k.key_file}, {"encrypted", k.encrypted ? "yes" : "no"}};
    if (k.encrypted) {
      // Without the pass phrase: what is visible, and that it is encrypted.
      const Shown locked = show({path(k.file)});
      // A copy, because the facts gathered so far hold with and without the pass phrase, while the
      // hint to give it must not be expected in the second run.
      std::vector<Fact> visible = facts;
      visible.push_back({"key", "encrypted: give the pass phrase*"});
      EXPECT_TRUE(shows(locked, visible));
      EXPECT_TRUE(lacks(locked, "key.public_key"));
    }
    std::vector<std::string> args = {path(k.file)};
    // One password file opens all the encrypted forms in the table.
    if (k.encrypted) args.insert(args.end(), {"--password-file", path("pw")});
    facts.push_back({"key.curve", k.curve});
    facts.push_back({"key.parameters", k.parameters});
    // Explicit parameters spell out the curve, so show has to recognise them as the known domain.
    // A file with named parameters has no such line to expect.
    if (k.parameters == "explicit") {
      facts.push_back({"key.explicit_parameters", "equal to the " + k.curve + " domain"});
    }
    // The table has no column for the point form, so the file name decides. Renaming that corpus
    // file would silently move it to the uncompressed branch.
    const bool compressed = k.file.find("compressed") != std::string::npos;
    const std::string point = "04" + public_hex(k.curve, k.public_key);
    // A compressed point holds x and a sign of y. Comparing the uncompressed form with the known
    // public key checks that y was recovered correctly, not just that some point of the curve came
    // out.
    if (compressed) {
      facts.push_back({"key.point_form", "compressed"});
      facts.push_back({"key.on_curve", "yes"});
      facts.push_back({"key.point_uncompressed", point});
    } else if (!k.public_key.empty()) {
      facts.push_back({field, point});
    }
    // For encrypted files these facts are expected after the pass phrase was given: decrypting a
    // key does not by itself print the scalar, yet its range is still reported.
    if (!is_public) {
      facts.push_back({"key.private_key", "hidden (--reveal prints it)"});
      facts.push_back({"key.private_key_in_range", "yes"});
    }
    EXPECT_TRUE(shows(show(args), facts));
  }
}

// The private scalar only with --reveal: the one export was given.
TEST_F(CliShow, RevealPrintsThePrivateScalar) {
  const CliResult pair = run_cli({"keygen"});
  ASSERT_EQ(pair.status, 0);
  // Takes 64 hex digits, a 32-byte scalar, from offset 8 of keygen's output. This ties the test to
  // that output's layout: a longer or shorter label before the scalar would cut out the wrong
  // digits.
  const std::string d = pair.out.substr(8, 64);
  write_file(dir_->path() / "d.hex", d + "\n");
  ASSERT_EQ(run_cli({"export", "--type", "private", "--encoding", "pem", "--data",
                     "@" + path("d.hex"), "--out", path("d.key"), "--password-file", path("pw")})
                .status,
            0);
  const Shown hidden = show({path("d.key"), "--password-file", path("pw")});
  EXPECT_TRUE(shows(hidden, {{"key.private_key", "hidden (--reveal prints it)"}}));
  // Searches the complete text and not just the one field, so the scalar may not show up elsewhere
  // either. shows() has already proved that the JSON renders to this same text, which covers that
  // output too.
  EXPECT_EQ(hidden.text.out.find(d), std::string::npos);
  // The second fact is expected here together with the scalar itself, which must equal keygen's
  // digits exactly, including the case of the letters.
  EXPECT_TRUE(shows(show({path("d.key"), "--password-file", path("pw"), "--reveal"}),
                    {{"key.private_key", d}, {"key.public_key_matches_private_key", "yes"}}));
}

// ---------------------------------------------------------------------------
// Signatures, points and bare values

TEST_F(CliShow, DerSignatures) {
  // r with its top bit set takes a leading zero octet in DER; show prints r
  // without it.
  const std::string r32 = "80" + std::string(62, '1');
  // 2 + 126 digits make 64 bytes, the size of a value on ecc512, as the 2 + 62 digits above make
  // 32 bytes for sm2.
  const std::string r64 = "80" + std::string(126, '2');
  struct Case {
    std::string label;
    std::string der;
    std::vector<Fact> facts;
  };
  // The lengths in the first case: 0x21 is 33, the zero octet plus 32 bytes of r, and 0x27 is 39,
  // made of 2 + 33 for r and 2 + 2 for s. The raw form drops the zero octet and pads s to full
  // width: 60 zeros and 01FF are 64 digits. The second case does the same with 65 and 70 bytes.
  const std::vector<Case> cases = {
      {"sm2-sized, leading-zero r",
       "3027022100" + r32 + "020201FF",
       {{"kind", "DER signature"},
        {"r", r32},
        {"s", "01FF"},
        {"fits[*]", "sm2"},
        {"fits[*]", "ecc512"},
        {"raw_sm2", r32 + std::string(60, '0') + "01FF"}}},
      {"ecc512-sized, leading-zero r",
       "3046024100" + r64 + "020105",
       {{"kind", "DER signature"},
        {"r", r64},
        {"s", "05"},
        {"fits[0]", "ecc512"},
        {"raw_ecc512", r64 + std::string(126, '0') + "05"}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    const Shown s = show({"--hex", k.der});
    EXPECT_TRUE(shows(s, k.facts));
    // A 32-byte r fits both curves, so two entries are listed. A 64-byte r is too wide for sm2,
    // leaving the single entry fits[0]. The label's first letters tell which case is running.
    EXPECT_EQ(s.facts.count("fits[1]"), k.label.rfind("sm2", 0) == 0 ? 1u : 0u);
  }
  // Signatures made by sign --der on both curves.
  for (const std::string c : {"sm2", "ecc512"}) {
    const std::string p = path(c + "-user.");
    // The user key file is not encrypted, so no pass phrase is needed here.
    const CliResult sig = run_cli({"sign", "--curve", c, "--key", "@" + p + "key", "--pub",
                                   "@" + p + "pub", "--text", "m", "--der"});
    // A fatal check: it ends the whole test, including the curve still to come, because without a
    // signature there is nothing to show.
    ASSERT_EQ(sig.status, 0) << sig.err;
    // With no arguments, show reads the signature from standard input as sign printed it, in hex.
    EXPECT_TRUE(shows(show({}, sig.out), {{"kind", "DER signature"}, {"form", "hex text"}}));
  }
}

TEST_F(CliShow, PointsOnAndOffTheCurveAndTwoHalves) {
  for (const std::string c : {"sm2", "ecc512"}) {
    SCOPED_TRACE(c);
    const std::string xy = public_hex(c, "user");
    // Changes the last digit of y and leaves x alone. For a given x the curve has at most the two
    // values y and p - y, so the altered y is off the curve unless p - y happened to differ in
    // just that digit.
    std::string off = xy;
    off.back() = off.back() == '0' ? '1' : '0';
    // Two hex digits per byte: 128 digits on sm2 give "64" and 256 digits on ecc512 give "128".
    const std::string bytes = std::to_string(xy.size() / 2);
    const std::string label = c == "sm2" ? "SM2" : "ECC512";
    struct Case {
      std::string hex;
      std::vector<Fact> facts;
    };
    // The 04 prefix marks the bytes as a point, so they stay one even when off the curve. Without
    // it, the curve equation is what tells x || y from other values of that length: if it fails,
    // the same bytes are shown as a value that may be a signature, with the halves as r and s.
    const std::vector<Case> cases = {
        {"04" + xy,
         {{"kind", "point"},
          {"encoding", "04 || x || y"},
          {"curve", c},
          {"on_curve", "yes"},
          {"x", xy.substr(0, xy.size() / 2)}}},
        {xy, {{"kind", "point"}, {"encoding", "x || y"}, {"curve", c}, {"on_curve", "yes"}}},
        {"04" + off, {{"kind", "point"}, {"curve", c}, {"on_curve", "no"}}},
        {off,
         {{"kind", bytes + "-byte value"},
          {"on_curve", "no"},
          {"may_be", "a raw " + label + " signature r || s*"},
          {"r", off.substr(0, off.size() / 2)},
          {"s", off.substr(off.size() / 2)}}},
    };
    for (const Case& k : cases) {
      SCOPED_TRACE(k.hex);
      EXPECT_TRUE(shows(show({"--hex", k.hex}), k.facts));
    }
  }
}

// Ciphertexts in every layout that lumetra encrypt writes, and OpenSSL's:
// the layouts their bytes allow, on the curve whose C1 they carry.
TEST_F(CliShow, CiphertextsInEveryLayout) {
  struct Case {
    std::vector<std::string> layout;  // encrypt's options
    std::vector<Fact> facts;
    bool raw;  // both raw orders are listed
  };
  // Both raw orders start with C1, and the bytes alone do not say which order follows. The raw
  // cases therefore look for their layout with a wildcard, while the DER reading must be the first
  // entry.
  const std::vector<Case> cases = {
      {{}, {{"readings[*].layout", "c1c2c3"}, {"readings[*].c1_form", "04 || x || y"}}, true},
      {{"--layout", "c1c3c2"}, {{"readings[*].layout", "c1c3c2"}}, true},
      {{"--bare-c1"}, {{"readings[*].c1_form", "x || y (without 04)"}}, true},
      {{"--layout", "der"}, {{"readings[0].layout", "der"}, {"encoding", "DER SEQUENCE*"}}, false},
  };
  for (const std::string c : {"sm2", "ecc512"}) {
    for (const Case& k : cases) {
      // The message is 7 bytes long, which is the C2 length expected below for every layout.
      std::vector<std::string> args = {
          "encrypt", "--curve", c, "--pub", "@" + path(c + "-user.pub"), "--text", "seven b"};
      args.insert(args.end(), k.layout.begin(), k.layout.end());
      SCOPED_TRACE(c + (k.layout.empty() ? "" : " " + k.layout.back()));
      const CliResult enc = run_cli(args);
      ASSERT_EQ(enc.status, 0) << enc.err;
      std::vector<Fact> facts = k.facts;
      facts.push_back({"kind", "ciphertext"});
      facts.push_back({"readings[0].curve", c});
      facts.push_back({"readings[0].c1_on_curve", "yes"});
      facts.push_back({"readings[0].c2_length", "7"});
      // Cuts off the newline at the end of encrypt's output, since the digits are passed as an
      // argument here and not as a file.
      const Shown s = show({"--hex", enc.out.substr(0, enc.out.size() - 1)});
      EXPECT_TRUE(shows(s, facts));
      // Only readings whose C1 is a point of the curve: one per raw order,
      // or the DER reading alone.
      EXPECT_EQ(s.facts.count("readings[1].layout"), k.raw ? 1u : 0u);
      // A third entry would mean that the bytes were also accepted with the other curve or the
      // other form of C1.
      EXPECT_EQ(s.facts.count("readings[2].layout"), 0u);
    }
  }
  // OpenSSL's DER ciphertext.
  write_file(dir_->path() / "m.txt", "from openssl");
  // The encryption below is told with -pubin to expect a public key, so that half of the pair is
  // written out first. The message is 12 bytes, the C2 length expected from show.
  openssl("pkey -in o.key -pubout -out o.pub.pem");
  openssl("pkeyutl -encrypt -pubin -inkey o.pub.pem -in m.txt -out o.ct");
  EXPECT_TRUE(shows(show({path("o.ct")}), {{"kind", "ciphertext"},
                                           {"readings[0].layout", "der"},
                                           {"readings[0].curve", "sm2"},
                                           {"readings[0].c1_on_curve", "yes"},
                                           {"readings[0].c2_length", "12"}}));
  // A raw ciphertext whose C1 is off every curve is not taken for one.
  const CliResult enc = run_cli({"encrypt", "--pub", "@" + path("sm2-user.pub"), "--text", "m"});
  ASSERT_EQ(enc.status, 0) << enc.err;
  // Drops the final newline so that the digit positions below count from the 04 prefix and the
  // argument is pure hex.
  std::string damaged = enc.out.substr(0, enc.out.size() - 1);
  // Digits 0 and 1 are the 04 prefix, 2 to 65 are x and 66 to 129 are y, at 64 digits per sm2
  // coordinate.
  damaged[129] = damaged[129] == '0' ? '1' : '0';  // the last digit of C1's y
  EXPECT_TRUE(is_usage_error(run_cli({"show", "--hex", damaged}), "ciphertext"));
}

// ---------------------------------------------------------------------------
// Input forms and bad input

// A positional path, --file, standard input, --hex and hex text all show the
// same object.
TEST_F(CliShow, EveryInputFormShowsTheSameObject) {
  const std::string der = read_file(dir_->path() / "sm2-ca.der");
  // Bytes is built from the string's characters so that to_hex() can turn the binary file into
  // digits.
  const std::string hex = to_hex(Bytes(der.begin(), der.end()));
  // The reference output. The other forms are compared with it as complete text, not by single
  // facts.
  const CliResult positional = run_cli({"show", path("sm2-ca.der")});
  ASSERT_EQ(positional.status, 0) << positional.err;
  // Arguments paired with standard input. The binary object goes through standard input and its
  // hex digits through the options, as a command-line argument cannot hold zero bytes.
  const std::vector<std::pair<std::vector<std::string>, std::string>> forms = {
      {{"show", "--file", path("sm2-ca.der")}, ""},
      {{"show"}, der},
      {{"show", "-"}, der},
      {{"show", "--hex", hex}, ""},
      {{"show", "--text", hex}, ""},
  };
  // Blanks the first form line up to its newline, because that line rightly differs between binary
  // and hex input. What remains has to be identical.
  const auto without_form = [](std::string out) {
    const std::size_t at = out.find("form: ");
    return at == std::string::npos ? out : out.erase(at, out.find('\n', at) - at);
  };
  for (const auto& [args, input] : forms) {
    SCOPED_TRACE(args.back());
    const CliResult r = run_cli(args, input);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(without_form(r.out), without_form(positional.out));
  }
  // Giving the input twice is refused even though both name the same file.
  EXPECT_TRUE(
      is_usage_error(run_cli({"show", path("sm2-ca.der"), "--file", path("sm2-ca.der")}), "INPUT"));
}

TEST_F(CliShow, BadInputIsOneLineAndExitTwo) {
  // The damaged inputs are cut from a valid certificate, so the cut itself is what makes them
  // unreadable.
  const std::string der = read_file(dir_->path() / "sm2-ca.der");
  const std::string pem = read_file(dir_->path() / "sm2-ca.pem");
  struct Case {
    std::string label;
    std::vector<std::string> args;
    std::string input;
    std::string needle;
  };
  // The needle is a piece of the expected message, so a case cannot pass by failing for an
  // unrelated reason with another text. The random bytes need their explicit length of 12, since
  // the zero byte would otherwise end the string after two. The oversized input is one byte above
  // the limit.
  const std::vector<Case> cases = {
      {"empty", {"show"}, "", "empty"},
      {"garbage text", {"show"}, "this is not an object\n", "is no certificate"},
      {"random bytes", {"show"}, std::string("\x01\xFF\x00\x7F garbage", 12), "is no certificate"},
      {"truncated DER certificate", {"show"}, der.substr(0, der.size() - 1), "is no certificate"},
      {"DER certificate cut in half", {"show"}, der.substr(0, der.size() / 2), "is no certificate"},
      {"PEM cut short", {"show"}, pem.substr(0, pem.size() / 2), "PEM"},
      {"PEM with a damaged body",
       {"show"},
       "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n",
       "no readable certificate"},
      {"PEM of an unknown label",
       {"show"},
       "-----BEGIN SOMETHING-----\nAAAA\n-----END SOMETHING-----\n",
       "SOMETHING"},
      {"odd hex", {"show", "--text", "0a1"}, "", "odd number"},
      {"non-minimal DER signature",
       {"show", "--hex", "3026022000" + std::string(62, '7') + "020101"},
       "",
       "is no certificate"},
      {"--issuer on a request",
       {"show", path("sm2-ca.req"), "--issuer", "@" + path("sm2-ca.der")},
       "",
       "--issuer"},
      {"--issuer that is no certificate",
       {"show", path("sm2-user.der"), "--issuer", "@" + path("sm2-ca.req")},
       "",
       "--issuer"},
      {"wrong pass phrase",
       {"show", path("sm2-pkcs8-locked.key"), "--password-file", path("wrong-pw")},
       "",
       "cannot be decrypted"},
      {"more than 1 MiB", {"show"}, std::string(kMaxParameterBytes + 1, 'A'), "1 MiB"},
      {"a folder as INPUT", {"show", dir_->path().string()}, "", "INPUT: cannot read"},
      {"a missing INPUT", {"show", path("no-such-file")}, "", "INPUT: cannot read"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    EXPECT_TRUE(is_usage_error(run_cli(k.args, k.input), k.needle));
    // Repeats the case with --json: the option must not change how an error is reported.
    std::vector<std::string> json = k.args;
    json.push_back("--json");
    EXPECT_TRUE(is_usage_error(run_cli(json, k.input), k.needle));
  }
}

// Values that could break a line or reach the terminal as control sequences
// are escaped in the text, and the JSON stays valid.
TEST_F(CliShow, ControlCharactersInNamesAreEscaped) {
  const std::string p = path("sm2-user.");
  // The name tries to forge a second line reading "kind: point" and then to send a terminal
  // control sequence that starts with ESC.
  const CliResult req = run_cli({"req", "--key", "@" + p + "key", "--pub", "@" + p + "pub", "--cn",
                                 "evil\nkind: point\x1B[2J", "--out", path("evil.req")});
  ASSERT_EQ(req.status, 0) << req.err;
  const Shown s = show({path("evil.req")});
  // The doubled backslashes stand for one each, so the expected value holds the visible characters
  // \x0A and \x1B. The JSON carries the real characters, and the script escapes them while
  // rendering, which is why the fact is written in escaped form.
  EXPECT_TRUE(shows(s, {{"subject", "CN=evil\\x0Akind: point\\x1B[2J"}}));
  // Looks for the raw ESC byte in what the program itself printed, independently of the script's
  // escaping.
  EXPECT_EQ(s.text.out.find('\x1B'), std::string::npos);
}

}  // namespace
}  // namespace lumetra::cli::test
