// Writing SM2 keys and certificates to DER and PEM files.
#pragma once

// objectType 0: private key (32-byte d); 1: public key (64-byte x || y);
// 2: DER certificate. encoding 0: DER, 1: PEM. |password| encrypts a PEM
// private key (DES-EDE3-CBC) when not empty. Returns 0 or -1 (also for a
// private key outside [1, n - 2] and a public key coordinate not below p). The
// file is written only when the whole object could be built and written.
int OpenSSL_SM2WriteKeyFile(const unsigned char* data, int dataLength, int objectType,
                            const char* fileName, int encoding, const char* password);
