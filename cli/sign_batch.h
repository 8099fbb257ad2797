// Signing and verifying many files in one process: the key, its pass phrase
// and the curve groups are read once; each file is read in pieces (memory
// stays flat in the number and size of the files), its e = ZM computed from
// Z made once, and the files are worked through on --jobs threads with the
// lines printed in the order given.
#pragma once

#include <string>
#include <vector>

#include "Lumetra/curve.h"
#include "cli_bytes.h"
#include "cli_progress.h"
#include "commands.h"
#include "sign_cli.h"

namespace lumetra::cli {

// The signer's key and identity, as e = ZM of each file needs them: the
// public key x || y and the identity (the default, the empty one or bytes
// given).
struct SignerKey {
  const lumetra::Curve& curve;
  Bytes xy;
  Identity id;
};

// sign_files prints "SIGNATURE  FILE" for each of |files| ("-" = standard
// input): r || s, or the DER value with |der|, as lower-case hex. A file
// that cannot be read is reported on standard error and the rest signed;
// returns 1 then, else 0. The groups must be built.
int sign_files(const SignerKey& key, const Bytes& d, const std::vector<std::string>& files,
               bool der, unsigned jobs, Progress& progress, Io& io);

// verify_list reads "SIGNATURE  FILE" lines from |list| ("-" = standard
// input), verifies each file's signature (r || s or DER, told apart by form)
// under the key and prints "FILE: OK" or "FILE: FAILED" (coreutils' wording
// for unreadable files and lines not in the format). Returns 1 when a file
// failed or could not be read, else 0. The groups must be built.
int verify_list(const SignerKey& key, const std::string& list, unsigned jobs, Progress& progress,
                Io& io);

}  // namespace lumetra::cli
