// SM4 (GB/T 32907-2016): the block cipher, its modes of operation and the
// paddings of the block modes.
//
// The block cipher runs on one of several paths: portable code that indexes
// no memory by secret data, and paths for x86-64 processors with AES-NI
// (the SM4 S-box computed through the AES S-box by an affine isomorphism),
// with AVX2 and VAES, and with GFNI (AVX2 or AVX-512), several blocks at a
// time. The fastest path the processor runs is chosen when the library is
// first used (the GFNI paths only by name, until they have run on a
// processor with GFNI); sm4_choose_path names another (for tests and
// benchmarks).
//
// A mode is driven in three steps: Sm4Cipher::begin with the key, the IV (or
// counter block, nonce, tweak) and the options, then update any number of
// times with pieces of the data, then finish. The output of the pieces
// joined is the output of the whole. Buffers are the caller's: update writes
// at most update_bound(length) bytes and finish at most finish_bound(); the
// output may be the input's own buffer (the same pointer), never an
// overlapping one shifted.
//
// AEAD modes (GCM, CCM) give ciphertext || tag (RFC 5116) when encrypting and
// take it when decrypting: the last tag_length bytes of the whole input are
// the tag, held back by update. Decryption releases plaintext piece by piece
// through update; finish says whether the tag matched (RC_VERIFY_MISMATCH
// when it did not), so a caller that must not release unchecked plaintext
// writes the pieces somewhere it can take back until finish succeeded.
//
// Nothing here throws; secrets (round keys, counters, buffered data) are
// wiped when a Sm4Cipher is destroyed or begun again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Lumetra/result_code.h"

namespace lumetra {

inline constexpr std::size_t SM4_BLOCK_SIZE = 16;
inline constexpr std::size_t SM4_KEY_SIZE = 16;
inline constexpr std::size_t SM4_XTS_KEY_SIZE = 32;  // K1 (data) || K2 (tweak)

// ---------------------------------------------------------------------------
// The block cipher.

// The 32 round keys of one key, in the order encryption applies them.
struct Sm4Key {
  std::uint32_t rk[32];
};

// sm4_set_key expands a 16-byte key. RC_BAD_ARGUMENT for a null argument.
ResultCode sm4_set_key(const std::uint8_t key[16], Sm4Key* out);
// One block each, on the chosen path. |in| and |out| may be the same.
void sm4_encrypt_block(const Sm4Key& key, const std::uint8_t in[16], std::uint8_t out[16]);
void sm4_decrypt_block(const Sm4Key& key, const std::uint8_t in[16], std::uint8_t out[16]);

// The paths built into this library: "portable", and on x86-64 "aesni",
// "aesni-avx2" (AVX2 with VAES), "gfni-avx2", "gfni-avx512".
struct Sm4Path {
  const char* name;
  bool supported;  // whether this processor runs it
};
std::vector<Sm4Path> sm4_paths();
// The name of the path in use.
const char* sm4_path();
// sm4_choose_path makes |name| the path in use for the whole process; an
// empty name goes back to the default. False (and nothing changed) for a
// name not built in or not supported here.
bool sm4_choose_path(const std::string& name);

// ---------------------------------------------------------------------------
// Modes.

enum class Sm4Mode { Ecb, Cbc, Cfb, Ofb, Ctr, Gcm, Ccm, Xts };

// Paddings of ECB and CBC. Removal checks every padding byte that the kind
// fixes, in constant time, and a wrong padding is one error whatever was
// wrong with it. Zero padding adds nothing to data that fills whole blocks
// and removal takes off every trailing zero byte of the last block; ISO
// 10126 fills with random bytes, so only its last byte is checked.
enum class Sm4Padding { Pkcs7, None, Zero, Iso7816, X923, Iso10126 };

// How XTS moves from one block's tweak to the next: IEEE 1619 multiplies by
// x in GF(2^128) as a left shift of the little-endian value with feedback
// 0x87; GB/T 17964-2021 as a right shift of the big-endian-bit value with
// feedback 0xE1 (the GCM convention).
enum class Sm4XtsTweak { Gb, Ieee };

struct Sm4Options {
  Sm4Mode mode = Sm4Mode::Cbc;
  bool encrypt = true;
  const std::uint8_t* key = nullptr;
  std::size_t key_length = 0;  // 16; 32 for XTS
  // The IV (CBC, CFB, OFB; 16 bytes), the initial counter block (CTR; 16
  // bytes), the nonce (GCM: at least 1 byte; CCM: 7 to 13 bytes) or the
  // tweak (XTS: 16 bytes). ECB takes none (length 0).
  const std::uint8_t* iv = nullptr;
  std::size_t iv_length = 0;
  Sm4Padding padding = Sm4Padding::Pkcs7;  // ECB and CBC only
  int ctr_width = 128;                     // CTR: the counter is the last 32 or all 128 bits
  Sm4XtsTweak xts = Sm4XtsTweak::Gb;
  std::size_t tag_length = 16;  // GCM: 4 to 16; CCM: 4, 6, ..., 16
  // GCM, CCM: the additional authenticated data, whole.
  const std::uint8_t* aad = nullptr;
  std::size_t aad_length = 0;
  // CCM only: the length of the plaintext (when decrypting: of the
  // ciphertext without its tag), which CCM puts before the data. update
  // refuses data beyond it and finish a shortfall.
  std::uint64_t message_length = 0;
};

// What begin refuses, in words ("the key must be 16 bytes, got 15"), for
// callers that name the option; empty when |options| are acceptable.
std::string sm4_options_problem(const Sm4Options& options);

class Sm4Cipher {
 public:
  Sm4Cipher();
  ~Sm4Cipher();
  Sm4Cipher(const Sm4Cipher&) = delete;
  Sm4Cipher& operator=(const Sm4Cipher&) = delete;

