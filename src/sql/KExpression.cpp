#include "kelvo/sql/KExpression.h"

#include "kelvo/core/KMatchPattern.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/platform/Format.h"
#include "kelvo/sql/KExprToken.h"

namespace kelvo {

namespace {

TKVariant BooleanOf(bool value) {
  TKVariant result;
  result.Kind = vkBoolean;
  result.BooleanValue = value;
  return result;
}

// Relies on the enum order: ttPlus (5) to ttXor (19) are all binary, whereas the two LIKE forms
// lie outside that run.
bool IsBinaryOperator(TKExpressionTokenType type) {
  return (type >= ttPlus && type <= ttXor) || type == ttLike || type == ttNotLike;
}

// The manager's operation for a binary operator token.
TKVariant ApplyBinary(const IKVariantManager& vm, TKExpressionTokenType type, const TKVariant& a,
                      const TKVariant& b) {
  switch (type) {
  case ttPlus:
    return vm.AddValues(a, b);
  case ttMinus:
    return vm.SubtractValues(a, b);
  case ttStar:
    return vm.MultiplyValues(a, b);
  case ttSlash:
    return vm.DivideValues(a, b);
  case ttPercent:
    return vm.ModuloValues(a, b);
  case ttPower:
    return vm.PowerValues(a, b);
  case ttEqual:
    return vm.EqualValues(a, b);
  case ttNotEqual:
    return vm.NotEqualValues(a, b);
  case ttGreater:
    return vm.GreaterValues(a, b);
  case ttLess:
    return vm.LessValues(a, b);
  case ttGreaterEqual:
    return vm.GreaterEqualValues(a, b);
  case ttLessEqual:
    return vm.LessEqualValues(a, b);
  case ttAnd:
    return vm.AndValues(a, b);
  case ttOr:
    return vm.OrValues(a, b);
  case ttXor:
    return vm.XorValues(a, b);
  case ttLike:
    // LIKE compares texts, whatever the operand types; the right operand is the pattern and is
    // passed first.
    return BooleanOf(MatchesWildcard(vm.GetAsString(b), vm.GetAsString(a)));
  case ttNotLike:
    return BooleanOf(!MatchesWildcard(vm.GetAsString(b), vm.GetAsString(a)));
  default:
    throw TKExpressionError(MsgInternalError);
  }
}

} // namespace

TKExpression::TKExpression()
    : defaultVariables_(MakeK<TKVariablesList>()),
      defaultFunctions_(MakeK<TKDefaultFunctionsList>()),
      variantManager_(MakeK<TKSoftVariantManager>()), parser_(MakeK<TKExpressionTokenizer>()) {}

// Delegating first makes sure the parser and the default lists exist before the text is parsed.
TKExpression::TKExpression(std::string_view text) : TKExpression() {
  SetExpression(text);
}

void TKExpression::SetTokenizer(const KPtr<IKTokenizer>& tokenizer) {
  parser_.SetTokenizer(tokenizer);
}

// When parsing throws, the variable list is left untouched. Names from an earlier expression stay
// in the list, as collecting only adds.
void TKExpression::SetExpression(std::string_view text) {
  parser_.Parse(text);
  if (collectsVariables_) CollectVariables(*defaultVariables_);
}

// Null brings back a default manager, so variantManager_ can be dereferenced unchecked; the two
// setters below keep the same rule for their lists.
void TKExpression::SetVariantManager(const KPtr<IKVariantManager>& variantManager) {
  variantManager_ = variantManager ? variantManager : MakeK<TKSoftVariantManager>();
}

void TKExpression::SetDefaultVariables(const KPtr<IKVariablesList>& variables) {
  defaultVariables_ = variables ? variables : MakeK<TKVariablesList>();
}

void TKExpression::SetDefaultFunctions(const KPtr<IKFunctionsList>& functions) {
  defaultFunctions_ = functions ? functions : MakeK<TKDefaultFunctionsList>();
}

TKVariant TKExpression::Evaluate() const {
  return EvaluateWithLists(*defaultVariables_, *defaultFunctions_);
}

TKVariant TKExpression::EvaluateWithVariables(const IKVariablesList& variables) const {
  return EvaluateWithLists(variables, *defaultFunctions_);
}

TKVariant TKExpression::EvaluateWithLists(const IKVariablesList& variables,
                                          const IKFunctionsList& functions) const {
  TKExecutionStack stack;
  return EvaluateOnStack(variables, functions, stack);
}

// Empties the given stack first, so a caller can reuse one stack for many evaluations, even after
// one that threw.
TKVariant TKExpression::EvaluateOnStack(const IKVariablesList& variables,
                                        const IKFunctionsList& functions,
                                        TKExecutionStack& stack) const {
  const IKVariantManager& vm = *variantManager_;
  stack.Clear();
  for (const TKExpressionToken& token : parser_.GetResultTokens()) {
    switch (token.TokenType) {
    case ttConstant:
      stack.Push(token.Value);
      break;
    case ttVariable: {
      const int index = variables.FindByName(token.Value.StringValue);
      if (index < 0)
        throw TKExpressionError(Format(MsgVariableWasNotFound, token.Value.StringValue));
      stack.Push(variables.GetValue(index));
      break;
    }
    case ttFunction: {
      const int index = functions.FindByName(token.Value.StringValue);
      if (index < 0)
        throw TKExpressionError(Format(MsgFunctionWasNotFound, token.Value.StringValue));
      // The function finds the count on top and its arguments below, and must leave them there, as
      // they are removed here afterwards. For "MAX(a, 3)" the stack holds a, 3, 2: the 2 is
      // popped, then two arguments, and the result takes their place.
      TKVariant result = functions.GetFunction(index)->Execute(stack, vm);
      const int64_t count = vm.GetAsInteger(stack.Pop());
      for (int64_t i = 0; i < count; ++i)
        stack.Pop();
      stack.Push(result);
      break;
    }
    case ttNot:
      stack.Push(vm.NotValue(stack.Pop()));
      break;
    case ttUnaryMinus:
      stack.Push(vm.NegateValue(stack.Pop()));
      break;
    case ttIsNull:
      stack.Push(BooleanOf(vm.IsNull(stack.Pop())));
      break;
    case ttIsNotNull:
      stack.Push(BooleanOf(!vm.IsNull(stack.Pop())));
      break;
    default: {
      if (!IsBinaryOperator(token.TokenType)) throw TKExpressionError(MsgInternalError);
      // The right operand was pushed last and comes off first: for "7 - 2", b is 2 and a is 7.
      // Both sides have been computed by now, so AND and OR do not short-circuit.
      const TKVariant b = stack.Pop();
      const TKVariant a = stack.Pop();
      stack.Push(ApplyBinary(vm, token.TokenType, a, b));
    }
    }
  }
  // An empty expression has no tokens and leaves the stack empty, so it raises here too.
  if (stack.GetCount() != 1) throw TKExpressionError(MsgInternalError);
  return stack.Pop();
}

// Adds missing names with a null value; variables already in the list keep their values.
void TKExpression::CollectVariables(IKVariablesList& variables) const {
  const TStrings& names = parser_.GetVariables();
  for (int i = 0; i < names.Count(); ++i)
    if (variables.FindByName(names[i]) < 0) variables.Add(names[i], NullValue);
}

// Empties the current default list itself, even one supplied through SetDefaultVariables. The
// functions and the variant manager stay.
void TKExpression::Clear() {
  parser_.Clear();
  defaultVariables_->Clear();
}

} // namespace kelvo
