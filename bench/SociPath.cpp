// SOCI with its Firebird backend.
#include <soci/firebird/soci-firebird.h>
#include <soci/soci.h>

#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include "BenchPaths.h"

namespace kelvo::bench {

namespace {

std::string ConnectString(const TBenchTarget& target) {
  std::string text = "service=" + target.DatabaseName + " user=" + target.User;
  if (!target.Password.empty()) text += " password=" + target.Password;
  return text;
}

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
  soci::session session_;
};

// SOCI's fastest read: every column into a vector, a batch of rows a fetch.
class TSociBulkReader : public TBenchReader {
public:
  explicit TSociBulkReader(const TBenchTarget& target)
      : session_(*soci::factory_firebird(), ConnectString(target)) {}

  TBenchSums ReadAll() override {
    constexpr size_t Batch = 1000;
    std::vector<int> ids(Batch), options(Batch);
    std::vector<std::string> names(Batch);
    std::vector<double> amounts(Batch), ratios(Batch);
    std::vector<std::tm> stamps(Batch);
    std::vector<soci::indicator> optionNulls(Batch);
    soci::statement statement =
        (session_.prepare << SelectAllRows, soci::into(ids), soci::into(names), soci::into(amounts),
         soci::into(ratios), soci::into(stamps), soci::into(options, optionNulls));
    statement.execute();
    TBenchSums sums;
    while (statement.fetch()) {
      for (size_t i = 0; i < ids.size(); ++i) {
        const bool optionIsNull = optionNulls[i] == soci::i_null;
        sums.AddRow(ids[i], names[i].size(), std::llround(amounts[i] * 100), ratios[i],
                    timegm(&stamps[i]), optionIsNull, optionIsNull ? 0 : options[i]);
      }
      // The last batch shrinks the vectors to the rows it got.
      ids.resize(Batch);
      options.resize(Batch);
      names.resize(Batch);
      amounts.resize(Batch);
      ratios.resize(Batch);
      stamps.resize(Batch);
      optionNulls.resize(Batch);
    }
    return sums;
  }

private:
  soci::session session_;
};

} // namespace

std::unique_ptr<TBenchReader> MakeSociReader(const TBenchTarget& target) {
  return std::make_unique<TSociReader>(target);
}

std::unique_ptr<TBenchReader> MakeSociBulkReader(const TBenchTarget& target) {
  return std::make_unique<TSociBulkReader>(target);
}

} // namespace kelvo::bench
