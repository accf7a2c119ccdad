#include "component/KDatasetUtils.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "sql/KGenericSqlToken.h"

namespace kelvo {
namespace {

TEST(KDatasetUtilsTest, SharedSQLTokenizerIsOneGenericTokenizerForEveryThread) {
  std::vector<IKTokenizer*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = SharedSQLTokenizer().get(); });
  for (std::thread& thread : threads)
    thread.join();
  for (IKTokenizer* tokenizer : seen)
    EXPECT_EQ(tokenizer, SharedSQLTokenizer().get());
  EXPECT_NE(dynamic_cast<TKGenericSQLTokenizer*>(seen[0]), nullptr);
}

} // namespace
} // namespace kelvo
