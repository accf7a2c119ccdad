// UTF-8 text by characters: decoding, counting and cutting. How characters
// map between cases is KCollation's.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kelvo {

constexpr char32_t ReplacementChar = 0xFFFD;

// Decodes the sequence at text[pos] and advances pos past it. A malformed
// sequence gives U+FFFD and is skipped up to the first byte that cannot belong
// to it, so a stray byte never swallows the valid text after it.
char32_t DecodeUtf8(std::string_view text, size_t& pos);
void AppendUtf8(std::string& out, char32_t c);

// Characters in text; a malformed sequence counts as one character.
size_t Utf8Length(std::string_view text);
// Byte offset of the character with the 0-based index; text.size() beyond the end.
size_t Utf8Offset(std::string_view text, size_t index);

// The text with every character replaced by map's answer; characters that
// map to themselves and malformed bytes are kept as they are.
std::string MapUtf8Chars(std::string_view text, const std::function<char32_t(char32_t)>& map);

} // namespace kelvo
