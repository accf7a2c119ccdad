// The editable query over MYTEST (ID key, NAME, AMOUNT NUMERIC(18,4) of at
// least 0) holding rows 1 "one" 1.5, 2 "two" 2.25 and 3 "three" NULL, on a
// fresh database of one backend, and what a second user reads of the table.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kelvo/component/KConnection.h"
#include "kelvo/component/KDataset.h"
#include "support/KTestBackend.h"

namespace kelvo {

class TKDatasetFixture : public ::testing::TestWithParam<TKBackend> {
protected:
  void SetUp() override {
    database_ = MakeBackendDatabase(GetParam());
    if (!database_) return;
    database_->Execute({"CREATE TABLE MYTEST (ID INTEGER NOT NULL PRIMARY KEY, "
                        "NAME VARCHAR(20) NOT NULL, AMOUNT NUMERIC(18,4) CHECK (AMOUNT >= 0))"});
    FillTable();
    connection_ = database_->MakeConnectionComponent();
    query_ = std::make_unique<TKQuery>(nullptr);
    query_->SetConnection(connection_.get());
    // In key order: PostgreSQL gives an updated row a new place in the table.
    query_->SetSQLText("select * from mytest order by id");
  }

  void TearDown() override {
    query_.reset();
    connection_.reset();
  }

  // The three original rows, and nothing else.
  void FillTable() const {
    database_->Execute({"DELETE FROM MYTEST", "INSERT INTO MYTEST VALUES (1, 'one', 1.5)",
                        "INSERT INTO MYTEST VALUES (2, 'two', 2.25)",
                        "INSERT INTO MYTEST VALUES (3, 'three', NULL)"});
  }

  // The rows of sql as a second connection reads them: the fields of a row
  // joined by " ", the rows by separator.
  std::string Read(const std::string& sql, const char* separator) const {
    std::unique_ptr<TKConnection> other = database_->MakeConnectionComponent();
    TKQuery reader(nullptr);
    reader.SetConnection(other.get());
    reader.SetReadOnly(true);
    reader.SetSQLText(sql);
    reader.Open();
    std::string rows;
    for (; !reader.Eof(); reader.Next()) {
      if (!rows.empty()) rows += separator;
      for (int i = 0; i < reader.Fields().Count(); ++i) {
        if (i > 0) rows += ' ';
        rows += reader.Fields()[i]->AsString();
      }
    }
    return rows;
  }

  // The table as a second connection sees it: "ID NAME AMOUNT" per row, in ID order.
  std::string Table() const {
    return Read("select id, name, amount from mytest order by id", "; ");
  }

  // The IDs another connection reads, in order.
  std::string Held() const { return Read("select id from mytest order by id", " "); }

  TField& F(const std::string& name) { return *query_->FieldByName(name); }

  // "ID" and its state (= applied, i u d pending) of every shown row from ID 100 on.
  std::string States() {
    std::string text;
    for (query_->First(); !query_->Eof(); query_->Next()) {
      if (F("ID").AsInteger() < 100) continue;
      const TUpdateStatus status = query_->UpdateStatus();
      if (!text.empty()) text += ' ';
      text += F("ID").AsString() + (status == usInserted   ? 'i'
                                    : status == usModified ? 'u'
                                    : status == usDeleted  ? 'd'
                                                           : '=');
    }
    return text;
  }

  std::unique_ptr<TKBackendDatabase> database_;
  std::unique_ptr<TKConnection> connection_;
  std::unique_ptr<TKQuery> query_;
};

} // namespace kelvo
