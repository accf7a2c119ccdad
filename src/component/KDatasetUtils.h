// Routines the dataset components share.
#pragma once

#include "platform/Interfaces.h"
#include "sql/KTokenizer.h"

namespace kelvo {

// The process-wide generic SQL tokenizer for text that belongs to no
// connection: field lists, sort specifications, filters and the SQL of a
// dataset without a connection. Created on first use (safe from several
// threads at once) and kept until the process ends.
KPtr<IKTokenizer> SharedSQLTokenizer();

} // namespace kelvo
