// The PostgreSQL driver's native result set: a forward-only, read-only cursor
// over the rows of one command as they come in from the server.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <string>
#include <vector>

#include "kelvo/dbc/KDbcCache.h"
#include "kelvo/dbc/KDbcPostgreSql.h"
#include "kelvo/dbc/KDbcResultSet.h"

namespace kelvo {

// Reads the command's results one by one (a row each, or a chunk of rows),
// so that only the current one is in memory; values are converted from the
// server's text only when a getter asks for them. When the connection is
// needed for another command before the last row is read, the rest is read
// off into memory first (the connection runs one command at a time).
// Closing early reads the rest off and drops it. A cached set over it has
// integers, floats, decimals, texts and timestamps parsed straight into its
// rows, without a getter per value.
class TKPostgreSqlResultSet : public TKAbstractResultSet,
                              public IKPgRowStream,
                              public virtual IKRowBufferSource {
public:
  // first: the command's first result (rows, or its end).
  TKPostgreSqlResultSet(const KPtr<IKStatement>& statement, const std::string& sql,
                        KPtr<IKPostgreSqlConnection> connection, TKPgResult first);
  ~TKPostgreSqlResultSet() override;

  void Open() override;
  // False once MaxRows rows were read or the command has given its last.
  bool Next() override;
  void Close() override;
  bool IsNull(int32_t columnIndex) override;
  // Booleans as YES and NO, bytea as its bytes, anything else as the
  // server's text.
  std::string GetString(int32_t columnIndex) override;
  std::u16string GetUnicodeString(int32_t columnIndex) override;
  bool GetBoolean(int32_t columnIndex) override;
  // The narrower integers raise for a value that does not fit them.
  int8_t GetByte(int32_t columnIndex) override;
  int16_t GetShort(int32_t columnIndex) override;
  int32_t GetInt(int32_t columnIndex) override;
  int64_t GetLong(int32_t columnIndex) override;
  float GetFloat(int32_t columnIndex) override;
  double GetDouble(int32_t columnIndex) override;
  long double GetBigDecimal(int32_t columnIndex) override;
  TByteDynArray GetBytes(int32_t columnIndex) override;
  double GetDate(int32_t columnIndex) override;
  double GetTime(int32_t columnIndex) override;
  double GetTimestamp(int32_t columnIndex) override;
  // An in-memory blob of the value; none for NULL.
  KPtr<IKBlob> GetBlob(int32_t columnIndex) override;
  // Raises the forward-only error.
  bool MoveToRow(int32_t row) override;

  void FinishStream(bool keep) noexcept override;

  std::vector<bool> PlanRowBuffer(const TKRowAccessor& layout) override;
  void FillRowBuffer(TKRowAccessor& accessor) override;

private:
  // The value's text (nullptr for NULL) after the checks; sets LastReadWasNull.
  const char* Cell(int32_t columnIndex, TKSQLType resultType, int& length);
  // The next result with rows into current_; false at the end.
  bool FetchResult();
  // The command's end: the connection is free again.
  void EndStream();
  [[noreturn]] void RaiseConversion(int32_t columnIndex, TKSQLType type) const;
  long double NumberOf(int32_t columnIndex, const char* text, int length);
  int64_t IntegerOf(int32_t columnIndex, TKSQLType type);
  double DateTimeOf(int32_t columnIndex, TKSQLType type);

  KPtr<IKPostgreSqlConnection> PgConnection;
  // The connection's, which it outlives.
  IKPostgreSqlPlainDriver* Binding;
  std::string Sql;
  int32_t QueryTimeout = 0;
  TKPgResult current_;
  int rowsInCurrent_ = 0;
  int rowInCurrent_ = -1;
  // Results read off the connection ahead of the reader.
  std::deque<TKPgResult> pending_;
  // A failure met while reading ahead, raised when the reader reaches it.
  std::exception_ptr pendingFailure_;
  bool streaming_ = false;
  std::vector<TKPgValueForm> forms_;
  // The columns FillRowBuffer writes: index, stored type, offset in the row.
  struct TKDirectColumn {
    int Index;
    TKSQLType Type;
    size_t Offset;
  };
  std::vector<TKDirectColumn> rowPlan_;
};

} // namespace kelvo
