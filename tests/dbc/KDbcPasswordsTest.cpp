#include "kelvo/dbc/KDbcPasswords.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(KDbcPasswordsTest, TheLiteralAfterPasswordIsHiddenWhateverStandsBetween) {
  struct TCase {
    const char* Sql;
    const char* Expected;
  };
  const TCase cases[] = {
      {"CREATE DATABASE '/x.fdb' USER 'SYSDBA' PASSWORD 'secret' PAGE_SIZE 4096",
       "CREATE DATABASE '/x.fdb' USER 'SYSDBA' PASSWORD '***' PAGE_SIZE 4096"},
      {"create database 'a' password\n  'it''s' user 'u'",
       "create database 'a' password\n  '***' user 'u'"},
      {"CREATE DATABASE 'a' PASSWORD /* comment */ 'secret'",
       "CREATE DATABASE 'a' PASSWORD /* comment */ '***'"},
      {"CREATE DATABASE 'a' PASSWORD -- comment\n'secret' USER 'u'",
       "CREATE DATABASE 'a' PASSWORD -- comment\n'***' USER 'u'"},
      {"CREATE DATABASE 'a' PASSWORD/**/-- it's\r\n\t/* 'x' */'secret'",
       "CREATE DATABASE 'a' PASSWORD/**/-- it's\r\n\t/* 'x' */'***'"},
      {"CREATE DATABASE 'a' PaSsWoRd \"secret\" USER 'u'",
       "CREATE DATABASE 'a' PaSsWoRd \"***\" USER 'u'"},
      {"CREATE USER U PASSWORD q'{se'}cret}'", "CREATE USER U PASSWORD '***'"},
      {"CREATE USER U PASSWORD Q'!secret!' FIRSTNAME 'F'",
       "CREATE USER U PASSWORD '***' FIRSTNAME 'F'"},
      {"CREATE USER U PASSWORD x'736563'", "CREATE USER U PASSWORD '***'"},
      {"CREATE USER U PASSWORD _UTF8 'secret'", "CREATE USER U PASSWORD _UTF8 '***'"},
      {"ALTER USER A PASSWORD 'one', B PASSWORD 'two'",
       "ALTER USER A PASSWORD '***', B PASSWORD '***'"},
      // Not closed: everything that follows may be the password.
      {"CREATE DATABASE 'a' PASSWORD 'unterminated", "CREATE DATABASE 'a' PASSWORD '***'"},
      {"CREATE DATABASE 'a' PASSWORD /* 'secret'", "CREATE DATABASE 'a' PASSWORD /****"},
      {"CREATE DATABASE 'a' PASSWORD -- 'secret'", "CREATE DATABASE 'a' PASSWORD --***"},
      // No keyword: in a literal, a quoted name, a comment, a longer word; or
      // something else comes first.
      {"CREATE DATABASE 'password' USER 'x'", "CREATE DATABASE 'password' USER 'x'"},
      {"CREATE DATABASE \"PASSWORD\" 'kept'", "CREATE DATABASE \"PASSWORD\" 'kept'"},
      {"SELECT 1 /* password */ , 'kept' FROM T", "SELECT 1 /* password */ , 'kept' FROM T"},
      {"SELECT PASSWORDS 'kept' FROM T", "SELECT PASSWORDS 'kept' FROM T"},
      {"SELECT * FROM T WHERE PASSWORD = 'kept'", "SELECT * FROM T WHERE PASSWORD = 'kept'"},
      {"SELECT q'{password}' , 'kept' FROM T", "SELECT q'{password}' , 'kept' FROM T"},
      {"CREATE DATABASE 'a' USER 'u'", "CREATE DATABASE 'a' USER 'u'"},
      {"", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    EXPECT_EQ(HidePasswords(c.Sql), c.Expected);
  }
}

TEST(KDbcPasswordsTest, AServersTextIsCleanedOfThePasswordsOfItsStatement) {
  const char* sql = "CREATE USER U PASSWORD \"secret\" /* x */, V PASSWORD 'it''s'";
  EXPECT_EQ(HidePasswordsIn("Token unknown - line 1, column 24 \"secret\"; 'it''s' again", sql),
            "Token unknown - line 1, column 24 \"***\"; '***' again");
  // Only the literal as written: the bare word alone, an empty literal, a
  // blank comment say nothing.
  EXPECT_EQ(HidePasswordsIn("a secret word", sql), "a secret word");
  EXPECT_EQ(HidePasswordsIn("'' and  ", "CREATE USER U PASSWORD '' -- "), "'' and  ");
  EXPECT_EQ(HidePasswordsIn("no statement", ""), "no statement");
}

TEST(KDbcPasswordsTest, UrlsAreShownWithoutTheirParameters) {
  EXPECT_EQ(HideUrlParameters("kdbc:firebird-2.0://h/db?UID=a;PWD=secret"),
            "kdbc:firebird-2.0://h/db?...");
  EXPECT_EQ(HideUrlParameters("kdbc:firebird-2.0://h/db"), "kdbc:firebird-2.0://h/db");
  EXPECT_EQ(HideUrlParameters(""), "");
}

} // namespace
} // namespace kelvo
