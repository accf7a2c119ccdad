// The table-driven tokenizer that cuts SQL text into tokens: the character
// stream it reads, the token states, the symbol tree and the tokenizer itself.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kelvo/core/KClasses.h"
#include "kelvo/platform/Classes.h"

namespace kelvo {

// The numbers are stored in token lists and compared by other layers.
enum TKTokenKind : int {
  tokUnknown = 0,
  tokEnd = 1,
  tokFloat = 2,
  tokInteger = 3,
  tokHex = 4,
  tokNumber = 5,
  tokSymbol = 6,
  tokQuoted = 7,
  tokQuotedName = 8,
  tokWord = 9,
  tokKeyword = 10,
  tokWhitespace = 11,
  tokComment = 12,
};

struct TKToken {
  std::string Text;
  TKTokenKind Kind = tokUnknown;

  bool operator==(const TKToken&) const = default;
};

using TKTokenDynArray = std::vector<TKToken>;

// Token lists are string lists whose objects carry the token kind numbers.
inline void* TokenKindObject(TKTokenKind kind) {
  return reinterpret_cast<void*>(static_cast<intptr_t>(kind));
}
inline TKTokenKind TokenKindOf(const TStrings& tokens, int index) {
  return static_cast<TKTokenKind>(reinterpret_cast<intptr_t>(tokens.Objects(index)));
}

enum class TKTokenizeOption : unsigned {
  DropUnknown = 1,
  DropWhitespace = 2,
  DropComments = 4,
  NoEndMarker = 8,
  CollapseWhitespace = 16,
  MergeNumbers = 32,
  UnquoteStrings = 64,
};

// A set of TKTokenizeOption values.
class TKTokenizeOptions {
public:
  constexpr TKTokenizeOptions() = default;
  constexpr TKTokenizeOptions(TKTokenizeOption option) : bits_(static_cast<unsigned>(option)) {}

  constexpr bool Contains(TKTokenizeOption option) const {
    return (bits_ & static_cast<unsigned>(option)) != 0;
  }
  constexpr TKTokenizeOptions operator|(TKTokenizeOptions other) const {
    return FromBits(bits_ | other.bits_);
  }
  constexpr unsigned Bits() const { return bits_; }
  static constexpr TKTokenizeOptions FromBits(unsigned bits) {
    TKTokenizeOptions result;
    result.bits_ = bits & 127u;
    return result;
  }
  constexpr bool operator==(const TKTokenizeOptions&) const = default;

private:
  unsigned bits_ = 0;
};

constexpr TKTokenizeOptions operator|(TKTokenizeOption a, TKTokenizeOption b) {
  return TKTokenizeOptions(a) | b;
}

// Reads the characters of a text one by one and gives read characters back.
// It does not own the text, which must outlive it.
class TKCharStream {
public:
  explicit TKCharStream(std::string_view text) noexcept : text_(text) {}

  // The next character; false at the end of the text.
  bool Read(char& c) noexcept {
    if (position_ >= text_.size()) return false;
    c = text_[position_++];
    return true;
  }
  // Gives back the last character read; nothing before the start.
  void Unread(size_t count = 1) noexcept { position_ -= count < position_ ? count : position_; }
  bool AtEnd() const noexcept { return position_ >= text_.size(); }
  size_t Position() const noexcept { return position_; }

private:
  std::string_view text_;
  size_t position_ = 0;
};

class IKTokenizer;

// Reads one token that starts with an already read character.
class TKTokenizerState {
public:
  TKTokenizerState() = default;
  TKTokenizerState(const TKTokenizerState&) = delete;
  TKTokenizerState& operator=(const TKTokenizerState&) = delete;
  virtual ~TKTokenizerState() = default;

