#include "kelvo/sql/KVariables.h"

#include "kelvo/core/KCollation.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/platform/Classes.h"
#include "kelvo/platform/Exceptions.h"
#include "kelvo/platform/Format.h"
#include "kelvo/sql/KTokenizer.h"

namespace kelvo {

size_t TKVariablesList::CheckedIndex(int index) const {
  if (index < 0 || index >= GetCount()) RaiseListIndexError(index);
  return static_cast<size_t>(index);
}

std::string TKVariablesList::GetName(int index) const {
  return variables_[CheckedIndex(index)].Name;
}

TKVariant TKVariablesList::GetValue(int index) const {
  return variables_[CheckedIndex(index)].Value;
}

void TKVariablesList::SetValue(int index, const TKVariant& value) {
  variables_[CheckedIndex(index)].Value = value;
}

TKVariant TKVariablesList::GetValueByName(const std::string& name) const {
  const int index = FindByName(name);
  return index >= 0 ? GetValue(index) : NullValue;
}

void TKVariablesList::SetValueByName(const std::string& name, const TKVariant& value) {
  const int index = FindByName(name);
  if (index >= 0)
    SetValue(index, value);
  else
    Add(name, value);
}

void TKVariablesList::Add(const std::string& name, const TKVariant& value) {
  std::string upper = Utf8UpperCase(name);
  if (index_.contains(upper)) throw Exception(Format(MsgVariableAlreadyExists, name));
  // The position is taken before the vector grows, so it is the new element's index. The name is
  // moved last because the map needs it first.
  index_.emplace(upper, variables_.size());
  variables_.push_back({std::move(upper), value});
}

// Later variables move down one place, so their stored positions must follow: removing B from A,
// B, C changes C from 2 to 1.
void TKVariablesList::Remove(const std::string& name) {
  const int index = FindByName(name);
  if (index < 0) return;
  variables_.erase(variables_.begin() + index);
  index_.erase(Utf8UpperCase(name));
  for (auto& [key, position] : index_)
    if (position > static_cast<size_t>(index)) --position;
}

int TKVariablesList::FindByName(const std::string& name) const {
  const auto found = index_.find(Utf8UpperCase(name));
  return found == index_.end() ? -1 : static_cast<int>(found->second);
}

void TKVariablesList::ClearValues() {
  for (TKVariable& variable : variables_)
    variable.Value = NullValue;
}

void TKVariablesList::Clear() {
  variables_.clear();
  index_.clear();
}

} // namespace kelvo
