/*
 * Checks a signature over a message that arrives in pieces, keeping one running digest, or lane,
 * per candidate identity. Starting fixes the key and the lanes, each update feeds the same bytes
 * to every lane, and finishing verifies the signature against each digest. The first lane decides
 * the result; the others only explain a mismatch, without the message being read again.
 */
#include "Lumetra/message_verify.h"

#include <algorithm>
#include <utility>

namespace lumetra {
namespace {

using Identity = signed_object::Identity;

bool is_default_bytes(const std::vector<std::uint8_t>& bytes) {
  return bytes.size() == SM2_DEFAULT_USER_ID_LENGTH &&
         std::equal(bytes.begin(), bytes.end(),
                    reinterpret_cast<const std::uint8_t*>(SM2_DEFAULT_USER_ID));
}

ResultCode begin_lane(ZmStream& zm, const Curve& curve, const Identity& identity,
                      const std::uint8_t* point) {
  switch (identity.kind) {
    case Identity::Kind::Default:
      return zm.begin(curve, reinterpret_cast<const std::uint8_t*>(SM2_DEFAULT_USER_ID),
                      SM2_DEFAULT_USER_ID_LENGTH, point);
    case Identity::Kind::Empty:
      return zm.begin_empty_identity(curve, point);
    case Identity::Kind::Given:
      break;
  }
  // Given bytes must not be empty; a zero-length identity is asked for through Kind::Empty.
  if (identity.bytes.empty() || identity.bytes.size() > signed_object::max_identity_length()) {
    return RC_BAD_ARGUMENT;
  }
  return zm.begin(curve, identity.bytes.data(), identity.bytes.size(), point);
}

}  // namespace

ResultCode MessageVerifier::begin(const Curve& curve, const Identity& identity,
                                  const std::uint8_t* xy, bool diagnose) {
  // Old state goes first, so after a failed start finish answers RC_BAD_ARGUMENT instead of
  // continuing an earlier message.
  curve_ = nullptr;
  lanes_.clear();
  if (xy == nullptr) return RC_BAD_ARGUMENT;
  std::vector<std::uint8_t> point{0x04};
  point.insert(point.end(), xy, xy + curve.public_key_length());

  // The identity asked for, then the ones a failure is checked against.
  Identity::Kind asked = identity.kind;
  // Default bytes passed as Given are relabelled, so diagnosis adds no second lane with the same
  // identity.
  if (asked == Identity::Kind::Given && is_default_bytes(identity.bytes)) {
    asked = Identity::Kind::Default;
  }
  // The requested identity must stay at index 0, where finish takes its result code from.
  std::vector<std::pair<Identity::Kind, Identity>> wanted{{asked, identity}};
  if (diagnose) {
    if (asked != Identity::Kind::Default) {
      wanted.emplace_back(Identity::Kind::Default, Identity::standard());
    }
    if (asked != Identity::Kind::Empty)
      wanted.emplace_back(Identity::Kind::Empty, Identity::empty());
  }
  // Lanes are built locally and moved in only once all have started, so an early return leaves
  // none behind.
  std::vector<Lane> lanes(wanted.size());
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    lanes[i].kind = wanted[i].first;
    if (ResultCode rc = begin_lane(lanes[i].zm, curve, wanted[i].second, point.data());
        rc != RC_OK) {
      return rc;
    }
  }
  lanes_ = std::move(lanes);
  xy_.assign(xy, xy + curve.public_key_length());
  // The key was copied, but only the curve's address is kept: the curve must live until finish.
  curve_ = &curve;
  return RC_OK;
}

void MessageVerifier::update(const std::uint8_t* data, std::size_t length) {
  for (Lane& lane : lanes_) lane.zm.update(data, length);
}

MessageVerifier::Outcome MessageVerifier::finish(const std::uint8_t* rs, std::size_t rsLength) {
  Outcome outcome;
  if (curve_ == nullptr || lanes_.empty()) {
    outcome.rc = RC_BAD_ARGUMENT;
    return outcome;
  }
  const Curve& curve = *curve_;
  const std::size_t w = curve.width();
  std::vector<ResultCode> answers;
  for (Lane& lane : lanes_) {
    std::vector<std::uint8_t> e(curve.id_digest_length());
    std::size_t length = e.size();
    ResultCode rc = lane.zm.finish(e.data(), &length);
    if (rc == RC_OK) rc = curve.verify(e.data(), length, rs, rsLength, xy_.data(), xy_.data() + w);
    answers.push_back(rc);
  }
  outcome.rc = answers.front();
  // Other codes pass through undiagnosed. If Given mismatches and Default verifies, verifies_with
  // is Default, yet rc stays RC_VERIFY_MISMATCH.
  if (outcome.rc == RC_VERIFY_MISMATCH) {
    for (std::size_t i = 1; i < lanes_.size(); ++i) {
      if (answers[i] == RC_OK) {
        outcome.other_identity = true;
        outcome.verifies_with = lanes_[i].kind;
        break;
      }
    }
  }
  // The digests are used up, so another finish needs a new begin.
  lanes_.clear();
  curve_ = nullptr;
  return outcome;
}

}  // namespace lumetra
