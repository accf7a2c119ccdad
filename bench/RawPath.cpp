// The fastest way there is: the client's C API driven by hand, with buffers
// laid out once and values taken straight from them.
#include <ibase.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "BenchPaths.h"

namespace kelvo::bench {

namespace {

constexpr unsigned short Dialect = SQL_DIALECT_V6;
// Days from the client's day zero (1858-11-17) to 1970-01-01.
constexpr int64_t UnixEpochDay = 40587;

void Check(const ISC_STATUS* status, const char* what) {
  if (status[0] != 1 || status[1] == 0) return;
  std::string text = what;
  char line[512];
  const ISC_STATUS* vector = status;
  while (fb_interpret(line, sizeof line, &vector) > 0)
    text.append(": ").append(line);
  throw std::runtime_error(text);
}

// An XSQLDA with room for n variables.
class TSqlda {
public:
  explicit TSqlda(short n)
      : sqlda_(static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(static_cast<size_t>(n)))),
               &std::free) {
    if (!sqlda_) throw std::bad_alloc();
    sqlda_->version = SQLDA_VERSION1;
    sqlda_->sqln = n;
  }
  XSQLDA* get() const noexcept { return sqlda_.get(); }
  XSQLDA* operator->() const noexcept { return sqlda_.get(); }
  XSQLVAR& operator[](int i) const noexcept { return sqlda_->sqlvar[i]; }

private:
  std::unique_ptr<XSQLDA, decltype(&std::free)> sqlda_;
};

// An attachment with one running transaction; committed and detached at the end.
class TRawConnection {
public:
  explicit TRawConnection(const TBenchTarget& target) {
    // The parameter block is a version byte followed by items, each made of a tag byte, a length
    // byte and the text. A user name "ab" takes four bytes: tag, 2, 'a', 'b'.
    std::string dpb(1, static_cast<char>(isc_dpb_version1));
    AddDpbText(dpb, isc_dpb_user_name, target.User);
    // Without a password the item is left out altogether, not sent with length zero.
    if (!target.Password.empty()) AddDpbText(dpb, isc_dpb_password, target.Password);
    isc_attach_database(status_, 0, target.DatabaseName.c_str(), &database_,
                        static_cast<short>(dpb.size()), dpb.data());
    Check(status_, "attach");
    isc_start_transaction(status_, &transaction_, 1, &database_, 0, nullptr);
    // Check below is going to throw, and a constructor that throws gets no destructor call, so the
    // attachment is released here. The separate vector keeps the transaction's error in status_
    // for the message.
    if (status_[1] != 0) {
      ISC_STATUS_ARRAY ignored;
      isc_detach_database(ignored, &database_);
    }
    Check(status_, "start transaction");
  }
  TRawConnection(const TRawConnection&) = delete;
  TRawConnection& operator=(const TRawConnection&) = delete;
  ~TRawConnection() {
    ISC_STATUS_ARRAY ignored;
    // A successful commit sets the handle to zero. If it is still set on the next line, the commit
    // failed and the transaction is rolled back, so that the detach finds none running.
    if (transaction_) isc_commit_transaction(ignored, &transaction_);
    if (transaction_) isc_rollback_transaction(ignored, &transaction_);
    isc_detach_database(ignored, &database_);
  }

  isc_db_handle* Database() noexcept { return &database_; }
  isc_tr_handle* Transaction() noexcept { return &transaction_; }
  ISC_STATUS* Status() noexcept { return status_; }

  void CommitRetaining() {
    // Commits the changes but keeps the transaction handle in use, so a prepared statement can be
    // executed again at once without starting a new transaction.
    isc_commit_retaining(status_, &transaction_);
    Check(status_, "commit");
  }

private:
  static void AddDpbText(std::string& dpb, char item, const std::string& text) {
    // The length goes into a single byte, so 255 is the longest text the format can carry.
    if (text.size() > 255) throw std::runtime_error("login item longer than 255 bytes");
    dpb += item;
    dpb += static_cast<char>(text.size());
    dpb += text;
  }

  // Shared by the connection and its statements: each call overwrites it, so Check has to follow a
  // call before the next one is made.
  ISC_STATUS_ARRAY status_ = {};
  isc_db_handle database_ = 0;
  isc_tr_handle transaction_ = 0;
};

