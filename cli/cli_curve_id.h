// The library's recognition of our curves in OpenSSL's curve parameters, under
// the names the show renderers use. Internal to cli/.
#pragma once

#include "Lumetra/curve/curve_params.h"

namespace lumetra::cli {

using lumetra::ecparams::CurveParameters;
using lumetra::ecparams::oid_name;
using lumetra::ecparams::oid_text;
using lumetra::ecparams::ParameterForm;
using lumetra::ecparams::read_curve_parameters;
using lumetra::ecparams::recognise_curve;

}  // namespace lumetra::cli
