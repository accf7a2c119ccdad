// A filter expression: parsed once from its text, then evaluated any number
// of times against variables and functions, its operators carried out by a
// variant manager.
//
//   KPtr<IKExpression> e = MakeK<TKExpression>("PRICE * 2 > 10");
//   e->GetDefaultVariables()->SetValueByName("PRICE", value);
//   bool match = e->GetVariantManager()->GetAsBoolean(e->Evaluate());
#pragma once

#include <string>
#include <string_view>

#include "kelvo/core/KClasses.h"
#include "kelvo/core/KVariant.h"
#include "kelvo/sql/KExprParser.h"
#include "kelvo/sql/KFunctions.h"
#include "kelvo/sql/KTokenizer.h"
#include "kelvo/sql/KVariables.h"

namespace kelvo {

class IKExpression : public virtual IKUnknown {
public:
  virtual KPtr<IKTokenizer> GetTokenizer() const = 0;
  // Used from the next SetExpression on.
  virtual void SetTokenizer(const KPtr<IKTokenizer>& tokenizer) = 0;
  // The trimmed text of the parsed expression.
  virtual std::string GetExpression() const = 0;
  // Parses text (raising TKParseError on failure, which leaves no parsed
  // form), then collects its variables into the default ones when the
  // expression collects variables.
  virtual void SetExpression(std::string_view text) = 0;
  virtual KPtr<IKVariantManager> GetVariantManager() const = 0;
  virtual void SetVariantManager(const KPtr<IKVariantManager>& variantManager) = 0;
  virtual KPtr<IKVariablesList> GetDefaultVariables() const = 0;
  virtual void SetDefaultVariables(const KPtr<IKVariablesList>& variables) = 0;
  virtual KPtr<IKFunctionsList> GetDefaultFunctions() const = 0;
  virtual void SetDefaultFunctions(const KPtr<IKFunctionsList>& functions) = 0;
  virtual bool GetCollectsVariables() const = 0;
  virtual void SetCollectsVariables(bool value) = 0;

  // Evaluation raises TKExpressionError, and lets the variant manager's and
  // the platform's arithmetic errors through.
  virtual TKVariant Evaluate() const = 0;
  virtual TKVariant EvaluateWithVariables(const IKVariablesList& variables) const = 0;
  virtual TKVariant EvaluateWithLists(const IKVariablesList& variables,
                                      const IKFunctionsList& functions) const = 0;
  // Clears stack and evaluates on it, so a caller evaluating once per row can
  // keep one stack.
  virtual TKVariant EvaluateOnStack(const IKVariablesList& variables,
                                    const IKFunctionsList& functions,
                                    TKExecutionStack& stack) const = 0;

  // Adds every variable of the expression that variables lacks, with a null value.
  virtual void CollectVariables(IKVariablesList& variables) const = 0;
  // Forgets the expression and removes every default variable.
  virtual void Clear() = 0;
};

// Setting an empty reference for the tokenizer, manager or lists puts a fresh
// default in its place.
class TKExpression : public TKAbstractObject, public virtual IKExpression {
public:
  TKExpression();
  explicit TKExpression(std::string_view text);

  KPtr<IKTokenizer> GetTokenizer() const override { return parser_.GetTokenizer(); }
  void SetTokenizer(const KPtr<IKTokenizer>& tokenizer) override;
  std::string GetExpression() const override { return parser_.GetExpression(); }
  void SetExpression(std::string_view text) override;
  KPtr<IKVariantManager> GetVariantManager() const override { return variantManager_; }
  void SetVariantManager(const KPtr<IKVariantManager>& variantManager) override;
  KPtr<IKVariablesList> GetDefaultVariables() const override { return defaultVariables_; }
  void SetDefaultVariables(const KPtr<IKVariablesList>& variables) override;
  KPtr<IKFunctionsList> GetDefaultFunctions() const override { return defaultFunctions_; }
  void SetDefaultFunctions(const KPtr<IKFunctionsList>& functions) override;
  bool GetCollectsVariables() const override { return collectsVariables_; }
  void SetCollectsVariables(bool value) override { collectsVariables_ = value; }

  TKVariant Evaluate() const override;
  TKVariant EvaluateWithVariables(const IKVariablesList& variables) const override;
  TKVariant EvaluateWithLists(const IKVariablesList& variables,
                              const IKFunctionsList& functions) const override;
  TKVariant EvaluateOnStack(const IKVariablesList& variables, const IKFunctionsList& functions,
                            TKExecutionStack& stack) const override;

  void CollectVariables(IKVariablesList& variables) const override;
  void Clear() override;

  // The parsed form, for inspection.
  const TKExpressionParser& GetParser() const { return parser_; }

private:
  KPtr<IKVariablesList> defaultVariables_;
  KPtr<IKFunctionsList> defaultFunctions_;
  KPtr<IKVariantManager> variantManager_;
  TKExpressionParser parser_;
  bool collectsVariables_ = true;
};

} // namespace kelvo
