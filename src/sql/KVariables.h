// Named values that an expression reads its variables from.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "kelvo/core/KClasses.h"
#include "kelvo/core/KVariant.h"

namespace kelvo {

// A named value; the name is kept upper-cased.
struct TKVariable {
  std::string Name;
  TKVariant Value;
};

// Variables in insertion order. Names are compared upper-cased (UTF-8);
// indices are 0-based and out-of-range ones raise EListError.
class IKVariablesList : public virtual IKUnknown {
public:
  virtual int GetCount() const = 0;
  virtual std::string GetName(int index) const = 0;
  virtual TKVariant GetValue(int index) const = 0;
  virtual void SetValue(int index, const TKVariant& value) = 0;
  // A null value when there is no such variable.
  virtual TKVariant GetValueByName(const std::string& name) const = 0;
  // Adds the variable when it is missing.
  virtual void SetValueByName(const std::string& name, const TKVariant& value) = 0;
  // Raises Exception "Variable \"...\" already exists" when the name is present.
  virtual void Add(const std::string& name, const TKVariant& value) = 0;
  // Nothing when absent.
  virtual void Remove(const std::string& name) = 0;
  // The index of the variable, or -1.
  virtual int FindByName(const std::string& name) const = 0;
  // Every value becomes null; the names stay.
  virtual void ClearValues() = 0;
  virtual void Clear() = 0;
};

class TKVariablesList : public TKAbstractObject, public virtual IKVariablesList {
public:
  int GetCount() const override { return static_cast<int>(variables_.size()); }
  std::string GetName(int index) const override;
  TKVariant GetValue(int index) const override;
  void SetValue(int index, const TKVariant& value) override;
  TKVariant GetValueByName(const std::string& name) const override;
  void SetValueByName(const std::string& name, const TKVariant& value) override;
  void Add(const std::string& name, const TKVariant& value) override;
  void Remove(const std::string& name) override;
  int FindByName(const std::string& name) const override;
  void ClearValues() override;
  void Clear() override;

private:
  size_t CheckedIndex(int index) const;

  std::vector<TKVariable> variables_;
  // Upper-cased name -> index, so that long lists are searched in constant time.
  std::unordered_map<std::string, size_t> index_;
};

} // namespace kelvo
