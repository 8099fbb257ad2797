// Signed objects for `show`: the verdict on a certificate's or request's
// signature (which identity it verifies with, Lumetra/signed_object.h) and
// its value, rendered into the report.
#pragma once

#include <string>

#include "Lumetra/curve.h"
#include "Lumetra/signed_object.h"
#include "cli_bytes.h"
#include "show_report.h"

namespace lumetra::cli {

// A public key on one of our curves.
struct CurveKey {
  const lumetra::Curve* curve = nullptr;
  Bytes xy;  // x || y, 2w bytes
};

// describe_signature adds the signature's fields to |report|: "signature" (a
// one-line verdict) and "signature_value" (r, s). |key| null: not checked,
// with |why_not| as the reason. |allow_raw| accepts the raw r || s form of
// requests.
void describe_signature(Report& report, const signed_object::Parts& object, const CurveKey* key,
                        const std::string& key_source, bool allow_raw,
                        const std::string& why_not = {});

}  // namespace lumetra::cli
