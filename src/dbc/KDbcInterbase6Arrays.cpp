#include "kelvo/dbc/KDbcInterbase6Arrays.h"

#include <cstring>
#include <vector>

#include "kelvo/core/KSysUtils.h"
#include "kelvo/dbc/KDbcInterbase6Utils.h"

namespace kelvo {

namespace {

// The longest text of one element, 0 for a type that is not shown.
int ElementTextLength(const ISC_ARRAY_DESC& shape) {
  // Digits, a sign, a point and a zero before it.
  switch (shape.array_desc_dtype) {
  case blr_short:
    return 5 + 3;
  case blr_long:
    return 10 + 3;
  case blr_int64:
    return 19 + 3;
  case blr_float:
    return 16;
  case blr_double:
    return 25;
  default:
    return 0;
  }
}

size_t ElementCount(const ISC_ARRAY_DESC& shape) {
  size_t count = 1;
  for (int d = 0; d < shape.array_desc_dimensions; ++d) {
    const ISC_ARRAY_BOUND& bound = shape.array_desc_bounds[d];
    if (bound.array_bound_upper < bound.array_bound_lower) return 0;
    count *= static_cast<size_t>(bound.array_bound_upper - bound.array_bound_lower + 1);
  }
  return count;
}

template <class T> T Element(const char* slice, size_t index) {
  T value;
  std::memcpy(&value, slice + index * sizeof(T), sizeof(T));
  return value;
}

std::string ElementText(const ISC_ARRAY_DESC& shape, const char* slice, size_t index) {
  const int places = shape.array_desc_scale < 0 ? -shape.array_desc_scale : 0;
  auto scaled = [&](int64_t value) {
    if (places == 0) return std::to_string(value);
    long double divisor = 1;
    for (int i = 0; i < places; ++i)
      divisor *= 10;
    return FormatSQLDecimal(static_cast<long double>(value) / divisor, places);
  };
  switch (shape.array_desc_dtype) {
  case blr_short:
    return scaled(Element<ISC_SHORT>(slice, index));
  case blr_long:
    return scaled(Element<ISC_LONG>(slice, index));
  case blr_int64:
    return scaled(Element<ISC_INT64>(slice, index));
  case blr_float:
    return FormatSQLSingle(Element<float>(slice, index));
  default:
    return FormatSQLDouble(Element<double>(slice, index));
  }
}

// "{a, b}" for dimension d, the last dimension's elements in a row.
void AppendDimension(std::string& text, const ISC_ARRAY_DESC& shape, const char* slice, int d,
                     size_t& next) {
  const ISC_ARRAY_BOUND& bound = shape.array_desc_bounds[d];
  text += '{';
  for (int i = bound.array_bound_lower; i <= bound.array_bound_upper; ++i) {
    if (i > bound.array_bound_lower) text += ", ";
    if (d + 1 < shape.array_desc_dimensions)
      AppendDimension(text, shape, slice, d + 1, next);
    else
      text += ElementText(shape, slice, next++);
  }
  text += '}';
}

// A text column holds at most this many bytes.
constexpr size_t MaxTextLength = 32765;

} // namespace

std::optional<ISC_ARRAY_DESC> LookupArrayShape(IKInterbasePlainDriver& binding,
                                               isc_db_handle* attachment,
                                               isc_tr_handle* transaction, const std::string& table,
                                               const std::string& column) {
  if (table.empty() || column.empty()) return std::nullopt;
  ISC_STATUS_ARRAY status = {};
  ISC_ARRAY_DESC shape = {};
  binding.ArrayLookupBounds(status, attachment, transaction, table.c_str(), column.c_str(), &shape);
  // A column the catalog does not describe (an expression's, a view's
  // computed one) keeps the fixed text.
  if (status[0] == 1 && status[1] != 0) return std::nullopt;
  return shape;
}

int ArrayTextLength(const ISC_ARRAY_DESC& shape) {
  const int element = ElementTextLength(shape);
  const size_t count = ElementCount(shape);
  if (element == 0 || count == 0 || count > MaxTextLength) return 0;
  const size_t length = count * (static_cast<size_t>(element) + 4) + 2;
  return length <= MaxTextLength ? static_cast<int>(length) : 0;
}

std::string ArrayText(IKInterbasePlainDriver& binding, isc_db_handle* attachment,
                      isc_tr_handle* transaction, ISC_QUAD id, const ISC_ARRAY_DESC& shape) {
  const size_t size = ElementCount(shape) * shape.array_desc_length;
  std::vector<char> slice(size);
  auto length = static_cast<ISC_LONG>(size);
  ISC_STATUS_ARRAY status = {};
  binding.ArrayGetSlice(status, attachment, transaction, &id, &shape, slice.data(), &length);
  CheckClientStatus(binding, status, lkOther);
  std::string text;
  size_t next = 0;
  AppendDimension(text, shape, slice.data(), 0, next);
  return text;
}

} // namespace kelvo
