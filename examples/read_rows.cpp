// Reads rows with a prepared statement and parameters.
//
//   read_rows URL FROM_ID TO_ID
//   read_rows 'kdbc:firebird-2.0:////path/to/demo.fdb?UID=SYSDBA' 2 4
//
// Prints ID, NAME and PRICE of the rows of table MYTEST whose ID lies between
// the two numbers. The password, if the database needs one, comes from
// $KELVO_PASSWORD.
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include <kelvo/dbc/KDbcDriverManager.h>
#include <kelvo/dbc/KDbcInterbase6Registration.h>
#include <kelvo/platform/Classes.h>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: read_rows URL FROM_ID TO_ID\n";
    return 2;
  }
  // Drivers register once, at start-up; the Firebird client library is
  // loaded when the first connection needs it.
  kelvo::RegisterInterbase6Driver();
  int status = 0;
  try {
    kelvo::TStringList info;
    if (const char* password = std::getenv("KELVO_PASSWORD"))
      info.Add(std::string("password=") + password);
    info.Add("codepage=UTF8");
    kelvo::KPtr<kelvo::IKConnection> connection =
        kelvo::DriverManager()->GetConnectionWithSettings(argv[1], &info);
    connection->Open();

    // The "?" are parameters, numbered from 1: values are bound, never
    // pasted into the SQL text.
    kelvo::KPtr<kelvo::IKPreparedStatement> statement = connection->PrepareStatement(
        "SELECT ID, NAME, PRICE FROM MYTEST WHERE ID BETWEEN ? AND ? ORDER BY ID");
    statement->SetInt(1, std::stoi(argv[2]));
    statement->SetInt(2, std::stoi(argv[3]));

    kelvo::KPtr<kelvo::IKResultSet> rows = statement->RunPreparedQuery();
    while (rows->Next()) {
      // Columns are numbered from 1, or named; WasNull speaks of the last
      // value read and tells a NULL from an empty value.
      const int id = rows->GetInt(1);
      const std::string name = rows->GetStringByName("NAME");
      const std::string nameText = rows->WasNull() ? "(null)" : name;
      const std::string price = rows->GetString(3);
      const std::string priceText = rows->WasNull() ? "(null)" : price;
      std::cout << id << '\t' << nameText << '\t' << priceText << '\n';
    }
    rows->Close();
    statement->Close();
    connection->Close();
  } catch (const std::exception& error) {
    // Server errors carry the server's message and SQL error code.
    std::cerr << "read_rows: " << error.what() << '\n';
    status = 1;
  }
  kelvo::DeregisterInterbase6Driver();
  return status;
}
