// Writes the seed corpora of the fuzz targets: valid inputs of every kind,
// made by the library itself (keys, points, signatures, ciphertexts, requests,
// certificates), plus a few near misses. Usage: lumetra_fuzz_seeds FOLDER;
// each target's seeds go to FOLDER/<target>/.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "fuzz_support.h"

using namespace lumetra::fuzz;

namespace {

namespace fs = std::filesystem;

fs::path g_root;

void write_seed(const std::string& target, const std::string& name, ByteView bytes) {
  const fs::path folder = g_root / target;
  fs::create_directories(folder);
  std::ofstream file(folder / name, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  if (!file) {
    std::cerr << "cannot write " << (folder / name) << '\n';
    std::exit(1);
  }
}

void write_seed(const std::string& target, const std::string& name, std::string_view text) {
  write_seed(target, name,
             ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void must(bool ok, const char* what) {
  if (!ok) {
    std::cerr << "seed generation failed: " << what << '\n';
    std::exit(1);
  }
}

std::string hex(ByteView bytes) {
  std::string text(2 * bytes.size() + 1, '\0');
  std::size_t capacity = text.size();
  must(Hex_Encode(bytes.data(), bytes.size(), text.data(), &capacity) == 0, "Hex_Encode");
  text.resize(capacity);
  return text;
}

Bytes concat(std::initializer_list<ByteView> parts) {
  Bytes out;
  for (ByteView p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A fresh key pair from the library's generator.
KeyPair generate(const Curve& curve) {
  KeyPair k{Bytes(curve.width()), Bytes(curve.width()), Bytes(curve.width())};
  std::size_t xl = curve.width(), yl = curve.width(), dl = curve.width();
  const int rc = curve.facade->generate_key_pair(k.x.data(), &xl, k.y.data(), &yl, k.d.data(), &dl);
  must(rc == 0, "key generation");
  return k;
}

Bytes sign(const Curve& curve, const KeyPair& key, ByteView e) {
  Bytes sig(2 * curve.width());
  must(curve.sign(e.data(), e.size(), key.d.data(), sig.data()) == RC_OK, "sign");
  return sig;
}

Bytes der_signature(const Curve& curve, const Bytes& rs) {
  Bytes der(curve.max_signature_der_length());
  int length = 0;
  must(curve.encode_signature_der(rs.data(), rs.data() + curve.width(), der.data(), &length) == 0,
       "DER signature");
  der.resize(static_cast<std::size_t>(length));
  return der;
}

Bytes encrypt(const Curve& curve, const KeyPair& key, ByteView msg) {
  Bytes out(msg.size() + curve.cipher_overhead());
  std::size_t length = out.size();
  must(curve.encrypt(msg.data(), msg.size(), key.x.data(), key.y.data(), out.data(), &length) ==
           RC_OK,
       "encrypt");
  return out;
}

template <std::size_t N>
void set_field(std::uint8_t (&field)[N], int& length, std::string_view value) {
  std::memcpy(field, value.data(), std::min(N, value.size()));
  length = static_cast<int>(value.size());
}

CertSubjectInfo subject(std::string_view cn) {
  CertSubjectInfo s{};
  set_field(s.country, s.countryLength, "CN");
  set_field(s.stateOrProvince, s.stateOrProvinceLength, "Beijing");
  set_field(s.locality, s.localityLength, "Haidian");
  set_field(s.organisation, s.organisationLength, "Lumetra Test");
  set_field(s.organisationalUnit, s.organisationalUnitLength, "Fuzzing");
  set_field(s.commonName, s.commonNameLength, cn);
  set_field(s.email, s.emailLength, "fuzz@example.com");
  return s;
}

Bytes signed_request(const Curve& curve, const KeyPair& key, std::string_view cn) {
  const CertSubjectInfo s = subject(cn);
  Bytes out(8192);
  int length = static_cast<int>(out.size());
  must(curve.create_csr(&s, key.x.data(), key.y.data(), out.data(), &length) == 0, "request");
  int signedLength = static_cast<int>(out.size());
  must(curve.sign_csr(out.data(), &signedLength, out.data(), length, key.d.data(),
                      static_cast<int>(curve.width())) == RC_OK,
       "request signature");
  out.resize(static_cast<std::size_t>(signedLength));
  return out;
}

Bytes sign_cert(const Curve& curve, const KeyPair& issuer, const Bytes& cert) {
  Bytes out(cert.size() + 512);
  int length = static_cast<int>(out.size());
  must(curve.sign_cert(cert.data(), static_cast<int>(cert.size()), issuer.x.data(), issuer.y.data(),
                       issuer.d.data(), static_cast<int>(curve.width()), out.data(),
                       &length) == RC_OK,
       "certificate signature");
  out.resize(static_cast<std::size_t>(length));
  return out;
}

Bytes root_cert(const Curve& curve, const KeyPair& key, const Bytes& request) {
  const std::uint8_t serial[] = {0x01, 0x02};
  Bytes out(8192);
  int length = static_cast<int>(out.size());
  must(curve.create_root_cert(request.data(), static_cast<int>(request.size()), 365, serial,
                              sizeof serial, out.data(), &length) == 0,
       "root certificate");
  out.resize(static_cast<std::size_t>(length));
  return sign_cert(curve, key, out);
}

Bytes user_cert(const Curve& curve, const KeyPair& issuer, const Bytes& root, const Bytes& request,
                int usage) {
  const std::uint8_t serial[] = {0x03};
  Bytes out(8192);
  int length = static_cast<int>(out.size());
  must(curve.create_user_cert(30, request.data(), static_cast<int>(request.size()), root.data(),
                              static_cast<int>(root.size()), serial, sizeof serial, usage,
                              out.data(), &length) == 0,
       "user certificate");
  out.resize(static_cast<std::size_t>(length));
  return sign_cert(curve, issuer, out);
}

// fuzz_sm4_modes: one message under each mode (the option bytes as that
// target reads them), with cuts that make pieces of 0, 5, 16 and 33 bytes.
void sm4_seeds() {
  const char* const names[] = {"ecb", "cbc", "cfb", "ofb", "ctr", "gcm", "ccm", "xts"};
  for (std::uint8_t mode = 0; mode < 8; ++mode) {
    Writer w;
    // mode, padding (PKCS#7), flags, block path, GHASH path, tag and nonce
    // choice (GCM: 12-byte nonce; CCM: 11-byte nonce, 12-byte tag), tamper.
    w.byte(mode).byte(0).byte(0).byte(1).byte(1).byte(11).byte(5);
    const std::size_t key_length = mode == 7 ? 32 : 16;
    std::size_t iv_length = mode == 0 ? 0 : 16;
    if (mode == 5) iv_length = 12;
    if (mode == 6) iv_length = 11;
    for (std::size_t i = 0; i < key_length + iv_length; ++i) {
      w.byte(static_cast<std::uint8_t>(0x10 + 7 * i));
    }
    const Bytes aad = mode == 5 || mode == 6 ? text_bytes("header") : Bytes{};
    w.piece(aad).piece(Bytes{0, 5, 16, 33});
    w.rest(text_bytes("The quick brown fox jumps over the lazy dog, twice over."));
    write_seed("fuzz_sm4_modes", names[mode], w.bytes());
  }
}

void foundation_seeds() {
  // Finalisation byte, then (length, flags, bytes) per message.
  write_seed("fuzz_sm3_many", "three-short",
             Bytes{0x00, 0x03, 0x00, 0x00, 'a', 'b', 'c', 0x00, 0x00, 0x10, 0x01, 0x00, 0x21, 'x'});
  write_seed("fuzz_sm3_many", "long-and-failing",
             Bytes{0x02, 0x40, 0x00, 0x07, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09,
                   0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16,
                   0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23,
                   0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30,
                   0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D,
                   0x3E, 0x3F, 0x40, 0x05, 0x00, 0x0C, 'f',  'a',  'i',  'l',  's'});
  for (const auto& [name, text] :
       std::initializer_list<std::pair<const char*, std::string_view>>{{"mixed-case", "0a1B"},
                                                                       {"bytes", "00FF1A"},
                                                                       {"empty", ""},
                                                                       {"odd", "0a1"},
                                                                       {"non-hex", "0G"}}) {
    write_seed("fuzz_hex_decode", name, text);
  }
  const Bytes key = fixed_key(kCurves[0]).xy();
  write_seed("fuzz_hex_decode", "public-key", hex(key));

  // Capacity (length / 2 moved by a signed byte) and text.
  write_seed("fuzz_hex_decode_loose", "fits", concat({Bytes{0x02}, text_bytes("0a1B")}));
  write_seed("fuzz_hex_decode_loose", "exact", concat({Bytes{0x00}, text_bytes("0a1B")}));
  write_seed("fuzz_hex_decode_loose", "odd", concat({Bytes{0x01}, text_bytes("ABC")}));
  write_seed("fuzz_hex_decode_loose", "too-small", concat({Bytes{0xFF}, text_bytes("0123456789")}));
  write_seed("fuzz_hex_decode_loose", "public-key", concat({Bytes{0x00}, text_bytes(hex(key))}));

  for (std::size_t n : {0, 1, 2, 3, 4, 5, 31, 64}) {
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(0x4D + 37 * i);
    std::string text(4 * ((n + 2) / 3) + 1, '\0');
    text.resize(Base64_Encode(bytes.data(), bytes.size(), text.data()));
    write_seed("fuzz_base64_decode", "encoded-" + std::to_string(n), text);
  }
}

void curve_seeds(const Curve& curve) {
  const std::string c(curve.name());
  const std::size_t w = curve.width();
  const KeyPair& fixed = fixed_key(curve);
  const KeyPair fresh = generate(curve);

  // Points: every encoding of a generated public key.
  const Bytes x = fresh.x;
  const Bytes y = fresh.y;
  const bool y_odd = (y[w - 1] & 1) != 0;
  const Bytes uncompressed = concat({Bytes{0x04}, x, y});
  write_seed("fuzz_point_decode", c + "-uncompressed", uncompressed);
  write_seed("fuzz_point_decode", c + "-compressed",
             concat({Bytes{static_cast<std::uint8_t>(y_odd ? 0x03 : 0x02)}, x}));
  write_seed("fuzz_point_decode", c + "-hybrid",
             concat({Bytes{static_cast<std::uint8_t>(y_odd ? 0x07 : 0x06)}, x, y}));
  write_seed("fuzz_check_point", c + "-uncompressed", uncompressed);
  write_seed("fuzz_check_point", c + "-fixed-key", concat({Bytes{0x04}, fixed.x, fixed.y}));

  // Signatures.
  Bytes e(curve.facade->id_digest_length());
  for (std::size_t i = 0; i < e.size(); ++i) e[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const Bytes rs = sign(curve, fixed, e);
  write_seed("fuzz_signature_der", c + "-der", der_signature(curve, rs));
  write_seed("fuzz_signature_der", c + "-raw", rs);
  write_seed("fuzz_verify", c + "-valid", Writer().piece(e).piece(rs).piece(fixed.xy()).bytes());
  write_seed("fuzz_verify", c + "-short-digest", [&] {
    const Bytes e1{0xAB};
    return Writer().piece(e1).piece(sign(curve, fixed, e1)).piece(fixed.xy()).bytes();
  }());

  // Ciphertexts under the fixed key.
  for (std::size_t n : {1, 19, 100}) {
    Bytes msg(n);
    for (std::size_t i = 0; i < n; ++i) msg[i] = static_cast<std::uint8_t>('a' + i % 26);
    write_seed("fuzz_decrypt", c + "-" + std::to_string(n), encrypt(curve, fixed, msg));
  }

  // The same ciphertext in every layout, C1 with and without 04; the first
  // byte chooses the curve.
  {
    const Bytes msg = text_bytes("layout seed message");
    const Bytes cipher = encrypt(curve, fixed, msg);
    const ByteView c1(cipher.data(), curve.point_length());
    const ByteView c2(cipher.data() + curve.point_length(), msg.size());
    const ByteView c3(cipher.data() + curve.point_length() + msg.size(), lumetra::kCipherC3Length);
    const Bytes select{static_cast<std::uint8_t>(curve_index(curve))};
    for (lumetra::CipherLayout layout :
         {lumetra::CipherLayout::kC1C2C3, lumetra::CipherLayout::kC1C3C2,
          lumetra::CipherLayout::kDer}) {
      for (bool prefixed : {true, false}) {
        if (layout == lumetra::CipherLayout::kDer && !prefixed) continue;
        std::uint8_t head[lumetra::kMaxCipherHeadLength];
        const std::size_t n = lumetra::encode_cipher_head(*curve.facade, layout, prefixed,
                                                          c1.data(), c3.data(), c2.size(), head);
        must(n > 0, "ciphertext head");
        const Bytes tail =
            layout == lumetra::CipherLayout::kC1C2C3 ? Bytes(c3.begin(), c3.end()) : Bytes{};
        write_seed(
            "fuzz_cipher_layout",
            c + "-" + std::string(lumetra::cipher_layout_name(layout)) + (prefixed ? "" : "-bare"),
            concat({select, ByteView(head, n), c2, tail}));
      }
    }
  }

  // Requests and certificates. The request is the fixed key's own.
  const Bytes request = signed_request(curve, fixed, "Lumetra Fuzz Root");
  const Bytes user_request = signed_request(curve, fresh, "Lumetra Fuzz User");
  // fuzz_csr's first byte: bit 0 subject mode, bit 1 in place, bit 2 the curve.
  const std::uint8_t csr_curve = static_cast<std::uint8_t>(curve_index(curve) << 2);
  write_seed("fuzz_csr", c + "-request", concat({Bytes{csr_curve}, request}));
  write_seed("fuzz_csr", c + "-user-request", concat({Bytes{csr_curve}, user_request}));
  write_seed("fuzz_csr", c + "-request-in-place",
             concat({Bytes{static_cast<std::uint8_t>(csr_curve | 0x02)}, request}));
  {
    Writer subject_pieces;
    subject_pieces.byte(static_cast<std::uint8_t>(csr_curve | 0x01));
    for (std::string_view v : {"CN", "Beijing", "Haidian", "Lumetra Test", "Fuzzing",
                               "Lumetra Fuzz", "fuzz@example.com", "secret", "unstructured"}) {
      subject_pieces.piece(text_bytes(v));
    }
    write_seed("fuzz_csr", c + "-subject", subject_pieces.bytes());
    Bytes in_place = subject_pieces.bytes();
    in_place[0] = static_cast<std::uint8_t>(csr_curve | 0x03);
    write_seed("fuzz_csr", c + "-subject-in-place", in_place);
  }

  const Bytes root = root_cert(curve, fixed, request);
  const Bytes user = user_cert(curve, fixed, root, user_request, 0);
  const Bytes serial{0x10, 0x20};
  for (int usage : {0, 1}) {
    write_seed("fuzz_cert_build", c + "-usage" + std::to_string(usage),
               Writer()
                   // bit 0 usage, bit 1 the curve
                   .byte(static_cast<std::uint8_t>(usage | (curve_index(curve) << 1)))
                   .u32(365)
                   .piece(serial)
                   .piece(user_request)
                   .piece(root)
                   .bytes());
  }
  write_seed("fuzz_cert_verify", c + "-root", Writer().piece(fixed.xy()).rest(root).bytes());
  if (curve.facade->has_key_file_export()) {
    // Key file export works on SM2 only: type, encoding, pass phrase, object.
    const Bytes pass = text_bytes("pass phrase");
    const std::string kf = "fuzz_keyfile_export";
    write_seed(kf, "private-der", Writer().byte(0).byte(0).piece({}).rest(fixed.d).bytes());
    write_seed(kf, "private-pem", Writer().byte(0).byte(1).piece({}).rest(fixed.d).bytes());
    write_seed(kf, "private-pem-encrypted",
               Writer().byte(0).byte(1).piece(pass).rest(fixed.d).bytes());
    write_seed(kf, "public-der", Writer().byte(1).byte(0).piece({}).rest(fixed.xy()).bytes());
    write_seed(kf, "public-pem", Writer().byte(1).byte(1).piece({}).rest(fixed.xy()).bytes());
    write_seed(kf, "cert-der", Writer().byte(2).byte(0).piece({}).rest(root).bytes());
    write_seed(kf, "cert-pem", Writer().byte(2).byte(1).piece({}).rest(user).bytes());
  }
  write_seed("fuzz_cert_verify", c + "-user", Writer().piece(fixed.xy()).rest(user).bytes());

  // show: every kind it reads, as DER, PEM, hex text or raw bytes.
  {
    const std::string sh = "fuzz_cli_show";
    write_seed(sh, c + "-root.der", root);
    write_seed(sh, c + "-user.der", user);
    write_seed(sh, c + "-request.der", request);
    write_seed(sh, c + "-request.hex", hex(request) + "\n");
    write_seed(sh, c + "-signature.der", der_signature(curve, rs));
    write_seed(sh, c + "-signature.raw", rs);
    write_seed(sh, c + "-point", uncompressed);
    write_seed(sh, c + "-xy", concat({x, y}));
    const auto key_file = [&](const Bytes& object, int type, int encoding, const char* pass) {
      std::size_t length = 0;
      must(curve.facade->encode_key_file(object.data(), static_cast<int>(object.size()), type,
                                         encoding, pass, nullptr, &length) == RC_OK,
           "key file length");
      Bytes out(length);
      must(curve.facade->encode_key_file(object.data(), static_cast<int>(object.size()), type,
                                         encoding, pass, out.data(), &length) == RC_OK,
           "key file");
      out.resize(length);
      return out;
    };
    write_seed(sh, c + "-private.der", key_file(fixed.d, 0, 0, ""));
    write_seed(sh, c + "-private.pem", key_file(fixed.d, 0, 1, ""));
    write_seed(sh, c + "-private-locked.pem", key_file(fixed.d, 0, 1, "pass phrase"));
    write_seed(sh, c + "-public.der", key_file(fixed.xy(), 1, 0, ""));
    write_seed(sh, c + "-public.pem", key_file(fixed.xy(), 1, 1, ""));
    write_seed(sh, c + "-root.pem", key_file(root, 2, 1, ""));
  }

  // Command lines: arguments separated by zero bytes; standard input after two.
  auto line = [](std::initializer_list<std::string_view> args, std::string_view stdin_bytes = {}) {
    std::string out;
    for (std::string_view a : args) {
      if (!out.empty()) out.push_back('\0');
      out.append(a);
    }
    if (!stdin_bytes.empty()) {
      out.append(std::string_view("\0\0", 2));
      out.append(stdin_bytes);
    }
    return out;
  };
  const std::string cli = "fuzz_cli_args";
  const std::string pub = hex(fixed.xy());
  const std::string key = hex(fixed.d);
  const Bytes cipher = encrypt(curve, fixed, text_bytes("abc"));
  write_seed(cli, c + "-encrypt", line({"encrypt", "--curve", c, "--pub", pub, "--text", "abc"}));
  write_seed(cli, c + "-decrypt",
             line({"decrypt", "--curve", c, "--key", key, "--hex", hex(cipher)}));
  write_seed(cli, c + "-check-point",
             line({"check-point", "--curve", c, "--point", hex(uncompressed)}));
  write_seed(cli, c + "-sign", line({"sign", "--curve", c, "--key", key, "--e", hex(e)}));
  write_seed(cli, c + "-verify",
             line({"verify", "--curve", c, "--pub", pub, "--sig", hex(rs), "--e", hex(e)}));
  write_seed(cli, c + "-verify-der",
             line({"verify", "--curve", c, "--pub", pub, "--sig", hex(der_signature(curve, rs)),
                   "--der", "--e", hex(e)}));
  write_seed(cli, c + "-z", line({"z", "--curve", c, "--pub", pub}));
  write_seed(cli, c + "-zm", line({"zm", "--curve", c, "--pub", pub, "--text", "abc"}));
  write_seed(cli, c + "-keygen", line({"keygen", "--curve", c}));
  write_seed(cli, c + "-req", line({"req", "--curve", c, "--key", key, "--pub", pub, "--cn", "x"}));
  write_seed(cli, c + "-cert-root",
             line({"cert", "root", "--curve", c, "--key", key, "--pub", pub, "--req", hex(request),
                   "--days", "30"}));
  write_seed(cli, c + "-cert-user",
             line({"cert", "user", "--curve", c, "--key", key, "--pub", pub, "--req",
                   hex(user_request), "--root-cert", hex(root), "--usage", "encrypt"}));
  write_seed(cli, c + "-cert-verify",
             line({"cert", "verify", "--curve", c, "--pub", pub, "--cert", hex(user)}));
  write_seed(cli, c + "-keyx",
             line({"keyx",
                   "--curve",
                   c,
                   "--role",
                   "initiator",
                   "--key",
                   key,
                   "--pub",
                   pub,
                   "--temp-key",
                   hex(fresh.d),
                   "--temp-pub",
                   hex(fresh.xy()),
                   "--peer-pub",
                   pub,
                   "--peer-temp-pub",
                   hex(fresh.xy()),
                   "--id",
                   "31323334",
                   "--peer-id",
                   "35363738"}));
  if (curve_index(curve) == 0) {  // the seeds that name no curve, once
    write_seed(cli, "hash", line({"hash", "--alg", "zy512", "--text", "abc"}));
    write_seed(cli, "hash-stdin", line({"hash"}, "abc"));
    write_seed(cli, "hex-encode", line({"hex", "encode", "--text", "abc"}));
    write_seed(cli, "hex-decode", line({"hex", "decode"}, "616263\n"));
    write_seed(cli, "base64-decode", line({"base64", "decode", "--text", "TWFu"}));
    write_seed(cli, "out-file", line({"hex", "decode", "--hex", "3031", "--out", "result"}));
    write_seed(cli, "export-private",
               line({"export", "--type", "private", "--encoding", "pem", "--data", key, "--out",
                     "key.pem", "--password-stdin"},
                    "pass phrase\n"));
    write_seed(cli, "export-cert",
               line({"export", "--type", "cert", "--encoding", "der", "--data", hex(root), "--out",
                     "cert.der"}));
    write_seed(cli, "help", line({"--help"}));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: lumetra_fuzz_seeds FOLDER\n";
    return 2;
  }
  g_root = argv[1];
  ensure_groups();
  foundation_seeds();
  sm4_seeds();
  for (const Curve& curve : kCurves) curve_seeds(curve);
  CurveRegistry_ReleaseAll();
  return 0;
}
