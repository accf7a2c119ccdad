// kelvo-sql as a whole: the command line, the connection, the statements of
// the command line, a file, standard input or a terminal run one by one as
// they are read, the commands it runs itself, and what Ctrl+C, SIGTERM and
// SIGHUP do.
#pragma once

#include <ostream>

namespace kelvo {

// The whole program: writes results to out, errors to err. Exit status: 0;
// 1 after an error of the settings, the connection or a statement; 2 for a
// bad command line; 128 plus the signal's number when a signal ended it.
int RunSqlTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

} // namespace kelvo
