#include "kelvo/component/KSqlStrings.h"

#include "kelvo/component/KDatasetUtils.h"
#include "kelvo/core/KCollation.h"
#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/platform/ScopeExit.h"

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

bool IsBlankOrComment(const TKToken& token) {
  return token.Kind == tokWhitespace || token.Kind == tokComment;
}

// The blanks and comments between two tokens: they become one blank, so that
// a comment between two words still parts them. The blank is a line break
// when the run holds one, so the statement keeps its lines also where a "//"
// comment took the line break.
class TBlankRun {
public:
  void Add(const TKToken& token) {
    pending_ = true;
    lineBreak_ = lineBreak_ || token.Text.find_first_of("\r\n") != std::string::npos;
  }
  // Appends the pending blank before the next token; none at the start.
  void AppendTo(std::string& sql) {
    if (pending_ && !sql.empty()) sql += lineBreak_ ? '\n' : ' ';
    Reset();
  }
  void Reset() { pending_ = lineBreak_ = false; }

private:
  bool pending_ = false;
  bool lineBreak_ = false;
};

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
  // The owner follows a text that does not parse too: it drops what it
  // prepared from the old text.
  TKScopeExit changed([&] { TStringList::Changed(); });
  if (UpdateCount() == 0) Reparse();
  changed.Run();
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
  parseFailure_ = nullptr;
  try {
    Parse();
  } catch (...) {
    parseFailure_ = std::current_exception();
    throw;
  }
}

void TKSQLStrings::Parse() {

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
  // Comments are kept by the tokenizer and dropped here, where they still
  // count as blanks.
  const TKTokenDynArray tokens = tokenizer->TextToTokens(text, {});
  std::string sql;
  std::vector<int> slots;
  TBlankRun blank;
  // The next token after i that is not a comment.
  auto nextToken = [&](size_t& i) -> const TKToken& {
    while (i + 1 < tokens.size() && tokens[i + 1].Kind == tokComment)
      ++i;
    return tokens[++i];
  };
  for (size_t i = 0; i < tokens.size(); ++i) {
    const TKToken* token = &tokens[i];
    if (paramCheck_ && IsSymbol(*token, ":") && i + 1 < tokens.size()) {
      const TKToken& next = nextToken(i);
      if (next.Kind != tokEnd && !IsSymbol(next, ":")) {
        if (next.Kind != tokQuoted && next.Kind != tokWord)
          throw EKDatabaseError(MsgIncorrectTokenAfterColon);
        blank.AppendTo(sql);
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
      blank.Reset();
      if (token->Kind == tokEnd) break;
      continue;
    }
    if (IsBlankOrComment(*token)) {
      blank.Add(*token);
      continue;
    }
    blank.AppendTo(sql);
    sql += token->Text;
  }
}

} // namespace kelvo
