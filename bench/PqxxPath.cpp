// libpqxx, the C++ library PostgreSQL users hold up as the model: a
// transaction, exec, and each field read with as<T>() as its documentation
// shows (a TIMESTAMP has no conversion there: its text is parsed as the
// libpq loop parses it).
#include <pqxx/pqxx>

#include <cmath>
#include <memory>
#include <string>
#include <string_view>

#include "BenchPaths.h"
#include "PgText.h"

namespace kelvo::bench {

namespace {

// A conninfo value in single quotes, its quotes and backslashes escaped.
std::string Quoted(const std::string& value) {
  std::string quoted = "'";
  for (const char c : value) {
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

std::string ConnectionString(const TBenchTarget& target) {
  return "host=" + Quoted(target.HostName) + " port=" + std::to_string(target.Port) +
         " dbname=" + Quoted(target.DatabaseName) + " user=" + Quoted(target.User) +
         " password=" + Quoted(target.Password) + " gssencmode=disable";
}

class TPqxxReader : public TBenchReader {
public:
  explicit TPqxxReader(const TBenchTarget& target) : connection_(ConnectionString(target)) {}

  TBenchSums ReadAll() override {
    TBenchSums sums;
    pqxx::work transaction(connection_);
    const pqxx::result rows = transaction.exec(SelectAllRows);
    for (const pqxx::row& row : rows) {
      const int32_t id = row[0].as<int32_t>();
      const size_t nameBytes = row[1].size();
      const double amount = row[2].as<double>();
      const double ratio = row[3].as<double>();
      const int64_t seconds = PgStampSeconds(row[4].c_str());
      const bool optionIsNull = row[5].is_null();
      const int32_t option = optionIsNull ? 0 : row[5].as<int32_t>();
      sums.AddRow(id, nameBytes, std::llround(amount * 100), ratio, seconds, optionIsNull, option);
    }
    transaction.commit();
    return sums;
  }

private:
  pqxx::connection connection_;
};

} // namespace

std::unique_ptr<TBenchReader> MakePqxxReader(const TBenchTarget& target) {
  return std::make_unique<TPqxxReader>(target);
}

} // namespace kelvo::bench
