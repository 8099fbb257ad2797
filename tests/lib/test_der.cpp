// The strict DER check: each row is an encoding and whether DER allows it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Lumetra/der.h"
#include "test_support.h"

namespace {

using lumetra_test::from_hex;

// Each row is decoded from hex and given to strict_problem, which returns null for valid DER and
// otherwise a text naming the fault. The rows break one rule at a time where they can, so a wrong
// text points at the rule that was missed. For example 02 02 FF 80 fails because 80 alone already
// has its sign bit set, which makes the leading FF redundant, while 02 01 FF is minimal and
// passes.
TEST(StrictDer, AllowsDerOnly) {
  struct Row {
    const char* name;
    const char* hex;
    const char* problem;  // a part of the problem text; null: DER
  };
  // Lengths are hand-counted, so an edited row needs its outer length adjusted too, or it fails
  // for another reason than the one named. In the long-length row 81 80 announces 128 octets but
  // only four follow, so the outer overrun has to be reported before the inner 81 7D, itself a
  // long form below 128, is looked at.
  const Row rows[] = {
      {"SEQUENCE { INTEGER 1 }", "3003020101", nullptr},
      {"negative INTEGER, minimal", "30030201FF", nullptr},
      {"context tags, OID, NULL, BIT STRING", "300FA00506032A0304A100030200800500", nullptr},
      {"long length in its shortest form",
       "3081800481"
       "7D"
       "00",
       "past the end"},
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
      {"constructed OCTET STRING",
       "3004240204"
       "00",
       "constructed string"},
      {"high tag number", "3003BF1F00", "high tag"},
      {"cut short", "300502010102", "past the end"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto der = from_hex(row.hex);
    const char* problem = lumetra::der::strict_problem(der.data(), der.size());
    if (row.problem == nullptr) {
      // The streamed text is evaluated only when the check fails, and then problem is not null.
      EXPECT_EQ(problem, nullptr) << problem;
    } else {
      // This has to be an ASSERT, since building a std::string from a null pointer on the next
      // line is undefined.
      ASSERT_NE(problem, nullptr);
      EXPECT_NE(std::string(problem).find(row.problem), std::string::npos) << problem;
    }
  }
}

// The writer's length octets in their shortest form, and the reader taking
// back exactly what it wrote, the whole TLV included.
TEST(DerWriter, ShortestLengthsReadBack) {
  struct Row {
    std::size_t length;
    const char* header;
  };
  // The lengths sit on both sides of each point where the header grows: 127 is the last short
  // form, 128 needs 81 80, 256 needs two length octets and 65536 needs three (83 01 00 00).
  const Row rows[] = {
      {0, "0400"},     {1, "0401"},       {127, "047F"},       {128, "048180"},
      {255, "0481FF"}, {256, "04820100"}, {65535, "0482FFFF"}, {65536, "0483010000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.length);
    const std::vector<std::uint8_t> contents(row.length, 0x5A);
    std::vector<std::uint8_t> out;
    lumetra::der::append_element(&out, lumetra::der::kTagOctetString, contents.data(),
                                 contents.size());
    const auto header = from_hex(row.header);
    // Stops before the next line forms an iterator at header.size(), which would run past a
    // shorter output.
    ASSERT_EQ(out.size(), header.size() + row.length);
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + header.size()), header);
    EXPECT_EQ(lumetra::der::header_length(row.length), header.size());
    EXPECT_EQ(lumetra::der::strict_problem(out.data(), out.size()), nullptr);
    lumetra::der::Element e;
    ASSERT_TRUE(
        lumetra::der::read_whole(out.data(), out.size(), lumetra::der::kTagOctetString, &e));
    EXPECT_EQ(e.length, row.length);
    // The element points into out instead of holding a copy, so out must stay alive and unchanged
    // while e is used.
    EXPECT_EQ(e.contents, out.data() + header.size());
    EXPECT_EQ(e.encoding, out.data());
    EXPECT_EQ(e.encoding_length, out.size());
  }
}

TEST(DerReader, ReadsInOrderAndStaysPutOnARefusal) {
  // SEQUENCE { INTEGER 1, NULL } and then a long form below 128.
  const auto der = from_hex(
      "30050201010500"
      "308103020101");
  lumetra::der::Element outer;
  EXPECT_FALSE(lumetra::der::read_whole(der.data(), der.size(), 0x30, &outer));  // bytes after it
  // The first structure takes 7 of the 13 bytes: two of header and five of contents. Limiting the
  // size to 7 removes the trailing bytes that caused the refusal above.
  ASSERT_TRUE(lumetra::der::read_whole(der.data(), 7, 0x30, &outer));
  EXPECT_FALSE(lumetra::der::read_whole(der.data(), 7, 0x31, &outer));  // another tag

  lumetra::der::Reader body(outer);
  lumetra::der::Element e;
  EXPECT_FALSE(body.read(lumetra::der::kTagNull, &e));  // an INTEGER comes first
  // The refused read consumed nothing, so all five content bytes (02 01 01 05 00) remain and the
  // INTEGER can still be read.
  EXPECT_EQ(body.remaining(), 5u);
  ASSERT_TRUE(body.read(lumetra::der::kTagInteger, &e));
  EXPECT_EQ(e.length, 1u);
  EXPECT_EQ(e.contents[0], 0x01);
  // This overload takes whatever tag comes next, so the tag is checked afterwards.
  ASSERT_TRUE(body.read(&e));
  EXPECT_EQ(e.tag, lumetra::der::kTagNull);
  EXPECT_TRUE(body.empty());
  EXPECT_FALSE(body.read(&e));

  lumetra::der::Reader rest(der.data() + 7, der.size() - 7);
  EXPECT_FALSE(rest.read(&e));  // not in the shortest form
  EXPECT_EQ(rest.remaining(), 6u);
}

}  // namespace
