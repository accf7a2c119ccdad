// Case-insensitive wildcard matching with "?", "*" and bracketed character
// sets, as used by dataset filters.
#pragma once

#include <string_view>

namespace kelvo {

// True when pattern matches the whole text. Both are UTF-8 and read by
// characters: "?" is any one character, "*" any run (also none), "[...]" a set
// with ranges like "a-z" and "!" or "^" right after "[" to invert it. A
// malformed set (empty, unclosed, or a range without an upper end) never
// matches. Letters are compared without regard to case by Unicode's full case
// folding (KCollation, whatever the process locale), so "strasse" matches
// "Straße"; "?" and a set still take one character of the text. The cost is
// at most proportional to pattern length times text length.
bool MatchesWildcard(std::string_view pattern, std::string_view text);

} // namespace kelvo
