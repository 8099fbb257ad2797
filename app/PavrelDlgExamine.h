// The inspect page ("查看"): says what the bytes of its input box are -- a
// certificate, a certificate request, a key file (an encrypted one with its
// encryption parameters, no pass phrase asked), a public key, a DER
// signature, a ciphertext or a point, as PEM, DER or hex -- and writes the
// facts into its read-only report box, as the library's inspect() finds and
// renders them, including the identity a request's or certificate's
// signature verifies with.
//
// Input by data mode: 文件 the named file (at most a page buffer), 字符串 (or
// no mode chosen) the box's text, 16进制HEX字符串 the box's hex digits, read
// strictly (white space between digits allowed). Input that is empty, cut,
// not hex in hex mode, or none of the kinds shows "无法识别输入内容！" and
// leaves the report box as it was.
#pragma once

#include "PavrelPage.h"

class PavrelDlgExamine final : public PavrelPage {
 public:
  static constexpr int kReport = ctl::kOutput;

  explicit PavrelDlgExamine(PageContext& context);

 private:
  void OnInspect();
};
