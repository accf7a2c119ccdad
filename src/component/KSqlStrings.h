// The string list behind a dataset's SQL text: it splits the text into
// statements and turns named parameters (":name") into positional "?"
// markers, recording which name stands at which position.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kelvo/platform/Classes.h"
#include "kelvo/platform/Components.h"
#include "kelvo/platform/Interfaces.h"
#include "kelvo/sql/KTokenizer.h"

namespace kelvo {

// What a TKSQLStrings asks of the dataset that owns it: the tokenizer of the
// dataset's connection (its driver's SQL dialect), or none when the dataset
// has no connection. An owner that does not implement it gets the shared
// generic SQL tokenizer.
class TKSQLStringsOwner {
public:
  virtual KPtr<IKTokenizer> GetSQLTokenizer() = 0;

protected:
  ~TKSQLStringsOwner() = default;
};

// One parsed statement: its text with "?" for every parameter and, per "?",
// the index of its name in the owning list's Params.
class TKSQLStatement {
public:
  TKSQLStatement(std::string sql, const TStrings& params, std::vector<int> paramSlots)
      : sql_(std::move(sql)), params_(params), paramSlots_(std::move(paramSlots)) {}
  TKSQLStatement(const TKSQLStatement&) = delete;
  TKSQLStatement& operator=(const TKSQLStatement&) = delete;

  const std::string& SQL() const noexcept { return sql_; }
  const std::vector<int>& ParamSlots() const noexcept { return paramSlots_; }
  // The owning list's names (shared, not owned).
  const TStrings& Params() const noexcept { return params_; }

  int ParamCount() const noexcept { return static_cast<int>(paramSlots_.size()); }
  // The name of the index-th "?" (0-based); empty when the statement has none.
  std::string ParamName(int index) const;
  // One name per "?", in order; a name used twice is listed twice.
  TStringList SlotNames() const;

private:
  std::string sql_;
  const TStrings& params_;
  std::vector<int> paramSlots_;
};

class TKSQLStrings : public TStringList {
public:
  TKSQLStrings() = default;
  TKSQLStrings(const TKSQLStrings&) = delete;
  TKSQLStrings& operator=(const TKSQLStrings&) = delete;

  // The setters re-parse when the value changes, without firing OnChange.
  TComponent* OwnerDataset() const noexcept { return ownerDataset_; }
  void SetOwnerDataset(TComponent* value);
  bool ParamCheck() const noexcept { return paramCheck_; }
  void SetParamCheck(bool value);
  bool SplitAtSemicolons() const noexcept { return splitAtSemicolons_; }
  void SetSplitAtSemicolons(bool value);

  int StatementCount() const noexcept { return static_cast<int>(statements_.size()); }
  const TKSQLStatement& StatementList(int index) const;

  // Distinct names in order of first occurrence, spelled as first written.
  const TStrings& Params() const noexcept { return params_; }
  int ParamCount() const { return params_.Count(); }
  std::string ParamName(int index) const { return params_[index]; }
  // Index of name in Params without regard to case (UTF-8 letters too), or -1.
  int IndexOfParam(std::string_view name) const;

  // Parses the text again, as the owner's tokenizer now reads it (after the
  // owner's connection changed). Raises as a text change does.
  void Reparse();
  // The error of the last parse, when it failed (the lists then hold what was
  // built before it); empty when the text parsed.
  const std::exception_ptr& ParseFailure() const noexcept { return parseFailure_; }

protected:
  // Re-parses before the change event, so handlers see the new statements.
  // The event fires also when the text does not parse, and the parse error
  // is raised after it.
  void Changed() override;

private:
  void Parse();
  KPtr<IKTokenizer> Tokenizer() const;
  void AddStatement(std::string& sql, std::vector<int>& slots);

  TComponent* ownerDataset_ = nullptr;
  bool paramCheck_ = true;
  bool splitAtSemicolons_ = true;
  std::vector<std::unique_ptr<TKSQLStatement>> statements_;
  TStringList params_;
  std::exception_ptr parseFailure_;
};

} // namespace kelvo
