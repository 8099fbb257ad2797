// Allocation failures at the library's C-style entry points and in the curve
// objects. This program replaces the global operator new with one that fails
// on demand: the n-th allocation after arming throws std::bad_alloc
// (the std::nothrow forms, replaced too, give null). Each case runs one
// entry point with n = 1, 2, ... failing until a run makes fewer than n
// allocations, and every failing run must end in the entry point's own code
// for "no memory" (RC_NO_MEMORY; -1 where the entry point answers 0 or -1)
// instead of an exception leaving it, a crash or a wrong success. The last
// run, with no allocation failed, must give the result of an undisturbed call.
//
// It is an executable of its own so that no other test shares the
// replacement.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "Lumetra/keyfile.h"
#include "lib/cert_support.h"
#include "lib/pke_support.h"
#include "lib/sign_support.h"

namespace {

// Allocations left before the one that fails; 0: none fails.
std::atomic<long> g_countdown{0};
std::atomic<bool> g_failed{false};

void* allocate(std::size_t size) {
  long left = g_countdown.load();
  while (left > 0 && !g_countdown.compare_exchange_weak(left, left - 1)) {
  }
  if (left == 1) {
    g_failed = true;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace bad_alloc_test {
namespace {

using namespace lumetra_test;

// Runs an entry point with the n-th allocation it makes failing (n = 0: none
// fails). The case's own buffers are made before, outside the count.
class Armed {
 public:
  explicit Armed(long n) : n_(n) {}
  int operator()(const std::function<int()>& entry) {
    g_failed = false;
    g_countdown = n_;
    const int rc = entry();
    g_countdown = 0;
    failed_ = g_failed;
    return rc;
  }
  bool failed() const { return failed_; }

 private:
  long n_;
  bool failed_ = false;
};

// One curve's entry points (support/curve_doors.h).
using Doors = CurveDoors;

// What the calls work on, made before anything is made to fail.
struct Material {
  KeyPair key;
  Bytes request;  // signed with |key|
  Bytes unsigned_root;
  Bytes root;  // self-signed with |key|
  Bytes message;
  Bytes cipher;  // C1 || C2 || C3 of |message| under |key|
  std::string folder;
};

struct Case {
  const char* name;
  bool sm2_only;
  int no_memory;  // the entry point's answer when an allocation fails
  std::function<int(const Doors&, const Material&, Armed&)> call;
};

int length_of(const Bytes& b) { return static_cast<int>(b.size()); }

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"request", false, RC_NO_MEMORY,
       [](const Doors& c, const Material& m, Armed& armed) {
         const cert_test::Subject s = cert_test::default_subject();
         Bytes out(cert_test::kPage);
         int len = cert_test::kPage;
         return armed([&] {
           return c.create_csr(&s.info, m.key.x.data(), m.key.y.data(), out.data(), &len);
         });
       }},
      {"request signing", false, RC_NO_MEMORY,
       [](const Doors& c, const Material& m, Armed& armed) {
         Bytes out(cert_test::kPage);
         int len = cert_test::kPage;
         return armed([&] {
           return c.sign_csr(out.data(), &len, m.request.data(), length_of(m.request),
                             m.key.d.data(), length_of(m.key.d));
         });
       }},
      {"request check", false, RC_NO_MEMORY,
       [](const Doors& c, const Material& m, Armed& armed) {
         return armed([&] { return c.verify_csr(m.request.data(), length_of(m.request)); });
       }},
      {"root certificate", false, RC_NO_MEMORY,
       [](const Doors& c, const Material& m, Armed& armed) {
         const std::uint8_t serial[] = {0x01};
         Bytes out(cert_test::kPage);
         int len = cert_test::kPage;
         return armed([&] {
           return c.create_root_cert(m.request.data(), length_of(m.request), 30, serial, 1,
                                     out.data(), &len);
         });
       }},
      {"user certificate", false, RC_NO_MEMORY,
       [](const Doors& c, const Material& m, Armed& armed) {
         const std::uint8_t serial[] = {0x02};
         Bytes out(cert_test::kPage);
         int len = cert_test::kPage;
         return armed([&] {
           return c.create_user_cert(30, m.request.data(), length_of(m.request), m.root.data(),
                                     length_of(m.root), serial, 1, 0, out.data(), &len);
         });
       }},
      {"certificate signing", false, RC_NO_MEMORY,
       [](const Doors& c, const Material& m, Armed& armed) {
         Bytes out(cert_test::kPage);
         int len = cert_test::kPage;
         return armed([&] {
           return c.sign_cert(m.unsigned_root.data(), length_of(m.unsigned_root), m.key.x.data(),
                              m.key.y.data(), m.key.d.data(), length_of(m.key.d), out.data(), &len);
         });
       }},
      {"certificate check", false, RC_NO_MEMORY,
       [](const Doors& c, const Material& m, Armed& armed) {
         return armed([&] {
           return c.verify_cert(m.root.data(), length_of(m.root), m.key.x.data(), m.key.y.data());
         });
       }},
      {"decryption", false, RC_NO_MEMORY,
       [](const Doors& c, const Material& m, Armed& armed) {
         Bytes out(m.message.size());
         std::size_t len = out.size();
         return armed([&] {
           return c.decrypt(m.cipher.data(), m.cipher.size(), m.key.d.data(), out.data(), &len);
         });
       }},
      {"message encryption", false, RC_NO_MEMORY,
       [](const Doors& c, const Material& m, Armed& armed) {
         Bytes out(m.cipher.size());
         std::size_t len = out.size();
         return armed([&] {
           return c.encrypt_message(m.message.data(), m.key.x.data(), m.key.y.data(),
                                    m.message.size(), out.data(), &len);
         });
       }},
      {"message decryption", false, RC_NO_MEMORY,
       [](const Doors& c, const Material& m, Armed& armed) {
         Bytes out(m.message.size());
         std::size_t len = out.size();
         return armed([&] {
           return c.decrypt_message(m.cipher.data(), m.key.d.data(), m.cipher.size(), out.data(),
                                    &len);
         });
       }},
      // The curve objects give the same answer.
      {"facade request", false, RC_NO_MEMORY,
       [](const Doors& c, const Material& m, Armed& armed) {
         const cert_test::Subject s = cert_test::default_subject();
         Bytes out(cert_test::kPage);
         int len = cert_test::kPage;
         return armed([&] {
           return c.facade->create_csr(&s.info, m.key.x.data(), m.key.y.data(), out.data(), &len);
         });
       }},
      {"facade certificate check", false, RC_NO_MEMORY,
       [](const Doors& c, const Material& m, Armed& armed) {
         return armed([&] {
           return c.facade->verify_cert(m.root.data(), length_of(m.root), m.key.x.data(),
                                        m.key.y.data());
         });
       }},
      {"facade decryption stream", false, RC_NO_MEMORY,
       [](const Doors& c, const Material& m, Armed& armed) {
         const std::size_t c1 = c.facade->point_length();
         const std::size_t c2 = m.message.size();
         Bytes plain(c2);
         return armed([&] {
           lumetra::DecryptStream stream;
           ResultCode rc = stream.begin(*c.facade, m.cipher.data(), c1, m.key.d.data());
           if (rc == RC_OK) rc = stream.update(m.cipher.data() + c1, c2, plain.data());
           if (rc == RC_OK) rc = stream.finish(m.cipher.data() + c1 + c2);
           return rc;
         });
       }},
      {"key file", true, -1,
       [](const Doors& c, const Material& m, Armed& armed) {
         const std::string file = m.folder + "/key.pem";
         return armed([&] {
           return c.write_key_file(m.key.d.data(), length_of(m.key.d), 0, file.c_str(), 1, "");
         });
       }},
      // The size query builds and encrypts the whole file as a write does,
      // but without the 600000 iterations of PBKDF2 (each failing run would
      // pay them).
      {"encrypted key file length", true, RC_NO_MEMORY,
       [](const Doors& c, const Material& m, Armed& armed) {
         constexpr char kPass[] = "pass phrase";
         return armed([&] {
           std::size_t n = 0;
           return lumetra::keyfile::encode_encrypted_private_key(
               *c.facade, m.key.d.data(), m.key.d.size(), lumetra::keyfile::Pbes2Cipher::Sm4Cbc,
               kPass, sizeof(kPass) - 1, true, nullptr, &n);
         });
       }},
      {"file write", true, -1,
       [](const Doors&, const Material& m, Armed& armed) {
         const std::string file = m.folder + "/data.bin";
         errno = 0;
         const int rc =
             armed([&] { return File_Write(file.c_str(), m.message.data(), m.message.size()); });
         // A failed allocation is told as ENOMEM.
         if (rc != 0 && errno != ENOMEM) return -2;
         return rc;
       }},
  };
  return all;
}

struct Param {
  const Doors* doors;
  const Case* test;
};

std::vector<Param> params() {
  std::vector<Param> out;
  for (const Doors* d : {&kSm2Doors, &kEcc512Doors}) {
    for (const Case& c : cases()) {
      if (c.sm2_only && d != &kSm2Doors) continue;
      out.push_back({d, &c});
    }
  }
  return out;
}

void PrintTo(const Param& p, std::ostream* os) {
  *os << p.doors->facade->label() << " " << p.test->name;
}

std::string param_name(const testing::TestParamInfo<Param>& info) {
  std::string name = std::string(info.param.doors->facade->label()) + "_" + info.param.test->name;
  for (char& ch : name) {
    if (ch == ' ') ch = '_';
  }
  return name;
}

class BadAlloc : public WithCurveGroups<Param> {
 protected:
  void SetUp() override {
    WithCurveGroups<Param>::SetUp();
    const Doors& c = *GetParam().doors;
    m_.key = random_key(*c.facade);
    const cert_test::Subject subject = cert_test::default_subject();
    m_.request = cert_test::sign_csr(c, cert_test::create_csr(c, m_.key, subject), m_.key);
    m_.unsigned_root = cert_test::create_root(c, m_.request, 30, Bytes{0x01});
    m_.root = cert_test::sign_cert(c, m_.unsigned_root, m_.key);
    m_.message = random_bytes(300);
    m_.cipher.resize(m_.message.size() + c.cipher_overhead());
    std::size_t len = m_.cipher.size();
    ASSERT_EQ(c.encrypt(m_.message.data(), m_.message.size(), m_.key.x.data(), m_.key.y.data(),
                        m_.cipher.data(), &len),
              RC_OK);
    char folder[] = "/tmp/lumetra-bad-alloc-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    m_.folder = folder;
  }
  void TearDown() override {
    if (!m_.folder.empty()) std::filesystem::remove_all(m_.folder);
    WithCurveGroups<Param>::TearDown();
  }

  Material m_;
};

TEST_P(BadAlloc, EveryFailedAllocationIsReportedAsNoMemory) {
  const Doors& doors = *GetParam().doors;
  const Case& test = *GetParam().test;
  Armed none(0);
  const int undisturbed = test.call(doors, m_, none);
  ASSERT_EQ(undisturbed, RC_OK);

  constexpr long kMostAllocations = 100000;
  long points = 0;
  for (long n = 1; n <= kMostAllocations; ++n) {
    Armed failing(n);
    const int rc = test.call(doors, m_, failing);
    if (!failing.failed()) {
      EXPECT_EQ(rc, undisturbed) << "with every allocation served";
      break;
    }
    ++points;
    ASSERT_EQ(rc, test.no_memory) << "allocation " << n << " failed";
  }
  RecordProperty("failed_allocations", static_cast<int>(points));
  // A call that allocates nothing through operator new shows nothing here.
  EXPECT_GT(points, 0) << "the call made no allocation";
  ASSERT_LT(points, kMostAllocations);
}

INSTANTIATE_TEST_SUITE_P(EntryPoints, BadAlloc, testing::ValuesIn(params()), param_name);

}  // namespace
}  // namespace bad_alloc_test
