#include "kelvo/sql/KFunctions.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <numbers>
#include <random>

#include "kelvo/core/KCollation.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/core/KUtf8.h"
#include "kelvo/platform/Classes.h"
#include "kelvo/platform/Format.h"
#include "kelvo/platform/SysUtils.h"
#include "kelvo/sql/KTokenizer.h"

namespace kelvo {

namespace {

TKVariant BooleanOf(bool value) {
  TKVariant result;
  result.Kind = vkBoolean;
  result.BooleanValue = value;
  return result;
}

TKVariant IntegerOf(int64_t value) {
  TKVariant result;
  result.Kind = vkInteger;
  result.IntegerValue = value;
  return result;
}

TKVariant FloatOf(long double value) {
  TKVariant result;
  result.Kind = vkFloat;
  result.FloatValue = value;
  return result;
}

TKVariant StringOf(std::string value) {
  TKVariant result;
  result.Kind = vkString;
  result.StringValue = std::move(value);
  return result;
}

double LocalNow() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto millisecond =
      static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  double date = 0;
  double time = 0;
  TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date);
  // A leap second (tm_sec 60) is counted as the last second of the minute.
  TryEncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), millisecond, time);
  return date + time;
}

} // namespace

// ---- the stack

void TKExecutionStack::Push(const TKVariant& value) {
  values_.push_back(value);
}

TKVariant TKExecutionStack::Pop() {
  if (values_.empty()) throw TKExpressionError(MsgStackIsEmpty);
  TKVariant value = std::move(values_.back());
  values_.pop_back();
  return value;
}

TKVariant TKExecutionStack::GetParameter(int index) const {
  // With four values, index 0 reads values_[3] and index 3 reads values_[0]; index 4 or a negative
  // one raises the error instead of wrapping round in the unsigned subtraction.
  if (index < 0 || index >= GetCount()) throw TKExpressionError(MsgStackIsEmpty);
  return values_[values_.size() - 1 - static_cast<size_t>(index)];
}

// ---- the functions list

std::string TKFunctionsList::GetName(int index) const {
  return GetFunction(index)->GetName();
}

KPtr<IKExprFunction> TKFunctionsList::GetFunction(int index) const {
  if (index < 0 || index >= GetCount()) RaiseListIndexError(index);
  return functions_[static_cast<size_t>(index)];
}

// Null is tested first because the name is read through the pointer. The first function of a name
// wins, so replacing one means calling Remove before Add.
void TKFunctionsList::Add(const KPtr<IKExprFunction>& function) {
  if (!function || FindByName(function->GetName()) >= 0) return;
  functions_.push_back(function);
}

void TKFunctionsList::Remove(const std::string& name) {
  const int index = FindByName(name);
  if (index >= 0) functions_.erase(functions_.begin() + index);
}

int TKFunctionsList::FindByName(const std::string& name) const {
  for (size_t i = 0; i < functions_.size(); ++i)
    if (SameText(functions_[i]->GetName(), name)) return static_cast<int>(i);
  return -1;
}

// The order of these calls is the index order seen through GetFunction and GetName. Add silently
// drops a name that is already listed, so a new built-in function needs a name of its own.
TKDefaultFunctionsList::TKDefaultFunctionsList() {
  Add(MakeK<TKTimeFunction>());
  Add(MakeK<TKEmptyFunction>());
  Add(MakeK<TKMinFunction>());
  Add(MakeK<TKMaxFunction>());
  Add(MakeK<TKIIFFunction>());
  Add(MakeK<TKSUMFunction>());
  Add(MakeK<TKEFunction>());
  Add(MakeK<TKPIFunction>());
  Add(MakeK<TKRndFunction>());
  Add(MakeK<TKAbsFunction>());
  Add(MakeK<TKAcosFunction>());
  Add(MakeK<TKAsinFunction>());
  Add(MakeK<TKAtanFunction>());
  Add(MakeK<TKCeilFunction>());
  Add(MakeK<TKFloorFunction>());
  Add(MakeK<TKCosFunction>());
  Add(MakeK<TKSinFunction>());
  Add(MakeK<TKTanFunction>());
  Add(MakeK<TKExpFunction>());
  Add(MakeK<TKLogFunction>());
  Add(MakeK<TKLog10Function>());
  Add(MakeK<TKRoundFunction>());
  Add(MakeK<TKSqrFunction>());
  Add(MakeK<TKUpperFunction>());
  Add(MakeK<TKLowerFunction>());
  Add(MakeK<TKConcatFunction>());
  Add(MakeK<TKSubStrFunction>());
  Add(MakeK<TKStrPosFunction>());
}

