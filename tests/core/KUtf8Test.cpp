#include "kelvo/core/KUtf8.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvo {
namespace {

TEST(KUtf8Test, MalformedBytesCountAsCharacters) {
  const std::string stray = "a\xE9"
                            "b\xC3"; // Latin-1 é, then a cut sequence
  EXPECT_EQ(Utf8Length(stray), 4u);
}

TEST(KUtf8Test, LengthAndOffsetsCountCharacters) {
  const struct {
    const char* Text;
    size_t Length;
    size_t OffsetOfThird; // byte offset of the character with index 2
  } cases[] = {
      {"", 0, 0},
      {"abc", 3, 2},
      {"caf\xC3\xA9", 4, 2},
      {"\xC3\xA9\xC3\xA9\xC3\xA9", 3, 4},
      {"\xE2\x82\xAC\xE2\x82\xAC!", 3, 6},
      {"\xF0\x9F\x98\x80x", 2, 5}, // beyond the end: the text's size
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Utf8Length(c.Text), c.Length);
    EXPECT_EQ(Utf8Offset(c.Text, 2), c.OffsetOfThird);
  }
}

} // namespace
} // namespace kelvo
