// The user's format settings and the date, time and number routines of the
// platform that the library's locale-independent routines build on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvo {

// The user's regional settings that the locale-dependent conversions follow.
struct TFormatSettings {
  char DecimalSeparator = '.';
};

// The process-wide settings. Set them at start-up, before other threads use
// the library: they are read without a lock. Code that needs a fixed
// separator passes it instead of changing them.
TFormatSettings& FormatSettings();

// Whether a and b are the same text but for the case of ASCII letters: the
// one rule for names, keywords and keys, whatever the locale.
bool SameText(std::string_view a, std::string_view b) noexcept;
// The text with its ASCII letters in upper case and every other byte as it is.
std::string AsciiUpperCase(std::string_view text);

// Optional blanks, an optional sign and decimal digits, or a hexadecimal
// number introduced by "$" or "0x"; a text that is no such number or does not
// fit 32 bits gives defaultValue.
int32_t StrToIntDef(std::string_view text, int32_t defaultValue);

// Date-times count days since 1899-12-30; the fraction is the time of day.
bool TryEncodeDate(int year, int month, int day, double& result);
bool TryEncodeTime(int hour, int minute, int second, int millisecond, double& result);
void DecodeDate(double dateTime, int& year, int& month, int& day);
// The date of a whole day number, as DecodeDate gives it.
void DecodeDay(int64_t dayNumber, int& year, int& month, int& day);
void DecodeTime(double dateTime, int& hour, int& minute, int& second, int& millisecond);

// Locale-dependent number texts: they use FormatSettings().DecimalSeparator.
// FloatToStr writes at most 15 significant digits, fixed or scientific.
std::string FloatToStr(long double value);
std::string FloatToStr(long double value, char separator);
bool TryStrToFloat(std::string_view text, long double& result);
// The same with the given decimal separator.
bool TryStrToFloat(std::string_view text, char separator, long double& result);

// Exact decimals carried as an extended float (exact up to 18 significant
// digits). The nearest extended float to value rounded half away from zero
// to places decimal places.
long double RoundToPlaces(long double value, int places);
// value rounded to places decimal places (0 or more), all of them written,
// with separator; "" for a value that is not finite.
std::string FormatFixedDecimal(long double value, int places, char separator = '.');
// [sign]digits[separator digits], or else a float text, rounded to places
// (places < 0 keeps the places the text has). False for any other text.
bool TryParseFixedDecimal(std::string_view text, int places, char separator, long double& result);

} // namespace kelvo
