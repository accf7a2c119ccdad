// SOCI with its Firebird backend.
#include <soci/firebird/soci-firebird.h>
#include <soci/soci.h>

#include <cmath>
#include <ctime>

#include "BenchPaths.h"

namespace kelvo::bench {

namespace {

class TSociReader : public TBenchReader {
public:
  explicit TSociReader(const TBenchTarget& target)
      : session_(*soci::factory_firebird(), ConnectString(target)) {}

  TBenchSums ReadAll() override {
    TBenchSums sums;
    // The query runs here and the rows are fetched as the loop advances; the column numbers below
    // start at 0.
    soci::rowset<soci::row> rows = session_.prepare << SelectAllRows;
    for (const soci::row& row : rows) {
      // A copy, because timegm may normalize the structure it is given. timegm reads it as UTC, so
      // the local time zone does not shift the seconds.
      std::tm stamp = row.get<std::tm>(4);
      // Asked before the value, because get<int> throws on a null; such rows pass 0 along with the
      // flag.
      const bool optionIsNull = row.get_indicator(5) == soci::i_null;
      sums.AddRow(row.get<int>(0), row.get<std::string>(1).size(),
                  std::llround(row.get<double>(2) * 100), row.get<double>(3), timegm(&stamp),
                  optionIsNull, optionIsNull ? 0 : row.get<int>(5));
    }
    return sums;
  }

private:
  static std::string ConnectString(const TBenchTarget& target) {
    std::string text = "service=" + target.DatabaseName + " user=" + target.User;
    // An empty password is left out, so that the key does not stand in the string without a value.
    if (!target.Password.empty()) text += " password=" + target.Password;
    return text;
  }

  soci::session session_;
};

} // namespace

std::unique_ptr<TBenchReader> MakeSociReader(const TBenchTarget& target) {
  return std::make_unique<TSociReader>(target);
}

} // namespace kelvo::bench
