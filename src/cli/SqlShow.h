// kelvo-sql's SHOW commands, answered from a connection's database metadata
// (and its sequences) alone, in the layout the server's own tools use.
#pragma once

#include <ostream>

#include "kelvo/cli/SqlCommands.h"
#include "kelvo/dbc/KDbcIntfs.h"

namespace kelvo {

// Writes what command (of kind Show) asks about to out. A name is read as
// SQL writes it: folded to the stored case unless quoted. What does not
// exist is said so, not raised; the metadata's errors are.
void RunShow(const TSqlCommand& command, IKConnection& connection, std::ostream& out);

} // namespace kelvo