  // RC_BAD_ARGUMENT for options sm4_options_problem refuses.
  ResultCode begin(const Sm4Options& options);
  // Processes |length| bytes at |in| and writes what can be written now
  // (*written, at most update_bound(length)). RC_BAD_ARGUMENT before begin,
  // after finish, for null pointers with a non-zero length, for CCM data
  // beyond message_length, and for GCM data beyond 2^36 - 32 bytes (where its
  // 32-bit counter would come round again). After a refusal the cipher must
  // be begun again.
  ResultCode update(const std::uint8_t* in, std::size_t length, std::uint8_t* out,
                    std::size_t* written);
  // Writes the rest (*written, at most finish_bound()): the padded last block,
  // the last partial block, the tag. Refusals: RC_BAD_ARGUMENT for a data
  // length the mode cannot take (ECB/CBC without padding and not whole
  // blocks, XTS under one block, CCM short of message_length, an AEAD input
  // shorter than its tag); RC_FAILED for a wrong padding (and when ISO 10126
  // padding finds no random bytes); RC_VERIFY_MISMATCH for a tag that does
  // not match. Afterwards the cipher must be begun again.
  ResultCode finish(std::uint8_t* out, std::size_t* written);

  // The bounds count what the cipher holds back from earlier pieces, so they
  // are asked afresh before each call: update_bound(length) for the next
  // update of |length| bytes, finish_bound() for finish.
  std::size_t update_bound(std::size_t length) const;
  std::size_t finish_bound() const;

  struct State;

 private:
  State* state_;
};

// sm4_crypt runs a whole message through a mode, under the size-query rule:
// with a null |out| it stores in *outLength how many bytes the result may
// take (RC_OK); with a capacity in *outLength below that it stores it and
// returns RC_NO_MEMORY. Otherwise the result codes of Sm4Cipher. On a
// failure nothing of a decryption's plaintext is left in |out|.
ResultCode sm4_crypt(const Sm4Options& options, const std::uint8_t* in, std::size_t length,
                     std::uint8_t* out, std::size_t* outLength);

}  // namespace lumetra
