// The public curve objects: each member forwards to the generic curve code
// with the curve's profile, as the SM2_ and GMECC512_ entry points do, inside
// the same guard against exceptions; where an entry point answers 0, -1 or -2
// the member answers the ResultCode that curve.h gives for it.
#include <array>
#include <cstring>
#include <new>

#include "Lumetra/curve.h"
#include "Lumetra/curve/encrypt_stream.h"
#include "Lumetra/curve/pke.h"
#include "Lumetra/curve/profile.h"
#include "Lumetra/curve/x509.h"
#include "Lumetra/detail/boundary.h"
#include "Lumetra/sm3_internal.h"

namespace lumetra {

namespace {

// The key agreement's fixed key length on SM2, and the range a caller may
// choose from on ECC512.
constexpr int kChosenKeyLengthMax = 2048;

// The ResultCode for an entry point's 0 / -1 / -2 answer.
ResultCode code_of(int rc, ResultCode minusOne, ResultCode minusTwo) {
  // The two negative answers are translated per call site because the entry points do not agree on
  // them: -1 from encode_signature_der becomes RC_BAD_ARGUMENT, while -1 from decode_signature_der
  // becomes RC_FAILED. Check the order of the last two arguments whenever a call is added.
  if (rc == 0) return RC_OK;
  if (rc == -1) return minusOne;
  if (rc == -2) return minusTwo;
  // Any other value is passed through unchanged, so an answer that already is a ResultCode outside
  // 0, -1 and -2 keeps its meaning.
  return rc;
}

}  // namespace

// The two profiles must describe the same curve: key, signature and encryption members work from
// profile_, the certificate and request members from x509_, and nothing here compares them. The
// label is taken from the profile, while the name is the key that by_name searches for.
Curve::Curve(const char* name, int keyAlgId, const curve::CurveProfile& profile,
             const curve::X509Profile& x509, bool keyFileExport)
    : name_(name),
      label_(profile.label),
      key_alg_id_(keyAlgId),
      profile_(profile),
      x509_(x509),
      key_file_export_(keyFileExport) {}

// The object is built on the first call and lives until the program ends, so references and
// pointers to it can be kept. Initialisation of a function-local static is thread-safe, and
// calling it from another static's initialiser works too.
const Curve& Curve::sm2() {
  static const Curve c("sm2", 1, curve::kSm2Profile, curve::kSm2X509, true);
  return c;
}

const Curve& Curve::ecc512() {
  // The last argument is false here and true for sm2(): it makes write_key_file refuse this curve.
  static const Curve c("ecc512", 2, curve::kGmEcc512Profile, curve::kGmEcc512X509, false);
  return c;
}

// Calling sm2() and ecc512() inside the initialiser makes sure both objects exist before their
// addresses are stored. A new curve must be added here, and the array size raised, or by_name and
// by_key_alg_id will not find it.
const std::array<const Curve*, 2>& Curve::all() {
  static const std::array<const Curve*, 2> curves{&sm2(), &ecc512()};
  return curves;
}

// The comparison is exact and case-sensitive: "sm2" finds a curve, "SM2" gives null. Callers must
// test for null before using the result.
const Curve* Curve::by_name(std::string_view name) {
  for (const Curve* c : all()) {
    if (c->name() == name) return c;
  }
  return nullptr;
}

// With the identifiers given above, 1 finds SM2 and 2 finds ECC512; any other number, such as 0 or
// 3, gives null.
const Curve* Curve::by_key_alg_id(int id) {
  for (const Curve* c : all()) {
    if (c->key_alg_id() == id) return c;
  }
  return nullptr;
}

std::size_t Curve::width() const { return profile_.width; }
const EC_GROUP* Curve::group() const { return profile_.group(); }
std::size_t Curve::max_signature_der_length() const {
  return static_cast<std::size_t>(profile_.sig_der_max);
}
ZyFinalType Curve::id_digest() const { return profile_.id_digest; }
ZyFinalType Curve::aux_digest() const { return profile_.aux_digest; }
std::size_t Curve::cipher_overhead() const { return curve::cipher_overhead(profile_); }

// A positive kx_fixed_key_length collapses the rule to a single length: a fixed value of 16 would
// give {16, 16, 16}. Zero or less means the caller chooses, from 1 to kChosenKeyLengthMax.
// key_exchange enforces the same rule, so the two cannot drift apart.
KeyLengthRule Curve::key_exchange_key_length() const {
  const int fixed = profile_.kx_fixed_key_length;
  if (fixed > 0) return {fixed, fixed, fixed};
  return {0, 1, kChosenKeyLengthMax};
}

ResultCode Curve::generate_key_pair(std::uint8_t* x, std::size_t* xLength, std::uint8_t* y,
                                    std::size_t* yLength, std::uint8_t* d,
                                    std::size_t* dLength) const {
  return detail::guarded([&] {
    // Both negative answers become RC_FAILED, so the caller cannot tell from the code which of the
    // two the generic function gave.
    return code_of(curve::generate_key_pair(profile_, x, xLength, y, yLength, d, dLength),
                   RC_FAILED, RC_FAILED);
  });
}

// The bool of the generic check is the whole answer: there is no ResultCode and no guard here. The
// same holds for private_key_in_range.
bool Curve::check_point(const std::uint8_t* point) const {
  return curve::check_point(profile_, point);
}

bool Curve::private_key_in_range(const std::uint8_t* d) const {
  return curve::private_key_in_range(profile_, d);
}

ResultCode Curve::public_key_of(const std::uint8_t* d, std::uint8_t* point) const {
  // The generic function already answers a ResultCode, so its result passes without code_of; only
  // an exception is turned into a code, by the guard.
  return detail::guarded([&] { return curve::public_key_of(profile_, d, point); });
}

ResultCode Curve::compute_z(std::uint8_t* out, const std::uint8_t* pub, std::size_t pubLength,
                            const std::uint8_t* id, std::size_t idLength, ZyFinalType type) const {
  return detail::guarded(
      [&] { return curve::compute_z(profile_, out, pub, pubLength, id, idLength, type); });
}

ResultCode Curve::compute_z_empty_identity(std::uint8_t* out, const std::uint8_t* pub,
                                           std::size_t pubLength, ZyFinalType type) const {
  return detail::guarded(
      [&] { return curve::compute_z_empty_identity(profile_, out, pub, pubLength, type); });
}

ResultCode Curve::compute_zm(const std::uint8_t* id, std::size_t idLength, const std::uint8_t* pub,
                             const std::uint8_t* msg, std::size_t msgLength, std::uint8_t* out,
                             std::size_t* outLength) const {
  return detail::guarded([&] {
    return curve::compute_zm(profile_, id, idLength, pub, msg, msgLength, out, outLength);
  });
}

ResultCode Curve::compute_zm_empty_identity(const std::uint8_t* pub, const std::uint8_t* msg,
                                            std::size_t msgLength, std::uint8_t* out,
                                            std::size_t* outLength) const {
  return detail::guarded([&] {
    return curve::compute_zm_empty_identity(profile_, pub, msg, msgLength, out, outLength);
  });
}

ResultCode Curve::sign(const std::uint8_t* e, std::size_t eLength, const std::uint8_t* d,
                       std::uint8_t* signature) const {
  return detail::guarded([&] { return curve::sign(profile_, e, eLength, d, signature); });
}

ResultCode Curve::verify(const std::uint8_t* e, std::size_t eLength, const std::uint8_t* signature,
                         std::size_t signatureLength, const std::uint8_t* x,
                         const std::uint8_t* y) const {
  return detail::guarded(
      [&] { return curve::verify(profile_, e, eLength, signature, signatureLength, x, y); });
}

ResultCode Curve::encode_signature_der(const std::uint8_t* r, const std::uint8_t* s,
                                       std::uint8_t* out, int* outLength) const {
  return detail::guarded([&] {
    // Here -1 is the argument error and -2 the failure, the reverse of decode_signature_der below.
    // Swapping the two would compile and silently report the wrong cause.
    return code_of(curve::encode_signature_der(profile_, r, s, out, outLength), RC_BAD_ARGUMENT,
                   RC_FAILED);
  });
}

ResultCode Curve::decode_signature_der(const std::uint8_t* der, int derLength, std::uint8_t* r,
                                       int* rLength, std::uint8_t* s, int* sLength) const {
  return detail::guarded([&] {
    // The mapping is the mirror image of the encoder's: -1 is the failure and -2 the argument
    // error.
    return code_of(curve::decode_signature_der(profile_, der, derLength, r, rLength, s, sLength),
                   RC_FAILED, RC_BAD_ARGUMENT);
  });
}

ResultCode Curve::encrypt(const std::uint8_t* msg, std::size_t msgLength, const std::uint8_t* x,
                          const std::uint8_t* y, std::uint8_t* out, std::size_t* outLength) const {
  return detail::guarded(
      [&] { return curve::encrypt(profile_, msg, msgLength, x, y, out, outLength); });
}

ResultCode Curve::decrypt(const std::uint8_t* cipher, std::size_t cipherLength,
                          const std::uint8_t* d, std::uint8_t* out, std::size_t* outLength) const {
  return detail::guarded(
      [&] { return curve::decrypt(profile_, cipher, cipherLength, d, out, outLength); });
}

// The parameter order differs from encrypt: the length follows the key coordinates instead of the
// message. x and y are pointers of the same type as msg, so a mix-up among the three is not caught
// by the compiler.
ResultCode Curve::encrypt_message(const std::uint8_t* msg, const std::uint8_t* x,
                                  const std::uint8_t* y, std::size_t msgLength, std::uint8_t* out,
                                  std::size_t* outLength) const {
  return detail::guarded(
      [&] { return curve::encrypt_message(profile_, msg, x, y, msgLength, out, outLength); });
}

// As in encrypt_message, the length comes after the key: cipher, d, cipherLength, where decrypt
// takes cipher, cipherLength, d.
ResultCode Curve::decrypt_message(const std::uint8_t* cipher, const std::uint8_t* d,
                                  std::size_t cipherLength, std::uint8_t* out,
                                  std::size_t* outLength) const {
  return detail::guarded(
      [&] { return curve::decrypt_message(profile_, cipher, d, cipherLength, out, outLength); });
}

ResultCode Curve::key_exchange(const std::uint8_t* ownTempPrivate,
                               const std::uint8_t* ownTempPublic, bool isInitiator,
                               const std::uint8_t* ownPrivate, const std::uint8_t* peerPublic,
                               const std::uint8_t* peerTempPublic, const std::uint8_t* ownZ,
                               const std::uint8_t* peerZ, std::uint8_t* keyOut,
                               std::uint8_t* confirm02Out, std::uint8_t* confirm03Out,
                               int keyLength) const {
  // The length is tested before the generic code runs, so a refused length leaves keyOut and both
  // confirmation outputs untouched. On a curve with a fixed length, that length is the sole one
  // accepted.
  if (!key_exchange_key_length().allows(keyLength)) return RC_BAD_ARGUMENT;
  return detail::guarded([&] {
    return curve::key_exchange(profile_, ownTempPrivate, ownTempPublic, isInitiator, ownPrivate,
                               peerPublic, peerTempPublic, ownZ, peerZ, keyOut, confirm02Out,
                               confirm03Out, keyLength);
  });
}

ResultCode Curve::create_csr(const CertSubjectInfo* subject, const std::uint8_t* x,
                             const std::uint8_t* y, std::uint8_t* out, int* outLength) const {
  // From here to verify_cert the calls take x509_ rather than profile_.
  return detail::guarded([&] { return curve::create_csr(x509_, subject, x, y, out, outLength); });
}

// The outputs come first here, unlike create_csr and the certificate members, where they come
// last.
ResultCode Curve::sign_csr(std::uint8_t* out, int* outLength, const std::uint8_t* request,
                           int requestLength, const std::uint8_t* d, int dLength) const {
  return detail::guarded(
      [&] { return curve::sign_csr(x509_, out, outLength, request, requestLength, d, dLength); });
}

ResultCode Curve::verify_csr(const std::uint8_t* request, int requestLength) const {
  return detail::guarded([&] { return curve::verify_csr(x509_, request, requestLength); });
}

ResultCode Curve::create_root_cert(const std::uint8_t* request, int requestLength, int days,
                                   const std::uint8_t* serial, int serialLength, std::uint8_t* out,
                                   int* outLength) const {
  return detail::guarded([&] {
    return curve::create_root_cert(x509_, request, requestLength, days, serial, serialLength, out,
                                   outLength);
  });
}

// The day count leads the parameters here but follows the request in create_root_cert. Both are
// plain ints beside other ints, so the order has to be checked by hand.
ResultCode Curve::create_user_cert(int days, const std::uint8_t* request, int requestLength,
                                   const std::uint8_t* root, int rootLength,
                                   const std::uint8_t* serial, int serialLength, int certUsage,
                                   std::uint8_t* out, int* outLength) const {
  return detail::guarded([&] {
    return curve::create_user_cert(x509_, days, request, requestLength, root, rootLength, serial,
                                   serialLength, certUsage, out, outLength);
  });
}

ResultCode Curve::sign_cert(const std::uint8_t* cert, int certLength, const std::uint8_t* x,
                            const std::uint8_t* y, const std::uint8_t* d, int dLength,
                            std::uint8_t* out, int* outLength) const {
  return detail::guarded(
      [&] { return curve::sign_cert(x509_, cert, certLength, x, y, d, dLength, out, outLength); });
}

ResultCode Curve::verify_cert(const std::uint8_t* cert, int certLength, const std::uint8_t* x,
                              const std::uint8_t* y) const {
  return detail::guarded([&] {
    // Here -1 becomes RC_FAILED and -2 RC_BAD_ARGUMENT, the same order as for decoding a
    // signature.
    return code_of(curve::verify_cert(x509_, cert, certLength, x, y), RC_FAILED, RC_BAD_ARGUMENT);
  });
}

ResultCode Curve::write_key_file(const unsigned char* data, int dataLength, int objectType,
                                 const char* fileName, int encoding, const char* password) const {
  // The refusal comes before any argument is looked at, so a curve built without file export
  // answers RC_FAILED even for valid input and the file name is never used.
  if (!key_file_export_) return RC_FAILED;
  return detail::guarded([&] {
    return code_of(
        curve::write_key_file(profile_, data, dataLength, objectType, fileName, encoding, password),
        RC_FAILED, RC_FAILED);
  });
}

// Unlike write_key_file, this member does not test key_file_export_: the flag governs writing to a
// file, not encoding into the caller's memory.
ResultCode Curve::encode_key_file(const unsigned char* data, int dataLength, int objectType,
                                  int encoding, const char* password, std::uint8_t* out,
                                  std::size_t* outLength) const {
  return detail::guarded([&] {
    return curve::encode_key_file(profile_, data, dataLength, objectType, encoding, password, out,
                                  outLength);
  });
}

// ---------------------------------------------------------------------------
// Byte views in, values out.

namespace {

// x and y of a public key given as x || y or as 04 || x || y; false for any
// other length or a point octet string not beginning with 04.
bool split_public_key(const Curve& c, ByteView pub, const std::uint8_t** x,
                      const std::uint8_t** y) {
  // The result points into pub's own storage and nothing is copied, so x and y are valid only as
  // long as the caller's bytes. For a width of 32, 64 bytes put x at offset 0 and y at 32; 65
  // bytes put them at 1 and 33. Whether the point lies on the curve is not tested here.
  const std::size_t w = c.width();
  // The length is compared before pub[0] is read in the next branch, so an empty view is refused
  // without touching its data.
  if (pub.size() == c.public_key_length()) {
    *x = pub.data();
  } else if (pub.size() == c.point_length() && pub[0] == 0x04) {
    *x = pub.data() + 1;
  } else {
    // The outputs are left as they were, which is why callers start them at null and return at
    // once on false.
    return false;
  }
  *y = *x + w;
  return true;
}

// Runs a pointer form under the size-query rule into a vector: a query for
// the length, then the call into a buffer of that size.
template <typename Op>
BytesResult into_vector(Op op) {
  // The operation is run twice, so it must give the same length bound both times and must not
  // depend on having been called before. The vector is grown inside the guard, where a failed
  // allocation becomes a ResultCode instead of an exception.
  BytesResult result;
  result.rc = detail::guarded([&] {
    std::size_t length = 0;
    if (ResultCode rc = op(nullptr, &length); rc != RC_OK) return rc;
    // A length of 0 still gets one byte, because data() of an empty vector may be null and a null
    // output would be taken for a second size query. An empty result is cut back to 0 bytes after
    // the call.
    result.bytes.resize(length == 0 ? 1 : length);
    // The length now states the room available to the second call, which replaces it with the
    // number of bytes written.
    length = result.bytes.size();
    const ResultCode rc = op(result.bytes.data(), &length);
    // The query may give more than is finally written: with a query answer of 100 and 97 bytes
    // written, the vector shrinks to 97.
    if (rc == RC_OK) result.bytes.resize(length);
    return rc;
  });
  // This stands outside the guard so that it also covers an exception thrown after the buffer was
  // grown. A caller never receives partial output along with an error.
  if (result.rc != RC_OK) result.bytes.clear();
  return result;
}

}  // namespace

BytesResult Curve::compute_zm(ByteView id, ByteView pub, ByteView msg) const {
  const std::uint8_t* x = nullptr;
  const std::uint8_t* y = nullptr;
  if (!split_public_key(*this, pub, &x, &y)) return {RC_BAD_ARGUMENT, {}};
  // The pointer form takes the key as one octet string starting with 04, not as separate
  // coordinates, so it is rebuilt here whichever form the caller gave. The array is sized for the
  // widest curve; a narrower one fills just its front.
  std::uint8_t point[1 + 2 * kMaxCurveWidth];
  point[0] = 0x04;
  // A single copy takes both coordinates, since y directly follows x in either accepted form.
  std::memcpy(point + 1, x, public_key_length());
  // An empty view may carry a null or a non-null pointer; both are passed on as null with length
  // 0, so they are treated alike.
  const std::uint8_t* message = msg.empty() ? nullptr : msg.data();
  return into_vector([&](std::uint8_t* out, std::size_t* outLength) {
    return compute_zm(id.data(), id.size(), point, message, msg.size(), out, outLength);
  });
}

BytesResult Curve::sign(ByteView e, ByteView d) const {
  // The pointer form receives no length for d, so a key of the wrong size has to be stopped here,
  // before bytes beyond the view could be read.
  if (d.size() != private_key_length()) return {RC_BAD_ARGUMENT, {}};
  BytesResult result;
  result.rc = detail::guarded([&] {
    // A signature has a fixed length for the curve, so no size query is needed and the signing
    // operation runs just once.
    result.bytes.resize(signature_length());
    return sign(e.data(), e.size(), d.data(), result.bytes.data());
  });
  if (result.rc != RC_OK) result.bytes.clear();
  return result;
}

// Only the key is taken apart here. The lengths of e and of the signature travel with their
// pointers and are left to the pointer form, which also supplies the guard.
ResultCode Curve::verify(ByteView e, ByteView signature, ByteView pub) const {
  const std::uint8_t* x = nullptr;
  const std::uint8_t* y = nullptr;
  if (!split_public_key(*this, pub, &x, &y)) return RC_BAD_ARGUMENT;
  return verify(e.data(), e.size(), signature.data(), signature.size(), x, y);
}

BytesResult Curve::encrypt(ByteView msg, ByteView pub) const {
  const std::uint8_t* x = nullptr;
  const std::uint8_t* y = nullptr;
  if (!split_public_key(*this, pub, &x, &y)) return {RC_BAD_ARGUMENT, {}};
  // The first pass of into_vector only asks for the length, so the message is encrypted into the
  // buffer by the second call.
  return into_vector([&](std::uint8_t* out, std::size_t* outLength) {
    return encrypt(msg.data(), msg.size(), x, y, out, outLength);
  });
}

BytesResult Curve::decrypt(ByteView cipher, ByteView d) const {
  // As in sign, the length of d is checked here because the pointer form cannot see it.
  if (d.size() != private_key_length()) return {RC_BAD_ARGUMENT, {}};
  return into_vector([&](std::uint8_t* out, std::size_t* outLength) {
    return decrypt(cipher.data(), cipher.size(), d.data(), out, outLength);
  });
}

// ---------------------------------------------------------------------------

ResultCode ZmStream::begin(const Curve& curve, const std::uint8_t* id, std::size_t idLength,
                           const std::uint8_t* pub) {
  // The flag is cleared first and set again only on RC_OK, so a failed begin also ends any message
  // that was in progress: update then ignores its data and finish answers RC_BAD_ARGUMENT.
  started_ = false;
  // The digest type is kept because finish receives no curve, yet needs it for both the output
  // length and the finalisation.
  type_ = curve.id_digest();
  const ResultCode rc = curve::zm_begin(curve.profile(), id, idLength, pub, &ctx_);
  started_ = rc == RC_OK;
  return rc;
}

// Differs from begin only in how the context is started; update and finish serve both.
ResultCode ZmStream::begin_empty_identity(const Curve& curve, const std::uint8_t* pub) {
  started_ = false;
  type_ = curve.id_digest();
  const ResultCode rc = curve::zm_begin_empty_identity(curve.profile(), pub, &ctx_);
  started_ = rc == RC_OK;
  return rc;
}

// Nothing can be reported from here, so data given without a successful begin, or a null pointer,
// is dropped. A missing begin shows up at finish, but a null pointer with a nonzero length does
// not.
void ZmStream::update(const std::uint8_t* data, std::size_t length) {
  if (started_ && data != nullptr) sm3_detail::absorb(&ctx_, data, length);
}

ResultCode ZmStream::finish(std::uint8_t* out, std::size_t* outLength) {
  if (!started_ || outLength == nullptr) return RC_BAD_ARGUMENT;
  const std::size_t d = ZY_DigestLength(type_);
  // A size query or too small a buffer returns here before the context is finalised. The stream
  // stays started, so the caller can get a larger buffer and call finish again, or even add more
  // data first.
  if (const detail::OutputRoom room = detail::size_query(out, outLength, d); !room.room) {
    return room.rc;
  }
  // Finalising spends the context, so started_ is cleared below and a second finish is refused
  // until a new begin.
  ZY_Final(&ctx_, out, type_);
  *outLength = d;
  started_ = false;
  return RC_OK;
}

// ---------------------------------------------------------------------------

// The streams' state is allocated without throwing: a stream whose state
// could not be made answers RC_NO_MEMORY from begin and from every later call.
EncryptStream::EncryptStream() : impl_(new (std::nothrow) curve::EncryptStream()) {}
// Defaulted in this source, where the included header makes curve::EncryptStream complete, as
// destroying the state behind impl_ requires. The same applies to the two decrypting streams.
EncryptStream::~EncryptStream() = default;

ResultCode EncryptStream::begin(const Curve& curve, const std::uint8_t* x, const std::uint8_t* y,
                                std::uint64_t lengthAtLeast) {
  if (!impl_) return RC_NO_MEMORY;
  // The generic begin's fixed_k is not offered here and keeps its default of null, so k is always
  // drawn at random through the public class.
  return impl_->begin(curve.profile(), x, y, lengthAtLeast);
}
// Null here means that the state could not be allocated. Before the first begin the pointer is
// non-null but c1_length() is 0, so the length, not the pointer, tells whether there is anything
// to write.
const std::uint8_t* EncryptStream::c1() const { return impl_ ? impl_->c1() : nullptr; }
std::size_t EncryptStream::c1_length() const { return impl_ ? impl_->c1_length() : 0; }
ResultCode EncryptStream::update(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  if (!impl_) return RC_NO_MEMORY;
  return impl_->update(in, n, out);
}
ResultCode EncryptStream::finish(std::uint8_t* c3) {
  if (!impl_) return RC_NO_MEMORY;
  return impl_->finish(c3);
}
ResultCode EncryptStream::rewind() {
  if (!impl_) return RC_NO_MEMORY;
  return impl_->rewind();
}
// A stream without state reports 0, the same as one that has taken no bytes; the ResultCode of
// begin tells the two apart.
std::uint64_t EncryptStream::length() const { return impl_ ? impl_->length() : 0; }

DecryptStream::DecryptStream() : impl_(new (std::nothrow) curve::DecryptStream()) {}
DecryptStream::~DecryptStream() = default;

ResultCode DecryptStream::begin(const Curve& curve, const std::uint8_t* c1, std::size_t c1Length,
                                const std::uint8_t* d) {
  if (!impl_) return RC_NO_MEMORY;
  return impl_->begin(curve.profile(), c1, c1Length, d);
}
ResultCode DecryptStream::update(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  if (!impl_) return RC_NO_MEMORY;
  return impl_->update(in, n, out);
}
// RC_NO_MEMORY counts as a failed check like any other code: only RC_OK allows the plaintext to be
// released.
ResultCode DecryptStream::finish(const std::uint8_t* c3) {
  if (!impl_) return RC_NO_MEMORY;
  return impl_->finish(c3);
}

// The public limit is a separate constant that callers may size their arrays by, while the generic
// class sizes its digests by its own. If one is changed alone, the build stops here.
static_assert(MultiDecryptStream::kMaxReadings == curve::MultiDecryptStream::kMaxReadings);

MultiDecryptStream::MultiDecryptStream() : impl_(new (std::nothrow) curve::MultiDecryptStream()) {}
MultiDecryptStream::~MultiDecryptStream() = default;

ResultCode MultiDecryptStream::begin(const Curve& curve, const std::uint8_t* c1,
                                     std::size_t c1Length, const std::uint8_t* d,
                                     std::size_t readings) {
  if (!impl_) return RC_NO_MEMORY;
  return impl_->begin(curve.profile(), c1, c1Length, d, readings);
}
// Both arrays are passed on as they are, so they need one entry for each reading given to begin;
// their size cannot be checked from the pointers.
ResultCode MultiDecryptStream::update(const std::uint8_t* const* in, std::size_t n,
                                      std::uint8_t* const* out) {
  if (!impl_) return RC_NO_MEMORY;
  return impl_->update(in, n, out);
}
// The range of r is checked by the generic class: after begin with 2 readings, r may be 0 or 1,
// and 2 gives RC_BAD_ARGUMENT. The first successful finish closes the stream to further update
// calls for all readings.
ResultCode MultiDecryptStream::finish(std::size_t r, const std::uint8_t* c3) {
  if (!impl_) return RC_NO_MEMORY;
  return impl_->finish(r, c3);
}

}  // namespace lumetra
