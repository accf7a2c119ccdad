// Small helpers shared by the dataset machinery's modules: name lists, the number texts users type,
// native buffer access and UTF-8/UTF-16 conversion.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kelvo/platform/Variants.h"

namespace kelvo {

// Appends code point c as UTF-8.
void AppendUtf8(std::string& out, char32_t c);
std::string Utf16ToUtf8(std::u16string_view text);
// EConvertError "Invalid UTF-8 text" for bytes that are no UTF-8.
std::u16string Utf8ToUtf16(std::string_view text);

namespace DbUtils {

// Without blanks and control characters at either end.
std::string_view Trim(std::string_view text);
// The names of "A;B;C", trimmed; empty items are skipped.
std::vector<std::string> SplitNames(std::string_view names);
// A decimal integer with an optional sign, blanks around it allowed.
bool TryParseInt64(std::string_view text, int64_t& value);
// A finite number with the user's decimal separator.
bool TryParseDouble(std::string_view text, double& value);
// The shortest text TryParseDouble reads back as value (finite values only).
std::string ExactDoubleText(double value);
// An exact decimal with up to four places (more are rounded half away from zero).
bool TryParseCurrency(std::string_view text, TCurrency& value);
// Whole units and the places that are not zero.
std::string CurrencyText(TCurrency value);
// The length of text as a text column of maxBytes bytes that holds maxChars
// characters counts it, the way the server does: UTF-8 characters when the
// column holds fewer characters than bytes (UTF8 text), else bytes.
size_t ColumnTextLength(std::string_view text, size_t maxBytes, size_t maxChars);
// Whether text fits such a column: at most maxChars by that count, at most
// maxBytes bytes, and no NUL byte (which zero-terminated text cannot carry).
bool TextFitsColumn(std::string_view text, size_t maxBytes, size_t maxChars);

template <class T> T ReadNative(const void* buffer) {
  T value;
  std::memcpy(&value, buffer, sizeof value);
  return value;
}

template <class T> void WriteNative(void* buffer, T value) {
  std::memcpy(buffer, &value, sizeof value);
}

} // namespace DbUtils
} // namespace kelvo
