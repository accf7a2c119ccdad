#include "kelvo/core/KSortedList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace kelvo {
namespace {

// The items are integers stored in the pointer value itself, so they are converted back and never
// dereferenced.
intptr_t N(void* item) {
  return reinterpret_cast<intptr_t>(item);
}

int Ascending(void* a, void* b) {
  // Compares instead of subtracting, since a difference narrowed to int could lose its sign.
  return N(a) < N(b) ? -1 : N(a) > N(b) ? 1 : 0;
}

std::vector<intptr_t> SortedBy(const std::vector<intptr_t>& values,
                               const TKListSortCompare& compare) {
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
  // The 1000 items take only the values 0 to 96, so each occurs ten or eleven times.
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
    // Swapping the arguments reverses the order, so the expected result is the ascending one read
    // backwards.
    EXPECT_EQ(SortedBy(input, [](void* a, void* b) { return Ascending(b, a); }), expected);
  }
}

// Comparisons that find an item less (or greater) than itself must not carry
// the scans past the ends of the list: every item compared is one of the
// list's, and the sort leaves a permutation of them.
TEST(TKSortedListTest, ComparisonThatFindsAnItemLessThanItselfStaysInsideTheList) {
  const std::vector<std::pair<const char*, TKListSortCompare>> comparisons = {
      {"always less", [](void*, void*) { return -1; }},
      {"always greater", [](void*, void*) { return 1; }},
      {"less or equal is less", [](void* a, void* b) { return N(a) <= N(b) ? -1 : 1; }},
      {"greater or equal is greater", [](void* a, void* b) { return N(a) >= N(b) ? 1 : -1; }},
  };
  const std::vector<std::vector<intptr_t>> inputs = {
      {101, 102},
      {102, 101},
      {101, 102, 103, 104, 105},
      {105, 104, 103, 102, 101},
      {103, 101, 104, 102, 100, 106, 105, 109, 108, 107},
      {101, 101, 101}};
  for (const auto& [name, rule] : comparisons) {
    const auto& compare = rule; // clang before 16 captures no binding
    for (const auto& input : inputs) {
      SCOPED_TRACE(name);
      bool strangerCompared = false;
      const auto known = [&](void* item) {
        return std::find(input.begin(), input.end(), N(item)) != input.end();
      };
      std::vector<intptr_t> out = SortedBy(input, [&](void* a, void* b) {
        if (!known(a) || !known(b)) strangerCompared = true;
        return compare(a, b);
      });
      EXPECT_FALSE(strangerCompared);
      std::vector<intptr_t> expected = input;
      std::sort(expected.begin(), expected.end());
      std::sort(out.begin(), out.end());
      EXPECT_EQ(out, expected);
    }
  }
}

TEST(TKSortedListTest, EmptyListIsLeftAlone) {
  TKSortedList list;
  int calls = 0;
  list.Sort([&](void*, void*) {
    ++calls;
    return 0;
  });
  // With nothing to compare, the comparison must not be called even once.
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(list.Count(), 0);
}

} // namespace
} // namespace kelvo
