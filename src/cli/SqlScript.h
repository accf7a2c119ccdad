// Cuts a script into statements at each ";" that stands outside quotes and
// comments, as Firebird reads them ('text', "name", /* */ and -- comments).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

// The statements, trimmed, without their ";"; pieces holding only blanks and
// comments are left out.
std::vector<std::string> SplitStatements(std::string_view script);

} // namespace kelvo