// A prepared statement of the connection, dropped at the end.
class TRawStatement {
public:
  TRawStatement(TRawConnection& connection, const char* sql, XSQLDA* output)
      : connection_(connection) {
    isc_dsql_allocate_statement(connection_.Status(), connection_.Database(), &handle_);
    Check(connection_.Status(), "allocate statement");
    // The length 0 says that the text ends at its null byte. With an output area the prepare also
    // describes the result columns in it; the writer passes null, as its UPDATE returns none.
    isc_dsql_prepare(connection_.Status(), connection_.Transaction(), &handle_, 0, sql, Dialect,
                     output);
    Check(connection_.Status(), "prepare");
  }
  TRawStatement(const TRawStatement&) = delete;
  TRawStatement& operator=(const TRawStatement&) = delete;
  ~TRawStatement() {
    ISC_STATUS_ARRAY ignored;
    // Needs a live attachment, so a statement has to be destroyed before its connection. The
    // classes below ensure this by declaring the connection first.
    isc_dsql_free_statement(ignored, &handle_, DSQL_drop);
  }

  void Execute(XSQLDA* input) {
    isc_dsql_execute(connection_.Status(), connection_.Transaction(), &handle_, Dialect, input);
    Check(connection_.Status(), "execute");
  }
  // False at the end of the rows.
  bool Fetch(XSQLDA* output) {
    const ISC_STATUS result = isc_dsql_fetch(connection_.Status(), &handle_, Dialect, output);
    // 100 is the client's code for no more rows. It is not an error and has to be caught before
    // Check, which looks only at the status vector.
    if (result == 100) return false;
    Check(connection_.Status(), "fetch");
    return true;
  }
  void CloseCursor() {
    // DSQL_close ends the cursor but keeps the statement prepared, so the next ReadAll can execute
    // it again without another prepare.
    isc_dsql_free_statement(connection_.Status(), &handle_, DSQL_close);
    Check(connection_.Status(), "close cursor");
  }

private:
  TRawConnection& connection_;
  isc_stmt_handle handle_ = 0;
};

// The row layout the table has; the describe must agree with it.
struct TRawRow {
  ISC_LONG Id;
  // The layout of SQL_VARYING: a two-byte length, then the characters without a terminating null.
  // Text has the 20 bytes of the NAME column.
  struct {
    ISC_USHORT Length;
    char Text[20];
  } Name;
  ISC_LONG AmountCents;
  double Ratio;
  ISC_TIMESTAMP Stamp;
  ISC_LONG Option;
  // One indicator per column, in the order of the select list; the client writes a negative value
  // for null and 0 otherwise.
  short Nulls[6];
};

void Bind(XSQLVAR& var, short type, short length, short scale, void* data, short* nullFlag) {
  // The lowest bit of sqltype only says that the column may be null, so it is masked out: a
  // nullable integer column is described as SQL_LONG + 1 and still matches SQL_LONG. The client
  // writes straight into the buffer, so a differing length or scale must stop the run here.
  if ((var.sqltype & ~1) != type || var.sqllen != length || var.sqlscale != scale)
    throw std::runtime_error(std::string("unexpected type of column ") + var.sqlname);
  var.sqldata = static_cast<char*>(data);
  var.sqlind = nullFlag;
}

// The table's SELECT, prepared once, with its columns bound to one row struct.
class TRawSelect {
public:
  explicit TRawSelect(const TBenchTarget& target)
      : connection_(target), output_(6), statement_(connection_, SelectAllRows, output_.get()) {
    if (output_->sqld != 6) throw std::runtime_error("unexpected column count");
    Bind(output_[0], SQL_LONG, 4, 0, &row_.Id, &row_.Nulls[0]);
    Bind(output_[1], SQL_VARYING, 20, 0, &row_.Name, &row_.Nulls[1]);
    Bind(output_[2], SQL_LONG, 4, -2, &row_.AmountCents, &row_.Nulls[2]);
    Bind(output_[3], SQL_DOUBLE, 8, 0, &row_.Ratio, &row_.Nulls[3]);
    Bind(output_[4], SQL_TIMESTAMP, 8, 0, &row_.Stamp, &row_.Nulls[4]);
    Bind(output_[5], SQL_LONG, 4, 0, &row_.Option, &row_.Nulls[5]);
  }

  // Runs the statement and hands every fetched row to onRow.
  template <class F> void ForEachRow(F&& onRow) {
    statement_.Execute(nullptr);
    while (statement_.Fetch(output_.get()))
      onRow(row_);
    statement_.CloseCursor();
  }

private:
  // The order of the members matters: the statement is prepared with the connection and the output
  // area, so both come before it, and it is dropped before the connection detaches.
  TRawConnection connection_;
  TSqlda output_;
  TRawStatement statement_;
  TRawRow row_ = {};
};

class TRawReader : public TBenchReader {
public:
  explicit TRawReader(const TBenchTarget& target) : select_(target) {}

