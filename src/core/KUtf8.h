// UTF-8 text by characters: decoding, counting and cutting, and a case
// mapping of its own (ASCII, Latin-1 Supplement, Latin Extended-A, Greek,
// Cyrillic) that does not depend on the process locale.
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

// Simple (one character to one character) case mappings; characters without
// a mapping are returned unchanged.
char32_t UnicodeUpperCase(char32_t c);
char32_t UnicodeLowerCase(char32_t c);
// The form in which case-insensitive comparisons meet: "Σ", "σ" and "ς" all
// fold to "σ".
char32_t UnicodeFoldCase(char32_t c);

// The text with every character replaced by map's answer; characters that
// map to themselves and malformed bytes are kept as they are.
std::string MapUtf8Chars(std::string_view text, const std::function<char32_t(char32_t)>& map);
std::string Utf8UpperCase(std::string_view text);
std::string Utf8LowerCase(std::string_view text);
std::string Utf8FoldCase(std::string_view text);
// Equal texts when compared without regard to case.
bool Utf8SameText(std::string_view a, std::string_view b);

} // namespace kelvo
