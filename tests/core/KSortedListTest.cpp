#include "core/KSortedList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace kelvo {
namespace {

intptr_t N(void* item) {
  return reinterpret_cast<intptr_t>(item);
}

int Ascending(void* a, void* b) {
  return N(a) < N(b) ? -1 : N(a) > N(b) ? 1 : 0;
}

std::vector<intptr_t> SortedBy(std::vector<intptr_t> values, const TKListSortCompare& compare) {
  TKSortedList list;
  for (intptr_t v : values)
    list.Add(reinterpret_cast<void*>(v));
  list.Sort(compare);
  std::vector<intptr_t> out;
  for (int i = 0; i < list.Count(); ++i)
    out.push_back(N(list[i]));
  return out;
}

TEST(TKSortedListTest, SortsEveryShapeOfInput) {
  std::vector<intptr_t> shuffled(1000);
  for (size_t i = 0; i < shuffled.size(); ++i)
    shuffled[i] = static_cast<intptr_t>(i % 97); // many duplicates
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(42));

  const std::vector<std::vector<intptr_t>> inputs = {
      {7},          {2, 1},          {1, 2, 3, 4, 5}, {5, 4, 3, 2, 1},
      {3, 3, 3, 3}, {2, 9, 2, 9, 2}, {0, -5, 5, -5},  shuffled,
  };
  for (const auto& input : inputs) {
    std::vector<intptr_t> expected = input;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(SortedBy(input, Ascending), expected);
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(SortedBy(input, [](void* a, void* b) { return Ascending(b, a); }), expected);
  }
}

TEST(TKSortedListTest, EmptyListIsLeftAlone) {
  TKSortedList list;
  int calls = 0;
  list.Sort([&](void*, void*) {
    ++calls;
    return 0;
  });
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(list.Count(), 0);
}

} // namespace
} // namespace kelvo