  TBenchSums ReadAll() override {
    TBenchSums sums;
    select_.ForEachRow([&](const TRawRow& row) {
      const std::string_view name(row.Name.Text, row.Name.Length);
      const int64_t seconds = (row.Stamp.timestamp_date - UnixEpochDay) * 86400 +
                              row.Stamp.timestamp_time / ISC_TIME_SECONDS_PRECISION;
      sums.AddRow(row.Id, name.size(), row.AmountCents, row.Ratio, seconds, row.Nulls[5] != 0,
                  row.Option);
    });
    return sums;
  }

private:
  TRawSelect select_;
};

// --- values to the texts the query's fields show ---

char* TwoDigits(char* out, int value) {
  out[0] = static_cast<char>('0' + value / 10);
  out[1] = static_cast<char>('0' + value % 10);
  return out + 2;
}

char* IntegerText(char* out, int64_t value) {
  return std::to_chars(out, out + 20, value).ptr;
}

// A scaled integer with its places: "-12.34" for -1234 and 2.
char* DecimalText(char* out, int64_t units, int places) {
  if (units < 0) {
    *out++ = '-';
    units = -units;
  }
  char digits[24];
  const auto count =
      static_cast<int>(std::to_chars(digits, digits + sizeof digits, units).ptr - digits);
  const int leading = count > places ? count - places : 0; // digits before the point
  if (leading == 0) *out++ = '0';
  out = std::copy(digits, digits + leading, out);
  if (places > 0) {
    *out++ = '.';
    out = std::fill_n(out, places - (count - leading), '0');
    out = std::copy(digits + leading, digits + count, out);
  }
  return out;
}

// "yyyy-mm-dd hh:nn:ss[.zzz[z]]" from the client's day number and 1/10,000 s.
char* TimestampText(char* out, const ISC_TIMESTAMP& stamp) {
  int64_t days = stamp.timestamp_date - UnixEpochDay;
  const auto ticks = static_cast<int>(stamp.timestamp_time);
  // Days to the civil date (proleptic Gregorian), from 1970-01-01.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  const auto day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  const auto month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  const auto year = static_cast<int>(yearOfEra + era * 400 + (month <= 2));

  out = TwoDigits(out, year / 100);
  out = TwoDigits(out, year % 100);
  *out++ = '-';
  out = TwoDigits(out, month);
  *out++ = '-';
  out = TwoDigits(out, day);
  *out++ = ' ';
  const int seconds = ticks / 10000;
  out = TwoDigits(out, seconds / 3600);
  *out++ = ':';
  out = TwoDigits(out, seconds / 60 % 60);
  *out++ = ':';
  out = TwoDigits(out, seconds % 60);
  if (const int fraction = ticks % 10000; fraction != 0) {
    *out++ = '.';
    out = TwoDigits(out, fraction / 100);
    out = TwoDigits(out, fraction % 100);
    if (fraction % 10 == 0) --out; // milliseconds: three digits
  }
  return out;
}

// The raw loop with every value turned into the text TKQuery's fields give:
// the double as its 15 significant digits (%.15G's rule, which gives the
// same text as the fields' for the table's values), the NUMERIC from its
// scaled integer, the TIMESTAMP to the millisecond.
class TRawTextReader : public TBenchTextReader {
public:
  explicit TRawTextReader(const TBenchTarget& target) : select_(target) {}

  TBenchTexts ReadAllTexts() override {
    TBenchTexts texts;
    select_.ForEachRow([&](const TRawRow& row) {
      char buffer[128];
      char* out = buffer;
      std::string_view values[TBenchTexts::Columns];
      const auto text = [&](int column, char* end) {
        values[column] = std::string_view(out, static_cast<size_t>(end - out));
        out = end;
      };
      text(0, IntegerText(out, row.Id));
      values[1] = std::string_view(row.Name.Text, row.Name.Length);
      text(2, DecimalText(out, row.AmountCents, 2));
      text(3, std::to_chars(out, out + 32, row.Ratio, std::chars_format::general, 15).ptr);
      text(4, TimestampText(out, row.Stamp));
      if (row.Nulls[5] == 0) text(5, IntegerText(out, row.Option));
      texts.AddRow(values);
    });
    return texts;
  }

private:
  TRawSelect select_;
};

