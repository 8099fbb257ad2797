// SM4 block cipher, GB/T 32907-2016: the key schedule, the public block
// functions and the choice of block path.
//
// Every path runs the same 32 rounds
//   X[i+4] = X[i] ^ T(X[i+1] ^ X[i+2] ^ X[i+3] ^ rk[i]),  T(a) = L(tau(a)),
//   L(b) = b ^ (b <<< 2) ^ (b <<< 10) ^ (b <<< 18) ^ (b <<< 24),
// and outputs (X[35], X[34], X[33], X[32]); decryption is the same rounds
// with the round keys in reverse order. The paths differ in how the S-box of
// tau is computed and in how many blocks they carry side by side; none reads
// memory at an address that depends on a key or on data.
//
// The path in use is the fastest one the processor runs, found at the first
// use; sm4_choose_path replaces it for the whole process (an atomic pointer,
// so that a thread that reads it while another chooses sees one path or the
// other, whole).
#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>

#include "Lumetra/sm4_core.h"

#if LUMETRA_SM4_X86
#include <cpuid.h>
#endif

namespace lumetra::sm4_detail {

namespace {

bool always_supported() { return true; }

// Slowest first: the choice takes the last one supported.
constexpr Path kPaths[] = {
    {"portable", always_supported, blocks_portable, ctr_portable, kPortableParallel},
#if LUMETRA_SM4_X86
    {"aesni", aesni_supported, blocks_aesni, ctr_aesni, kAesniParallel},
    {"aesni-avx2", aesni_avx2_supported, blocks_aesni_avx2, ctr_aesni_avx2, kAesniAvx2Parallel},
    {"gfni-avx2", gfni_avx2_supported, blocks_gfni_avx2, ctr_gfni_avx2, kGfniAvx2Parallel},
    {"gfni-avx512", gfni_avx512_supported, blocks_gfni_avx512, ctr_gfni_avx512,
     kGfniAvx512Parallel},
#endif
};

// The GFNI paths have not yet run on a processor that has GFNI: they are
// built and can be chosen by name, but the default passes over them until
// their tests have run on such a machine.
bool taken_by_default(const Path& path) { return std::strncmp(path.name, "gfni", 4) != 0; }

const Path* fastest() {
  for (std::size_t i = std::size(kPaths); i-- > 0;) {
    if (taken_by_default(kPaths[i]) && kPaths[i].supported()) return &kPaths[i];
  }
  return &kPaths[0];
}

// The default, found once (thread-safe static initialisation).
const Path* default_path() {
  static const Path* const path = fastest();
  return path;
}

std::atomic<const Path*> g_chosen{nullptr};

// The key schedule's constants: FK, and CK[i] whose bytes are
// (4i + j) * 7 mod 256 for j = 0..3.
constexpr u32 kFK[4] = {0xA3B1BAC6, 0x56AA3350, 0x677D9197, 0xB27022DC};

constexpr u32 ck(int i) {
  u32 v = 0;
  for (int j = 0; j < 4; ++j) v = (v << 8) | static_cast<u32>(((4 * i + j) * 7) & 0xFF);
  return v;
}

// L'(b) = b ^ (b <<< 13) ^ (b <<< 23), the key schedule's linear map.
u32 key_linear(u32 b) { return b ^ std::rotl(b, 13) ^ std::rotl(b, 23); }

}  // namespace

std::span<const Path> paths() { return kPaths; }

#if LUMETRA_SM4_X86
u32 cpuid7_ecx() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return 0;
  return c;
}
#endif

const Path& active() {
  const Path* chosen = g_chosen.load(std::memory_order_acquire);
  return chosen != nullptr ? *chosen : *default_path();
}

void reverse_keys(const std::uint32_t rk[32], std::uint32_t out[32]) {
  std::uint32_t tmp[32];
  for (int i = 0; i < 32; ++i) tmp[i] = rk[31 - i];
  std::memcpy(out, tmp, sizeof(tmp));
  wipe(tmp, sizeof(tmp));
}

}  // namespace lumetra::sm4_detail

namespace lumetra {

using sm4_detail::u32;

ResultCode sm4_set_key(const std::uint8_t key[16], Sm4Key* out) {
  if (key == nullptr || out == nullptr) return RC_BAD_ARGUMENT;
  // K[0..3] = MK ^ FK; rk[i] = K[i+4] = K[i] ^ L'(tau(K[i+1] ^ K[i+2] ^ K[i+3] ^ CK[i])).
  u32 k[4];
  for (int i = 0; i < 4; ++i) k[i] = sm4_detail::load_be32(key + 4 * i) ^ sm4_detail::kFK[i];
  for (int i = 0; i < 32; ++i) {
    const u32 next = k[0] ^ sm4_detail::key_linear(
                                sm4_detail::tau_portable(k[1] ^ k[2] ^ k[3] ^ sm4_detail::ck(i)));
    k[0] = k[1];
    k[1] = k[2];
    k[2] = k[3];
    k[3] = next;
    out->rk[i] = next;
  }
  sm4_detail::wipe(k, sizeof(k));
  return RC_OK;
}

void sm4_encrypt_block(const Sm4Key& key, const std::uint8_t in[16], std::uint8_t out[16]) {
  sm4_detail::active().blocks(key.rk, in, out, 1);
}

void sm4_decrypt_block(const Sm4Key& key, const std::uint8_t in[16], std::uint8_t out[16]) {
  u32 rk[32];
  sm4_detail::reverse_keys(key.rk, rk);
  sm4_detail::active().blocks(rk, in, out, 1);
  sm4_detail::wipe(rk, sizeof(rk));
}

std::vector<Sm4Path> sm4_paths() {
  std::vector<Sm4Path> out;
  for (const sm4_detail::Path& path : sm4_detail::paths()) {
    out.push_back({path.name, path.supported()});
  }
  return out;
}

const char* sm4_path() { return sm4_detail::active().name; }

bool sm4_choose_path(const std::string& name) {
  if (name.empty()) {
    sm4_detail::g_chosen.store(sm4_detail::default_path(), std::memory_order_release);
    return true;
  }
  for (const sm4_detail::Path& path : sm4_detail::paths()) {
    if (name == path.name) {
      if (!path.supported()) return false;
      sm4_detail::g_chosen.store(&path, std::memory_order_release);
      return true;
    }
  }
  return false;
}

}  // namespace lumetra
