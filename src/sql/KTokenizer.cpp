#include "kelvo/sql/KTokenizer.h"

#include <algorithm>

namespace kelvo {

namespace {

// A plain char may be signed, so the byte 0xC3 could be -61; as an index it must be 195.
unsigned char Code(char c) {
  return static_cast<unsigned char>(c);
}

bool IsLineBreak(char c) {
  return c == '\r' || c == '\n';
}

// The stream must stand just behind firstChar, since the symbol state reads on from there.
TKToken ReadAsSymbol(TKCharStream& stream, char firstChar, const IKTokenizer& tokenizer) {
  return tokenizer.SymbolState()->ReadToken(stream, firstChar, tokenizer);
}

} // namespace

// ---- numbers

TKToken TKNumberState::ReadToken(TKCharStream& stream, char firstChar,
                                 const IKTokenizer& tokenizer) const {
  // A number takes one dot, so 1.2.3 gives 1.2 and then .3. Text without a digit goes to the
  // symbol state.
  if (firstChar != '-' && firstChar != '.' && !IsAsciiDigit(firstChar))
    return ReadAsSymbol(stream, firstChar, tokenizer);

  std::string text;
  bool dot = false;
  bool digits = false;
  char c = firstChar;
  bool have = true; // c is a character not yet placed in the token
  if (c == '-') {
    text += c;
    have = stream.Read(c);
  }
  while (have && IsAsciiDigit(c)) {
    text += c;
    digits = true;
    have = stream.Read(c);
  }
  if (have && c == '.') {
    text += c;
    dot = true;
    have = stream.Read(c);
    while (have && IsAsciiDigit(c)) {
      text += c;
      digits = true;
      have = stream.Read(c);
    }
  }
  // At most one character was read too far, and c still holds it unless the input ended.
  if (have) stream.Unread();

  // The dot alone decides the kind, so "5." is a float too.
  if (digits) return {std::move(text), dot ? tokFloat : tokInteger};
  // The minus becomes the symbol, so the dot already taken must go back or it would be lost.
  if (text == "-.") {
    stream.Unread();
    return ReadAsSymbol(stream, '-', tokenizer);
  }
  return ReadAsSymbol(stream, firstChar, tokenizer);
}

// ---- quotes

TKToken TKQuoteState::ReadToken(TKCharStream& stream, char firstChar, const IKTokenizer&) const {
  // Ends at the next quote of the same kind. Doubled quotes are not joined here, so 'a''b' gives
  // two tokens.
  std::string text(1, firstChar);
  char c;
  while (stream.Read(c)) {
    text += c;
    if (c == firstChar) return {std::move(text), tokQuoted};
  }
  // Text left open gets its closing quote added, so that UnquoteText can strip a pair.
  text += firstChar;
  return {std::move(text), tokQuoted};
}

std::string TKQuoteState::QuoteText(const std::string& text, char quote) const {
  return quote + text + quote;
}

std::string TKQuoteState::UnquoteText(const std::string& text, char quote) const {
  // The length test keeps a lone quote, which is both first and last character, from counting as a
  // pair.
  if (text.size() > 1 && text.front() == quote && text.back() == quote)
    return text.substr(1, text.size() - 2);
  return text;
}

bool TKQuoteState::IsClosedText(std::string_view text, char quote) const {
  // This state supplies a missing closing quote itself.
  return text.size() > 1 && text.front() == quote && text.back() == quote;
}

bool TKQuoteState::EndsWithClosingQuote(std::string_view text, char quote, bool backslashEscapes) {
  if (text.empty() || text.front() != quote) return false;
  for (size_t i = 1; i < text.size(); ++i) {
    if (backslashEscapes && text[i] == '\\') {
      ++i;
    } else if (text[i] == quote) {
      if (i + 1 < text.size() && text[i + 1] == quote)
        ++i;
      else
        return i + 1 == text.size();
    }
  }
  return false;
}

// ---- comments

namespace {

// The rest of a line comment; the line break is given back.
TKToken ReadToLineEnd(TKCharStream& stream, std::string text) {
  char c;
  while (stream.Read(c)) {
    if (IsLineBreak(c)) {
      stream.Unread();
      break;
    }
    text += c;
  }
  return {std::move(text), tokComment};
}

} // namespace

TKToken TKCommentState::ReadToken(TKCharStream& stream, char firstChar, const IKTokenizer&) const {
  return ReadToLineEnd(stream, std::string(1, firstChar));
}

TKToken TKCommentState::ReadBlockComment(TKCharStream& stream) {
  std::string text = "/*";
  bool star = false;
  char c;
  while (stream.Read(c)) {
    text += c;
    if (star && c == '/') break;
    star = c == '*';
  }
  return {std::move(text), tokComment};
}

TKToken TKCommentState::SlashAsSymbol(TKCharStream& stream, const IKTokenizer& tokenizer) {
  return ReadAsSymbol(stream, '/', tokenizer);
}

TKToken TKCommentState::ReadDashComment(TKCharStream& stream, const IKTokenizer& tokenizer) {
  char c;
  if (!stream.Read(c)) return ReadAsSymbol(stream, '-', tokenizer);
  if (c != '-') {
    stream.Unread();
    return ReadAsSymbol(stream, '-', tokenizer);
  }
  return ReadToLineEnd(stream, "--");
}

TKToken TKCppCommentState::ReadToken(TKCharStream& stream, char firstChar,
                                     const IKTokenizer& tokenizer) const {
  if (firstChar == '-') return ReadDashComment(stream, tokenizer);
  if (firstChar != '/') return TKCommentState::ReadToken(stream, firstChar, tokenizer);
  char c;
  if (!stream.Read(c)) return SlashAsSymbol(stream, tokenizer);
  if (c == '*') return ReadBlockComment(stream);
  if (c != '/') {
    stream.Unread();
    return SlashAsSymbol(stream, tokenizer);
  }
  std::string text = "//";
  while (stream.Read(c)) {
    text += c;
    if (IsLineBreak(c)) {
      if (stream.Read(c)) {
        if (IsLineBreak(c))
          text += c;
        else
          stream.Unread();
      }
      break;
    }
  }
  return {std::move(text), tokComment};
}

TKToken TKCCommentState::ReadToken(TKCharStream& stream, char firstChar,
                                   const IKTokenizer& tokenizer) const {
  if (firstChar == '-') return ReadDashComment(stream, tokenizer);
  // Past the parent on purpose: its "//" line comments are not this dialect's.
  // NOLINTNEXTLINE(bugprone-parent-virtual-call)
  if (firstChar != '/') return TKCommentState::ReadToken(stream, firstChar, tokenizer);
  char c;
  if (!stream.Read(c)) return SlashAsSymbol(stream, tokenizer);
  if (c == '*') return ReadBlockComment(stream);
  stream.Unread();
  return SlashAsSymbol(stream, tokenizer);
}

// ---- symbols

TKSymbolNode* TKSymbolNode::FindChild(char c) const {
  for (const auto& child : children_)
    if (child->Character() == c) return child.get();
  return nullptr;
}

// Symbols with a common start share nodes: once <= is known, adding <> just puts a > beneath the
// same <.
TKSymbolNode* TKSymbolNode::EnsureChild(char c) {
  if (TKSymbolNode* child = FindChild(c)) return child;
  children_.push_back(std::make_unique<TKSymbolNode>(c, this));
  return children_.back().get();
}

std::string TKSymbolNode::Path() const {
  std::string path;
  // The climb stops at the root, whose character belongs to no symbol. Characters are gathered
  // last to first, hence the reversal.
  for (const TKSymbolNode* node = this; node->Parent() != nullptr; node = node->Parent())
    path += node->Character();
  std::reverse(path.begin(), path.end());
  return path;
}

// The children are created in code order because FindChild uses the code as index. Marking them
// valid ends the back-off in TKSymbolState at a single character at the latest.
TKSymbolRootNode::TKSymbolRootNode() : TKSymbolNode('\0', nullptr) {
  children_.reserve(256);
  for (int code = 0; code < 256; ++code) {
    children_.push_back(std::make_unique<TKSymbolNode>(static_cast<char>(code), this));
    children_.back()->Valid = true;
  }
}

TKSymbolNode* TKSymbolRootNode::FindChild(char c) const {
  return children_[Code(c)].get();
}

// Follows the tree as far as the text allows, then steps back. If <=> were the one symbol added,
// the text <=5 would reach the invalid node for <=, return the = and yield <.
TKToken TKSymbolState::ReadToken(TKCharStream& stream, char firstChar, const IKTokenizer&) const {
  TKSymbolNode* node = root_.FindChild(firstChar);
  char c;
  while (stream.Read(c)) {
    TKSymbolNode* child = node->FindChild(c);
    if (child == nullptr) {
      stream.Unread();
      break;
    }
    node = child;
  }
  // Back off to the longest symbol on the path; single characters are valid.
  while (!node->Valid) {
    // A level of the tree stands for one character read, so a step up needs one Unread.
    stream.Unread();
    node = node->Parent();
  }
  return {node->Path(), tokSymbol};
}

void TKSymbolState::AddMultiCharSymbol(std::string_view symbol) {
  if (symbol.empty()) return;
  TKSymbolNode* node = root_.FindChild(symbol.front());
  for (char c : symbol.substr(1))
    node = node->EnsureChild(c);
  // Marks the end node alone, so adding a three-character symbol does not make its first two a
  // symbol.
  node->Valid = true;
}

// ---- white space and words

std::string TKCharRunState::ReadRun(TKCharStream& stream, char firstChar) const {
  // The first character is not checked against marked_, because the tokenizer's table has already
  // chosen this state for it. A character can thus start a run that it could not continue.
  std::string text(1, firstChar);
  char c;
  while (stream.Read(c)) {
    if (!marked_[Code(c)]) {
      stream.Unread();
      break;
    }
    text += c;
  }
  return text;
}

void TKCharRunState::Mark(int from, int to, bool flag) {
  // Clamping keeps the index within 0 to 255 whatever range is passed.
  for (int code = std::max(from, 0); code <= std::min(to, 255); ++code)
    marked_[static_cast<size_t>(code)] = flag;
}

TKWhitespaceState::TKWhitespaceState() {
  MarkWhitespaceChars(0, 32, true);
}

TKToken TKWhitespaceState::ReadToken(TKCharStream& stream, char firstChar,
                                     const IKTokenizer&) const {
  return {ReadRun(stream, firstChar), tokWhitespace};
}

TKToken TKWordState::ReadToken(TKCharStream& stream, char firstChar, const IKTokenizer&) const {
  return {ReadRun(stream, firstChar), tokWord};
}

// ---- the tokenizer

TKTokenizer::TKTokenizer()
    : TKTokenizer(std::make_unique<TKCppCommentState>(), std::make_unique<TKNumberState>(),
                  std::make_unique<TKQuoteState>(), std::make_unique<TKSymbolState>(),
                  std::make_unique<TKWhitespaceState>(), std::make_unique<TKWordState>()) {
  // The delegated constructor has already created the states. Wide ranges come first and narrower
  // ones overwrite them, so + stays a symbol while letters go to the word state.
  AssignState(0, 255, SymbolState());
  AssignState(0, 32, WhitespaceState());
  AssignState('a', 'z', WordState());
  AssignState('A', 'Z', WordState());
  AssignState('_', '_', WordState());
  AssignState('0', '9', NumberState());
  AssignState('.', '.', NumberState());
  AssignState('"', '"', QuoteState());
  AssignState('\'', '\'', QuoteState());
  AssignState('/', '/', CommentState());
  WordState()->MarkWordChars('a', 'z', true);
  WordState()->MarkWordChars('A', 'Z', true);
  // Digits continue a word but do not start one: a1 is one word, while 1a is the number 1 and the
  // word a.
  WordState()->MarkWordChars('0', '9', true);
  WordState()->MarkWordChars('_', '_', true);
}

// Takes ownership of the states but assigns them no characters; that is left to the constructor
// that calls it.
TKTokenizer::TKTokenizer(std::unique_ptr<TKCommentState> commentState,
                         std::unique_ptr<TKNumberState> numberState,
                         std::unique_ptr<TKQuoteState> quoteState,
                         std::unique_ptr<TKSymbolState> symbolState,
                         std::unique_ptr<TKWhitespaceState> whitespaceState,
                         std::unique_ptr<TKWordState> wordState)
    : commentState_(std::move(commentState)), numberState_(std::move(numberState)),
      quoteState_(std::move(quoteState)), symbolState_(std::move(symbolState)),
      whitespaceState_(std::move(whitespaceState)), wordState_(std::move(wordState)) {}

void TKTokenizer::AssignState(int from, int to, TKTokenizerState* state) {
  // The table holds plain pointers and does not own the state, which must live as long as the
  // table is used.
  for (int code = std::max(from, 0); code <= std::min(to, 255); ++code)
    states_[static_cast<size_t>(code)] = state;
}

std::unique_ptr<TStrings> TKTokenizer::TextToTokenList(std::string_view text,
                                                       TKTokenizeOptions options) const {
  TKCharStream stream(text);
  return StreamToTokenList(stream, options);
}

std::unique_ptr<TStrings> TKTokenizer::StreamToTokenList(TKCharStream& stream,
                                                         TKTokenizeOptions options) const {
  auto list = std::make_unique<TStringList>();
  // The kind travels in the object slot beside the text.
  for (const TKToken& token : StreamToTokens(stream, options))
    list->AddObject(token.Text, TokenKindObject(token.Kind));
  return list;
}

TKTokenDynArray TKTokenizer::TextToTokens(std::string_view text, TKTokenizeOptions options) const {
  TKCharStream stream(text);
  return StreamToTokens(stream, options);
}

TKTokenDynArray TKTokenizer::StreamToTokens(TKCharStream& stream, TKTokenizeOptions options) const {
  using enum TKTokenizeOption;
  TKTokenDynArray tokens;
  TKTokenKind lastKind = tokUnknown;
  char c;
  while (stream.Read(c)) {
    TKTokenizerState* state = states_[Code(c)];
    TKToken token;
    if (state == nullptr) {
      if (options.Contains(DropUnknown)) continue;
      token = {std::string(1, c), tokUnknown};
    } else {
      token = state->ReadToken(stream, c, *this);
      if (options.Contains(UnquoteStrings))
        if (auto* quote = dynamic_cast<const TKQuoteState*>(state))
          token.Text = quote->UnquoteText(token.Text, c);
    }

    if (token.Kind == tokComment && options.Contains(DropComments)) continue;
    if (token.Kind == tokWhitespace) {
      if (options.Contains(DropWhitespace)) continue;
      if (options.Contains(CollapseWhitespace)) {
        if (lastKind == tokWhitespace) continue;
        token.Text = ' '; // a char: gcc 12 -O2 sees a false -Wrestrict in assigning " "
      }
    }
    if (options.Contains(MergeNumbers) &&
        (token.Kind == tokFloat || token.Kind == tokInteger || token.Kind == tokHex))
      token.Kind = tokNumber;
    lastKind = token.Kind;
    tokens.push_back(std::move(token));
  }
  if (!options.Contains(NoEndMarker)) tokens.push_back({std::string(), tokEnd});
  return tokens;
}

} // namespace kelvo