  virtual TKToken ReadToken(TKCharStream& stream, char firstChar,
                            const IKTokenizer& tokenizer) const = 0;
};

// Numbers: an optional "-", digits and a decimal part.
class TKNumberState : public TKTokenizerState {
public:
  TKToken ReadToken(TKCharStream& stream, char firstChar,
                    const IKTokenizer& tokenizer) const override;
};

// Quoted texts that run to the next quote character.
class TKQuoteState : public TKTokenizerState {
public:
  TKToken ReadToken(TKCharStream& stream, char firstChar,
                    const IKTokenizer& tokenizer) const override;
  virtual std::string QuoteText(const std::string& text, char quote) const;
  virtual std::string UnquoteText(const std::string& text, char quote) const;
  // Whether text, a token this state read, ends with its closing quote (a
  // text left open at the end of the input does not).
  virtual bool IsClosedText(std::string_view text, char quote) const;

protected:
  // The SQL rule: a doubled quote stays inside the text; with
  // backslashEscapes a backslash also takes the character after it.
  static bool EndsWithClosingQuote(std::string_view text, char quote, bool backslashEscapes);
};

// A comment that runs to the end of the line.
class TKCommentState : public TKTokenizerState {
public:
  TKToken ReadToken(TKCharStream& stream, char firstChar,
                    const IKTokenizer& tokenizer) const override;

protected:
  // Reads the rest of a block comment after its opening "/*".
  static TKToken ReadBlockComment(TKCharStream& stream);
  // "/" that starts no comment: the symbol state reads it.
  static TKToken SlashAsSymbol(TKCharStream& stream, const IKTokenizer& tokenizer);
  // After a "-": "--" starts a comment to the end of the line (the line break
  // is given back), as in SQL; a lone "-" goes to the symbol state.
  static TKToken ReadDashComment(TKCharStream& stream, const IKTokenizer& tokenizer);
};

// "/*" block comments and "//" line comments; "--" line comments when the
// dialect maps "-" to this state.
class TKCppCommentState : public TKCommentState {
public:
  TKToken ReadToken(TKCharStream& stream, char firstChar,
                    const IKTokenizer& tokenizer) const override;
};

// "/*" block comments only; "--" line comments when the dialect maps "-" to
// this state.
class TKCCommentState : public TKCppCommentState {
public:
  TKToken ReadToken(TKCharStream& stream, char firstChar,
                    const IKTokenizer& tokenizer) const override;
};

// A node of the symbol tree: one character of a symbol, its continuations in
// insertion order, and whether a symbol ends here.
class TKSymbolNode {
public:
  TKSymbolNode(char character, TKSymbolNode* parent) : character_(character), parent_(parent) {}
  TKSymbolNode(const TKSymbolNode&) = delete;
  TKSymbolNode& operator=(const TKSymbolNode&) = delete;
  virtual ~TKSymbolNode() = default;

  virtual TKSymbolNode* FindChild(char c) const;
  // The child for c, created when missing.
  TKSymbolNode* EnsureChild(char c);
  // The characters on the path from the root to this node.
  std::string Path() const;

