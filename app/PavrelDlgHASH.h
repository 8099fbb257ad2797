// The hash page: the digest of a message ("HASH"), the message digest over the
// identity digest and the message e = H(Z || M) ("ZM"), and Z alone ("Z").
// The hash selector chooses the digest for HASH and the curve for ZM and Z.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "Lumetra/curve.h"
#include "Lumetra/sm3.h"
#include "PavrelPage.h"

// The decoded user identity holds at most this many bytes.
inline constexpr std::size_t USER_ID_MAX = 1024;

class PavrelDlgHASH final : public PavrelPage {
 public:
  // Where the message goes, piece by piece.
  using Sink = std::function<void(const std::uint8_t* data, std::size_t length)>;

  explicit PavrelDlgHASH(PageContext& context);

 private:
  QString currentText() const override;
  void OnHash();
  void OnZM();
  void OnZ();

  enum class Absorb { Done, Refused, Cancelled };
  // Feeds the message of the input box to |sink|: a file in file mode, read
  // whole in steps through the task runner; otherwise the box by input mode.
  Absorb absorbMessage(const Sink& sink);
  // The curve of Z and ZM, chosen by the hash selector; null for a hash that
  // no curve uses.
  const lumetra::Curve* zCurve() const;
  // Reads and checks the public key and user ID boxes for the curve of the
  // hash selector; the key comes back as 04 || x || y, the identity with the
  // default filled in. False when they are unusable.
  bool readKeyAndIdentity(const lumetra::Curve*& curve, Bytes& publicKey, Bytes& identity) const;
};
