// A key file as the text of a key box: PEM and hex text as they are, DER key
// files, certificates and requests armoured as PEM under their structure's
// label, which the key-file reader takes back as the same key; anything else
// refused. And the PEM block writer under it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Lumetra/curve.h"
#include "Lumetra/keyfile.h"
#include "Lumetra/pem.h"
#include "lib/test_support.h"

namespace {

using namespace lumetra_test;
namespace kf = lumetra::keyfile;
namespace pem = lumetra::pem;

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes key_file(const lumetra::Curve& c, const Bytes& data, int type, int encoding) {
  std::size_t length = 0;
  EXPECT_EQ(c.encode_key_file(data.data(), static_cast<int>(data.size()), type, encoding, "",
                              nullptr, &length),
            RC_OK);
  Bytes out(length);
  EXPECT_EQ(c.encode_key_file(data.data(), static_cast<int>(data.size()), type, encoding, "",
                              out.data(), &length),
            RC_OK);
  out.resize(length);
  return out;
}

TEST(PemEncodeBlock, WritesLinesOf64CharactersThatTheReaderReadsBack) {
  for (std::size_t length : {0u, 1u, 47u, 48u, 49u, 96u, 200u}) {
    SCOPED_TRACE(length);
    Bytes body(length);
    for (std::size_t i = 0; i < length; ++i) body[i] = static_cast<std::uint8_t>(i * 7 + 1);
    const std::string text = pem::encode_block("PUBLIC KEY", body.data(), body.size());
    ASSERT_EQ(text.rfind("-----BEGIN PUBLIC KEY-----\n", 0), 0u);
    ASSERT_GE(text.size(), 25u);
    EXPECT_EQ(text.substr(text.size() - 25), "-----END PUBLIC KEY-----\n");
    // Every body line but the last holds 64 characters.
    std::vector<std::size_t> lines;
    std::size_t at = text.find('\n') + 1;
    for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      lines.push_back(end - at);
    }
    lines.pop_back();  // the END line
    EXPECT_EQ(lines.size(), (length + 47) / 48);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i], 64u);
    const Bytes raw = bytes_of(text);
    const pem::Blocks blocks = pem::read_blocks(raw.data(), raw.size());
    if (length == 0) continue;  // OpenSSL's reader takes no empty block
    ASSERT_EQ(blocks.status, pem::Status::Ok);
    ASSERT_EQ(blocks.blocks.size(), 1u);
    EXPECT_EQ(blocks.blocks[0].label, "PUBLIC KEY");
    EXPECT_EQ(blocks.blocks[0].body, body);
  }
}

TEST(PemEncodeBlock, RefusesLabelsThatWouldBreakTheFrame) {
  const Bytes body{1, 2, 3};
  for (const char* label : {"", "-KEY", "KEY-", "A\nB", "A\rB"}) {
    SCOPED_TRACE(label);
    EXPECT_EQ(pem::encode_block(label, body.data(), body.size()), "");
  }
}

class KeyFileText : public ::testing::TestWithParam<const lumetra::Curve*> {
 protected:
  CurveScope scope_;
};

TEST_P(KeyFileText, DerKeyFilesAreArmouredAndReadBackAsTheSameKey) {
  const lumetra::Curve& c = *GetParam();
  const KeyPair pair = random_key(c);
  const struct {
    const char* what;
    int type;
    const char* label;
    bool private_key;
  } forms[] = {
      {"private key", 0, "EC PRIVATE KEY", true},
      {"public key", 1, "PUBLIC KEY", false},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(f.what);
    const Bytes value = f.private_key ? pair.d : pair.xy();
    const Bytes der = key_file(c, value, f.type, 0);
    std::string text;
    ASSERT_TRUE(kf::key_file_text(der.data(), der.size(), &text));
    EXPECT_EQ(text.rfind(std::string("-----BEGIN ") + f.label + "-----\n", 0), 0u) << text;
    const Bytes asText = bytes_of(text);
    const kf::Result read = f.private_key
                                ? kf::read_private_key(asText.data(), asText.size(), c, {})
                                : kf::read_public_key(asText.data(), asText.size(), c);
    ASSERT_TRUE(read.ok()) << read.error.text;
    EXPECT_EQ(read.key.bytes, value);
    EXPECT_EQ(read.key.form, kf::Form::Pem);

    // The PEM file of the same key is taken as it is.
    const Bytes pemFile = key_file(c, value, f.type, 1);
    ASSERT_TRUE(kf::key_file_text(pemFile.data(), pemFile.size(), &text));
    EXPECT_EQ(bytes_of(text), pemFile);
  }
}

INSTANTIATE_TEST_SUITE_P(BothCurves, KeyFileText, ::testing::ValuesIn(lumetra::Curve::all()),
                         [](const auto& p) { return std::string(p.param->name()); });

TEST(KeyFileTextOf, TextFormsAsTheyAreAndNothingElse) {
  const struct {
    const char* what;
    std::string data;
    bool taken;
  } cases[] = {
      {"hex text", "0123 abcd\nEF89\n", true},
      {"PEM after a comment line",
       "# key\n-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n", true},
      {"binary that is no structure", std::string("\x30\x03\x02\x01\x05\xff", 6), false},
      {"a DER structure with a byte after it", std::string("\x30\x00\x00", 3), false},
      {"text that is not hex", "hello world", false},
      {"white space only", " \n\t", false},
      {"nothing", "", false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const Bytes data = bytes_of(k.data);
    std::string text = "stale";
    EXPECT_EQ(kf::key_file_text(data.data(), data.size(), &text), k.taken);
    EXPECT_EQ(text, k.taken ? k.data : std::string());
  }
}

}  // namespace