// ---- argument counts

int TKAbstractFunction::GetParamsCount(const TKExecutionStack& stack,
                                       const IKVariantManager& variantManager) {
  // For SUM(1, 2, 3) the stack holds 1, 2, 3 and the count 3, so GetCount() is 4 and a count of 3
  // passes while 4 is refused. That check also keeps the value within int for the final cast.
  const int64_t count = variantManager.GetAsInteger(stack.GetParameter(0));
  if (count < 0) throw TKExpressionError(MsgInternalError);
  // Arguments beyond the values below the count would be read below the bottom.
  if (count >= stack.GetCount()) throw TKExpressionError(MsgStackIsEmpty);
  return static_cast<int>(count);
}

int TKAbstractFunction::CheckParamsCount(const TKExecutionStack& stack,
                                         const IKVariantManager& variantManager, int expected) {
  const int count = GetParamsCount(stack, variantManager);
  if (count != expected) throw TKExpressionError(Format(MsgParametersExpected, expected, count));
  return count;
}

int TKAbstractFunction::CheckTwoOrMoreParams(const TKExecutionStack& stack,
                                             const IKVariantManager& variantManager) {
  const int count = GetParamsCount(stack, variantManager);
  if (count < 2) throw TKExpressionError(MsgExpectedMoreParams);
  return count;
}

// ---- the built-in functions

TKVariant TKTimeFunction::Execute(const TKExecutionStack& stack, const IKVariantManager& vm) const {
  CheckParamsCount(stack, vm, 0);
  TKVariant result;
  result.Kind = vkDateTime;
  result.DateTimeValue = LocalNow();
  return result;
}

TKVariant TKEmptyFunction::Execute(const TKExecutionStack& stack,
                                   const IKVariantManager& vm) const {
  CheckParamsCount(stack, vm, 1);
  return BooleanOf(vm.IsNull(stack.GetParameter(1)));
}

// Starts from the first argument, the deepest one, then walks the others from last to second. For
// MIN(4, 2, 7) the result starts as 4, 7 leaves it and 2 replaces it. A value that compares equal
// doesn't replace the one held.
TKVariant TKMinFunction::Execute(const TKExecutionStack& stack, const IKVariantManager& vm) const {
  const int count = CheckTwoOrMoreParams(stack, vm);
  TKVariant result = GetArgument(stack, count, 1);
  for (int i = 1; i < count; ++i) {
    TKVariant value = stack.GetParameter(i);
    if (vm.Compare(result, value) > 0) result = std::move(value);
  }
  return result;
}

TKVariant TKMaxFunction::Execute(const TKExecutionStack& stack, const IKVariantManager& vm) const {
  const int count = CheckTwoOrMoreParams(stack, vm);
  TKVariant result = GetArgument(stack, count, 1);
  for (int i = 1; i < count; ++i) {
    TKVariant value = stack.GetParameter(i);
    if (vm.Compare(result, value) < 0) result = std::move(value);
  }
  return result;
}

// The arguments are values already on the stack, so this picks between two finished results and
// can't keep an error in the branch not taken from being raised. The condition is the first
// argument and therefore the deepest, at GetParameter(3).
TKVariant TKIIFFunction::Execute(const TKExecutionStack& stack, const IKVariantManager& vm) const {
  CheckParamsCount(stack, vm, 3);
  return vm.GetAsBoolean(stack.GetParameter(3)) ? stack.GetParameter(2) : stack.GetParameter(1);
}

