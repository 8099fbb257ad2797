// lumetra hash: SM3, ZY256 or ZY512 digest of data of any size, streamed; of
// many files at once ("DIGEST  FILE" lines); or the check of such a list.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Lumetra/sm3.h"
#include "Lumetra/sm3_many.h"
#include "cli_batch.h"
#include "cli_bytes.h"
#include "cli_input.h"
#include "cli_output.h"
#include "cli_progress.h"
#include "cli_sums.h"
#include "commands.h"

namespace lumetra::cli {
namespace {

// Options for three ways of working: one input (data, out), a list of names (files), or a list
// file (check). run_hash picks the way and refuses mixtures. check_option stays null until
// registration, and its count tells whether --check was given at all.
struct HashOptions {
  std::string alg = "sm3";
  DataInput data;
  OutputOption out;
  std::vector<std::string> files;
  std::string check;
  CLI::Option* check_option = nullptr;
  unsigned jobs = 1;
  ProgressOption progress;
};

// Maps the --alg word to the library's final step. The three digests share the same SM3 init and
// update calls and part ways only in ZY_Final, so this type is all that distinguishes them.
ZyFinalType final_type(const std::string& alg) {
  if (alg == "sm3") return ZY_FINAL_SM3;
  if (alg == "zy256") return ZY_FINAL_256;
  if (alg == "zy512") return ZY_FINAL_512;
  throw UsageError("--alg: unknown digest '" + alg + "' (use sm3, zy256 or zy512)");
}

// One file of a list: its name and, when checking, the digest it should
// have (or that its line was not in the format).
struct HashItem {
  std::string name;
  // False only for a malformed line of a --check list. Such an item still takes its place in the
  // batch, so it is reported in order, but no file is opened for it.
  bool proper = true;
  std::string expected;
};

// Starts out as "not read" with no error, which is what a malformed list line keeps. Otherwise
// finished() fills in either the digest or the error, and next() the error of a file that would
// not open.
struct HashResult {
  bool read = false;  // the file was read through and |digest| holds its digest
  std::string digest;
  std::string error;
};

using HashBatch = OrderedBatch<HashItem, HashResult>;

// The files a worker digests, as the library's many-message digest reads
// them: each message is a file taken from the batch, read through one of the
// readers (at most kMaxMessagesOpen files are open at once).
class BatchFiles final : public lumetra::MessageSource {
 public:
  BatchFiles(HashBatch& batch, Io& io, Progress& progress, std::size_t digest_length)
      : batch_(batch), io_(io), progress_(progress), digest_length_(digest_length) {}

  // Takes items until one opens. Malformed lines and files that fail to open are marked done on
  // the spot, so the digest code never sees them and the ordered output does not wait for them.
  // The slot number serves as the message's id in read() and finished().
  bool next(std::size_t* id) override {
    std::size_t slot = 0;
    // With files of its own still open, this worker goes on with them rather
    // than wait for room in the window (the oldest item may be one of them).
    while (batch_.take(&slot, held() == 0)) {
      const HashItem& item = batch_.item(slot);
      if (!item.proper) {
        batch_.done(slot);
        continue;
      }
      // The reader is not marked used until the open succeeds, so after a failure the same one is
      // free for the next item.
      Open& open = free_reader();
      if (!open.reader.open(item.name, io_.in)) {
        batch_.result(slot).error = open.reader.error();
        batch_.done(slot);
        continue;
      }
      open.slot = slot;
      open.used = true;
      *id = slot;
      return true;
    }
    return false;
  }

  // Only positive counts reach the progress display; zero and negative results are passed on
  // untouched, since the digest code has to tell an end from a failure.
  std::ptrdiff_t read(std::size_t id, std::uint8_t* buffer, std::size_t capacity) override {
    const std::ptrdiff_t got = reader_of(id).reader.read(buffer, capacity);
    if (got > 0) progress_.count(static_cast<std::uint64_t>(got));
    return got;
  }

  // A null digest means the file could not be read through. The error is copied before the reader
  // is closed, and done() comes last because after it the result may be handed out for printing.
  void finished(std::size_t id, const std::uint8_t* digest) override {
    Open& open = reader_of(id);
    HashResult& result = batch_.result(id);
    if (digest != nullptr) {
      result.read = true;
      result.digest = lower_hex(digest, digest_length_);
    } else {
      result.error = open.reader.error();
    }
    open.reader.close();
    open.used = false;
    batch_.done(id);
  }

 private:
  struct Open {
    bool used = false;
    std::size_t slot = 0;
    FileReader reader;
  };

