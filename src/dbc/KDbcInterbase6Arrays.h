// Firebird ARRAY columns shown as text: the shape of an array column, read
// once from the catalog, and the text of a value's elements, "{36, 38, 40}"
// (nested braces for each further dimension). Arrays of numbers are shown so;
// any other element type, and a column whose shape cannot be looked up, shows
// the fixed text MsgArrayValue instead. Arrays are never written.
#pragma once

#include <optional>
#include <string>

#include "kelvo/plain/KPlainInterbaseDriver.h"

namespace kelvo {

// The shape of table.column, or none when the catalog does not give it.
std::optional<ISC_ARRAY_DESC> LookupArrayShape(IKInterbasePlainDriver& binding,
                                               isc_db_handle* attachment,
                                               isc_tr_handle* transaction, const std::string& table,
                                               const std::string& column);

// The most bytes the text of a value of this shape takes; 0 when its elements
// are not shown (their type, or too many of them for a text column).
int ArrayTextLength(const ISC_ARRAY_DESC& shape);

// The text of the array with identifier id, whose shape ArrayTextLength shows.
// A failed read raises the client's error.
std::string ArrayText(IKInterbasePlainDriver& binding, isc_db_handle* attachment,
                      isc_tr_handle* transaction, ISC_QUAD id, const ISC_ARRAY_DESC& shape);

} // namespace kelvo