TKVariant TKSUMFunction::Execute(const TKExecutionStack& stack, const IKVariantManager& vm) const {
  const int count = CheckTwoOrMoreParams(stack, vm);
  TKVariant result = GetArgument(stack, count, 1);
  for (int number = 2; number <= count; ++number)
    result = vm.AddValues(result, GetArgument(stack, count, number));
  return result;
}

TKVariant TKFloatConstantFunction::Execute(const TKExecutionStack& stack,
                                           const IKVariantManager& vm) const {
  CheckParamsCount(stack, vm, 0);
  return FloatOf(Value());
}

long double TKEFunction::Value() const {
  return std::numbers::e_v<long double>;
}

long double TKPIFunction::Value() const {
  return std::numbers::pi_v<long double>;
}

long double TKRndFunction::Value() const {
  // One generator per thread, so the function object itself keeps no state.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  const long double value = std::generate_canonical<long double, 64>(generator);
  // Rounding inside generate_canonical can yield exactly 1.
  return value < 1.0L ? value : std::nextafter(1.0L, 0.0L);
}

// For -5 the unsigned subtraction 0 - (2^64 - 5) gives 5; for the smallest int64_t it gives 2^63,
// which converts back to the same negative number, whereas negating it as a signed value would be
// undefined. Zero, positive integers and other kinds fall through to the last return.
TKVariant TKAbsFunction::Execute(const TKExecutionStack& stack, const IKVariantManager& vm) const {
  CheckParamsCount(stack, vm, 1);
  TKVariant value = stack.GetParameter(1);
  if (value.Kind == vkInteger && value.IntegerValue < 0)
    // Wraps like the other integer operations: the smallest value stays.
    return IntegerOf(static_cast<int64_t>(0 - static_cast<uint64_t>(value.IntegerValue)));
  if (value.Kind == vkFloat) return FloatOf(std::fabs(value.FloatValue));
  return value;
}

TKVariant TKFloatFunction::Execute(const TKExecutionStack& stack,
                                   const IKVariantManager& vm) const {
  CheckParamsCount(stack, vm, 1);
  return FloatOf(Calculate(vm.GetAsFloat(stack.GetParameter(1))));
}

// The qualified call runs the base class's Execute, which checks the count and calls the virtual
// Calculate; an unqualified one would recurse for ever. Calculate has already made the value
// whole, so the truncation drops nothing: FLOOR(-2.5) computes -3.0 and returns the integer -3,
// and CEIL(-2.5) returns -2.
TKVariant TKRoundingFunction::Execute(const TKExecutionStack& stack,
                                      const IKVariantManager& vm) const {
  // The lenient manager truncates floats to integers without undefined
  // behaviour for NaN and out-of-range values, whatever manager reads the argument.
  return IntegerOf(SoftVariantManager().GetAsInteger(TKFloatFunction::Execute(stack, vm)));
}

long double TKAcosFunction::Calculate(long double x) const {
  return std::acos(x);
}
long double TKAsinFunction::Calculate(long double x) const {
  return std::asin(x);
}
long double TKAtanFunction::Calculate(long double x) const {
  return std::atan(x);
}
long double TKCeilFunction::Calculate(long double x) const {
  return std::ceil(x);
}
long double TKFloorFunction::Calculate(long double x) const {
  return std::floor(x);
}
long double TKCosFunction::Calculate(long double x) const {
  return std::cos(x);
}
long double TKSinFunction::Calculate(long double x) const {
  return std::sin(x);
}
long double TKTanFunction::Calculate(long double x) const {
  return std::tan(x);
}
long double TKExpFunction::Calculate(long double x) const {
  return std::exp(x);
}
long double TKLogFunction::Calculate(long double x) const {
  return std::log(x);
}
long double TKLog10Function::Calculate(long double x) const {
  return std::log10(x);
}
// So 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2; std::round would take 2.5 to 3.
long double TKRoundFunction::Calculate(long double x) const {
  // The default rounding mode rounds halves to even.
  return std::nearbyint(x);
}
long double TKSqrFunction::Calculate(long double x) const {
  return std::sqrt(x);
}

