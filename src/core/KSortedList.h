// A pointer list that can be sorted with a caller's comparison; the datasets
// keep their visible rows in one.
#pragma once

#include <functional>

#include "kelvo/platform/Classes.h"

namespace kelvo {

// Negative when item1 goes before item2, 0 when they are equal, positive after.
using TKListSortCompare = std::function<int(void* item1, void* item2)>;

class TKSortedList : public TList {
public:
  // Quicksort; the order of equal items is not kept.
  void Sort(const TKListSortCompare& compare);
};

} // namespace kelvo
