#include "kelvo/dbc/KDbcPasswords.h"

#include <cctype>
#include <vector>

#include "kelvo/platform/SysUtils.h"

namespace kelvo {

namespace {

enum class TKMask { Quoted, DoubleQuoted, CommentBody };

// A piece of SQL text that shows a password.
struct TKSecret {
  size_t Begin;
  size_t End;
  TKMask Mask;
};

bool IsBlank(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool StartsWord(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_';
}

bool InWord(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$';
}

// Past the literal whose opening quote is at sql[at]; a quote written twice
// stays inside. The end of sql when it is not closed.
size_t QuotedEnd(std::string_view sql, size_t at) {
  const char quote = sql[at];
  for (size_t i = at + 1;; i += 2) {
    i = sql.find(quote, i);
    if (i == std::string_view::npos) return sql.size();
    if (i + 1 >= sql.size() || sql[i + 1] != quote) return i + 1;
  }
}

// Past q'<d>...<d>' whose quote is at sql[at]: the delimiter right after the
// quote closes with its partner bracket, or else itself, followed by a quote.
size_t QStringEnd(std::string_view sql, size_t at) {
  if (at + 1 >= sql.size()) return sql.size();
  const char open = sql[at + 1];
  const char close = open == '('   ? ')'
                     : open == '{' ? '}'
                     : open == '[' ? ']'
                     : open == '<' ? '>'
                                   : open;
  for (size_t i = at + 2;; ++i) {
    i = sql.find(close, i);
    if (i == std::string_view::npos) return sql.size();
    if (i + 1 < sql.size() && sql[i + 1] == '\'') return i + 2;
  }
}

// The pieces of sql that HidePasswords masks, in order. Comments and blanks
// between PASSWORD and its literal keep it a password; anything else ends it.
std::vector<TKSecret> FindSecrets(std::string_view sql) {
  std::vector<TKSecret> secrets;
  bool afterPassword = false;
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    const char next = i + 1 < sql.size() ? sql[i + 1] : '\0';
    if ((c == '-' && next == '-') || (c == '/' && next == '*')) {
      const size_t end = c == '-' ? sql.find('\n', i + 2) : sql.find("*/", i + 2);
      if (end == std::string_view::npos) {
        // Nothing can follow it: whatever it holds was meant as the password.
        if (afterPassword) secrets.push_back({i + 2, sql.size(), TKMask::CommentBody});
        break;
      }
      i = c == '-' ? end : end + 2;
    } else if (c == '\'' || c == '"') {
      const size_t end = QuotedEnd(sql, i);
      if (afterPassword)
        secrets.push_back({i, end, c == '"' ? TKMask::DoubleQuoted : TKMask::Quoted});
      afterPassword = false;
      i = end;
    } else if (StartsWord(c)) {
      size_t end = i;
      while (end < sql.size() && InWord(sql[end]))
        ++end;
      const std::string_view word = sql.substr(i, end - i);
      if (end < sql.size() && sql[end] == '\'' && word.size() == 1 &&
          std::string_view("qQxX").find(word[0]) != std::string_view::npos) {
        // q'{...}' and x'...' are literals with a letter in front.
        const size_t literalEnd =
            word[0] == 'q' || word[0] == 'Q' ? QStringEnd(sql, end) : QuotedEnd(sql, end);
        if (afterPassword) secrets.push_back({i, literalEnd, TKMask::Quoted});
        afterPassword = false;
        i = literalEnd;
        continue;
      }
      // A character set introducer (_UTF8 '...') comes between the two.
      if (!(afterPassword && word.front() == '_')) afterPassword = SameText("password", word);
      i = end;
    } else {
      if (!IsBlank(c)) afterPassword = false;
      ++i;
    }
  }
  return secrets;
}

std::string_view MaskFor(TKMask mask) {
  switch (mask) {
  case TKMask::Quoted:
    return "'***'";
  case TKMask::DoubleQuoted:
    return "\"***\"";
  case TKMask::CommentBody:
    break;
  }
  return "***";
}

// The secret as sql writes it; empty when it shows nothing worth hiding
// elsewhere (an empty literal, a blank comment).
std::string_view WrittenSecret(std::string_view sql, const TKSecret& secret) {
  std::string_view written = sql.substr(secret.Begin, secret.End - secret.Begin);
  if (secret.Mask == TKMask::CommentBody) {
    while (!written.empty() && IsBlank(written.front()))
      written.remove_prefix(1);
    while (!written.empty() && IsBlank(written.back()))
      written.remove_suffix(1);
    return written;
  }
  return written.size() > 2 ? written : std::string_view();
}

} // namespace

std::string HidePasswords(std::string_view sql) {
  std::string result;
  result.reserve(sql.size());
  size_t copied = 0;
  for (const TKSecret& secret : FindSecrets(sql)) {
    result.append(sql.substr(copied, secret.Begin - copied));
    result.append(MaskFor(secret.Mask));
    copied = secret.End;
  }
  result.append(sql.substr(copied));
  return result;
}

std::string HidePasswordsIn(std::string_view text, std::string_view sql) {
  std::string result(text);
  for (const TKSecret& secret : FindSecrets(sql)) {
    const std::string_view written = WrittenSecret(sql, secret);
    if (written.empty()) continue;
    const std::string_view mask = MaskFor(secret.Mask);
    for (size_t at = result.find(written); at != std::string::npos;
         at = result.find(written, at + mask.size()))
      result.replace(at, written.size(), mask);
  }
  return result;
}

std::string HideUrlParameters(std::string_view url) {
  const size_t parameters = url.find('?');
  if (parameters == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, parameters)) + "?...";
}

} // namespace kelvo
