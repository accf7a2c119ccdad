// The query component's write path: the edits a grid makes, Edit, a new
// field value and Post, written back by the dataset's resolver.
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "BenchPaths.h"
#include "component/KConnection.h"
#include "component/KDataset.h"

namespace kelvo::bench {

namespace {

class TQueryWriter : public TBenchWriter {
public:
  explicit TQueryWriter(const TBenchTarget& target) {
    connection_.SetProtocol("firebird-2.0");
    connection_.SetDatabase(target.DatabaseName);
    connection_.SetUser(target.User);
    connection_.SetPassword(target.Password);
    connection_.Connect(); // auto-commit, the component's default
    query_.SetConnection(&connection_);
  }
  ~TQueryWriter() override {
    try {
      query_.Close();
      connection_.Disconnect();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kelvo-bench: closing failed: %s\n", e.what());
    }
  }

  // The rows are read before the clock: what is measured is the write-back.
  void Prepare(int32_t count) override {
    query_.SetSQLText(std::string(SelectAllRows) + " WHERE ID <= " + std::to_string(count) +
                      " ORDER BY ID");
    query_.Open();
    query_.Last();
    if (query_.FieldByName("ID")->AsInteger() != count)
      throw std::runtime_error("the query writer did not find its rows");
    query_.First();
  }

  void WriteAll(int32_t count, const std::string& prefix) override {
    for (int32_t id = 1; id <= count; ++id, query_.Next()) {
      query_.Edit();
      query_.FieldByName("NAME")->SetAsString(prefix + std::to_string(id));
      query_.Post();
    }
  }

private:
  TKConnection connection_{nullptr};
  TKQuery query_{nullptr};
};

} // namespace

std::unique_ptr<TBenchWriter> MakeQueryWriter(const TBenchTarget& target) {
  return std::make_unique<TQueryWriter>(target);
}

} // namespace kelvo::bench
