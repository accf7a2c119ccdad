#include "component/KDatasetUtils.h"

#include "sql/KGenericSqlToken.h"

namespace kelvo {

KPtr<IKTokenizer> SharedSQLTokenizer() {
  // A tokenizer keeps no state between calls, so one instance serves every thread.
  static const KPtr<IKTokenizer> tokenizer = MakeK<TKGenericSQLTokenizer>();
  return tokenizer;
}

} // namespace kelvo
