// The whole public interface of the Lumetra library.
#pragma once

#include "Lumetra/base64.h"
#include "Lumetra/curve/registry.h"
#include "Lumetra/file_io.h"
#include "Lumetra/gm-ecc-512/gmecc512.h"
#include "Lumetra/hex.h"
#include "Lumetra/kdf.h"
#include "Lumetra/openssl_func_def/sm2_cert.h"
#include "Lumetra/openssl_func_def/sm2_encrypt.h"
#include "Lumetra/openssl_func_def/sm2_keyfile.h"
#include "Lumetra/openssl_func_def/sm2_pkey.h"
#include "Lumetra/openssl_func_def_gm_ecc_512/gmecc512_cert.h"
#include "Lumetra/openssl_func_def_gm_ecc_512/gmecc512_encrypt.h"
#include "Lumetra/openssl_func_def_gm_ecc_512/gmecc512_pkey.h"
#include "Lumetra/result_code.h"
#include "Lumetra/sm2/sm2.h"
#include "Lumetra/sm3.h"
