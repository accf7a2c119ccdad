// Keeps passwords out of what the library shows: log events, error messages.
// SQL text is shown with the literal after each PASSWORD keyword masked, and
// a connection URL without its parameters, which may carry one.
#pragma once

#include <string>
#include <string_view>

namespace kelvo {

// sql with every literal that follows a PASSWORD keyword (in any case, past
// blanks, line breaks and comments) written '***' ("***" for a double-quoted
// one). A literal is '...' (a quote inside written twice), "...", q'{...}'
// or x'...', with or without a character set introducer (_UTF8 '...'). A
// literal that is not closed is masked to the end, and so is a comment that
// follows PASSWORD and is not closed. PASSWORD inside a literal, a comment or
// a quoted name is no keyword.
std::string HidePasswords(std::string_view sql);

// text (a server's error text about sql, say) with every password literal
// of sql, as written there, replaced as HidePasswords does: a server that
// quotes the token it stumbled over must not show the password either.
std::string HidePasswordsIn(std::string_view text, std::string_view sql);

// url as far as its parameters, which are shown as "?...".
std::string HideUrlParameters(std::string_view url);

} // namespace kelvo
