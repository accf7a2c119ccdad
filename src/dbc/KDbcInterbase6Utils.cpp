#include "kelvo/dbc/KDbcInterbase6Utils.h"

#include <array>
#include <cctype>
#include <cstring>
#include <vector>

#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/dbc/KDbcDriverManager.h"
#include "kelvo/dbc/KDbcPasswords.h"
#include "kelvo/platform/Classes.h"
#include "kelvo/platform/Format.h"
#include "kelvo/platform/SysUtils.h"

namespace kelvo {

// The header's extern declarations give these constants external linkage; without that include, a
// const at namespace scope would be private to this unit and other users would fail to link.
const char* const LogCreateDatabase = "CREATE DATABASE \"%s\" AS USER \"%s\"";
const char* const LogConnectTo = "CONNECT TO \"%s\" AS USER \"%s\"";
const char* const LogTransactionStart = "TRANSACTION STARTED.";
const char* const LogTransactionCommit = "TRANSACTION COMMIT";
const char* const LogTransactionRollback = "TRANSACTION ROLLBACK";
const char* const LogCommitOnClose = "COMMITT TRANSACTION \"%s\"";
const char* const LogRollbackOnClose = "ROLLBACK TRANSACTION \"%s\"";
const char* const LogDisconnectFrom = "DISCONNECT FROM \"%s\"";

namespace {

struct TKItemName {
  const char* Name;
  int Code;
};

// The # operator takes its operand unexpanded, so the first member stays the item's spelling even
// where the client header defines it as a macro, while the second becomes its number. An item
// whose text differs from its constant needs a handwritten entry.
#define KELVO_ITEM(name)                                                                           \
  { #name, name }

// The database parameter items with the client header's codes 1 to 67; the
// user name goes by "isc_dpb_username".
constexpr std::array<TKItemName, 67> DatabaseItems = {{
    KELVO_ITEM(isc_dpb_cdd_pathname),
    KELVO_ITEM(isc_dpb_allocation),
    KELVO_ITEM(isc_dpb_journal),
    KELVO_ITEM(isc_dpb_page_size),
    KELVO_ITEM(isc_dpb_num_buffers),
    KELVO_ITEM(isc_dpb_buffer_length),
    KELVO_ITEM(isc_dpb_debug),
    KELVO_ITEM(isc_dpb_garbage_collect),
    KELVO_ITEM(isc_dpb_verify),
    KELVO_ITEM(isc_dpb_sweep),
    KELVO_ITEM(isc_dpb_enable_journal),
    KELVO_ITEM(isc_dpb_disable_journal),
    KELVO_ITEM(isc_dpb_dbkey_scope),
    KELVO_ITEM(isc_dpb_number_of_users),
    KELVO_ITEM(isc_dpb_trace),
    KELVO_ITEM(isc_dpb_no_garbage_collect),
    KELVO_ITEM(isc_dpb_damaged),
    KELVO_ITEM(isc_dpb_license),
    KELVO_ITEM(isc_dpb_sys_user_name),
    KELVO_ITEM(isc_dpb_encrypt_key),
    KELVO_ITEM(isc_dpb_activate_shadow),
    KELVO_ITEM(isc_dpb_sweep_interval),
    KELVO_ITEM(isc_dpb_delete_shadow),
    KELVO_ITEM(isc_dpb_force_write),
    KELVO_ITEM(isc_dpb_begin_log),
    KELVO_ITEM(isc_dpb_quit_log),
    KELVO_ITEM(isc_dpb_no_reserve),
    {"isc_dpb_username", isc_dpb_user_name},
    KELVO_ITEM(isc_dpb_password),
    KELVO_ITEM(isc_dpb_password_enc),
    KELVO_ITEM(isc_dpb_sys_user_name_enc),
    KELVO_ITEM(isc_dpb_interp),
    KELVO_ITEM(isc_dpb_online_dump),
    KELVO_ITEM(isc_dpb_old_file_size),
    KELVO_ITEM(isc_dpb_old_num_files),
    KELVO_ITEM(isc_dpb_old_file),
    KELVO_ITEM(isc_dpb_old_start_page),
    KELVO_ITEM(isc_dpb_old_start_seqno),
    KELVO_ITEM(isc_dpb_old_start_file),
    KELVO_ITEM(isc_dpb_drop_walfile),
    KELVO_ITEM(isc_dpb_old_dump_id),
    KELVO_ITEM(isc_dpb_wal_backup_dir),
    KELVO_ITEM(isc_dpb_wal_chkptlen),
    KELVO_ITEM(isc_dpb_wal_numbufs),
    KELVO_ITEM(isc_dpb_wal_bufsize),
    KELVO_ITEM(isc_dpb_wal_grp_cmt_wait),
    KELVO_ITEM(isc_dpb_lc_messages),
    KELVO_ITEM(isc_dpb_lc_ctype),
    KELVO_ITEM(isc_dpb_cache_manager),
    KELVO_ITEM(isc_dpb_shutdown),
    KELVO_ITEM(isc_dpb_online),
    KELVO_ITEM(isc_dpb_shutdown_delay),
    KELVO_ITEM(isc_dpb_reserved),
    KELVO_ITEM(isc_dpb_overwrite),
    KELVO_ITEM(isc_dpb_sec_attach),
    KELVO_ITEM(isc_dpb_disable_wal),
    KELVO_ITEM(isc_dpb_connect_timeout),
    KELVO_ITEM(isc_dpb_dummy_packet_interval),
    KELVO_ITEM(isc_dpb_gbak_attach),
    KELVO_ITEM(isc_dpb_sql_role_name),
    KELVO_ITEM(isc_dpb_set_page_buffers),
    KELVO_ITEM(isc_dpb_working_directory),
    KELVO_ITEM(isc_dpb_sql_dialect),
    KELVO_ITEM(isc_dpb_set_db_readonly),
    KELVO_ITEM(isc_dpb_set_db_sql_dialect),
    KELVO_ITEM(isc_dpb_gfix_attach),
    KELVO_ITEM(isc_dpb_gstat_attach),
}};

// Names must be in lower case, because lookups compare exactly against lowered text. The array
// size must match the entries: a larger one would leave trailing null names, which FindCode would
// then dereference.
constexpr std::array<TKItemName, 16> TransactionItems = {{
    KELVO_ITEM(isc_tpb_version3),
    KELVO_ITEM(isc_tpb_consistency),
    KELVO_ITEM(isc_tpb_concurrency),
    KELVO_ITEM(isc_tpb_exclusive),
    KELVO_ITEM(isc_tpb_shared),
    KELVO_ITEM(isc_tpb_protected),
    KELVO_ITEM(isc_tpb_wait),
    KELVO_ITEM(isc_tpb_nowait),
    KELVO_ITEM(isc_tpb_write),
    KELVO_ITEM(isc_tpb_ignore_limbo),
    KELVO_ITEM(isc_tpb_read_committed),
    KELVO_ITEM(isc_tpb_rec_version),
    KELVO_ITEM(isc_tpb_no_rec_version),
    KELVO_ITEM(isc_tpb_lock_read),
    KELVO_ITEM(isc_tpb_lock_write),
    KELVO_ITEM(isc_tpb_read),
}};

#undef KELVO_ITEM

// The parameter block length is a 16-bit signed count for the client.
constexpr size_t MaxParameterBlockLength = 32767;
// The length of a text value is written in a single byte ahead of it, so 255 is the most it can
// state.
constexpr size_t MaxItemValueLength = 255;

// Converts byte by byte, so the result has the same length and an offset found in it also fits the
// original text. The cast to unsigned char matters because tolower is undefined for negative
// values other than EOF.
std::string LowerCase(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

// Gives -1 for an unknown name, which callers take as a line to skip rather than an error.
template <size_t N> int FindCode(const std::array<TKItemName, N>& items, std::string_view name) {
  for (const TKItemName& item : items) {
    if (name == item.Name) return item.Code;
  }
  return -1;
}

// The platform's strict integer conversion.
int32_t StrToInt(std::string_view text) {
  // Two different defaults agree only when the text is a number.
  const int32_t value = StrToIntDef(text, 0);
  // For "abc" the two calls give 0 and 1, which differ, so it raises; for "0" both give 0, and for
  // "1" both give 1.
  if (value != StrToIntDef(text, 1))
    throw EConvertError(Format("'%s' is not a valid integer value", text));
  return value;
}

// Appends the low byte first whatever the host's byte order: 300 (0x12C) becomes 2C 01 00 00.
// Going through unsigned keeps the shifts well defined for negative values, so -1 becomes four FF
// bytes.
void AppendInt32(std::string& block, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8)
    block += static_cast<char>((bits >> shift) & 0xFF);
}

// Writes the length byte and then the text with no terminator; the caller must have appended the
// item's code already. "SYSDBA" becomes 6 and its six letters. The error message receives the
// item's name and the value's size, not the value, which may be a password.
void AppendText(std::string& block, const std::string& name, std::string_view value) {
  if (value.size() > MaxItemValueLength)
    throw EKSQLException(Format(MsgParameterValueTooLong, name, value.size()));
  block += static_cast<char>(value.size());
  block.append(value);
}

// The switch decides how each item's value is encoded. The name table is wider than the switch: an
// item found there but without a case, such as isc_dpb_page_size, falls to the default and adds
// nothing.
void AppendDatabaseItem(std::string& block, int code, const std::string& name,
                        std::string_view value, uint16_t& dialect) {
  switch (code) {
  case isc_dpb_num_buffers:
  case isc_dpb_verify:
  case isc_dpb_dbkey_scope:
  case isc_dpb_damaged:
  case isc_dpb_force_write:
  case isc_dpb_no_reserve: {
    // A value of 1 is written as code, 1, 1, while 2048 is written as code, 4, 00 08 00 00. The
    // length byte tells the reader which form follows. Negative numbers take the four-byte form
    // too.
    const int32_t number = StrToInt(value);
    block += static_cast<char>(code);
    // A number that does not fit one byte goes in four, never cut.
    if (number >= 0 && number <= 0xFF) {
      block += '\1';
      block += static_cast<char>(number);
    } else {
      block += '\4';
      AppendInt32(block, number);
    }
    break;
  }
  // The argument is fixed; whatever value the line carries is not read.
  case isc_dpb_sweep:
    block += {static_cast<char>(code), '\1', '\2'};
    break;
  case isc_dpb_license:
  case isc_dpb_sys_user_name:
  case isc_dpb_encrypt_key:
  case isc_dpb_user_name:
  case isc_dpb_password:
  case isc_dpb_password_enc:
  case isc_dpb_lc_messages:
  case isc_dpb_lc_ctype:
  case isc_dpb_sql_role_name:
    block += static_cast<char>(code);
    AppendText(block, name, value);
    break;
  // These also ignore the line's value. The braces append an initializer list, which keeps the
  // final zero byte; appending a C string would stop before it.
  case isc_dpb_activate_shadow:
  case isc_dpb_delete_shadow:
  case isc_dpb_begin_log:
  case isc_dpb_quit_log:
    block += {static_cast<char>(code), '\1', '\0'};
    break;
  // Unlike the items above, these take four bytes even for small numbers: a timeout of 10 becomes
  // code, 4, 0A 00 00 00.
  case isc_dpb_sweep_interval:
  case isc_dpb_connect_timeout: {
    const int32_t number = StrToInt(value);
    block += {static_cast<char>(code), '\4'};
    AppendInt32(block, number);
    break;
  }
  case isc_dpb_set_db_sql_dialect:
    dialect = static_cast<uint16_t>(StrToIntDef(value, 0));
    break;
  default:
    break;
  }
}

} // namespace

std::string BuildDatabaseParameterBlock(const TStrings& parameters, uint16_t& dialect) {
  // The version byte must come first, so the block holds one byte even when no line names an item.
  std::string block(1, static_cast<char>(isc_dpb_version1));
  for (int i = 0; i < parameters.Count(); ++i) {
    const std::string& line = parameters[i];
    // Only the first separator counts and the rest of the line is the value unchanged, so
    // "isc_dpb_password=a=b" gives the password "a=b".
    const size_t split = line.find_first_of(" =\t\n\r");
    const std::string name = LowerCase(std::string_view(line).substr(0, split));
    if (!name.starts_with("isc_dpb_")) continue;
    const int code = FindCode(DatabaseItems, name);
    if (code < 0) continue;
    // A name with no separator has an empty value: a text item is then written with length 0, and
    // a numeric one goes to StrToInt with empty text. The view points into the line, which
    // outlives the call.
    const std::string_view value =
        split == std::string::npos ? std::string_view() : std::string_view(line).substr(split + 1);
    AppendDatabaseItem(block, code, name, value, dialect);
  }
  if (block.size() > MaxParameterBlockLength)
    throw EKSQLException(Format(MsgParameterBlockTooLong, block.size(), MaxParameterBlockLength));
  return block;
}

std::string BuildTransactionParameterBlock(const TStrings& lines) {
  std::string block;
  bool hasIsolation = false;
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string& line = lines[i];
    const std::string lowered = LowerCase(line);
    const size_t split = lowered.find('=');
    const std::string name = lowered.substr(0, split);
    const int code = FindCode(TransactionItems, name);
    if (code < 0) continue;
    // "isc_tpb_lock_read=ORDERS" becomes the code, 6 and ORDERS. The name is cut from the original
    // line, not the lowered copy, so its case survives.
    if (code == isc_tpb_lock_read || code == isc_tpb_lock_write) {
      // The table name comes from the line's value, as the server stores it.
      if (split == std::string::npos || split + 1 == line.size())
        throw EKSQLException(Format(MsgTableReservationNeedsName, name, name));
      block += static_cast<char>(code);
      AppendText(block, name, std::string_view(line).substr(split + 1));
      continue;
    }
    if (split != std::string::npos) continue; // lines are matched whole
    block += static_cast<char>(code);
    hasIsolation |= code == isc_tpb_consistency || code == isc_tpb_concurrency ||
                    code == isc_tpb_read_committed;
  }
  // Without an isolation item the other collected items are discarded as well: "isc_tpb_nowait"
  // alone gives an empty block. A malformed table reservation has raised by then regardless.
  return hasIsolation ? block : std::string();
}

TStringList TransactionParameterLines(TKTransactIsolationLevel level,
                                      const TStrings& connectionParameters) {
  switch (level) {
  // The named levels ignore connectionParameters altogether; the user's items count only in the
  // default case.
  case tiReadCommitted:
    return {"isc_tpb_version3", "isc_tpb_read_committed", "isc_tpb_rec_version", "isc_tpb_nowait"};
  case tiRepeatableRead:
    return {"isc_tpb_version3", "isc_tpb_concurrency", "isc_tpb_nowait"};
  case tiSerializable:
    return {"isc_tpb_version3", "isc_tpb_consistency"};
  default: {
    TStringList lines;
    lines.AddStrings(connectionParameters);
    // The block serves only as a test here and is thrown away; the lines are returned and must be
    // built again by whoever uses them. A table reservation without a name raises already at this
    // point.
    if (!BuildTransactionParameterBlock(lines).empty()) return lines;
    // Without an isolation of the user's, not the server's default snapshot:
    // its commit-retaining keeps the snapshot, so the connection would never
    // see another user's commit and would fail to edit a row someone changed.
    // Read committed, waiting for a concurrent writer to finish, as the
    // default does; the user's other items (read-only, nowait) still count.
    TStringList defaults = {"isc_tpb_version3", "isc_tpb_read_committed", "isc_tpb_rec_version"};
    bool waitGiven = false;
    for (int i = 0; i < lines.Count(); ++i) {
      const std::string name = LowerCase(lines[i]);
      // The defaults already begin with a version item, so the user's is dropped. Lines that are
      // no transaction items are copied along, since the block builder skips them later. With
      // "isc_tpb_read" and "isc_tpb_nowait" the result is the three defaults followed by those
      // two, and no wait is added.
      if (name == "isc_tpb_version3" || name == "isc_tpb_version1") continue;
      waitGiven = waitGiven || name == "isc_tpb_wait" || name == "isc_tpb_nowait";
      defaults.Add(lines[i]);
    }
    if (!waitGiven) defaults.Add("isc_tpb_wait");
    return defaults;
  }
  }
}

// Host "db1" with port 3051 and database "/data/a.fdb" gives "db1/3051:/data/a.fdb". Without a
// host the port has no effect. The length limit counts bytes and is inclusive.
std::string BuildAttachName(const std::string& hostName, int32_t port,
                            const std::string& database) {
  std::string name;
  if (hostName.empty())
    name = database;
  else if (port == DefaultInterbasePort)
    name = hostName + ":" + database;
  else
    name = hostName + "/" + std::to_string(port) + ":" + database;
  if (name.size() > MaxAttachNameLength)
    throw EKSQLException(Format(MsgAttachNameTooLong, name, name.size(), MaxAttachNameLength));
  return name;
}

bool IsConnectionLost(const ISC_STATUS* status) {
  // A vector reports an error only when it opens with kind 1 and a positive code;
  // CheckClientStatus uses the same test.
  if (!(status[0] == 1 && status[1] > 0)) return false;
  // The vector is a list of clusters: a kind, then its argument(s).
  for (size_t i = 0; i + 1 < ISC_STATUS_LENGTH && status[i] != isc_arg_end;) {
    const ISC_STATUS kind = status[i];
    // Every error cluster is examined, not just the first, because the code for a lost connection
    // may follow a more general one.
    if (kind == isc_arg_gds) {
      switch (status[i + 1]) {
      case isc_network_error:
      case isc_net_read_err:
      case isc_net_write_err:
      case isc_conn_lost:
      case isc_lost_db_connection:
      case isc_att_shutdown:
      case isc_shutdown:
      case isc_net_server_shutdown:
      case isc_bad_db_handle:
        return true;
      default:
        break;
      }
    }
    // A counted string takes three elements (kind, length, address) and other clusters take two. A
    // wrong step would make the loop read an argument as a kind.
    i += kind == isc_arg_cstring ? 3 : 2;
  }
  return false;
}

void CheckClientStatus(IKInterbasePlainDriver& binding, const ISC_STATUS* status,
                       TKLogKind category, const std::string& sql) {
  if (!(status[0] == 1 && status[1] > 0)) return;

  // The client writes each text into the buffer without being told its size;
  // it stays within twice the longest path name.
  std::vector<ISC_SCHAR> buffer(8192);
  std::string errorText;
  std::string serverText;
  // The client only advances the pointer; the vector itself is not written.
  ISC_STATUS* walk = const_cast<ISC_STATUS*>(status);
  while (binding.Interprete(buffer.data(), &walk) > 0) {
    errorText += ' ';
    errorText += buffer.data();
    if (!serverText.empty()) serverText += '\n';
    serverText += buffer.data();
  }
  // A failure is never taken for success, even when the client has no words for it.
  if (errorText.empty()) errorText = MsgUnknownError;

  const int32_t errorCode = binding.SqlCode(status);
  char sqlMessage[1024] = {};
  binding.SqlInterprete(static_cast<short>(errorCode), sqlMessage, sizeof sqlMessage);
  // The statement, and a server that quotes a token of it, may show a password.
  errorText = HidePasswordsIn(errorText, sql);
  const std::string statementPart =
      sql.empty() ? std::string() : Format(MsgInterbaseSqlPart, HidePasswords(sql));

  DriverManager()->ReportError(category, binding.GetProtocol(), errorText, errorCode,
                               sqlMessage + statementPart);
  EKSQLException error = EKSQLException::CreateWithErrorCode(
      errorCode, Format(MsgInterbaseSqlError, errorText, errorCode, sqlMessage) + statementPart);
  error.ServerText = std::move(serverText);
  if (binding.CanReportSqlState()) {
    char sqlState[6] = {};
    binding.SqlState(sqlState, status);
    error.StatusCode = sqlState;
  }
  throw error;
}

} // namespace kelvo
