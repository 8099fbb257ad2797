// Writing SM2 keys and certificates to DER and PEM files.
#pragma once

// objectType 0: private key (|dataLength| exactly 32, d); 1: public key
// (exactly 64, x || y); 2: DER certificate (any length OpenSSL parses).
// encoding 0: DER, 1: PEM. |password| encrypts a PEM private key
// (DES-EDE3-CBC) when not empty and is ignored otherwise. Keys need the SM2
// group (SM2_InitGroup); certificates do not. Returns 0, or -1 for a missing
// or empty file name, data of the wrong length or form, a private key outside
// [1, n - 2], a public key coordinate not below p, an unknown type or
// encoding, a missing group, or a failed write. The file is written only when
// the whole object could be built and written; a private key file is
// readable by its owner only.
int OpenSSL_SM2WriteKeyFile(const unsigned char* data, int dataLength, int objectType,
                            const char* fileName, int encoding, const char* password);
