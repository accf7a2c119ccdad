#include "kelvo/sql/KPostgreSqlAnalyser.h"

namespace kelvo {

TKPostgreSqlStatementAnalyser::TKPostgreSqlStatementAnalyser() {
  for (const char* name :
       {"WINDOW", "FETCH", "RETURNING", "FOR*SHARE", "FOR*KEY*SHARE", "FOR*NO*KEY"})
    SectionNames.emplace_back(name);
  for (const char* word : {"FULL", "CROSS", "LATERAL"})
    JoinWords.emplace_back(word);
  // "JOIN b USING (x)" is a join condition like ON.
  JoinClauseWords.emplace_back("USING");
}

} // namespace kelvo
