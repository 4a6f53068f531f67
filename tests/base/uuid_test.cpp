/*
 * Checks that new ids are canonical version 4 and do not repeat, that the parser reduces the usual
 * spellings of a UUID to one canonical text, and that the canonical check is stricter than the
 * parser. The upper-case and unhyphenated forms show the difference: the parser takes them, the
 * canonical check does not.
 */
#include "base/uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace veltar {
namespace {

TEST(Uuid, NewIdsAreCanonicalVersion4AndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string id = new_uuid_v4();
    EXPECT_TRUE(is_canonical_uuid_v4(id)) << id;
    seen.insert(id);
  }
  // A set drops duplicates, so one repeated id would leave fewer than 64.
  EXPECT_EQ(seen.size(), 64u);
}

TEST(Uuid, ParsesTheCommonTextForms) {
  const std::string canonical = "6f1c2b3a-9d4e-4f5a-8b6c-7d8e9f0a1b2c";
  const char* accepted[] = {
      "6f1c2b3a-9d4e-4f5a-8b6c-7d8e9f0a1b2c",
      "6F1C2B3A-9D4E-4F5A-8B6C-7D8E9F0A1B2C",
      "6f1c2b3a9d4e4f5a8b6c7d8e9f0a1b2c",
      "{6f1c2b3a-9d4e-4f5a-8b6c-7d8e9f0a1b2c}",
      "urn:uuid:6f1c2b3a-9d4e-4f5a-8b6c-7d8e9f0a1b2c",
  };
  for (const char* text : accepted) {
    const auto bytes = parse_uuid(text);
    ASSERT_TRUE(bytes.has_value()) << text;
    EXPECT_EQ(uuid_text(*bytes), canonical);
  }
  // The fourth text has the right length and number of hyphens, but its first hyphen has moved to
  // the end: position counts, not just the total.
  const char* refused[] = {
      "",
      "6f1c2b3a-9d4e-4f5a-8b6c-7d8e9f0a1b2",
      "6f1c2b3a-9d4e-4f5a-8b6c-7d8e9f0a1b2cd",
      "6f1c2b3a9d4e-4f5a-8b6c-7d8e9f0a1b2c-",
      "6f1c2b3a-9d4e-4f5a-8b6c-7d8e9f0a1b2g",
      "{6f1c2b3a-9d4e-4f5a-8b6c-7d8e9f0a1b2c",
      "urn:uuid:{6f1c2b3a-9d4e-4f5a-8b6c-7d8e9f0a1b2}",
  };
  for (const char* text : refused) EXPECT_FALSE(parse_uuid(text).has_value()) << text;
}

TEST(Uuid, CanonicalV4RefusesOtherVersionsAndUpperCase) {
  EXPECT_TRUE(is_canonical_uuid_v4("6f1c2b3a-9d4e-4f5a-8b6c-7d8e9f0a1b2c"));
  EXPECT_FALSE(is_canonical_uuid_v4("6F1C2B3A-9D4E-4F5A-8B6C-7D8E9F0A1B2C"));
  // Here the third group starts with version digit 1 instead of 4; in the next line the fourth
  // group starts with c, outside the variant digits 8, 9, a and b.
  EXPECT_FALSE(is_canonical_uuid_v4("6f1c2b3a-9d4e-1f5a-8b6c-7d8e9f0a1b2c"));
  EXPECT_FALSE(is_canonical_uuid_v4("6f1c2b3a-9d4e-4f5a-cb6c-7d8e9f0a1b2c"));
  EXPECT_FALSE(is_canonical_uuid_v4("6f1c2b3a9d4e4f5a8b6c7d8e9f0a1b2c"));
}

}  // namespace
}  // namespace veltar
