#include "component/KSqlStrings.h"

#include "component/KDatasetUtils.h"
#include "core/KExceptions.h"
#include "core/KMessages.h"
#include "core/KUtf8.h"

namespace kelvo {

namespace {

bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

// Without spaces and control characters at either end.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back()))
    text.remove_suffix(1);
  return text;
}

bool IsSymbol(const TKToken& token, std::string_view text) {
  return token.Kind == tokSymbol && token.Text == text;
}

// Each run of blanks becomes one blank, a line break when the run holds one:
// a "--" comment, which the tokenizers do not know, must still end at its line.
// blankEnd is the length sql had right after the last blank appended.
void AppendBlank(std::string& sql, const TKToken& blank, size_t& blankEnd) {
  const bool lineBreak = blank.Text.find_first_of("\r\n") != std::string::npos;
  if (!sql.empty() && sql.size() == blankEnd) {
    if (lineBreak) sql.back() = '\n';
    return;
  }
  sql += lineBreak ? '\n' : ' ';
  blankEnd = sql.size();
}

bool StartsQuotedName(const std::string& text) {
  if (text.empty()) return false;
  const char c = text.front();
  return c == '"' || c == '\'' || c == '[' || c == '`';
}

} // namespace

// ---- TKSQLStatement

std::string TKSQLStatement::ParamName(int index) const {
  if (paramSlots_.empty()) return std::string();
  if (index < 0 || index >= ParamCount()) RaiseListIndexError(index);
  return params_[paramSlots_[static_cast<size_t>(index)]];
}

TStringList TKSQLStatement::SlotNames() const {
  TStringList names;
  for (int slot : paramSlots_)
    names.Add(params_[slot]);
  return names;
}

// ---- TKSQLStrings

void TKSQLStrings::SetOwnerDataset(TComponent* value) {
  if (ownerDataset_ == value) return;
  ownerDataset_ = value;
  Reparse();
}

void TKSQLStrings::SetParamCheck(bool value) {
  if (paramCheck_ == value) return;
  paramCheck_ = value;
  Reparse();
}

void TKSQLStrings::SetSplitAtSemicolons(bool value) {
  if (splitAtSemicolons_ == value) return;
  splitAtSemicolons_ = value;
  Reparse();
}

const TKSQLStatement& TKSQLStrings::StatementList(int index) const {
  if (index < 0 || index >= StatementCount()) RaiseListIndexError(index);
  return *statements_[static_cast<size_t>(index)];
}

int TKSQLStrings::IndexOfParam(std::string_view name) const {
  for (int i = 0, n = params_.Count(); i < n; ++i)
    if (Utf8SameText(params_[i], name)) return i;
  return -1;
}

void TKSQLStrings::Changed() {
  if (UpdateCount() == 0) Reparse();
  TStringList::Changed();
}

KPtr<IKTokenizer> TKSQLStrings::Tokenizer() const {
  if (auto* owner = dynamic_cast<TKSQLStringsOwner*>(ownerDataset_))
    if (KPtr<IKTokenizer> tokenizer = owner->GetSQLTokenizer()) return tokenizer;
  return SharedSQLTokenizer();
}

void TKSQLStrings::AddStatement(std::string& sql, std::vector<int>& slots) {
  const std::string_view text = Trimmed(sql);
  if (!text.empty())
    statements_.push_back(std::make_unique<TKSQLStatement>(std::string(text), params_, slots));
  sql.clear();
  slots.clear();
}

void TKSQLStrings::Reparse() {
  params_.Clear();
  statements_.clear();

  const std::string text = Text();
  if (Trimmed(text).empty()) return;

  const bool hasParams = paramCheck_ && text.find(':') != std::string::npos;
  const bool hasSeparators = splitAtSemicolons_ && text.find(';') != std::string::npos;
  if (!hasParams && !hasSeparators) {
    // Nothing to replace or split: the text goes to the driver as it is.
    statements_.push_back(std::make_unique<TKSQLStatement>(text, params_, std::vector<int>()));
    return;
  }

  const KPtr<IKTokenizer> tokenizer = Tokenizer();
  const TKTokenDynArray tokens = tokenizer->TextToTokens(text, TKTokenizeOption::DropComments);
  std::string sql;
  std::vector<int> slots;
  size_t blankEnd = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const TKToken* token = &tokens[i];
    if (paramCheck_ && IsSymbol(*token, ":") && i + 1 < tokens.size()) {
      const TKToken& next = tokens[++i];
      if (next.Kind != tokEnd && !IsSymbol(next, ":")) {
        if (next.Kind != tokQuoted && next.Kind != tokWord)
          throw EKDatabaseError(MsgIncorrectTokenAfterColon);
        sql += '?';
        const std::string name = StartsQuotedName(next.Text)
                                     ? tokenizer->QuoteState()->UnquoteText(next.Text, next.Text[0])
                                     : next.Text;
        int index = IndexOfParam(name);
        if (index < 0) index = params_.Add(name);
        slots.push_back(index);
        continue;
      }
      // The first colon is dropped and the token after it stands for itself:
      // "::" leaves one colon, and a colon at the end disappears.
      token = &next;
    }
    if (token->Kind == tokEnd || (splitAtSemicolons_ && IsSymbol(*token, ";"))) {
      AddStatement(sql, slots);
      blankEnd = 0; // the next statement starts without a blank
      if (token->Kind == tokEnd) break;
      continue;
    }
    if (token->Kind == tokWhitespace)
      AppendBlank(sql, *token, blankEnd);
    else
      sql += token->Text;
  }
}

} // namespace kelvo
