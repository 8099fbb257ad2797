// The strict DER check: each row is an encoding and whether DER allows it.
#include <gtest/gtest.h>

#include <string>

#include "Lumetra/der.h"
#include "test_support.h"

namespace {

using lumetra_test::from_hex;

TEST(StrictDer, AllowsDerOnly) {
  struct Row {
    const char* name;
    const char* hex;
    const char* problem;  // a part of the problem text; null: DER
  };
  const Row rows[] = {
      {"SEQUENCE { INTEGER 1 }", "3003020101", nullptr},
      {"negative INTEGER, minimal", "30030201FF", nullptr},
      {"context tags, OID, NULL, BIT STRING", "300FA00506032A0304A100030200800500", nullptr},
      {"long length in its shortest form", "3081800481" "7D" "00", "past the end"},
      {"indefinite length", "30800201010000", "indefinite"},
      {"indefinite length inside", "3006A08005000000", "indefinite"},
      {"long form below 128", "308103020101", "shortest form"},
      {"long form with a leading zero", "30820003020101", "shortest form"},
      {"nine length octets", "3089000000000000000003020101", "more than 8"},
      {"length past the end", "302003020101", "past the end"},
      {"a byte after the structure", "300302010100", "after the structure"},
      {"INTEGER with a superfluous 00", "300402020001", "INTEGER"},
      {"INTEGER with a superfluous FF", "30040202FF80", "INTEGER"},
      {"empty INTEGER", "30020200", "INTEGER"},
      {"BOOLEAN 01", "3003010101", "BOOLEAN"},
      {"NULL with contents", "3003050100", "NULL"},
      {"BIT STRING unused bits set", "300403020701", "BIT STRING"},
      {"BIT STRING of 8 unused bits", "300403020800", "BIT STRING"},
      {"OID ending inside a sub-identifier", "300406022A80", "OBJECT IDENTIFIER"},
      {"OID sub-identifier starting 80", "30050603808001", "OBJECT IDENTIFIER"},
      {"constructed OCTET STRING", "3004240204" "00", "constructed string"},
      {"high tag number", "3003BF1F00", "high tag"},
      {"cut short", "300502010102", "past the end"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto der = from_hex(row.hex);
    const char* problem = lumetra::der::strict_problem(der.data(), der.size());
    if (row.problem == nullptr) {
      EXPECT_EQ(problem, nullptr) << problem;
    } else {
      ASSERT_NE(problem, nullptr);
      EXPECT_NE(std::string(problem).find(row.problem), std::string::npos) << problem;
    }
  }
}

}  // namespace
