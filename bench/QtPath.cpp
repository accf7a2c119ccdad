// Qt's SQL module with its Firebird driver ("QIBASE") or its PostgreSQL
// driver ("QPSQL").
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cmath>
#include <stdexcept>

#include "BenchPaths.h"

namespace kelvo::bench {

namespace {

// Qt keeps its connections in a registry under their names. With one fixed name only one reader
// can exist at a time, since adding the name again replaces the earlier connection.
constexpr const char* ConnectionName = "kelvo-bench";
// The Julian day of 1970-01-01.
constexpr int64_t UnixEpochJulianDay = 2440588;

class TQtReader : public TBenchReader {
public:
  explicit TQtReader(const TBenchTarget& target) {
    QSqlDatabase database =
        QSqlDatabase::addDatabase(target.PostgreSql ? "QPSQL" : "QIBASE", ConnectionName);
    if (target.PostgreSql) {
      database.setHostName(QString::fromStdString(target.HostName));
      database.setPort(target.Port);
    }
    database.setDatabaseName(QString::fromStdString(target.DatabaseName));
    database.setUserName(QString::fromStdString(target.User));
    database.setPassword(QString::fromStdString(target.Password));
    if (!database.open()) {
      const std::string why = database.lastError().text().toStdString();
      database = QSqlDatabase();
      QSqlDatabase::removeDatabase(ConnectionName);
      throw std::runtime_error("Qt: " + why);
    }
  }
  ~TQtReader() override {
    QSqlDatabase::database(ConnectionName, false).close();
    QSqlDatabase::removeDatabase(ConnectionName);
  }

  TBenchSums ReadAll() override {
    TBenchSums sums;
    QSqlQuery query(QSqlDatabase::database(ConnectionName, false));
    query.setForwardOnly(true);
    if (!query.exec(SelectAllRows))
      throw std::runtime_error("Qt: " + query.lastError().text().toStdString());
    while (query.next()) {
      const int id = query.value(0).toInt();
      // NAME is ASCII: its length in UTF-16 units is its length in bytes.
      const QString name = query.value(1).toString();
      const double amount = query.value(2).toDouble();
      const double ratio = query.value(3).toDouble();
      const QDateTime stamp = query.value(4).toDateTime();
      const QVariant option = query.value(5);
      const int64_t seconds = (stamp.date().toJulianDay() - UnixEpochJulianDay) * 86400 +
                              stamp.time().msecsSinceStartOfDay() / 1000;
      sums.AddRow(id, static_cast<size_t>(name.size()), std::llround(amount * 100), ratio, seconds,
                  option.isNull(), option.toInt());
    }
    if (query.lastError().isValid())
      throw std::runtime_error("Qt: " + query.lastError().text().toStdString());
    return sums;
  }
};

} // namespace

std::unique_ptr<TBenchReader> MakeQtReader(const TBenchTarget& target) {
  return std::make_unique<TQtReader>(target);
}

} // namespace kelvo::bench
