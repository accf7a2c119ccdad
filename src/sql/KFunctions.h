// Functions of filter expressions: the value stack they read their arguments
// from, the function interface, the functions list and the built-in functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kelvo/core/KClasses.h"
#include "kelvo/core/KVariant.h"
#include "kelvo/platform/Exceptions.h"

namespace kelvo {

// An error while evaluating an expression.
class TKExpressionError : public Exception {
public:
  using Exception::Exception;
};

// The values an evaluation works on. Reading below the bottom raises
// TKExpressionError "Stack is empty".
class TKExecutionStack {
public:
  TKExecutionStack() = default;
  TKExecutionStack(const TKExecutionStack&) = delete;
  TKExecutionStack& operator=(const TKExecutionStack&) = delete;

  int GetCount() const { return static_cast<int>(values_.size()); }
  void Push(const TKVariant& value);
  TKVariant Pop();
  // A copy of the value index places below the top (0 is the top).
  TKVariant GetParameter(int index) const;
  void Clear() { values_.clear(); }

private:
  std::vector<TKVariant> values_;
};

// A function callable from an expression. When Execute runs, the top of the
// stack holds the argument count and the arguments lie below it:
// GetParameter(1) is the last argument, GetParameter(count) the first. A
// function leaves the stack as it found it; the evaluator removes them.
class IKExprFunction : public virtual IKUnknown {
public:
  virtual std::string GetName() const = 0;
  virtual TKVariant Execute(const TKExecutionStack& stack,
                            const IKVariantManager& variantManager) const = 0;
};

// Functions by name; names are compared upper-cased.
class IKFunctionsList : public virtual IKUnknown {
public:
  virtual int GetCount() const = 0;
  virtual std::string GetName(int index) const = 0;
  virtual KPtr<IKExprFunction> GetFunction(int index) const = 0;
  // Ignored when a function of that name is already present.
  virtual void Add(const KPtr<IKExprFunction>& function) = 0;
  virtual void Remove(const std::string& name) = 0;
  // The index of the function, or -1.
  virtual int FindByName(const std::string& name) const = 0;
  virtual void Clear() = 0;
};

class TKFunctionsList : public TKAbstractObject, public virtual IKFunctionsList {
public:
  int GetCount() const override { return static_cast<int>(functions_.size()); }
  std::string GetName(int index) const override;
  KPtr<IKExprFunction> GetFunction(int index) const override;
  void Add(const KPtr<IKExprFunction>& function) override;
  void Remove(const std::string& name) override;
  int FindByName(const std::string& name) const override;
  void Clear() override { functions_.clear(); }

private:
  std::vector<KPtr<IKExprFunction>> functions_;
};

// A functions list that starts with every built-in function.
class TKDefaultFunctionsList : public TKFunctionsList {
public:
  TKDefaultFunctionsList();
};

// Keeps the name and checks argument counts for the built-in functions.
class TKAbstractFunction : public TKAbstractObject, public virtual IKExprFunction {
public:
  explicit TKAbstractFunction(std::string name) : name_(std::move(name)) {}
  std::string GetName() const override { return name_; }

protected:
  // The argument count on top of the stack.
  static int GetParamsCount(const TKExecutionStack& stack, const IKVariantManager& variantManager);
  // The count, after checking that it is exactly expected.
  static int CheckParamsCount(const TKExecutionStack& stack, const IKVariantManager& variantManager,
                              int expected);
  // The count, after checking that it is at least two.
  static int CheckTwoOrMoreParams(const TKExecutionStack& stack,
                                  const IKVariantManager& variantManager);
  // Argument number (1-based, first to last) of count arguments.
  static TKVariant GetArgument(const TKExecutionStack& stack, int count, int number) {
    return stack.GetParameter(count - number + 1);
  }

private:
  std::string name_;
};

// The current local date and time.
class TKTimeFunction : public TKAbstractFunction {
public:
  TKTimeFunction() : TKAbstractFunction("TIME") {}
  TKVariant Execute(const TKExecutionStack& stack, const IKVariantManager& vm) const override;
};

// Whether the argument is null.
class TKEmptyFunction : public TKAbstractFunction {
public:
  TKEmptyFunction() : TKAbstractFunction("EMPTY") {}
  TKVariant Execute(const TKExecutionStack& stack, const IKVariantManager& vm) const override;
};

// The smallest of two or more arguments.
class TKMinFunction : public TKAbstractFunction {
public:
  TKMinFunction() : TKAbstractFunction("MIN") {}
  TKVariant Execute(const TKExecutionStack& stack, const IKVariantManager& vm) const override;
};

// The largest of two or more arguments.
class TKMaxFunction : public TKAbstractFunction {
public:
  TKMaxFunction() : TKAbstractFunction("MAX") {}
  TKVariant Execute(const TKExecutionStack& stack, const IKVariantManager& vm) const override;
};

// The second argument when the first is true, else the third.
class TKIIFFunction : public TKAbstractFunction {
public:
  TKIIFFunction() : TKAbstractFunction("IIF") {}
  TKVariant Execute(const TKExecutionStack& stack, const IKVariantManager& vm) const override;
};

// The first argument plus each following one.
class TKSUMFunction : public TKAbstractFunction {
public:
  TKSUMFunction() : TKAbstractFunction("SUM") {}
  TKVariant Execute(const TKExecutionStack& stack, const IKVariantManager& vm) const override;
};

// A float constant of no arguments.
class TKFloatConstantFunction : public TKAbstractFunction {
public:
  using TKAbstractFunction::TKAbstractFunction;
  TKVariant Execute(const TKExecutionStack& stack, const IKVariantManager& vm) const override;

protected:
  virtual long double Value() const = 0;
};

class TKEFunction : public TKFloatConstantFunction {
public:
  TKEFunction() : TKFloatConstantFunction("E") {}

protected:
  long double Value() const override;
};

class TKPIFunction : public TKFloatConstantFunction {
public:
  TKPIFunction() : TKFloatConstantFunction("PI") {}

protected:
  long double Value() const override;
};

// A pseudo-random float in [0, 1).
class TKRndFunction : public TKFloatConstantFunction {
public:
  TKRndFunction() : TKFloatConstantFunction("RND") {}

protected:
  long double Value() const override;
};

// An integer's or a float's absolute value; other kinds unchanged.
class TKAbsFunction : public TKAbstractFunction {
public:
  TKAbsFunction() : TKAbstractFunction("ABS") {}
  TKVariant Execute(const TKExecutionStack& stack, const IKVariantManager& vm) const override;
};

// A float function of one argument read as float.
class TKFloatFunction : public TKAbstractFunction {
public:
  using TKAbstractFunction::TKAbstractFunction;
  TKVariant Execute(const TKExecutionStack& stack, const IKVariantManager& vm) const override;

protected:
  virtual long double Calculate(long double x) const = 0;
};

// A float function of one argument whose result is an integer; values beyond
// the 64-bit range saturate.
class TKRoundingFunction : public TKFloatFunction {
public:
  using TKFloatFunction::TKFloatFunction;
  TKVariant Execute(const TKExecutionStack& stack, const IKVariantManager& vm) const override;
};

#define KELVO_FLOAT_FUNCTION(Class, Base, Name)                                                    \
  class Class : public Base {                                                                      \
  public:                                                                                          \
    Class() : Base(Name) {}                                                                        \
                                                                                                   \
  protected:                                                                                       \
    long double Calculate(long double x) const override;                                           \
  };

KELVO_FLOAT_FUNCTION(TKAcosFunction, TKFloatFunction, "ACOS")
KELVO_FLOAT_FUNCTION(TKAsinFunction, TKFloatFunction, "ASIN")
KELVO_FLOAT_FUNCTION(TKAtanFunction, TKFloatFunction, "ATAN")
KELVO_FLOAT_FUNCTION(TKCeilFunction, TKRoundingFunction, "CEIL")
KELVO_FLOAT_FUNCTION(TKFloorFunction, TKRoundingFunction, "FLOOR")
KELVO_FLOAT_FUNCTION(TKCosFunction, TKFloatFunction, "COS")
KELVO_FLOAT_FUNCTION(TKSinFunction, TKFloatFunction, "SIN")
KELVO_FLOAT_FUNCTION(TKTanFunction, TKFloatFunction, "TAN")
KELVO_FLOAT_FUNCTION(TKExpFunction, TKFloatFunction, "EXP")
KELVO_FLOAT_FUNCTION(TKLogFunction, TKFloatFunction, "LOG")
KELVO_FLOAT_FUNCTION(TKLog10Function, TKFloatFunction, "LOG10")
// Halves go to the even neighbour.
KELVO_FLOAT_FUNCTION(TKRoundFunction, TKRoundingFunction, "ROUND")
KELVO_FLOAT_FUNCTION(TKSqrFunction, TKFloatFunction, "SQR")

#undef KELVO_FLOAT_FUNCTION

// The argument's text in another case by Unicode's full rules (KCollation:
// "ß" goes up to "SS"), whatever the process locale; a wide text stays wide.
class TKCaseFunction : public TKAbstractFunction {
public:
  using TKAbstractFunction::TKAbstractFunction;
  TKVariant Execute(const TKExecutionStack& stack, const IKVariantManager& vm) const override;

protected:
  virtual std::string ChangeCase(std::string_view text) const = 0;
  virtual std::u16string ChangeCase(std::u16string_view text) const = 0;
};

class TKUpperFunction : public TKCaseFunction {
public:
  TKUpperFunction() : TKCaseFunction("UPPER") {}

protected:
  std::string ChangeCase(std::string_view text) const override;
  std::u16string ChangeCase(std::u16string_view text) const override;
};

class TKLowerFunction : public TKCaseFunction {
public:
  TKLowerFunction() : TKCaseFunction("LOWER") {}

protected:
  std::string ChangeCase(std::string_view text) const override;
  std::u16string ChangeCase(std::u16string_view text) const override;
};

// The texts of two or more arguments joined.
class TKConcatFunction : public TKAbstractFunction {
public:
  TKConcatFunction() : TKAbstractFunction("CONCAT") {}
  TKVariant Execute(const TKExecutionStack& stack, const IKVariantManager& vm) const override;
};

// SUBSTR(text, start, length): start is 1-based; the part is cut short at the
// end of the text.
class TKSubStrFunction : public TKAbstractFunction {
public:
  TKSubStrFunction() : TKAbstractFunction("SUBSTR") {}
  TKVariant Execute(const TKExecutionStack& stack, const IKVariantManager& vm) const override;
};

// STRPOS(text, part): the 1-based position of part in text, 0 when absent.
class TKStrPosFunction : public TKAbstractFunction {
public:
  TKStrPosFunction() : TKAbstractFunction("STRPOS") {}
  TKVariant Execute(const TKExecutionStack& stack, const IKVariantManager& vm) const override;
};

} // namespace kelvo
