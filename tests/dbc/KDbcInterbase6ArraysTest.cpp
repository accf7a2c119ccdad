// Which array shapes show their elements, and how long their text can get.
#include "kelvo/dbc/KDbcInterbase6Arrays.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

ISC_ARRAY_DESC Shape(unsigned char type, unsigned short length,
                     std::initializer_list<short> sizes) {
  ISC_ARRAY_DESC shape = {};
  shape.array_desc_dtype = type;
  shape.array_desc_length = length;
  for (const short size : sizes) {
    ISC_ARRAY_BOUND& bound = shape.array_desc_bounds[shape.array_desc_dimensions++];
    bound.array_bound_lower = 1;
    bound.array_bound_upper = size;
  }
  return shape;
}

TEST(KDbcInterbase6ArraysTest, NumbersShowTheirElementsAndOtherTypesDoNot) {
  // Each element takes at most its widest text, a separator and braces.
  EXPECT_EQ(ArrayTextLength(Shape(blr_long, 4, {4})), 4 * (13 + 4) + 2);
  EXPECT_EQ(ArrayTextLength(Shape(blr_short, 2, {2, 3})), 6 * (8 + 4) + 2);
  EXPECT_GT(ArrayTextLength(Shape(blr_int64, 8, {1})), 20);
  EXPECT_GT(ArrayTextLength(Shape(blr_double, 8, {1})), 24);
  EXPECT_GT(ArrayTextLength(Shape(blr_float, 4, {1})), 15);
  // Text, dates and the rest keep the fixed text, and so does an array
  // whose text would not fit a text column.
  EXPECT_EQ(ArrayTextLength(Shape(blr_varying, 15, {5})), 0);
  EXPECT_EQ(ArrayTextLength(Shape(blr_text, 4, {5})), 0);
  EXPECT_EQ(ArrayTextLength(Shape(blr_timestamp, 8, {5})), 0);
  EXPECT_EQ(ArrayTextLength(Shape(blr_long, 4, {2000})), 0);
}

} // namespace
} // namespace kelvo
