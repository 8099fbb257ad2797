#include "cli_keys.h"

#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "Lumetra/keyfile.h"
#include "Lumetra/signed_object.h"
#include "cli_curve.h"
#include "cli_input.h"

namespace lumetra::cli {
namespace {

enum class KeyKind { Private, Public };

std::vector<std::size_t> public_key_lengths(const lumetra::Curve& curve) {
  return {curve.public_key_length(), curve.point_length()};
}

std::string octal_mode(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode & 07777);
  return text;
}

// Who besides the caller and root can change the folder |folder|, so that
// they can put another file in the key file's place; empty when nobody can.
// A folder writable by its group or by others is such a folder unless it is
// sticky and the key file is the caller's own (then only the file's owner
// and the folder's owner may rename or remove it).
std::string folder_problem(const std::string& folder, const struct stat& file, uid_t caller) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  const std::string where = in_quotes(folder) + ", mode " + octal_mode(st.st_mode);
  if (st.st_uid != caller && st.st_uid != 0) {
    return "in a folder that belongs to uid " + std::to_string(st.st_uid) + " (" + where + ")";
  }
  const bool shared = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  const bool sticky_and_mine = (st.st_mode & S_ISVTX) != 0 && file.st_uid == caller;
  if (shared && !sticky_and_mine) return "in a folder others can write (" + where + ")";
  return {};
}

// A private key file that someone else can read or replace is still used,
// with one warning line saying why it is not safe: read or write permission
// for its group or others, an owner other than the caller (or root), or a
// folder that others can change (the folder named in the path and, for a
// link, the folder of the file it leads to).
void warn_if_shared(const BytesArg& arg, const InputBytes& in, Io& io) {
  if (!in.regular_file) return;
  const uid_t caller = ::geteuid();
  std::vector<std::string> problems;
  const bool readable = (in.mode & 044) != 0;
  const bool writable = (in.mode & 022) != 0;
  if (readable || writable) {
    problems.push_back(std::string(readable && writable ? "readable and writable"
                                   : readable           ? "readable"
                                                        : "writable") +
                       " by others (mode " + octal_mode(in.mode) + ")");
  }
  if (in.owner != caller && in.owner != 0) {
    problems.push_back("owned by uid " + std::to_string(in.owner) + ", who can replace it");
  }
  // The folders are looked at only for a file given by name.
  const std::string path = arg.value.size() > 1 ? arg.value.substr(1) : std::string();
  struct stat file {};
  if (!path.empty() && path != "-" && ::stat(path.c_str(), &file) == 0) {
    std::error_code error;
    const std::filesystem::path named = std::filesystem::path(path).parent_path();
    const std::filesystem::path real = std::filesystem::canonical(path, error).parent_path();
    std::vector<std::string> folders{named.empty() ? "." : named.string()};
    if (!error && !real.empty() && !std::filesystem::equivalent(real, folders[0], error)) {
      folders.push_back(real.string());
    }
    for (const std::string& folder : folders) {
      std::string problem = folder_problem(folder, file, caller);
      if (!problem.empty()) problems.push_back(std::move(problem));
    }
  }
  if (problems.empty()) return;
  std::string line = "lumetra: warning: " + arg.name + ": " + in.source + " is ";
  for (std::size_t i = 0; i < problems.size(); ++i) {
    if (i > 0) line += i + 1 < problems.size() ? ", " : " and ";
    line += problems[i];
  }
  line += readable || writable ? "; make it owner-only with chmod 600"
                               : "; keep private keys in files of your own, in a folder only you "
                                 "can change";
  io.err << line << "\n";
  io.err.flush();
}

Bytes take(InputBytes& in) {
  Bytes bytes = std::move(in.data);
  in.data.clear();
  return bytes;
}

// The message of a key file's refusal: the option and the file, then what
// the library says, then what the command line adds (the options that give a
// pass phrase, the curve the key would fit).
[[noreturn]] void refuse(const BytesArg& arg, const lumetra::Curve& curve, KeyKind kind,
                         const std::string& what, const lumetra::keyfile::Error& error) {
  using lumetra::keyfile::Problem;
  switch (error.problem) {
    case Problem::NeedPassPhrase:
      throw UsageError(what + error.text + " with --password-file or --password-stdin");
    case Problem::PrivateKey:
      throw UsageError(what + error.text + " (keygen --pub-out writes it)");
    case Problem::OtherCurve: {
      const lumetra::Curve* held = error.curve;
      throw UsageError(
          what + error.text +
          other_curve_hint(arg, curve, [held](const lumetra::Curve& c) { return &c == held; }));
    }
    case Problem::OutOfRange:
      throw UsageError(arg.name + error.text);
    case Problem::WrongLength:
      throw UsageError(
          what + error.text +
          (kind == KeyKind::Private
               ? other_curve_length_hint(arg, curve, error.length,
                                         [](const lumetra::Curve& c) {
                                           return std::vector<std::size_t>{c.private_key_length()};
                                         })
               : other_curve_length_hint(arg, curve, error.length, public_key_lengths)));
    default:
      throw UsageError(what + error.text);
  }
}

