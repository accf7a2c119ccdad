// How text sorts and how letters meet without regard to case: Unicode's
// rules, from ICU, in one place. The order is the root collation's, the same
// on every machine whatever the process or the user's locale (and the order
// of Firebird's UNICODE collation), so a sorted dataset shows the same rows in
// the same order everywhere. Text is UTF-8 (or UTF-16 where the type says
// so); a byte that is no part of a UTF-8 character is kept as it is by the
// case mappings. Every function is safe on several threads at once.
#pragma once

#include <string>
#include <string_view>

namespace kelvo {

// -1, 0 or 1 by the root collation. 0 only for identical texts: texts the
// collation holds equal (canonically equivalent forms, ignorable characters)
// are then ordered by their code units, so the order is total.
int CollateCompare(std::string_view a, std::string_view b);
int CollateCompare(std::u16string_view a, std::u16string_view b);

// Full case folding, the form in which text meets without regard to case:
// "Straße" and "STRASSE" fold alike, so do "Σ", "σ" and "ς", and the letters
// of every script with case.
std::string FoldCase(std::string_view text);
std::u16string FoldCase(std::u16string_view text);
// Full case mappings; the length may change ("ß" goes up to "SS"), and a
// capital sigma at the end of a word goes down to "ς".
std::string UpperCase(std::string_view text);
std::u16string UpperCase(std::u16string_view text);
std::string LowerCase(std::string_view text);
std::u16string LowerCase(std::u16string_view text);

// Simple mappings, one character to one character, for names (of fields,
// parameters, variables), whose length must not change; characters without a
// mapping are returned unchanged.
char32_t UnicodeUpperCase(char32_t c);
char32_t UnicodeLowerCase(char32_t c);
char32_t UnicodeFoldCase(char32_t c);
// One character's full case folding, one to three characters ("ß" gives "ss").
std::u32string UnicodeFullFoldCase(char32_t c);
// The text with every character mapped simply, malformed bytes kept.
std::string Utf8UpperCase(std::string_view text);
std::string Utf8LowerCase(std::string_view text);
std::string Utf8FoldCase(std::string_view text);
// Equal names when compared without regard to case (simple folding).
bool Utf8SameText(std::string_view a, std::string_view b);

} // namespace kelvo
