#include "kelvo/sql/KGenericSqlAnalyser.h"

#include <algorithm>
#include <memory>

#include "kelvo/platform/SysUtils.h"

namespace kelvo {

namespace {

bool IsBlank(const TKToken& token) {
  return token.Kind == tokWhitespace || token.Kind == tokComment;
}

bool IsWordIn(const TKToken& token, const std::vector<std::string>& words) {
  if (token.Kind != tokWord) return false;
  return std::any_of(words.begin(), words.end(),
                     [&token](const std::string& word) { return SameText(token.Text, word); });
}

bool IsWord(const TKToken& token, std::string_view word) {
  return token.Kind == tokWord && SameText(token.Text, word);
}

bool IsName(const TKToken& token) {
  return token.Kind == tokWord || token.Kind == tokQuotedName;
}

// The position after the ")" that closes the "(" at position, or the end.
size_t SkipGroup(const TKTokenDynArray& tokens, size_t position) {
  // The token at position must be "(", or a ")" would take depth below zero and wrap it round. For
  // ( a ( b ) ) without blanks, starting at 0, depth runs 1, 2, 1, 0 and the result is 6.
  size_t depth = 0;
  for (size_t i = position; i < tokens.size(); ++i) {
    if (tokens[i].Text == "(") {
      ++depth;
    } else if (tokens[i].Text == ")" && --depth == 0) {
      return i + 1;
    }
  }
  return tokens.size();
}

// The name parts of a reference being read, shifted left as dotted names grow.
struct TKNameParts {
  std::string Catalog, Schema, Table, Field, Alias;

