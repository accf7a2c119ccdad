// Reads SQL text well enough to split it into sections at their keywords and
// to tell which tables and columns a SELECT statement reads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kelvo/sql/KSelectSchema.h"
#include "kelvo/sql/KTokenizer.h"

namespace kelvo {

// A part of a statement that starts with a section keyword: Name is the
// upper-cased keyword ("GROUP*BY" for two words), empty for leading text
// without one; Tokens include the keyword.
struct TKStatementSection {
  std::string Name;
  TKTokenDynArray Tokens;

  bool operator==(const TKStatementSection&) const = default;
};

using TKStatementSections = std::vector<TKStatementSection>;

class IKStatementAnalyser : public virtual IKUnknown {
public:
  // Tokens without the end marker; cleanup drops comments and collapses white space.
  virtual TKTokenDynArray TokenizeSQL(const IKTokenizer& tokenizer, std::string_view sql,
                                      bool cleanup) const = 0;
  virtual TKStatementSections SplitIntoSections(const TKTokenDynArray& tokens) const = 0;
  virtual std::string JoinTokens(const TKTokenDynArray& tokens) const = 0;
  virtual std::string JoinSections(const TKStatementSections& sections) const = 0;
  // The fields and tables of a SELECT statement; none for any other text.
  virtual KPtr<IKQuerySchema> SchemaFromSections(const TKStatementSections& sections) const = 0;
  virtual KPtr<IKQuerySchema> SchemaFromSQL(const IKTokenizer& tokenizer,
                                            std::string_view sql) const = 0;
};

// The analyser for plain SQL. It never fails on text it cannot read: such a
// text simply yields no schema.
class TKGenericStatementAnalyser : public TKAbstractObject, public virtual IKStatementAnalyser {
public:
  TKGenericStatementAnalyser();

  TKTokenDynArray TokenizeSQL(const IKTokenizer& tokenizer, std::string_view sql,
                              bool cleanup) const override;
  TKStatementSections SplitIntoSections(const TKTokenDynArray& tokens) const override;
  std::string JoinTokens(const TKTokenDynArray& tokens) const override;
  std::string JoinSections(const TKStatementSections& sections) const override;
  KPtr<IKQuerySchema> SchemaFromSections(const TKStatementSections& sections) const override;
  KPtr<IKQuerySchema> SchemaFromSQL(const IKTokenizer& tokenizer,
                                    std::string_view sql) const override;

protected:
  // Multi-word section names are written with "*" between the words.
  std::vector<std::string> SectionNames;
  std::vector<std::string> SelectOptions;
  std::vector<std::string> JoinWords;
  std::vector<std::string> JoinClauseWords;

private:
  struct TKKeywordMatch {
    std::string Name;
    size_t TokenCount = 0; // the words and the white space after them
  };

  bool FindSectionKeyword(const TKTokenDynArray& tokens, size_t position,
                          TKKeywordMatch& match) const;
  void ReadFieldRefs(const TKTokenDynArray& tokens, IKQuerySchema& schema) const;
  void ReadTableRefs(const TKTokenDynArray& tokens, IKQuerySchema& schema) const;
};

} // namespace kelvo
