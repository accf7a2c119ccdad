// The fastest way there is: the client's C API driven by hand, with buffers
// laid out once and values taken straight from them.
#include <ibase.h>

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
  // A status vector reports an error when it starts with 1 and a code other than zero follows.
  // Success and plain warnings have zero there and pass.
  if (status[0] != 1 || status[1] == 0) return;
  std::string text = what;
  char line[512];
  // fb_interpret moves this pointer on with each message and returns 0 after the last, so the text
  // grows to "attach: first message: second message". A copy is used because the parameter itself
  // has another type and stays as it is.
  const ISC_STATUS* vector = status;
  while (fb_interpret(line, sizeof line, &vector) > 0) text.append(": ").append(line);
  throw std::runtime_error(text);
}

// An XSQLDA with room for n variables.
class TSqlda {
public:
  explicit TSqlda(short n)
      : sqlda_(static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(n))), &std::free) {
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

class TRawReader : public TBenchReader {
public:
  explicit TRawReader(const TBenchTarget& target)
      : connection_(target), output_(6), statement_(connection_, SelectAllRows, output_.get()) {
    // sqld is the number of columns the statement really has, even where it exceeds the room
    // given, so it is checked before the six are bound.
    if (output_->sqld != 6) throw std::runtime_error("unexpected column count");
    Bind(output_[0], SQL_LONG, 4, 0, &row_.Id, &row_.Nulls[0]);
    Bind(output_[1], SQL_VARYING, 20, 0, &row_.Name, &row_.Nulls[1]);
    // Scale -2 means that the integer counts hundredths: 0.37 arrives as 37, so the cents need no
    // conversion from a double.
    Bind(output_[2], SQL_LONG, 4, -2, &row_.AmountCents, &row_.Nulls[2]);
    Bind(output_[3], SQL_DOUBLE, 8, 0, &row_.Ratio, &row_.Nulls[3]);
    Bind(output_[4], SQL_TIMESTAMP, 8, 0, &row_.Stamp, &row_.Nulls[4]);
    Bind(output_[5], SQL_LONG, 4, 0, &row_.Option, &row_.Nulls[5]);
  }

  TBenchSums ReadAll() override {
    TBenchSums sums;
    statement_.Execute(nullptr);
    // Each fetch overwrites the same row_, so its values have to be used before the next one.
    while (statement_.Fetch(output_.get())) {
      const std::string_view name(row_.Name.Text, row_.Name.Length);
      // The date is in days and the time in units of 1/10000 second. 2026-01-01 is day 61041; less
      // 40587 that is 20454 days, or 1767225600 seconds. The 64-bit constant makes the whole
      // product 64 bits wide.
      const int64_t seconds = (row_.Stamp.timestamp_date - UnixEpochDay) * 86400 +
                              row_.Stamp.timestamp_time / ISC_TIME_SECONDS_PRECISION;
      sums.AddRow(row_.Id, name.size(), row_.AmountCents, row_.Ratio, seconds, row_.Nulls[5] != 0,
                  row_.Option);
    }
    statement_.CloseCursor();
    return sums;
  }

private:
  // The order of the members matters: the statement is prepared with the connection and the output
  // area, so both come before it, and it is dropped before the connection detaches.
  TRawConnection connection_;
  TSqlda output_;
  TRawStatement statement_;
  TRawRow row_ = {};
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

} // namespace

std::unique_ptr<TBenchReader> MakeRawReader(const TBenchTarget& target) {
  return std::make_unique<TRawReader>(target);
}

std::unique_ptr<TBenchWriter> MakeRawWriter(const TBenchTarget& target) {
  return std::make_unique<TRawWriter>(target);
}

} // namespace kelvo::bench