  void Clear() { *this = TKNameParts(); }
};

} // namespace

// Section names are compared exactly with upper-cased text, so they must be in upper case, with
// "*" between words and three words at most. The other lists are compared without regard to ASCII
// case.
TKGenericStatementAnalyser::TKGenericStatementAnalyser()
    : SectionNames{"SELECT",   "UPDATE", "DELETE",   "INSERT",     "FROM",  "WHERE", "INTO",
                   "GROUP*BY", "HAVING", "ORDER*BY", "FOR*UPDATE", "LIMIT", "OFFSET"},
      SelectOptions{"DISTINCT", "ALL"},
      JoinWords{"NATURAL", "RIGHT", "LEFT", "INNER", "OUTER", "JOIN"}, JoinClauseWords{"ON"} {}

TKTokenDynArray TKGenericStatementAnalyser::TokenizeSQL(const IKTokenizer& tokenizer,
                                                        std::string_view sql, bool cleanup) const {
  using enum TKTokenizeOption;
  TKTokenizeOptions options = NoEndMarker;
  if (cleanup) options = options | DropComments | CollapseWhitespace;
  return tokenizer.TextToTokens(sql, options);
}

// Tries one word, then two, then three, and the shortest listed name wins; listing "GROUP" alone
// would hide "GROUP*BY". TokenCount takes in the blanks after the keyword: GROUP BY x with single
// spaces gives 4. Matching FOR UPDATE from FOR keeps its UPDATE from opening a section of its own.
// match is written only on success.
bool TKGenericStatementAnalyser::FindSectionKeyword(const TKTokenDynArray& tokens, size_t position,
                                                    TKKeywordMatch& match) const {
  std::string name;
  size_t i = position;
  for (int words = 0; words < 3; ++words) {
    if (i >= tokens.size() || tokens[i].Kind != tokWord) return false;
    if (!name.empty()) name += '*';
    name += AsciiUpperCase(tokens[i].Text);
    ++i;
    while (i < tokens.size() && IsBlank(tokens[i]))
      ++i;
    if (std::find(SectionNames.begin(), SectionNames.end(), name) != SectionNames.end()) {
      match = {std::move(name), i - position};
      return true;
    }
  }
  return false;
}

TKStatementSections
TKGenericStatementAnalyser::SplitIntoSections(const TKTokenDynArray& tokens) const {
  TKStatementSections sections;
  TKKeywordMatch match;
  bool found = FindSectionKeyword(tokens, 0, match);
  size_t i = 0;
  bool start = true;
  while (i < tokens.size()) {
    // The first pass opens a section even without a keyword, so sections.back() below has
    // something to refer to; text before the first keyword lands in that unnamed section.
    if (found || start) {
      TKStatementSection section;
      if (found) {
        section.Name = match.Name;
        section.Tokens.assign(tokens.begin() + static_cast<ptrdiff_t>(i),
                              tokens.begin() + static_cast<ptrdiff_t>(i + match.TokenCount));
        i += match.TokenCount;
      }
      sections.push_back(std::move(section));
      start = false;
    }
    found = FindSectionKeyword(tokens, i, match);
    // A keyword found here goes back to the top to open its section. The size check also covers a
    // keyword that ended the tokens, where tokens[i] would be out of range.
    if (found || i >= tokens.size()) continue;

    // A bracketed group, such as a sub-query, stays inside this section.
    const size_t end = tokens[i].Text == "(" ? SkipGroup(tokens, i) : i + 1;
    auto& into = sections.back().Tokens;
    into.insert(into.end(), tokens.begin() + static_cast<ptrdiff_t>(i),
                tokens.begin() + static_cast<ptrdiff_t>(end));
    i = end;
  }
  return sections;
}

std::string TKGenericStatementAnalyser::JoinTokens(const TKTokenDynArray& tokens) const {
  std::string text;
  for (const TKToken& token : tokens)
    text += token.Text;
  return text;
}

std::string TKGenericStatementAnalyser::JoinSections(const TKStatementSections& sections) const {
  std::string text;
  for (const TKStatementSection& section : sections)
    text += JoinTokens(section.Tokens);
  return text;
}

void TKGenericStatementAnalyser::ReadFieldRefs(const TKTokenDynArray& tokens,
                                               IKQuerySchema& schema) const {
  TKNameParts parts;
  auto addField = [&](bool isColumn) {
    auto ref = std::make_unique<TKFieldRef>();
    ref->IsColumn = isColumn;
    ref->Catalog = parts.Catalog;
    ref->Schema = parts.Schema;
    ref->Table = parts.Table;
    ref->Field = parts.Field;
    ref->Alias = parts.Alias;
    schema.AppendFieldRef(std::move(ref));
  };

  size_t i = 1; // after SELECT
  while (i < tokens.size() && (IsBlank(tokens[i]) || IsWordIn(tokens[i], SelectOptions)))
    ++i;
  bool readField = true;
  while (i < tokens.size()) {
    const TKToken& token = tokens[i];
    if (IsBlank(token) || IsWord(token, "AS")) {
      // A blank before the name changes nothing, but a blank after it, or AS, ends the name; the
      // next word is then the alias.
      readField = readField && parts.Field.empty() && !IsWord(token, "AS");
      ++i;
    } else if (readField && (IsName(token) || token.Text == "*")) {
      // Moving from the outermost part inwards keeps each value until it has been passed on. s.t.f
      // leaves Schema s, Table t and Field f.
      parts.Catalog = std::move(parts.Schema);
      parts.Schema = std::move(parts.Table);
      parts.Table = std::move(parts.Field);
      parts.Field = token.Text;
      ++i;
    } else if (readField && token.Text == ".") {
      ++i;
    } else if (!readField && token.Kind == tokWord) {
      parts.Alias = token.Text;
      ++i;
    } else if (token.Text == ",") {
      if (!parts.Field.empty()) addField(true);
      parts.Clear();
      readField = true;
      ++i;
    } else {
      // An expression: only a trailing word, its alias, names it.
      parts.Clear();
      // COUNT(*) AS n skips the group, takes AS and then n as the alias, and adds a reference with
      // IsColumn false. An operator or a literal clears the alias, so an expression ending in a
      // literal adds nothing.
      while (i < tokens.size() && tokens[i].Text != ",") {
        if (tokens[i].Text == "(") {
          i = SkipGroup(tokens, i);
          continue;
        }
        if (tokens[i].Kind == tokWord)
          parts.Alias = tokens[i].Text;
        else if (!IsBlank(tokens[i]))
          parts.Alias.clear();
        ++i;
      }
      if (!parts.Alias.empty()) addField(false);
      parts.Clear();
      readField = true;
      ++i; // past the ","
    }
  }
  // The last field has no "," after it; an expression has cleared parts by now, so it isn't added
  // twice.
  if (!parts.Field.empty()) addField(true);
}

void TKGenericStatementAnalyser::ReadTableRefs(const TKTokenDynArray& tokens,
                                               IKQuerySchema& schema) const {
  TKNameParts parts; // Field is not used
  auto addTable = [&] {
    // Lets the calls below go without a check of their own: after a derived table there is only an
    // alias, and nothing is added.
    if (parts.Table.empty()) return;
    auto ref = std::make_unique<TKTableRef>();
    ref->Catalog = parts.Catalog;
    ref->Schema = parts.Schema;
    ref->Table = parts.Table;
    ref->Alias = parts.Alias;
    schema.AppendTableRef(std::move(ref));
  };

  size_t i = 1; // after FROM
  bool readTable = true;
  while (i < tokens.size()) {
    const TKToken& token = tokens[i];
    if (IsWordIn(token, JoinWords)) {
      addTable();
      parts.Clear();
      readTable = true;
      while (i < tokens.size() && (IsWordIn(tokens[i], JoinWords) || IsBlank(tokens[i])))
        ++i;
    } else if (IsWordIn(token, JoinClauseWords)) {
      // The join condition runs to the next join word or ",".
      ++i;
      // Groups are skipped so that a "," inside a call doesn't end the condition. The joined table
      // stays in parts meanwhile and is added at the next join word, "," or end.
      while (i < tokens.size() && !IsWordIn(tokens[i], JoinWords) && tokens[i].Text != ",")
        i = tokens[i].Text == "(" ? SkipGroup(tokens, i) : i + 1;
    } else if (IsBlank(token) || IsWord(token, "AS")) {
      readTable = readTable && parts.Table.empty() && !IsWord(token, "AS");
      ++i;
    } else if (readTable && IsName(token)) {
      parts.Catalog = std::move(parts.Schema);
      parts.Schema = std::move(parts.Table);
      parts.Table = token.Text;
      ++i;
    } else if (readTable && token.Text == ".") {
      ++i;
    } else if (!readTable && token.Kind == tokWord) {
      parts.Alias = token.Text;
      ++i;
    } else if (token.Text == ",") {
      addTable();
      parts.Clear();
      readTable = true;
      ++i;
    } else if (token.Text == "(") {
      // A derived table or procedure arguments: a name after the group is an
      // alias, never a table.
      i = SkipGroup(tokens, i);
      readTable = false;
    } else {
      ++i;
    }
  }
  addTable();
}

KPtr<IKQuerySchema>
TKGenericStatementAnalyser::SchemaFromSections(const TKStatementSections& sections) const {
  // The next test may read sections[1], so it needs two sections. An unnamed section may come
  // first, as with WITH x AS (SELECT ...) SELECT; INSERT INTO t SELECT is refused because its
  // first section is INSERT.
  if (sections.size() < 2) return nullptr;
  if (sections[0].Name != "SELECT" && !(sections[0].Name.empty() && sections[1].Name == "SELECT"))
    return nullptr;
  auto named = [&sections](std::string_view name) -> const TKStatementSection* {
    for (const TKStatementSection& section : sections)
      if (section.Name == name) return &section;
    return nullptr;
  };
  const TKStatementSection* selectList = named("SELECT");
  const TKStatementSection* fromList = named("FROM");
  if (selectList == nullptr || fromList == nullptr) return nullptr;

  KPtr<TKSelectSchema> schema = MakeK<TKSelectSchema>();
  ReadFieldRefs(selectList->Tokens, *schema);
  ReadTableRefs(fromList->Tokens, *schema);
  return schema;
}

KPtr<IKQuerySchema> TKGenericStatementAnalyser::SchemaFromSQL(const IKTokenizer& tokenizer,
                                                              std::string_view sql) const {
  return SchemaFromSections(SplitIntoSections(TokenizeSQL(tokenizer, sql, true)));
}

} // namespace kelvo