  // Number of files this worker has open. Zero lets take() wait for room; otherwise waiting could
  // block on an item that only this worker can finish.
  std::size_t held() const {
    return static_cast<std::size_t>(
        std::count_if(std::begin(open_), std::end(open_), [](const Open& o) { return o.used; }));
  }

  // Needs at least one unused reader, as the result of the search is used directly. This holds as
  // long as no more than kMaxMessagesOpen messages are open at once.
  Open& free_reader() {
    return *std::find_if(std::begin(open_), std::end(open_), [](const Open& o) { return !o.used; });
  }
  // The slot must belong to a file that next() opened and finished() has not yet closed. The used
  // test matters because a closed entry keeps its old slot number.
  Open& reader_of(std::size_t slot) {
    return *std::find_if(std::begin(open_), std::end(open_),
                         [slot](const Open& o) { return o.used && o.slot == slot; });
  }

  HashBatch& batch_;
  Io& io_;
  Progress& progress_;
  std::size_t digest_length_;
  Open open_[lumetra::kMaxMessagesOpen];
};

// Digests the items of |next| on |jobs| threads, several files per thread in
// the vector lanes, and hands each to |emit| in the order of the list.
void hash_list(Io& io, ZyFinalType type, unsigned jobs, Progress& progress, HashBatch::Next next,
               const HashBatch::Emit& emit) {
  HashBatch batch(std::move(next));
  const std::size_t digest_length = ZY_DigestLength(type);
  batch.run(
      jobs,
      [&](HashBatch& b) {
        // Each worker has its own BatchFiles, so its readers are not shared between threads; the
        // batch and the progress display are.
        BatchFiles files(b, io, progress, digest_length);
        if (lumetra::ZY_DigestMessages(files, type) != RC_OK) {
          throw OperationFailed("hash: out of memory");
        }
      },
      [&](HashItem& item, HashResult& result) {
        // The progress display is taken away before a result is printed and put back afterwards,
        // so the two do not run together on a terminal.
        progress.clear();
        emit(item, result);
        progress.update();
      },
      [&] { progress.update(); });
}

// Claims standard input once, before any file is read, however many times '-' is named.
void check_standard_input(const std::vector<std::string>& names, Io& io) {
  if (std::find(names.begin(), names.end(), "-") != names.end()) take_standard_input(io, "'-'");
}

// Prints a line for each file that was read and an error for the others, and carries on after a
// failure; the exit code tells at the end whether any file failed.
int run_hash_files(const HashOptions& o, Io& io) {
  const ZyFinalType type = final_type(o.alg);
  check_standard_input(o.files, io);
  std::optional<std::uint64_t> total = 0;
  for (const std::string& name : o.files) {
    // A total is given only if every name has a known size: files of 100 and 50 bytes make 150,
    // but a single FIFO among them leaves the total unknown.
    const auto size = regular_file_size(name);
    if (!size) {
      total.reset();
      break;
    }
    *total += *size;
  }
  Progress progress(o.progress, io, total);
  std::size_t next = 0;
  bool failed = false;
  hash_list(
      io, type, o.jobs, progress,
      [&](HashItem& item) {
        // The index is captured by reference without a lock, so calls of this callback must not
        // overlap.
        if (next == o.files.size()) return false;
        item.name = o.files[next++];
        return true;
      },
      [&](HashItem& item, HashResult& result) {
        if (!result.read) {
          io.err << "lumetra: " << display_name(item.name) << ": " << result.error << '\n';
          failed = true;
          return;
        }
        io.out << sum_line(result.digest, item.name);
      });
  // Buffered output may fail only when it is flushed, so the stream is tested after the flush;
  // otherwise a full disk could pass for success.
  io.out.flush();
  if (!io.out) throw OperationFailed("hash: cannot write standard output");
  return failed ? kExitNegative : kExitOk;
}

// Compares without regard to case, as our digests are lower-case but a list may hold "AB" for
// "ab". The size test comes first because std::equal would otherwise run past a shorter b. The
// casts keep tolower within its defined range for bytes above 127.
bool same_hex(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Reads the list line by line as the batch asks for items, so neither the number of files nor
// their total size is known beforehand and progress has no total.
int run_hash_check(const HashOptions& o, Io& io) {
  const ZyFinalType type = final_type(o.alg);
  ListLines list(o.check, "--check", io);
  CheckTally tally;
  Progress progress(o.progress, io, std::nullopt);
  bool stdin_listed = false;
  hash_list(
      io, type, o.jobs, progress,
      [&](HashItem& item) {
        std::string line;
        if (!list.next(line)) return false;
        ++tally.lines;
        // Two hex digits per byte: a digest is expected to have 64 digits for sm3 and zy256, 128
        // for zy512. The --alg chosen therefore also decides which lines count as well formed.
        const auto entry = parse_sum_line(line, 2 * ZY_DigestLength(type));
        item.proper = entry.has_value();
        if (entry) {
          item.name = entry->name;
          item.expected = entry->value;
          // A '-' in the list can be found only while reading it, so standard input is claimed at
          // the first one, and the flag keeps later ones from claiming it again.
          if (item.name == "-" && !stdin_listed) {
            stdin_listed = true;
            take_standard_input(io, "the list's '-'");
          }
        }
        return true;
      },
      [&](HashItem& item, HashResult& result) {
        tally.report(io, item.proper, item.name, result.read, result.error,
                     result.read && same_hex(result.digest, item.expected));
      });
  io.out.flush();
  if (!io.out) throw OperationFailed("hash: cannot write standard output");
  return tally.finish(io, o.check);
}

int run_hash(const HashOptions& o, Io& io) {
  const bool checking = o.check_option != nullptr && o.check_option->count() > 0;
  if (checking || !o.files.empty()) {
    const std::string what = checking ? "--check" : "FILE...";
    if (checking && !o.files.empty()) {
      throw UsageError("--check: reads the files named in the list; give no FILE beside it");
    }
    // The kind alone is not enough: --file may be given and the kind still be standard input, so
    // the option's count is tested as well.
    if (o.data.kind() != DataInput::Kind::Stdin || (o.data.file_option->count() > 0)) {
      throw UsageError(what +
                       ": the files come from the list; --text, --hex and --file hash "
                       "one input");
    }
    if (o.out.given())
      throw UsageError(what + ": prints one line per file; --out takes one result");
    return checking ? run_hash_check(o, io) : run_hash_files(o, io);
  }
  const ZyFinalType type = final_type(o.alg);
  Progress progress(o.progress, io, std::nullopt);
  ByteSource source(o.data, io, &progress);
  SM3_CTX ctx{};
  SM3_Init(&ctx);
  std::vector<std::uint8_t> chunk(kStreamChunk);
  for (;;) {
    // A read shorter than the chunk marks the end, so the update comes before the test and the
    // tail is included. Input of exactly two chunks takes a third read that returns 0 and adds
    // nothing.
    const std::size_t got = source.read(chunk);
    SM3_Update(&ctx, chunk.data(), static_cast<std::uint32_t>(got));
    if (got < chunk.size()) break;
  }
  progress.finish();
  // Sized for zy512, the longest digest. Only the first ZY_DigestLength bytes are written out, 32
  // for sm3 and zy256.
  std::array<std::uint8_t, 64> digest{};
  ZY_Final(&ctx, digest.data(), type);
  write_result(o.out, io, ByteView(digest.data(), ZY_DigestLength(type)));
  return kExitOk;
}

}  // namespace

void register_hash(Registry& r) {
  auto o = std::make_shared<HashOptions>();
  CLI::App& cmd =
      r.add(r.root(), "hash", "Digest data with SM3, ZY256 or ZY512 (streams input of any size)",
            [o](Io& io) { return run_hash(*o, io); });
  cmd.add_option("--alg", o->alg,
                 "digest: sm3 (32 bytes, default), zy256 (32 bytes) or zy512 (64 bytes)")
      ->check(CLI::IsMember({"sm3", "zy256", "zy512"}))
      ->type_name("ALG");
  add_data_options(cmd, o->data);
  add_out_option(cmd, o->out);
  cmd.add_option("FILE", o->files,
                 "files to digest, each printed as a line 'DIGEST  FILE' ('-' = standard input)")
      ->type_name("");
  // The option pointer is kept because an empty check string cannot show whether --check was
  // given; run_hash asks the option for its count after parsing.
  o->check_option =
      cmd.add_option("--check", o->check,
                     "read 'DIGEST  FILE' lines from LIST ('-' = standard input), digest each "
                     "file and print 'FILE: OK' or 'FILE: FAILED'")
          ->type_name("LIST");
  add_jobs_option(cmd, o->jobs);
  add_progress_options(cmd, o->progress);
  cmd.footer(
      "With FILE... or --check, several files are digested at once, one per vector lane,\n"
      "on --jobs threads; the lines come in the order of the files. Names holding a\n"
      "backslash or a line break are escaped (\\\\, \\n, \\r) on a line that starts with '\\'.\n"
      "--check exits 1 when a file could not be read or did not match.");
}

}  // namespace lumetra::cli
