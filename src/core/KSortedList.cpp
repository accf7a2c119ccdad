#include "kelvo/core/KSortedList.h"

#include <utility>
#include <vector>

namespace kelvo {

namespace {

// Middle item as pivot; the left part is sorted by recursion and the right
// part by the loop, which keeps the recursion shallower on sorted input.
// The scans stop at the range's ends: a comparison that finds the pivot less
// (or greater) than itself would otherwise carry them past the list. The
// indices are signed: j ends one below left.
void QuickSort(void** items, int left, int right, const TKListSortCompare& compare) {
  while (left < right) {
    int i = left;
    int j = right;
    void* pivot = items[left + (right - left) / 2];
    while (i <= j) {
      while (i < right && compare(items[i], pivot) < 0)
        ++i;
      while (j > left && compare(items[j], pivot) > 0)
        --j;
      if (i <= j) {
        std::swap(items[i], items[j]);
        ++i;
        --j;
      }
    }
    if (left < j) QuickSort(items, left, j, compare);
    left = i;
  }
}

} // namespace

void TKSortedList::Sort(const TKListSortCompare& compare) {
  if (Count() > 1) QuickSort(Slots().data(), 0, Count() - 1, compare);
}

} // namespace kelvo