  char Character() const { return character_; }
  TKSymbolNode* Parent() const { return parent_; }
  bool Valid = false;

protected:
  std::vector<std::unique_ptr<TKSymbolNode>> children_;

private:
  char character_;
  TKSymbolNode* parent_;
};

// The root: every single character is a valid symbol, found by its code.
class TKSymbolRootNode : public TKSymbolNode {
public:
  TKSymbolRootNode();
  TKSymbolNode* FindChild(char c) const override;
};

// The longest known symbol that starts with the first character.
class TKSymbolState : public TKTokenizerState {
public:
  TKToken ReadToken(TKCharStream& stream, char firstChar,
                    const IKTokenizer& tokenizer) const override;
  void AddMultiCharSymbol(std::string_view symbol);

private:
  TKSymbolRootNode root_;
};

// A run of characters marked in a 256-entry table.
class TKCharRunState : public TKTokenizerState {
protected:
  std::string ReadRun(TKCharStream& stream, char firstChar) const;
  void Mark(int from, int to, bool flag);

private:
  std::array<bool, 256> marked_{};
};

// White space: codes 0 to 32 unless marked otherwise.
class TKWhitespaceState : public TKCharRunState {
public:
  TKWhitespaceState();
  TKToken ReadToken(TKCharStream& stream, char firstChar,
                    const IKTokenizer& tokenizer) const override;
  void MarkWhitespaceChars(int from, int to, bool flag) { Mark(from, to, flag); }
};

// Words: the characters that may continue a word are set by the dialect.
class TKWordState : public TKCharRunState {
public:
  TKToken ReadToken(TKCharStream& stream, char firstChar,
                    const IKTokenizer& tokenizer) const override;
  void MarkWordChars(int from, int to, bool flag) { Mark(from, to, flag); }
};

// Cuts a text into tokens.
class IKTokenizer : public virtual IKUnknown {
public:
  // The token texts, each with its kind as object (TokenKindOf).
  virtual std::unique_ptr<TStrings> TextToTokenList(std::string_view text,
                                                    TKTokenizeOptions options) const = 0;
  virtual std::unique_ptr<TStrings> StreamToTokenList(TKCharStream& stream,
                                                      TKTokenizeOptions options) const = 0;
  virtual TKTokenDynArray TextToTokens(std::string_view text, TKTokenizeOptions options) const = 0;
  virtual TKTokenDynArray StreamToTokens(TKCharStream& stream, TKTokenizeOptions options) const = 0;
  virtual TKCommentState* CommentState() const = 0;
  virtual TKNumberState* NumberState() const = 0;
  virtual TKQuoteState* QuoteState() const = 0;
  virtual TKSymbolState* SymbolState() const = 0;
  virtual TKWhitespaceState* WhitespaceState() const = 0;
  virtual TKWordState* WordState() const = 0;
};

// The tokenizer: a table from each character code to the state that reads a
// token starting with it. Created complete; tokenizing changes nothing, so
// one instance serves every caller.
class TKTokenizer : public TKAbstractObject, public virtual IKTokenizer {
public:
  // Plain states with a simple table: words, numbers, both quotes, "/"
  // comments, symbols for the rest.
  TKTokenizer();

  std::unique_ptr<TStrings> TextToTokenList(std::string_view text,
                                            TKTokenizeOptions options) const override;
  std::unique_ptr<TStrings> StreamToTokenList(TKCharStream& stream,
                                              TKTokenizeOptions options) const override;
  TKTokenDynArray TextToTokens(std::string_view text, TKTokenizeOptions options) const override;
  TKTokenDynArray StreamToTokens(TKCharStream& stream, TKTokenizeOptions options) const override;
  TKCommentState* CommentState() const override { return commentState_.get(); }
  TKNumberState* NumberState() const override { return numberState_.get(); }
  TKQuoteState* QuoteState() const override { return quoteState_.get(); }
  TKSymbolState* SymbolState() const override { return symbolState_.get(); }
  TKWhitespaceState* WhitespaceState() const override { return whitespaceState_.get(); }
  TKWordState* WordState() const override { return wordState_.get(); }

  // Table entries from .. min(to, 255) refer to state (none: tokUnknown).
  void AssignState(int from, int to, TKTokenizerState* state);

protected:
  // For dialects: the tokenizer takes the states over; the table starts empty.
  TKTokenizer(std::unique_ptr<TKCommentState> commentState,
              std::unique_ptr<TKNumberState> numberState, std::unique_ptr<TKQuoteState> quoteState,
              std::unique_ptr<TKSymbolState> symbolState,
              std::unique_ptr<TKWhitespaceState> whitespaceState,
              std::unique_ptr<TKWordState> wordState);

private:
  std::array<TKTokenizerState*, 256> states_{};
  std::unique_ptr<TKCommentState> commentState_;
  std::unique_ptr<TKNumberState> numberState_;
  std::unique_ptr<TKQuoteState> quoteState_;
  std::unique_ptr<TKSymbolState> symbolState_;
  std::unique_ptr<TKWhitespaceState> whitespaceState_;
  std::unique_ptr<TKWordState> wordState_;
};

inline bool IsAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

} // namespace kelvo
