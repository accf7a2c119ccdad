// Edits rows through the query component TKQuery, without a window: the
// component reads the rows of its SQL and writes each posted change back to
// the table with a generated UPDATE, INSERT or DELETE.
//
//   query_edit URL
//   query_edit 'kdbc:firebird-2.0:////path/to/demo.fdb?UID=SYSDBA'
//
// In table MYTEST (ID primary key, NAME, PRICE) it prints the rows, raises the
// price of the first row by 1, appends a row with the next free ID, deletes
// the row that was last before, then prints the rows as the table holds them.
// The password, if the database needs one, comes from $KELVO_PASSWORD.
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>

#include <kelvo/component/KConnection.h>
#include <kelvo/component/KDataset.h>
#include <kelvo/dbc/KDbcDriverManager.h>
#include <kelvo/dbc/KDbcInterbase6Registration.h>

namespace {

// The connection component is set up from parts: protocol, host, port,
// database, user and password. Here they come from a URL, as the other
// examples take theirs; a program of your own sets them directly.
void SetUpFromUrl(kelvo::TKConnection& connection, const std::string& url) {
  const std::string prefix = "kdbc:";
  const size_t end = url.find(':', prefix.size());
  if (url.rfind(prefix, 0) != 0 || end == std::string::npos)
    throw std::invalid_argument("not a connection URL: " + url);
  kelvo::TStringList parameters;
  const kelvo::TKUrlParts parts = kelvo::SplitConnectionUrl(url, nullptr, parameters);
  connection.SetProtocol(url.substr(prefix.size(), end - prefix.size()));
  connection.SetHostName(parts.HostName); // empty: the database is opened as named
  connection.SetPort(parts.Port);
  connection.SetDatabase(parts.Database);
  connection.SetUser(parts.User);
  if (const char* password = std::getenv("KELVO_PASSWORD")) connection.SetPassword(password);
  connection.Properties().Add("codepage=UTF8");
}

// The field's text, or "(null)".
std::string Text(const kelvo::TKQuery& query, const char* fieldName) {
  const kelvo::TField* field = query.FieldByName(fieldName);
  return field->IsNull() ? "(null)" : field->AsString();
}

void PrintRows(kelvo::TKQuery& query) {
  query.First();
  while (!query.Eof()) {
    std::cout << Text(query, "ID") << '\t' << Text(query, "NAME") << '\t' << Text(query, "PRICE")
              << '\n';
    query.Next();
  }
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: query_edit URL\n";
    return 2;
  }
  kelvo::RegisterInterbase6Driver();
  int status = 0;
  try {
    // Components without an owner are plain objects: these two live on the
    // stack, and the query is destroyed before its connection.
    kelvo::TKConnection connection(nullptr);
    SetUpFromUrl(connection, argv[1]);
    // Auto-commit (the default): every posted change is committed at once.
    connection.Connect();

    kelvo::TKQuery query(nullptr);
    query.SetConnection(&connection);
    query.SetSQLText("select id, name, price from mytest order by id");
    query.Open();
    PrintRows(query);

    // Edit the current record, set fields, Post writes the row.
    query.First();
    if (query.Eof()) throw std::runtime_error("MYTEST has no rows");
    const int firstId = query.FieldByName("ID")->AsInteger();
    query.Edit();
    kelvo::TField* price = query.FieldByName("PRICE");
    price->SetAsFloat(price->AsFloat() + 1);
    query.Post();
    std::cout << "updated " << firstId << '\n';

    // Append adds an empty record at the end; Post inserts it.
    query.Last();
    const int lastId = query.FieldByName("ID")->AsInteger();
    query.Append();
    query.FieldByName("ID")->SetAsInteger(lastId + 1);
    query.FieldByName("NAME")->SetAsString("new row");
    // PRICE is left alone and stays NULL.
    query.Post();
    std::cout << "inserted " << lastId + 1 << '\n';

    // Find a record by its key, then delete it.
    if (!query.Locate("ID", kelvo::TPlatformVariant::Integer(lastId), 0))
      throw std::runtime_error("row " + std::to_string(lastId) + " is gone");
    query.Delete();
    std::cout << "deleted " << lastId << '\n';

    // Opening again reads the rows back from the table.
    query.Close();
    query.Open();
    PrintRows(query);
    query.Close();
    connection.Disconnect();
  } catch (const std::exception& error) {
    // The library's errors (kelvo::Exception and the classes built on it)
    // are std::exceptions; server errors carry the server's message.
    std::cerr << "query_edit: " << error.what() << '\n';
    status = 1;
  }
  kelvo::DeregisterInterbase6Driver();
  return status;
}
