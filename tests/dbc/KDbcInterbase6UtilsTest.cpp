// The parameter blocks, attach names and password hiding of the Firebird
// driver, byte for byte and without a server.
#include "kelvo/dbc/KDbcInterbase6Utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvo/core/KExceptions.h"
#include "kelvo/platform/Classes.h"

namespace kelvo {
namespace {

using Bytes = std::vector<int>;

// The cast to unsigned char keeps bytes of 128 and more at 128 to 255 even where char is signed.
// Without it the 0xE8 in the 1000-buffers block would come out as -24 and match nothing.
Bytes ToBytes(const std::string& block) {
  Bytes bytes;
  for (char c : block)
    bytes.push_back(static_cast<unsigned char>(c));
  return bytes;
}

// The bytes of a text, to splice into an expected block.
Bytes TextBytes(const std::string& text) {
  return ToBytes(text);
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

TStringList Lines(std::initializer_list<std::string> lines) {
  TStringList list;
  for (const std::string& line : lines)
    list.Add(line);
  return list;
}

// ---- database parameter block ----

struct TDpbCase {
  const char* What;
  std::vector<std::string> Lines;
  Bytes Expected;
  uint16_t Dialect; // after building, starting from 3
};

// An expected block starts with 1, followed by items made of a code, a length byte and the value.
// The UID and PWD lines add nothing; the isc_dpb_ lines beside them do. Four-byte numbers put the
// low byte first: 20000 is 32 + 78 * 256, 300 is 44 + 1 * 256 and 1000 is 0xE8 + 3 * 256. Items
// that ignore their value still emit a fixed byte, such as 2 for isc_dpb_sweep=9.
const TDpbCase DpbCases[] = {
    {"the main window's user and password",
     {"UID=SYSDBA", "PWD=masterkey", "isc_dpb_username=SYSDBA", "isc_dpb_password=masterkey"},
     Join({{1, 28, 6}, TextBytes("SYSDBA"), {29, 9}, TextBytes("masterkey")}),
     3},
    {"sweep interval: four bytes, least significant first, zeros included",
     {"isc_dpb_sweep_interval=20000"},
     {1, 22, 4, 32, 78, 0, 0},
     3},
    {"connect timeout: four bytes, as the sweep interval",
     {"isc_dpb_connect_timeout=300"},
     {1, 57, 4, 44, 1, 0, 0},
     3},
    {"codepage item", {"isc_dpb_lc_ctype=WIN1252"}, Join({{1, 48, 7}, TextBytes("WIN1252")}), 3},
    {"one-byte numbers",
     {"isc_dpb_num_buffers=100", "isc_dpb_force_write=1", "isc_dpb_no_reserve=0"},
     {1, 5, 1, 100, 24, 1, 1, 27, 1, 0},
     3},
    {"a number beyond one byte goes in four, not cut",
     {"isc_dpb_num_buffers=1000"},
     {1, 5, 4, 0xE8, 0x03, 0, 0},
     3},
    {"sweep and the flag items ignore their values",
     {"isc_dpb_sweep=9", "isc_dpb_activate_shadow", "isc_dpb_quit_log=x"},
     {1, 10, 1, 2, 21, 1, 0, 26, 1, 0},
     3},
    {"names split at a blank or tab and compare without case",
     {"ISC_DPB_USERNAME a", "isc_dpb_Password\tb c"},
     Join({{1, 28, 1}, TextBytes("a"), {29, 3}, TextBytes("b c")}),
     3},
    {"the value keeps what follows the first separator",
     {"isc_dpb_sql_role_name= R=1"},
     Join({{1, 60, 4}, TextBytes(" R=1")}),
     3},
    {"unknown names, items the block leaves out and the header's own user item",
     {"isc_dpb_page_size=4096", "isc_dpb_user_name=x", "isc_dpb_nothing=1", "dialect=1",
      "username=u"},
     {1},
     3},
    {"the dialect item changes the dialect, not the block",
     {"isc_dpb_set_db_sql_dialect=1"},
     {1},
     1},
    {"a dialect that is no number becomes 0", {"isc_dpb_set_db_sql_dialect=one"}, {1}, 0},
    {"an empty value", {"isc_dpb_lc_messages="}, {1, 47, 0}, 3},
};

TEST(KDbcInterbase6UtilsTest, DatabaseParameterBlocksByteForByte) {
  for (const TDpbCase& c : DpbCases) {
    SCOPED_TRACE(c.What);
    TStringList lines;
    for (const std::string& line : c.Lines)
      lines.Add(line);
    // The builder writes the dialect through this argument, so it restarts at 3 for each case. If
    // it were shared, the 0 left by the case before the last would fail the last one, which
    // expects 3.
    uint16_t dialect = 3;
    EXPECT_EQ(ToBytes(BuildDatabaseParameterBlock(lines, dialect)), c.Expected);
    EXPECT_EQ(dialect, c.Dialect);
  }
}

TEST(KDbcInterbase6UtilsTest, NumericDatabaseItemsRejectTextsThatAreNoNumbers) {
  for (const char* name : {"isc_dpb_num_buffers", "isc_dpb_verify", "isc_dpb_dbkey_scope",
                           "isc_dpb_damaged", "isc_dpb_sweep_interval", "isc_dpb_connect_timeout",
                           "isc_dpb_force_write", "isc_dpb_no_reserve"}) {
    SCOPED_TRACE(name);
    uint16_t dialect = 3;
    for (const char* value : {"many", "", "12x"}) {
      TStringList lines = Lines({std::string(name) + "=" + value});
      EXPECT_THROW(BuildDatabaseParameterBlock(lines, dialect), EConvertError) << value;
    }
  }
}

TEST(KDbcInterbase6UtilsTest, TextValuesLongerThanOneLengthByteAreRefused) {
  uint16_t dialect = 3;
  const std::string longest(255, 'p');
  TStringList fits = Lines({"isc_dpb_password=" + longest});
  // The octal escapes are 1, 29 and 255: the start byte, the password item and the largest length
  // that one byte can state.
  EXPECT_EQ(BuildDatabaseParameterBlock(fits, dialect), std::string("\1\35\377", 3) + longest);

  TStringList tooLong = Lines({"isc_dpb_password=" + longest + "p"});
  try {
    BuildDatabaseParameterBlock(tooLong, dialect);
    FAIL() << "a 256-byte value was accepted";
  } catch (const EKSQLException& e) {
    EXPECT_NE(e.Message.find("isc_dpb_password"), std::string::npos) << e.Message;
    EXPECT_NE(e.Message.find("256"), std::string::npos) << e.Message;
    // The value itself (a password here) stays out of the message.
    EXPECT_EQ(e.Message.find(longest), std::string::npos);
  }

  // Many items of allowed size together still overflow the client's length.
  TStringList many;
  // One item takes a code, a length byte and 255 characters, 257 bytes in all. With the start
  // byte, 130 of them make 33411 bytes, past the 32767 that a signed 16-bit length can hold,
  // though no single value is too long.
  for (int i = 0; i < 130; ++i)
    many.Add("isc_dpb_lc_messages=" + longest);
  EXPECT_THROW(BuildDatabaseParameterBlock(many, dialect), EKSQLException);
}

// ---- transaction parameter block ----

struct TTpbCase {
  const char* What;
  TKTransactIsolationLevel Level;
  std::vector<std::string> ConnectionLines;
  Bytes Expected;
};

// Expected blocks start with 3 and then hold the codes of the accepted lines in line order.
// isc_tpb_version3 stands for that first 3; the later 3 in the full list is isc_tpb_shared. A line
// with "=1" or a trailing blank fails the whole-line match and leaves no byte. Where the lines
// name no isolation, 15 and 17 go in right after the 3, ahead of the user's 9 and 7.
const TTpbCase TpbCases[] = {
    {"read committed", tiReadCommitted, {"isc_tpb_consistency"}, {3, 15, 17, 7}},
    {"repeatable read", tiRepeatableRead, {}, {3, 2, 7}},
    {"serializable", tiSerializable, {}, {3, 1}},
    {"no isolation and no lines: read committed that waits", tiNone, {}, {3, 15, 17, 6}},
    {"read uncommitted behaves as none", tiReadUncommitted, {}, {3, 15, 17, 6}},
    {"only the connection's transaction lines count, matched whole and without case",
     tiNone,
     {"UID=SYSDBA", "isc_tpb_version3", "ISC_TPB_READ", "isc_tpb_concurrency", "isc_tpb_wait=1",
      "isc_tpb_nowait "},
     {3, 8, 2}},
    {"without an isolation item: read committed, with the user's other items",
     tiNone,
     {"isc_tpb_version3", "isc_tpb_write", "isc_tpb_nowait"},
     {3, 15, 17, 9, 7}},
    {"without any item: read committed that waits", tiNone, {"user=x"}, {3, 15, 17, 6}},
    {"every item",
     tiNone,
     {"isc_tpb_version3", "isc_tpb_consistency", "isc_tpb_concurrency", "isc_tpb_exclusive",
      "isc_tpb_shared", "isc_tpb_protected", "isc_tpb_wait", "isc_tpb_nowait", "isc_tpb_write",
      "isc_tpb_ignore_limbo", "isc_tpb_read_committed", "isc_tpb_rec_version",
      "isc_tpb_no_rec_version", "isc_tpb_read"},
     {3, 1, 2, 5, 3, 4, 6, 7, 9, 14, 15, 17, 18, 8}},
    {"table reservations carry the table named in the line",
     tiNone,
     {"isc_tpb_version3", "isc_tpb_concurrency", "isc_tpb_lock_read=PEOPLE",
      "ISC_TPB_LOCK_WRITE=Orders", "isc_tpb_protected"},
     Join({{3, 2, 10, 6}, TextBytes("PEOPLE"), {11, 6}, TextBytes("Orders"), {4}})},
};

TEST(KDbcInterbase6UtilsTest, TransactionParameterBlocksByteForByte) {
  for (const TTpbCase& c : TpbCases) {
    SCOPED_TRACE(c.What);
    TStringList parameters;
    for (const std::string& line : c.ConnectionLines)
      parameters.Add(line);
    // The level and the connection's lines are first reduced to the transaction lines that count,
    // and the next call encodes those. The bytes therefore check both the choice and the encoding.
    const TStringList lines = TransactionParameterLines(c.Level, parameters);
    EXPECT_EQ(ToBytes(BuildTransactionParameterBlock(lines)), c.Expected);
  }
}

TEST(KDbcInterbase6UtilsTest, TableReservationsNeedATableName) {
  // The bare item and the item with nothing after its equals sign are both refused. The two lines
  // before it are valid, so the missing table name is what causes the exception.
  for (const char* line : {"isc_tpb_lock_read", "isc_tpb_lock_write="}) {
    TStringList lines = Lines({"isc_tpb_version3", "isc_tpb_concurrency", line});
    EXPECT_THROW(BuildTransactionParameterBlock(lines), EKSQLException) << line;
  }
}

// ---- attach names ----

TEST(KDbcInterbase6UtilsTest, AttachNames) {
  struct TCase {
    const char* Host;
    int32_t Port;
    const char* Database;
    const char* Expected;
  };
  // Port 3050 is left out of the name, while 3051 follows the host after a slash. Without a host
  // the database text passes through unchanged and the port has no effect, even when it is 3051.
  const TCase cases[] = {
      {"", 3050, "127.0.0.1:/var/lib/kelvo/test.fdb", "127.0.0.1:/var/lib/kelvo/test.fdb"},
      {"", 3051, "/data/x.fdb", "/data/x.fdb"},
      {"srv", 3050, "db", "srv:db"},
      {"srv", 3051, "db", "srv/3051:db"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(BuildAttachName(c.Host, c.Port, c.Database), c.Expected);

  // The prefix "h:" takes two characters, so MaxAttachNameLength - 2 letters fill the name exactly
  // to its limit. substr(2) below cuts the prefix off again to get the database part.
  const std::string longest = "h:" + std::string(MaxAttachNameLength - 2, 'd');
  EXPECT_EQ(BuildAttachName("h", 3050, longest.substr(2)), longest);
  EXPECT_THROW(BuildAttachName("h", 3050, longest.substr(2) + "d"), EKSQLException);
  EXPECT_THROW(BuildAttachName("", 3050, std::string(MaxAttachNameLength + 1, 'd')),
               EKSQLException);
}

} // namespace
} // namespace kelvo
