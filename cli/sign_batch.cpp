/*
 * Signs a list of files, or checks a list of signatures, with several jobs sharing the work. Both
 * entry points hand run_batch three callbacks: one that fills the next item, one that digests the
 * file and signs or verifies, and one that prints the outcome. The digest state after Z is made
 * once before the batch starts and copied per file. A file that cannot be read becomes a failed
 * result and the rest go on, while a failure of the cryptography itself throws.
 */
#include "sign_batch.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <ostream>

#include "cli_batch.h"
#include "cli_hex.h"
#include "cli_input.h"
#include "cli_sums.h"
#include "sign_cli.h"

namespace lumetra::cli {
namespace {

// An item with |proper| false stands for a list line that could not be understood. It gets no work
// but is still reported. Signing leaves the flag true.
struct FileItem {
  std::string name;
  bool proper = true;
  Bytes signature;  // verify: r || s from the line
};

// |error| has meaning only while |read| is false, and |value| and |valid| only once it is true.
struct FileResult {
  bool read = false;
  std::string error;
  std::string value;   // sign: the signature's hex
  bool valid = false;  // verify
};

using FileBatch = OrderedBatch<FileItem, FileResult>;

// The digest state after Z: copied for every file, so that Z is computed
// once.
lumetra::ZmStream begin_zm(const SignerKey& key) {
  return begin_message_digest(key.curve, key.xy, key.id);
}

// e = ZM of the file |name|; false (and |error|) when it cannot be read.
bool file_digest(const SignerKey& key, const lumetra::ZmStream& base, const std::string& name,
                 Io& io, Progress& progress, Bytes& chunk, Bytes& e, std::string& error) {
  FileReader reader;
  if (!reader.open(name, io.in)) {
    error = reader.error();
    return false;
  }
  // Working on a copy leaves |base| as it was, so every file starts from the same state.
  lumetra::ZmStream zm = base;
  for (;;) {
    const std::ptrdiff_t got = reader.read(chunk.data(), chunk.size());
    // A negative count is a read error and zero is the end of the file. An error part way through
    // returns before |e| is touched, so no digest of a partial file gets out.
    if (got < 0) {
      error = reader.error();
      return false;
    }
    if (got == 0) break;
    zm.update(chunk.data(), static_cast<std::size_t>(got));
    progress.count(static_cast<std::uint64_t>(got));
  }
  e.resize(key.curve.id_digest_length());
  // |len| carries the capacity in and the digest's length out; |e| is then cut to that length.
  std::size_t len = e.size();
  if (zm.finish(e.data(), &len) != RC_OK) {
    throw OperationFailed("computing the message digest ZM failed");
  }
  e.resize(len);
  return true;
}

void run_batch(FileBatch& batch, unsigned jobs, Progress& progress,
               const std::function<void(FileItem&, FileResult&, Bytes& chunk)>& work,
               const FileBatch::Emit& emit) {
  batch.run(
      jobs,
      [&](FileBatch& b) {
        // One buffer serves all the slots this loop takes, so memory grows with the number of jobs
        // and not with the number of files.
        Bytes chunk(kStreamChunk);
        std::size_t slot = 0;
        while (b.take(&slot)) {
          if (b.item(slot).proper) work(b.item(slot), b.result(slot), chunk);
          // done is called for improper items as well, since they too have a result to be emitted.
          b.done(slot);
        }
      },
      [&](FileItem& item, FileResult& result) {
        // The progress display is cleared before a result is printed and redrawn afterwards, so
        // the two do not mix on the terminal.
        progress.clear();
        emit(item, result);
        progress.update();
      },
      [&] { progress.update(); });
}

void take_input_if_listed(const std::vector<std::string>& names, Io& io) {
  if (std::find(names.begin(), names.end(), "-") != names.end()) take_standard_input(io, "'-'");
}

}  // namespace

// Returns kExitNegative when at least one file could not be read; the signatures of the others are
// still printed.
int sign_files(const SignerKey& key, const Bytes& d, const std::vector<std::string>& files,
               bool der, unsigned jobs, Progress& progress, Io& io) {
  // Standard input is claimed before the batch starts, while no job is reading yet.
  take_input_if_listed(files, io);
  const lumetra::ZmStream base = begin_zm(key);
  const lumetra::Curve& curve = key.curve;
  std::size_t next = 0;
  FileBatch batch([&](FileItem& item) {
    if (next == files.size()) return false;
    item.name = files[next++];
    return true;
  });
  bool failed = false;
  run_batch(
      batch, jobs, progress,
      [&](FileItem& item, FileResult& result, Bytes& chunk) {
        Bytes e;
        // |read| is still false on this return, which is how the emit callback knows to print
        // |error|.
        if (!file_digest(key, base, item.name, io, progress, chunk, e, result.error)) return;
        Bytes sig(curve.signature_length());
        if (curve.sign(e.data(), e.size(), d.data(), sig.data()) != RC_OK) {
          throw OperationFailed("sign: signing failed (is --key a valid private key?)");
        }
        if (der) {
          // |sig| holds r in its first w bytes and s in the next w. The DER form varies in length,
          // so the buffer starts at the maximum and is cut to |len|.
          Bytes value(SIGN_DER_MAX);
          int len = 0;
          if (curve.encode_signature_der(sig.data(), sig.data() + curve.width(), value.data(),
                                         &len) != 0) {
            throw OperationFailed("sign: encoding the DER signature value failed");
          }
          value.resize(static_cast<std::size_t>(len));
          sig = value;
        }
        result.value = lower_hex(sig.data(), sig.size());
        result.read = true;
      },
      [&](FileItem& item, FileResult& result) {
        if (!result.read) {
          // Signatures already printed are flushed first, so that the error message appears after
          // them when both streams go to one terminal.
          io.out.flush();
          io.err << "lumetra: " << display_name(item.name) << ": " << result.error << '\n';
          failed = true;
          return;
        }
        io.out << sum_line(result.value, item.name);
      });
  io.out.flush();
  // Write errors on the stream are looked at once, after the flush. Without this test a full disk
  // could cut the list short and still end in success.
  if (!io.out) throw OperationFailed("sign: cannot write standard output");
  return failed ? kExitNegative : kExitOk;
}

int verify_list(const SignerKey& key, const std::string& list_name, unsigned jobs,
                Progress& progress, Io& io) {
  ListLines list(list_name, "--check", io);
  const lumetra::ZmStream base = begin_zm(key);
  const lumetra::Curve& curve = key.curve;
  const std::size_t w = curve.width();
  CheckTally tally;
  bool stdin_listed = false;
  // Returning false ends the list; returning true hands over an item, good or bad. |proper| is
  // therefore cleared first and set only after the line and its signature have been accepted, so
  // each early return leaves a line to be reported as improper.
  FileBatch batch([&](FileItem& item) {
    std::string line;
    if (!list.next(line)) return false;
    ++tally.lines;
    const auto entry = parse_sum_line(line, 0);
    item.proper = false;
    if (!entry) return true;
    const Bytes value = parse_hex(entry->value, "--check");
    Bytes raw;
    // DER is tried first, so a value that decodes as DER is taken as such even if it happens to
    // have the length of r || s. Both forms end up as r || s in the item.
    if (decode_der_signature(curve, value, raw) == 0) {
      item.signature = raw;
    } else if (value.size() == curve.signature_length()) {
      item.signature = value;
    } else {
      return true;  // neither r || s nor a DER signature value
    }
    item.proper = true;
    item.name = entry->name;
    // The names become known only as the list is read, so standard input is claimed at the first
    // '-', before that item reaches a job. Later ones do not claim it again.
    if (item.name == "-" && !stdin_listed) {
      stdin_listed = true;
      take_standard_input(io, "the list's '-'");
    }
    return true;
  });
  run_batch(
      batch, jobs, progress,
      [&](FileItem& item, FileResult& result, Bytes& chunk) {
        Bytes e;
        if (!file_digest(key, base, item.name, io, progress, chunk, e, result.error)) return;
        const ResultCode rc = curve.verify(e.data(), e.size(), item.signature.data(),
                                           item.signature.size(), key.xy.data(), key.xy.data() + w);
        // Running out of memory says nothing about the signature, so it stops the command instead
        // of being counted as a bad one.
        if (rc == RC_NO_MEMORY) throw OperationFailed("verify: out of memory");
        result.valid = rc == RC_OK;
        result.read = true;
      },
      [&](FileItem& item, FileResult& result) {
        tally.report(io, item.proper, item.name, result.read, result.error, result.valid);
      });
  io.out.flush();
  if (!io.out) throw OperationFailed("verify: cannot write standard output");
  return tally.finish(io, list_name);
}

}  // namespace lumetra::cli
