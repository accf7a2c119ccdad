#include "kelvo/core/KCollation.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <limits>
#include <memory>

#include "kelvo/core/KMessages.h"
#include "kelvo/core/KUtf8.h"
#include "kelvo/platform/Exceptions.h"
#include "kelvo/platform/Format.h"

namespace kelvo {

namespace {

// The locale of the root rules: no language's tailoring.
constexpr const char* RootLocale = "";

[[noreturn]] void RaiseIcuError(UErrorCode status) {
  throw Exception(Format(MsgTextRulesFailed, u_errorName(status)));
}

void CheckIcu(UErrorCode status) {
  if (U_FAILURE(status)) RaiseIcuError(status);
}

int32_t IcuLength(size_t length) {
  if (length > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    RaiseIcuError(U_INDEX_OUTOFBOUNDS_ERROR);
  return static_cast<int32_t>(length);
}

struct TCollatorClose {
  void operator()(UCollator* collator) const noexcept { ucol_close(collator); }
};
using TCollatorHandle = std::unique_ptr<UCollator, TCollatorClose>;

struct TCaseMapClose {
  void operator()(UCaseMap* caseMap) const noexcept { ucasemap_close(caseMap); }
};
using TCaseMapHandle = std::unique_ptr<UCaseMap, TCaseMapClose>;

// A collator compares through state of its own, so each thread has one.
const UCollator& Collator() {
  thread_local const TCollatorHandle collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    TCollatorHandle opened(ucol_open(RootLocale, &status));
    CheckIcu(status);
    return opened;
  }();
  return *collator;
}

// The UTF-8 case mappings take the map as const: one serves every thread.
const UCaseMap& CaseMap() {
  static const TCaseMapHandle caseMap = [] {
    UErrorCode status = U_ZERO_ERROR;
    TCaseMapHandle opened(ucasemap_open(RootLocale, U_FOLD_CASE_DEFAULT, &status));
    CheckIcu(status);
    return opened;
  }();
  return *caseMap;
}

int Sign(int value) {
  return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

int Order(UCollationResult result) {
  return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

// Runs a mapping that writes into (dest, capacity) and answers the length it
// needs; a second run gets the room the first one asked for.
template <class Text, class Map> Text MapText(size_t sizeHint, Map&& map) {
  Text result(sizeHint + 16, typename Text::value_type());
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = map(result.data(), IcuLength(result.size()), status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    result.assign(static_cast<size_t>(length), typename Text::value_type());
    status = U_ZERO_ERROR;
    length = map(result.data(), IcuLength(result.size()), status);
  }
  CheckIcu(status);
  result.resize(static_cast<size_t>(length));
  return result;
}

using TUtf8CaseMapping = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t,
                                     UErrorCode*);

std::string MapUtf8(std::string_view text, TUtf8CaseMapping mapping) {
  if (text.empty()) return {};
  const int32_t length = IcuLength(text.size());
  return MapText<std::string>(text.size(), [&](char* dest, int32_t capacity, UErrorCode& status) {
    return mapping(&CaseMap(), dest, capacity, text.data(), length, &status);
  });
}

template <class Mapping> std::u16string MapUtf16(std::u16string_view text, Mapping&& mapping) {
  if (text.empty()) return {};
  const int32_t length = IcuLength(text.size());
  return MapText<std::u16string>(text.size(),
                                 [&](char16_t* dest, int32_t capacity, UErrorCode& status) {
                                   return mapping(dest, capacity, text.data(), length, &status);
                                 });
}

} // namespace

int CollateCompare(std::string_view a, std::string_view b) {
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult result = ucol_strcollUTF8(&Collator(), a.data(), IcuLength(a.size()),
                                                   b.data(), IcuLength(b.size()), &status);
  CheckIcu(status);
  if (result != UCOL_EQUAL) return Order(result);
  return Sign(a.compare(b));
}

int CollateCompare(std::u16string_view a, std::u16string_view b) {
  const UCollationResult result =
      ucol_strcoll(&Collator(), a.data(), IcuLength(a.size()), b.data(), IcuLength(b.size()));
  if (result != UCOL_EQUAL) return Order(result);
  return Sign(a.compare(b));
}

std::string FoldCase(std::string_view text) {
  return MapUtf8(text, ucasemap_utf8FoldCase);
}

std::string UpperCase(std::string_view text) {
  return MapUtf8(text, ucasemap_utf8ToUpper);
}

std::string LowerCase(std::string_view text) {
  return MapUtf8(text, ucasemap_utf8ToLower);
}

std::u16string FoldCase(std::u16string_view text) {
  return MapUtf16(text, [](char16_t* dest, int32_t capacity, const char16_t* src, int32_t length,
                           UErrorCode* status) {
    return u_strFoldCase(dest, capacity, src, length, U_FOLD_CASE_DEFAULT, status);
  });
}

std::u16string UpperCase(std::u16string_view text) {
  return MapUtf16(text, [](char16_t* dest, int32_t capacity, const char16_t* src, int32_t length,
                           UErrorCode* status) {
    return u_strToUpper(dest, capacity, src, length, RootLocale, status);
  });
}

std::u16string LowerCase(std::u16string_view text) {
  return MapUtf16(text, [](char16_t* dest, int32_t capacity, const char16_t* src, int32_t length,
                           UErrorCode* status) {
    return u_strToLower(dest, capacity, src, length, RootLocale, status);
  });
}

char32_t UnicodeUpperCase(char32_t c) {
  return static_cast<char32_t>(u_toupper(static_cast<UChar32>(c)));
}

char32_t UnicodeLowerCase(char32_t c) {
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

char32_t UnicodeFoldCase(char32_t c) {
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

std::u32string UnicodeFullFoldCase(char32_t c) {
  if (c < 0x80) return std::u32string(1, c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::u32string(1, c);
  std::u16string unit;
  if (c < 0x10000) {
    unit += static_cast<char16_t>(c);
  } else {
    unit += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
    unit += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
  }
  const std::u16string folded = FoldCase(unit);
  std::u32string result;
  for (size_t i = 0; i < folded.size(); ++i) {
    const char32_t high = folded[i];
    if (high >= 0xD800 && high <= 0xDBFF && i + 1 < folded.size()) {
      const char32_t low = folded[++i];
      result += static_cast<char32_t>(0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00));
    } else {
      result += high;
    }
  }
  return result;
}

std::string Utf8UpperCase(std::string_view text) {
  return MapUtf8Chars(text, UnicodeUpperCase);
}

std::string Utf8LowerCase(std::string_view text) {
  return MapUtf8Chars(text, UnicodeLowerCase);
}

std::string Utf8FoldCase(std::string_view text) {
  return MapUtf8Chars(text, UnicodeFoldCase);
}

bool Utf8SameText(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const size_t startA = i, startB = j;
    const char32_t x = DecodeUtf8(a, i), y = DecodeUtf8(b, j);
    if (UnicodeFoldCase(x) != UnicodeFoldCase(y)) return false;
    // Two different malformed sequences both read as U+FFFD.
    if (x == ReplacementChar && a.substr(startA, i - startA) != b.substr(startB, j - startB))
      return false;
  }
  return i == a.size() && j == b.size();
}

} // namespace kelvo
