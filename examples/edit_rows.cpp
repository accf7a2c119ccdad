// Edits rows through an updatable result set: the library writes each change
// back to the table with a generated UPDATE, INSERT or DELETE.
//
//   edit_rows URL
//   edit_rows 'kdbc:firebird-2.0:////path/to/demo.fdb?UID=SYSDBA'
//
// In table MYTEST (ID primary key, NAME, PRICE) it raises the price of the
// row with the lowest ID by 1, adds a row with the next free ID and deletes
// the row with the highest ID it found at the start, then prints the table.
// The password, if the database needs one, comes from $KELVO_PASSWORD.
#include <cstdlib>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>

#include <kelvo/dbc/KDbcDriverManager.h>
#include <kelvo/dbc/KDbcInterbase6Registration.h>
#include <kelvo/platform/Classes.h>

namespace {

void PrintTable(kelvo::IKConnection& connection) {
  kelvo::KPtr<kelvo::IKStatement> statement = connection.CreateStatement();
  kelvo::KPtr<kelvo::IKResultSet> rows =
      statement->ExecuteQuery("SELECT ID, NAME, PRICE FROM MYTEST ORDER BY ID");
  while (rows->Next()) {
    // WasNull speaks of the last value read: read each value, then ask.
    const int id = rows->GetInt(1);
    const std::string name = rows->GetString(2);
    const std::string nameText = rows->WasNull() ? "(null)" : name;
    const std::string price = rows->GetString(3);
    const std::string priceText = rows->WasNull() ? "(null)" : price;
    std::cout << id << '\t' << nameText << '\t' << priceText << '\n';
  }
  rows->Close();
  statement->Close();
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: edit_rows URL\n";
    return 2;
  }
  kelvo::RegisterInterbase6Driver();
  int status = 0;
  try {
    kelvo::TStringList info;
    if (const char* password = std::getenv("KELVO_PASSWORD"))
      info.Add(std::string("password=") + password);
    info.Add("codepage=UTF8");
    kelvo::KPtr<kelvo::IKConnection> connection =
        kelvo::DriverManager()->GetConnectionWithSettings(argv[1], &info);
    // Every written change is committed at once.
    connection->SetAutoCommit(true);
    connection->Open();

    // A scrollable, updatable result set keeps its rows in memory and knows
    // from the SQL text which table and columns it may write.
    kelvo::KPtr<kelvo::IKStatement> statement = connection->CreateStatement();
    statement->SetResultSetType(kelvo::ckScrollable);
    statement->SetResultSetConcurrency(kelvo::caUpdatable);
    kelvo::KPtr<kelvo::IKResultSet> rows =
        statement->ExecuteQuery("SELECT ID, NAME, PRICE FROM MYTEST ORDER BY ID");
    if (!rows->First()) throw std::runtime_error("MYTEST has no rows");

    // Change a value of the current row, then write the row.
    const int firstId = rows->GetIntByName("ID");
    const double price = rows->GetDoubleByName("PRICE");
    rows->UpdateDoubleByName("PRICE", price + 1);
    rows->UpdateRow();
    std::cout << "updated " << firstId << '\n';

    rows->Last();
    const int lastId = rows->GetIntByName("ID");

    // New rows are built in the insert row, then inserted.
    rows->MoveToInsertRow();
    rows->UpdateIntByName("ID", lastId + 1);
    rows->UpdateStringByName("NAME", "new row");
    rows->UpdateNullByName("PRICE");
    rows->InsertRow();
    rows->MoveToCurrentRow();
    std::cout << "inserted " << lastId + 1 << '\n';

    // Back to the last row read from the table, and away with it.
    rows->Last();
    while (rows->GetIntByName("ID") != lastId && rows->Previous()) {
    }
    rows->DeleteRow();
    std::cout << "deleted " << lastId << '\n';

    rows->Close();
    statement->Close();
    PrintTable(*connection);
    connection->Close();
  } catch (const std::exception& error) {
    std::cerr << "edit_rows: " << error.what() << '\n';
    status = 1;
  }
  kelvo::DeregisterInterbase6Driver();
  return status;
}