// The public key of the certificate |data|, which must be on |curve|.
lumetra::keyfile::Result certificate_key(const BytesArg& arg, const lumetra::Curve& curve,
                                         const std::string& what, const Bytes& data) {
  lumetra::keyfile::Result read =
      lumetra::keyfile::read_certificate_public_key(data.data(), data.size());
  if (read.ok() && read.key.curve != &curve) {
    const lumetra::Curve* held = read.key.curve;
    throw UsageError(
        what + " holds a certificate for a key on another curve" +
        other_curve_hint(arg, curve, [held](const lumetra::Curve& c) { return &c == held; }));
  }
  return read;
}

// The bytes of a key option, whatever form it was given in, and where they
// came from (empty: hex on the command line, whose length the caller checks).
Bytes key_bytes(const BytesArg& arg, const lumetra::Curve& curve, KeyKind kind, Io& io,
                PassPhrase* pass, std::string& source, Bytes* file_public = nullptr) {
  InputBytes in = arg.read(io);
  source = in.source;
  if (in.source.empty()) return take(in);
  if (kind == KeyKind::Private) warn_if_shared(arg, in, io);
  const std::string what = arg.name + ": " + in.source;
  const lumetra::keyfile::PassPhrase ask = [pass]() -> const std::string* {
    const Secret* phrase = pass != nullptr ? pass->get() : nullptr;
    return phrase != nullptr ? &phrase->str() : nullptr;
  };
  lumetra::keyfile::Result read =
      kind == KeyKind::Private
          ? lumetra::keyfile::read_private_key(in.data.data(), in.data.size(), curve, ask)
          : lumetra::keyfile::read_public_key(in.data.data(), in.data.size(), curve);
  // Where a public key is asked, a certificate gives its subject's key.
  if (kind == KeyKind::Public && read.error.problem == lumetra::keyfile::Problem::Certificate) {
    read = certificate_key(arg, curve, what, in.data);
  }
  if (!read.ok()) refuse(arg, curve, kind, what, read.error);
  Bytes key = std::move(read.key.bytes);
  read.key.bytes.clear();
  if (file_public != nullptr) *file_public = read.key.public_key;
  return key;
}

}  // namespace

// A private key typed on the command line is in the process list (ps,
// /proc/PID/cmdline) for every user of the machine to read. Said once per run.
void warn_key_on_command_line(const BytesArg& arg, Io& io) {
  if (io.warned_key_on_command_line) return;
  io.warned_key_on_command_line = true;
  io.err << "lumetra: warning: " << arg.name
         << ": a secret key on the command line can be read by every user of this machine "
            "(ps); keep it in a file: "
         << arg.name << " @FILE\n";
  io.err.flush();
}

CLI::Option* add_private_key_option(CLI::App& cmd, const std::string& name, BytesArg& arg,
                                    const std::string& description) {
  CLI::Option* option = add_bytes_option(cmd, name, arg, description);
  const std::string length =
      lengths_by_curve([](const lumetra::Curve& c) { return c.private_key_length(); });
  option->description(description + " (d, " + length + "): @FILE, e.g. " + name +
                      " @alice.key, holding a key file (PEM or DER; EC PRIVATE KEY, PRIVATE KEY "
                      "or ENCRYPTED PRIVATE KEY; an encrypted one needs --password-file or "
                      "--password-stdin), the raw key or its hex text; @- reads standard input; "
                      "hex on the command line is visible to other users");
  option->type_name("@FILE|HEX");
  return option;
}

CLI::Option* add_public_key_option(CLI::App& cmd, const std::string& name, BytesArg& arg,
                                   const std::string& description) {
  CLI::Option* option = add_bytes_option(cmd, name, arg, description);
  const std::string length =
      lengths_by_curve([](const lumetra::Curve& c) { return c.public_key_length(); });
  option->description(description + ": hex x || y (" + length +
                      ") or 04 || x || y (one byte more), or @FILE, e.g. " + name +
                      " @alice.pub, holding a PUBLIC KEY file or a certificate (PEM or DER), "
                      "the raw key or its hex text; @- reads standard input");
  option->type_name("HEX|@FILE");
  return option;
}

const Secret* PassPhrase::get() {
  used_ = true;
  if (!read_) {
    read_ = true;
    secret_ = read_password(option_, io_);
  }
  return secret_ ? &*secret_ : nullptr;
}

bool PassPhrase::given() const {
  return (option_.file_option != nullptr && option_.file_option->count() > 0) || option_.from_stdin;
}

std::string PassPhrase::option_name() const {
  return option_.from_stdin ? "--password-stdin" : "--password-file";
}

