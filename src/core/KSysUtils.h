// Stateless text, number and date routines. Numbers and dates are written and
// read in one fixed SQL form, whatever the user's regional settings are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

class TStrings;
class TStringList;
class TPlatformVariant;

using TByteDynArray = std::vector<uint8_t>;

// 1-based position of the first (last) character of text that is one of
// delimiters; 0 when there is none.
int PosOfFirstDelimiter(std::string_view delimiters, std::string_view text);
int PosOfLastDelimiter(std::string_view delimiters, std::string_view text);

bool HasPrefix(std::string_view text, std::string_view prefix);
bool HasSuffix(std::string_view text, std::string_view suffix);

// Numbers with "." as the decimal separator; ParseSQLFloatOr skips a leading
// "$" and gives defaultValue for a text that is no number.
long double ParseSQLFloatOr(std::string_view text, long double defaultValue);
long double ParseSQLFloat(std::string_view text); // raises EConvertError
std::string FormatSQLFloat(long double value);
// The shortest text that reads back as the same double or float; fixed
// notation for exponents -5..14, else d.dddE<exponent>.
std::string FormatSQLDouble(double value);
std::string FormatSQLSingle(float value);
// value rounded to places decimal places, all of them written: a decimal
// number carried as an extended float shows its exact digits.
std::string FormatSQLDecimal(long double value, int places);

// True for Y, YES, T, TRUE (any case) and for a non-zero integer text.
bool ParseBoolText(std::string_view text);
std::string FormatBoolText(bool value);

std::string TextFromBuffer(const void* buffer, size_t length);
std::string TextFromBytes(const TByteDynArray& bytes);
TByteDynArray BytesFromText(std::string_view text);
// A one-dimensional varByte array indexed from 0, and back; BytesFromVariant
// raises Exception for any other value.
TPlatformVariant VariantFromBytes(const TByteDynArray& bytes);
TByteDynArray BytesFromVariant(const TPlatformVariant& value);

// "yyyy-mm-dd hh:nn:ss", a date alone or a time alone; an unreadable date or
// time counts as none.
double ParseSQLDateTime(std::string_view text);
std::string FormatSQLDateTime(double value);

// Splits at every one of the delimiter characters, leaving out empty pieces.
// The Into forms clear the list first.
TStringList SplitAtChars(std::string_view text, std::string_view delimiters);
void SplitAtCharsInto(TStrings& list, std::string_view text, std::string_view delimiters);
// Splits at every occurrence of separator, keeping empty pieces ("a,,b" gives
// three). An empty text gives no pieces; an empty separator gives the text whole.
TStringList SplitAtText(std::string_view text, std::string_view separator);
void SplitAtTextInto(TStrings& list, std::string_view text, std::string_view separator);
std::string JoinStrings(const TStrings& list, std::string_view delimiter);

std::string EscapeCText(std::string_view text);
std::string UnescapeCText(std::string_view text);

bool IsIPv4Text(std::string_view text);

int32_t PackVersion(int32_t major, int32_t minor, int32_t sub);
void UnpackVersion(int32_t version, int32_t& major, int32_t& minor, int32_t& sub);

} // namespace kelvo