TKVariant TKCaseFunction::Execute(const TKExecutionStack& stack, const IKVariantManager& vm) const {
  CheckParamsCount(stack, vm, 1);
  const TKVariant value = stack.GetParameter(1);
  if (value.Kind == vkUnicodeString) {
    TKVariant result;
    result.Kind = vkUnicodeString;
    result.UnicodeStringValue = ChangeCase(std::u16string_view(value.UnicodeStringValue));
    return result;
  }
  return StringOf(ChangeCase(std::string_view(vm.GetAsString(value))));
}

std::string TKUpperFunction::ChangeCase(std::string_view text) const {
  return UpperCase(text);
}

std::u16string TKUpperFunction::ChangeCase(std::u16string_view text) const {
  return UpperCase(text);
}

std::string TKLowerFunction::ChangeCase(std::string_view text) const {
  return LowerCase(text);
}

std::u16string TKLowerFunction::ChangeCase(std::u16string_view text) const {
  return LowerCase(text);
}

TKVariant TKConcatFunction::Execute(const TKExecutionStack& stack,
                                    const IKVariantManager& vm) const {
  const int count = CheckTwoOrMoreParams(stack, vm);
  std::string text;
  for (int number = 1; number <= count; ++number)
    text += vm.GetAsString(GetArgument(stack, count, number));
  return StringOf(std::move(text));
}

// Positions and lengths count characters, not bytes.
TKVariant TKSubStrFunction::Execute(const TKExecutionStack& stack,
                                    const IKVariantManager& vm) const {
  // Arguments sit in reverse, so the text is at 3, the start at 2 and the length at 1. For
  // SUBSTR("añb", 2, 1) the start becomes byte offset 1, rest is "ñb", and one character of it
  // takes 2 bytes, so the result is "ñ".
  CheckParamsCount(stack, vm, 3);
  const std::string text = vm.GetAsString(stack.GetParameter(3));
  // A start before the first character counts from the first one.
  const int64_t start = std::max<int64_t>(vm.GetAsInteger(stack.GetParameter(2)), 1);
  const int64_t length = vm.GetAsInteger(stack.GetParameter(1));
  // Must come before the casts to size_t, where a length of -1 would turn into a huge count and
  // return the whole rest.
  if (length <= 0) return StringOf(std::string());
  // string_view::substr throws when the offset is past the end, so this relies on Utf8Offset
  // stopping at the end of the text.
  const std::string_view rest =
      std::string_view(text).substr(Utf8Offset(text, static_cast<size_t>(start - 1)));
  return StringOf(std::string(rest.substr(0, Utf8Offset(rest, static_cast<size_t>(length)))));
}

TKVariant TKStrPosFunction::Execute(const TKExecutionStack& stack,
                                    const IKVariantManager& vm) const {
  CheckParamsCount(stack, vm, 2);
  // The search is on bytes and so tells upper from lower case. In valid UTF-8 a whole character
  // never matches in the middle of another, so the characters before the byte position can be
  // counted: STRPOS("añb", "b") finds byte 3, counts 2 characters and returns 3.
  const std::string text = vm.GetAsString(stack.GetParameter(2));
  const std::string part = vm.GetAsString(stack.GetParameter(1));
  // std::string::find reports an empty part at 0, which would come out as position 1; it is
  // treated as absent instead.
  const size_t position = part.empty() ? std::string::npos : text.find(part);
  if (position == std::string::npos) return IntegerOf(0);
  return IntegerOf(static_cast<int64_t>(Utf8Length(std::string_view(text).substr(0, position))) +
                   1);
}

} // namespace kelvo