Bytes read_private_key(const BytesArg& arg, const lumetra::Curve& curve, Io& io, PassPhrase* pass,
                       Bytes* file_public) {
  lumetra::forbid_core_dumps();
  if (!arg.given()) throw UsageError(arg.name + ": required");
  std::string source;
  Bytes key = key_bytes(arg, curve, KeyKind::Private, io, pass, source, file_public);
  WipeOnExit wipe(key);  // on the error paths below
  const std::size_t w = curve.width();
  if (key.size() == w) {
    if (!curve.private_key_in_range(key.data())) {
      throw UsageError(arg.name + ": a private key d lies in 1 to n - 2 (n the order of the " +
                       std::string(curve.name()) + " curve)");
    }
    if (source.empty()) warn_key_on_command_line(arg, io);
    Bytes d;
    d.swap(key);
    return d;
  }
  const std::string hint = other_curve_length_hint(
      arg, curve, key.size(),
      [](const lumetra::Curve& c) { return std::vector<std::size_t>{c.private_key_length()}; });
  if (source.empty()) {
    throw UsageError(arg.name + ": a " + std::string(curve.name()) + " private key is " +
                     std::to_string(w) + " bytes, got " + std::to_string(key.size()) + hint);
  }
  throw UsageError(arg.name + ": " + source + " is not a " + std::string(curve.name()) +
                   " private key: it holds " + std::to_string(key.size()) + " bytes, not " +
                   std::to_string(w) + " raw bytes, their hex text or a key file" + hint);
}

Bytes read_public_key(const BytesArg& arg, const lumetra::Curve& curve, Io& io) {
  if (!arg.given()) throw UsageError(arg.name + ": required");
  std::string source;
  Bytes key = key_bytes(arg, curve, KeyKind::Public, io, nullptr, source);
  const std::size_t w = curve.width();
  // A certificate given as hex on the command line.
  if (source.empty() && key.size() != 2 * w && key.size() != 2 * w + 1 &&
      signed_object::certificate_length(key.data(), key.size()) == key.size()) {
    lumetra::keyfile::Result read = certificate_key(arg, curve, arg.name, key);
    if (!read.ok()) refuse(arg, curve, KeyKind::Public, arg.name, read.error);
    return std::move(read.key.bytes);
  }
  const std::string where = source.empty() ? arg.name : arg.name + ": " + source;
  if (key.size() == 2 * w + 1) {
    if (key.front() != 0x04) {
      throw UsageError(where + ": a " + std::to_string(2 * w + 1) +
                       "-byte public key must start with 04");
    }
    key.erase(key.begin());
    return key;
  }
  if (key.size() != 2 * w) {
    throw UsageError(where + ": a " + std::string(curve.name()) + " public key is " +
                     std::to_string(2 * w) + " bytes (x || y) or " + std::to_string(2 * w + 1) +
                     " (04 || x || y), got " + std::to_string(key.size()) +
                     other_curve_length_hint(arg, curve, key.size(), public_key_lengths));
  }
  return key;
}

}  // namespace lumetra::cli

namespace lumetra::cli {

KeyPair::~KeyPair() {
  if (!d.empty()) OPENSSL_cleanse(d.data(), d.size());
}

KeyPair& KeyPair::operator=(KeyPair&& other) noexcept {
  if (this != &other) {
    if (!d.empty()) OPENSSL_cleanse(d.data(), d.size());
    d = std::move(other.d);
    other.d.clear();
    xy = std::move(other.xy);
  }
  return *this;
}

KeyPair read_key_pair(const BytesArg& key, const BytesArg& pub, const lumetra::Curve& curve, Io& io,
                      PassPhrase* pass) {
  KeyPair pair;
  Bytes file_public;
  pair.d = read_private_key(key, curve, io, pass, &file_public);
  if (pub.given()) pair.xy = read_public_key(pub, curve, io);
  Bytes q(curve.point_length());
  ResultCode rc = RC_OK;
  {
    CurveScope groups;
    if (pub.given()) require_point(pub, curve, pair.xy);
    rc = curve.public_key_of(pair.d.data(), q.data());
  }
  if (rc != RC_OK) throw OperationFailed(key.name + ": computing its public key [d]G failed");
  // A key file that writes its public key must write the key's own.
  if (!file_public.empty() &&
      !std::equal(q.begin() + 1, q.end(), file_public.begin(), file_public.end())) {
    const std::string where =
        key.value == "@-" ? std::string("standard input") : in_quotes(key.value.substr(1));
    throw UsageError(key.name + ": " + where +
                     " holds a public key that is not the one of its private key");
  }
  if (!pub.given()) {
    pair.xy.assign(q.begin() + 1, q.end());
  } else if (!std::equal(q.begin() + 1, q.end(), pair.xy.begin(), pair.xy.end())) {
    throw UsageError(pub.name + ": not the public key of " + key.name);
  }
  return pair;
}

}  // namespace lumetra::cli
