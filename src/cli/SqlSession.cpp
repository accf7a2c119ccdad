#include "kelvo/cli/SqlSession.h"

#include <cstdlib>
#include <exception>
#include <istream>
#include <iterator>
#include <ostream>

#include "kelvo/cli/SqlScript.h"
#include "kelvo/component/KConnection.h"
#include "kelvo/component/KConnectionSettings.h"
#include "kelvo/core/KVersion.h"
#include "kelvo/dbc/KDbcDriverManager.h"
#include "kelvo/dbc/KDbcInterbase6Registration.h"
#include "kelvo/platform/Classes.h"
#include "kelvo/platform/Exceptions.h"

namespace kelvo {

namespace {

const char* const Utf8Properties = "codepage=UTF8";

KPtr<IKConnection> OpenUrl(const std::string& url) {
  TStringList ignored;
  if (!SplitConnectionUrl(url, nullptr, ignored).Password.empty())
    throw Exception("the URL holds a password; pass it in KELVO_PASSWORD or a settings file");
  // Lines after the URL's own: a codepage in the URL wins.
  TStringList info;
  info.Add(Utf8Properties);
  if (const char* password = std::getenv("KELVO_PASSWORD"); password && *password)
    info.SetValue("password", password);
  KPtr<IKConnection> connection = DriverManager()->GetConnectionWithSettings(url, &info);
  connection->SetAutoCommit(true);
  connection->Open();
  return connection;
}

// Closes a statement however the run ends.
class TStatementCloser {
public:
  explicit TStatementCloser(KPtr<IKStatement> statement) : statement_(std::move(statement)) {}
  TStatementCloser(const TStatementCloser&) = delete;
  TStatementCloser& operator=(const TStatementCloser&) = delete;
  ~TStatementCloser() {
    try {
      statement_->Close();
    } catch (...) {
      // Closing after a failure must not hide that failure.
    }
  }

private:
  KPtr<IKStatement> statement_;
};

bool IsNumeric(TKSQLType type) {
  return type >= stByte && type <= stBigDecimal;
}

struct TColumn {
  TKSQLType Type;
  int32_t Scale;
};

// The value as text: exact decimals and date-times as the server keeps them.
TSqlValue ValueText(IKResultSet& rows, int32_t index, const TColumn& column) {
  std::string text;
  switch (column.Type) {
  case stDate:
  case stTime:
  case stTimestamp: {
    const double value = rows.GetTimestamp(index);
    if (!rows.WasNull()) text = FormatDateTime(value, column.Type);
    break;
  }
  case stFloat:
  case stDouble:
  case stBigDecimal:
    if (column.Scale > 0) {
      const long double value = rows.GetBigDecimal(index);
      if (!rows.WasNull()) text = FormatScaled(value, column.Scale);
      break;
    }
    text = rows.GetString(index);
    break;
  default:
    text = rows.GetString(index);
  }
  return rows.WasNull() ? TSqlValue() : TSqlValue(std::move(text));
}

void WriteRows(IKResultSet& rows, TSqlWriter& writer) {
  KPtr<IKResultSetMetadata> metadata = rows.GetMetadata();
  const int32_t count = metadata->GetColumnCount();
  std::vector<std::string> titles;
  std::vector<bool> rightAligned;
  std::vector<TColumn> columns;
  for (int32_t i = 1; i <= count; ++i) {
    titles.push_back(metadata->GetColumnLabel(i));
    columns.push_back({metadata->GetColumnType(i), metadata->GetScale(i)});
    rightAligned.push_back(IsNumeric(columns.back().Type));
  }
  writer.Begin(titles, rightAligned);
  std::vector<TSqlValue> values(columns.size());
  while (rows.Next()) {
    for (int32_t i = 1; i <= count; ++i)
      values[static_cast<size_t>(i - 1)] = ValueText(rows, i, columns[static_cast<size_t>(i - 1)]);
    writer.Row(values);
  }
  writer.End();
}

} // namespace

TSqlSession::TSqlSession(const TSqlOptions& options) {
  if (!options.Url.empty()) {
    connection_ = OpenUrl(options.Url);
    return;
  }
  const TKConnectionSettings settings =
      ReadConnectionSettings(ResolveSettingsFile(options.SettingsFile));
  component_ = std::make_unique<TKConnection>(nullptr);
  settings.ApplyTo(*component_);
  component_->Properties().Add(Utf8Properties);
  component_->Connect();
  connection_ = component_->DbcConnection();
}

TSqlSession::~TSqlSession() {
  try {
    if (component_)
      component_->Disconnect();
    else if (connection_)
      connection_->Close();
  } catch (...) {
    // Every statement was committed already; nothing is lost here.
  }
}

void TSqlSession::Run(const std::string& sql, TSqlWriter& writer) {
  KPtr<IKStatement> statement = connection_->CreateStatement();
  TStatementCloser closer(statement);
  // Rows are read once, front to back: no cache needed.
  statement->SetResultSetType(ckForwardOnly);
  statement->SetResultSetConcurrency(caReadOnly);
  statement->Execute(sql);
  if (KPtr<IKResultSet> rows = statement->GetResultSet()) {
    WriteRows(*rows, writer);
    rows->Close();
  } else if (const int32_t count = statement->GetUpdateCount(); count >= 0) {
    writer.Count(count);
  }
}

int RunSqlTool(int argc, const char* const* argv, std::istream& in, std::ostream& out,
               std::ostream& err) {
  TSqlOptions options;
  try {
    options = ParseSqlOptions(argc, argv);
  } catch (const std::exception& error) {
    err << "kelvo-sql: " << error.what() << '\n' << SqlUsage;
    return 2;
  }
  if (options.Help) {
    out << SqlUsage;
    return 0;
  }
  if (options.Version) {
    out << "kelvo-sql " KELVO_VERSION "\n";
    return 0;
  }
  try {
    const std::string script =
        options.Sql ? *options.Sql : std::string(std::istreambuf_iterator<char>(in), {});
    const std::vector<std::string> statements = SplitStatements(script);
    // Deregistered after the session and its connection are gone.
    TKInterbase6Registration driver;
    TSqlSession session(options);
    std::unique_ptr<TSqlWriter> writer = MakeSqlWriter(options.Format, out);
    for (const std::string& sql : statements)
      session.Run(sql, *writer);
  } catch (const std::exception& error) {
    out.flush();
    err << "kelvo-sql: " << error.what() << '\n';
    return 1;
  }
  return 0;
}

} // namespace kelvo