class TRawWriter : public TBenchWriter {
public:
  explicit TRawWriter(const TBenchTarget& target)
      : connection_(target), input_(2),
        statement_(connection_, "UPDATE BENCH SET NAME = ? WHERE ID = ?", nullptr) {
    // Nobody describes the parameters here, so their number and types are filled in by hand. The
    // types without the null bit mean that no indicator is needed.
    input_->sqld = 2;
    input_[0].sqltype = SQL_TEXT;
    input_[1].sqltype = SQL_LONG;
    input_[1].sqllen = sizeof id_;
    // Bound once by address: the loop in WriteAll counts in id_ itself, so each execute picks up
    // the current key.
    input_[1].sqldata = reinterpret_cast<char*>(&id_);
  }

  void WriteAll(int32_t count, const std::string& prefix) override {
    for (id_ = 1; id_ <= count; ++id_) {
      name_ = prefix + std::to_string(id_);
      // The length and the address are renewed for each row, since the name grows ("w1-9" has 4
      // bytes, "w1-10" has 5) and the assignment may move the string's buffer. SQL_TEXT takes
      // exactly sqllen bytes, with no length in front.
      input_[0].sqllen = static_cast<short>(name_.size());
      input_[0].sqldata = name_.data();
      statement_.Execute(input_.get());
      connection_.CommitRetaining();
    }
  }

private:
  TRawConnection connection_;
  TSqlda input_;
  TRawStatement statement_;
  ISC_LONG id_ = 0;
  std::string name_;
};

// The generator's rows bound to one prepared INSERT, one row struct for all.
class TRawInserter : public TBenchInserter {
public:
  explicit TRawInserter(const TBenchTarget& target)
      : connection_(target), input_(6),
        statement_(connection_,
                   ("INSERT INTO " + std::string(InsertTable) +
                    " (ID, NAME, AMOUNT, RATIO, STAMP, OPT) VALUES (?, ?, ?, ?, ?, ?)")
                       .c_str(),
                   nullptr) {
    input_->sqld = 6;
    BindInput(input_[0], SQL_LONG, 0, &id_);
    BindInput(input_[1], SQL_TEXT, 0, nullptr);
    BindInput(input_[2], SQL_LONG, -2, &cents_);
    BindInput(input_[3], SQL_DOUBLE, 0, &ratio_);
    BindInput(input_[4], SQL_TIMESTAMP, 0, &stamp_);
    BindInput(input_[5], SQL_LONG + 1, 0, &option_);
    input_[5].sqlind = &optionNull_;
  }

  void InsertAll(int32_t count) override {
    for (int32_t id = 1; id <= count; ++id) {
      MakeRow(id, row_);
      id_ = row_.Id;
      input_[1].sqllen = static_cast<short>(row_.Name.size());
      input_[1].sqldata = row_.Name.data();
      cents_ = static_cast<ISC_LONG>(row_.AmountCents);
      ratio_ = row_.Ratio;
      stamp_.timestamp_date = static_cast<ISC_DATE>(row_.StampSeconds / 86400 + UnixEpochDay);
      stamp_.timestamp_time =
          static_cast<ISC_TIME>(row_.StampSeconds % 86400 * ISC_TIME_SECONDS_PRECISION);
      option_ = row_.Option;
      optionNull_ = row_.OptionIsNull ? -1 : 0;
      statement_.Execute(input_.get());
    }
    connection_.CommitRetaining();
  }

private:
  template <class T> static void BindInput(XSQLVAR& var, short type, short scale, T* data) {
    var.sqltype = type;
    var.sqlscale = scale;
    var.sqllen = sizeof(T);
    var.sqldata = reinterpret_cast<char*>(data);
  }
  static void BindInput(XSQLVAR& var, short type, short scale, std::nullptr_t) {
    var.sqltype = type;
    var.sqlscale = scale;
  }

  TRawConnection connection_;
  TSqlda input_;
  TRawStatement statement_;
  TBenchRow row_;
  ISC_LONG id_ = 0;
  ISC_LONG cents_ = 0;
  double ratio_ = 0;
  ISC_TIMESTAMP stamp_ = {};
  ISC_LONG option_ = 0;
  short optionNull_ = 0;
};

} // namespace

std::unique_ptr<TBenchTextReader> MakeRawTextReader(const TBenchTarget& target) {
  return std::make_unique<TRawTextReader>(target);
}

std::unique_ptr<TBenchInserter> MakeRawInserter(const TBenchTarget& target) {
  return std::make_unique<TRawInserter>(target);
}

std::unique_ptr<TBenchReader> MakeRawReader(const TBenchTarget& target) {
  return std::make_unique<TRawReader>(target);
}

std::unique_ptr<TBenchWriter> MakeRawWriter(const TBenchTarget& target) {
  return std::make_unique<TRawWriter>(target);
}

} // namespace kelvo::bench
