#include "kelvo/plain/KPlainInterbaseDriver.h"

#include <algorithm>
#include <utility>

#include "kelvo/core/KMessages.h"
#include "kelvo/platform/Exceptions.h"
#include "kelvo/platform/Format.h"

namespace kelvo {

// The order matters because it is the order of preference: on a machine with both families the
// libgds names come before the libfbclient ones. Within each family the versioned name precedes
// the bare one.
std::vector<std::string> InterbaseClientLibraryNames() {
  // The Firebird client serves the same API where no Interbase-era library is
  // installed under its old name.
  return {"libgds.so.0", "libgds.so", "libfbclient.so.2", "libfbclient.so"};
}

namespace {

// One loader per API version, shared by the drivers made with the default constructors. Both start
// from the same file names but hold separate tables, so binding or emptying one leaves the other's
// slots as they were. They are built during static initialisation, so code that runs in another
// source file's static initialisers must not count on them being ready.
TKInterbaseLibraryLoader interbase5Loader(InterbaseClientLibraryNames(), avInterbase5);
TKInterbaseLibraryLoader interbase6Loader(InterbaseClientLibraryNames(), avInterbase6);

} // namespace

// Only records what to look for and which entry points to expect. The table is filled later by
// BindEntryPoints, so operations called through a freshly built loader raise.
TKInterbaseLibraryLoader::TKInterbaseLibraryLoader(std::vector<std::string> candidateNames,
                                                   TKInterbaseApiVersion version)
    : TKNativeLibraryLoader(std::move(candidateNames)), version_(version) {}

// Rebuilds the whole table from the library now loaded. The result is that of the base class
// alone: a client that lacks some function still binds successfully, and the gap shows up later as
// an Exception from the one operation that needs it. This lets older clients serve the operations
// they do have.
bool TKInterbaseLibraryLoader::BindEntryPoints() {
  // The base class does its own binding first; its answer is kept while the table is filled, and
  // the table is filled whatever that answer is.
  bool loaded = TKNativeLibraryLoader::BindEntryPoints();
  // The slots are collected in a local table and copied over in one assignment, so nothing from an
  // earlier binding survives in entryPoints_. A slot that is not assigned below keeps the value
  // this declaration gives it, which has to be null for Bound to notice it.
  TKInterbaseEntryPoints table;
// The slot name doubles as the exported symbol name. For isc_free the macro expands to a lookup of
// "isc_free" whose result is cast to the declared type of table.isc_free. That cast is unchecked,
// so the type declared for a slot must match the client's real signature and calling convention.
#define KELVO_BIND_SLOT(name)                                                                      \
  table.name = reinterpret_cast<decltype(table.name)>(GetEntryPoint(#name));
  // These entry points are looked up for both API versions.
  KELVO_ISC_COMMON_ENTRY_POINTS(KELVO_BIND_SLOT)
  if (version_ != avInterbase5) {
    // Left out for avInterbase5 even when the library found does export these functions, as a
    // Firebird client would. A driver on the Interbase 5 loader therefore behaves the same
    // whichever candidate library was picked.
    KELVO_ISC_V6_ENTRY_POINTS(KELVO_BIND_SLOT)
  }
  // Looked up without regard to version_, since the candidate names include Firebird clients for
  // both loaders. On a client without them the slots are expected to be null, which
  // CanCancelOperation and CanReportSqlState report as false.
  KELVO_FB_OPTIONAL_ENTRY_POINTS(KELVO_BIND_SLOT)
#undef KELVO_BIND_SLOT
  entryPoints_ = table;
  return loaded;
}

void TKInterbaseLibraryLoader::UnloadLibrary() {
  // Emptied before the library is released: in the opposite order the table would for a moment
  // hold addresses of code that may no longer be mapped.
  entryPoints_ = TKInterbaseEntryPoints{};
  TKNativeLibraryLoader::UnloadLibrary();
}

// Reads one slot of the loader's table, chosen by a pointer to member, and returns it with its
// exact function type, so the compiler checks the arguments of the call that follows. The name is
// used only for the error message. The table is read anew on each call, so a library that is
// unloaded or bound again takes effect at once; the returned pointer should not be stored beyond
// the call.
template <class F>
F TKAbstractInterbasePlainDriver::Bound(F TKInterbaseEntryPoints::*slot, const char* name) const {
  F entryPoint = loader_.GetEntryPoints().*slot;
  // A null slot means that the library is not loaded, that it lacks the function, or that the
  // loader's version left it out. The message does not tell these cases apart, but it does name
  // the entry point.
  if (!entryPoint) throw Exception(Format("%s: %s", MsgUnsupportedOperation, name));
  return entryPoint;
}

// Takes the slot and the name for the error message from one token, so the two cannot drift apart.
// KELVO_BOUND(isc_free) becomes Bound(&TKInterbaseEntryPoints::isc_free, "isc_free"), and the
// parentheses after it at the point of use are the client call itself.
#define KELVO_BOUND(name) Bound(&TKInterbaseEntryPoints::name, #name)

// Shows the pattern of the forwarding operations below: fetch the bound function, call it with the
// arguments in the client's order, hand back its status. A failure reported by the client is not
// turned into an exception; Exception here only means that the entry point is not bound.
ISC_STATUS TKAbstractInterbasePlainDriver::AttachDatabase(ISC_STATUS* status, short nameLength,
                                                          const ISC_SCHAR* name,
                                                          isc_db_handle* database, short dpbLength,
                                                          const ISC_SCHAR* dpb) {
  return KELVO_BOUND(isc_attach_database)(status, nameLength, name, database, dpbLength, dpb);
}

ISC_STATUS TKAbstractInterbasePlainDriver::DetachDatabase(ISC_STATUS* status,
                                                          isc_db_handle* database) {
  return KELVO_BOUND(isc_detach_database)(status, database);
}

ISC_STATUS TKAbstractInterbasePlainDriver::DropDatabase(ISC_STATUS* status,
                                                        isc_db_handle* database) {
  return KELVO_BOUND(isc_drop_database)(status, database);
}

ISC_STATUS TKAbstractInterbasePlainDriver::DatabaseInfo(ISC_STATUS* status, isc_db_handle* database,
                                                        short itemsLength, const ISC_SCHAR* items,
                                                        short bufferLength, ISC_SCHAR* buffer) {
  return KELVO_BOUND(isc_database_info)(status, database, itemsLength, items, bufferLength, buffer);
}

ISC_STATUS TKAbstractInterbasePlainDriver::ArrayGenSdl(ISC_STATUS* status,
                                                       const ISC_ARRAY_DESC* descriptor,
                                                       ISC_SHORT* sdlBufferLength,
                                                       ISC_UCHAR* sdlBuffer, ISC_SHORT* sdlLength) {
  return KELVO_BOUND(isc_array_gen_sdl)(status, descriptor, sdlBufferLength, sdlBuffer, sdlLength);
}

// The handles, the array id and the slice length go on as pointers, so what the client writes
// through them reaches the caller's own variables.
ISC_STATUS TKAbstractInterbasePlainDriver::ArrayGetSlice(
    ISC_STATUS* status, isc_db_handle* database, isc_tr_handle* transaction, ISC_QUAD* arrayId,
    const ISC_ARRAY_DESC* descriptor, void* slice, ISC_LONG* sliceLength) {
  return KELVO_BOUND(isc_array_get_slice)(status, database, transaction, arrayId, descriptor, slice,
                                          sliceLength);
}

ISC_STATUS TKAbstractInterbasePlainDriver::ArrayLookupBounds(
    ISC_STATUS* status, isc_db_handle* database, isc_tr_handle* transaction,
    const ISC_SCHAR* tableName, const ISC_SCHAR* columnName, ISC_ARRAY_DESC* descriptor) {
  return KELVO_BOUND(isc_array_lookup_bounds)(status, database, transaction, tableName, columnName,
                                              descriptor);
}

ISC_STATUS TKAbstractInterbasePlainDriver::ArrayLookupDesc(
    ISC_STATUS* status, isc_db_handle* database, isc_tr_handle* transaction,
    const ISC_SCHAR* tableName, const ISC_SCHAR* columnName, ISC_ARRAY_DESC* descriptor) {
  return KELVO_BOUND(isc_array_lookup_desc)(status, database, transaction, tableName, columnName,
                                            descriptor);
}

ISC_STATUS
TKAbstractInterbasePlainDriver::ArraySetDesc(ISC_STATUS* status, const ISC_SCHAR* tableName,
                                             const ISC_SCHAR* columnName, const short* sqlDType,
                                             const short* sqlLength, const short* dimensions,
                                             ISC_ARRAY_DESC* descriptor) {
  return KELVO_BOUND(isc_array_set_desc)(status, tableName, columnName, sqlDType, sqlLength,
                                         dimensions, descriptor);
}

ISC_STATUS TKAbstractInterbasePlainDriver::ArrayPutSlice(
    ISC_STATUS* status, isc_db_handle* database, isc_tr_handle* transaction, ISC_QUAD* arrayId,
    const ISC_ARRAY_DESC* descriptor, void* slice, ISC_LONG* sliceLength) {
  return KELVO_BOUND(isc_array_put_slice)(status, database, transaction, arrayId, descriptor, slice,
                                          sliceLength);
}

// The block goes back to the library that allocated it. It therefore has to be released before the
// loader unloads that library, because afterwards the slot is null and this raises.
ISC_LONG TKAbstractInterbasePlainDriver::FreeClientMemory(ISC_SCHAR* block) {
  return KELVO_BOUND(isc_free)(block);
}

ISC_LONG TKAbstractInterbasePlainDriver::SqlCode(const ISC_STATUS* status) {
  return KELVO_BOUND(isc_sqlcode)(status);
}

// The client function returns nothing, so the missing entry point is the only failure a caller can
// learn of here.
void TKAbstractInterbasePlainDriver::SqlInterprete(short sqlCode, ISC_SCHAR* buffer,
                                                   short bufferLength) {
  KELVO_BOUND(isc_sql_interprete)(sqlCode, buffer, bufferLength);
}

ISC_LONG TKAbstractInterbasePlainDriver::Interprete(ISC_SCHAR* buffer, ISC_STATUS** status) {
  return KELVO_BOUND(isc_interprete)(buffer, status);
}

ISC_STATUS TKAbstractInterbasePlainDriver::StartMultiple(ISC_STATUS* status,
                                                         isc_tr_handle* transaction,
                                                         short databaseCount, void* records) {
  return KELVO_BOUND(isc_start_multiple)(status, transaction, databaseCount, records);
}

ISC_STATUS TKAbstractInterbasePlainDriver::RollbackTransaction(ISC_STATUS* status,
                                                               isc_tr_handle* transaction) {
  return KELVO_BOUND(isc_rollback_transaction)(status, transaction);
}

// Goes through the common check even in the Interbase 5 driver, which does not override it: where
// the slot was not bound, the caller gets the general unsupported-operation message with the name
// isc_rollback_retaining.
ISC_STATUS TKAbstractInterbasePlainDriver::RollbackRetaining(ISC_STATUS* status,
                                                             isc_tr_handle* transaction) {
  return KELVO_BOUND(isc_rollback_retaining)(status, transaction);
}

ISC_STATUS TKAbstractInterbasePlainDriver::CommitRetaining(ISC_STATUS* status,
                                                           isc_tr_handle* transaction) {
  return KELVO_BOUND(isc_commit_retaining)(status, transaction);
}

ISC_STATUS TKAbstractInterbasePlainDriver::CommitTransaction(ISC_STATUS* status,
                                                             isc_tr_handle* transaction) {
  return KELVO_BOUND(isc_commit_transaction)(status, transaction);
}

ISC_STATUS TKAbstractInterbasePlainDriver::DsqlAllocateStatement(ISC_STATUS* status,
                                                                 isc_db_handle* database,
                                                                 isc_stmt_handle* statement) {
  return KELVO_BOUND(isc_dsql_allocate_statement)(status, database, statement);
}

// A separate client function and not a variant of the one above, so either can be missing without
// affecting the other; there is no fallback between them.
ISC_STATUS TKAbstractInterbasePlainDriver::DsqlAllocStatement2(ISC_STATUS* status,
                                                               isc_db_handle* database,
                                                               isc_stmt_handle* statement) {
  return KELVO_BOUND(isc_dsql_alloc_statement2)(status, database, statement);
}

ISC_STATUS TKAbstractInterbasePlainDriver::DsqlDescribe(ISC_STATUS* status,
                                                        isc_stmt_handle* statement,
                                                        unsigned short dialect, XSQLDA* sqlda) {
  return KELVO_BOUND(isc_dsql_describe)(status, statement, dialect, sqlda);
}

ISC_STATUS TKAbstractInterbasePlainDriver::DsqlDescribeBind(ISC_STATUS* status,
                                                            isc_stmt_handle* statement,
                                                            unsigned short dialect, XSQLDA* sqlda) {
  return KELVO_BOUND(isc_dsql_describe_bind)(status, statement, dialect, sqlda);
}

ISC_STATUS TKAbstractInterbasePlainDriver::DsqlExecute(ISC_STATUS* status,
                                                       isc_tr_handle* transaction,
                                                       isc_stmt_handle* statement,
                                                       unsigned short dialect,
                                                       const XSQLDA* sqlda) {
  return KELVO_BOUND(isc_dsql_execute)(status, transaction, statement, dialect, sqlda);
}

// Differs from DsqlExecute in taking a second descriptor. The input descriptor goes first and the
// output descriptor second, and since both have the same type the compiler would not notice a
// swap.
ISC_STATUS
TKAbstractInterbasePlainDriver::DsqlExecute2(ISC_STATUS* status, isc_tr_handle* transaction,
                                             isc_stmt_handle* statement, unsigned short dialect,
                                             const XSQLDA* inSqlda, const XSQLDA* outSqlda) {
  return KELVO_BOUND(isc_dsql_execute2)(status, transaction, statement, dialect, inSqlda, outSqlda);
}

ISC_STATUS TKAbstractInterbasePlainDriver::DsqlExecuteImmediate(
    ISC_STATUS* status, isc_db_handle* database, isc_tr_handle* transaction, unsigned short length,
    const ISC_SCHAR* sql, unsigned short dialect, const XSQLDA* sqlda) {
  return KELVO_BOUND(isc_dsql_execute_immediate)(status, database, transaction, length, sql,
                                                 dialect, sqlda);
}

ISC_STATUS TKAbstractInterbasePlainDriver::DsqlFetch(ISC_STATUS* status, isc_stmt_handle* statement,
                                                     unsigned short dialect, const XSQLDA* sqlda) {
  return KELVO_BOUND(isc_dsql_fetch)(status, statement, dialect, sqlda);
}

ISC_STATUS TKAbstractInterbasePlainDriver::DsqlFreeStatement(ISC_STATUS* status,
                                                             isc_stmt_handle* statement,
                                                             unsigned short option) {
  return KELVO_BOUND(isc_dsql_free_statement)(status, statement, option);
}

ISC_STATUS TKAbstractInterbasePlainDriver::DsqlPrepare(ISC_STATUS* status,
                                                       isc_tr_handle* transaction,
                                                       isc_stmt_handle* statement,
                                                       unsigned short length, const ISC_SCHAR* sql,
                                                       unsigned short dialect, XSQLDA* sqlda) {
  return KELVO_BOUND(isc_dsql_prepare)(status, transaction, statement, length, sql, dialect, sqlda);
}

ISC_STATUS TKAbstractInterbasePlainDriver::DsqlSetCursorName(ISC_STATUS* status,
                                                             isc_stmt_handle* statement,
                                                             const ISC_SCHAR* cursorName,
                                                             unsigned short type) {
  return KELVO_BOUND(isc_dsql_set_cursor_name)(status, statement, cursorName, type);
}

ISC_STATUS TKAbstractInterbasePlainDriver::DsqlSqlInfo(ISC_STATUS* status,
                                                       isc_stmt_handle* statement,
                                                       short itemsLength, const ISC_SCHAR* items,
                                                       short bufferLength, ISC_SCHAR* buffer) {
  return KELVO_BOUND(isc_dsql_sql_info)(status, statement, itemsLength, items, bufferLength,
                                        buffer);
}

// The parameter block has an unsigned length and unsigned bytes here, but a signed length and
// plain characters in CreateBlob2. Each signature follows its own slot's type, so making the two
// alike would need a conversion in the call.
ISC_STATUS TKAbstractInterbasePlainDriver::OpenBlob2(ISC_STATUS* status, isc_db_handle* database,
                                                     isc_tr_handle* transaction,
                                                     isc_blob_handle* blob, ISC_QUAD* blobId,
                                                     ISC_USHORT bpbLength, const ISC_UCHAR* bpb) {
  return KELVO_BOUND(isc_open_blob2)(status, database, transaction, blob, blobId, bpbLength, bpb);
}

ISC_STATUS TKAbstractInterbasePlainDriver::CreateBlob2(ISC_STATUS* status, isc_db_handle* database,
                                                       isc_tr_handle* transaction,
                                                       isc_blob_handle* blob, ISC_QUAD* blobId,
                                                       short bpbLength, const ISC_SCHAR* bpb) {
  return KELVO_BOUND(isc_create_blob2)(status, database, transaction, blob, blobId, bpbLength, bpb);
}

ISC_STATUS TKAbstractInterbasePlainDriver::BlobInfo(ISC_STATUS* status, isc_blob_handle* blob,
                                                    short itemsLength, const ISC_SCHAR* items,
                                                    short bufferLength, ISC_SCHAR* buffer) {
  return KELVO_BOUND(isc_blob_info)(status, blob, itemsLength, items, bufferLength, buffer);
}

ISC_STATUS TKAbstractInterbasePlainDriver::CloseBlob(ISC_STATUS* status, isc_blob_handle* blob) {
  return KELVO_BOUND(isc_close_blob)(status, blob);
}

ISC_STATUS TKAbstractInterbasePlainDriver::CancelBlob(ISC_STATUS* status, isc_blob_handle* blob) {
  return KELVO_BOUND(isc_cancel_blob)(status, blob);
}

ISC_STATUS TKAbstractInterbasePlainDriver::GetSegment(ISC_STATUS* status, isc_blob_handle* blob,
                                                      unsigned short* actualLength,
                                                      unsigned short bufferLength,
                                                      ISC_SCHAR* buffer) {
  return KELVO_BOUND(isc_get_segment)(status, blob, actualLength, bufferLength, buffer);
}

ISC_STATUS TKAbstractInterbasePlainDriver::PutSegment(ISC_STATUS* status, isc_blob_handle* blob,
                                                      unsigned short length,
                                                      const ISC_SCHAR* buffer) {
  return KELVO_BOUND(isc_put_segment)(status, blob, length, buffer);
}

// The output array comes first here, without a status vector, unlike the other event operations.
void TKAbstractInterbasePlainDriver::EventCounts(ISC_ULONG* counts, short bufferLength,
                                                 ISC_UCHAR* eventBuffer,
                                                 const ISC_UCHAR* resultBuffer) {
  KELVO_BOUND(isc_event_counts)(counts, bufferLength, eventBuffer, resultBuffer);
}

ISC_STATUS TKAbstractInterbasePlainDriver::CancelEvents(ISC_STATUS* status, isc_db_handle* database,
                                                        ISC_LONG* eventId) {
  return KELVO_BOUND(isc_cancel_events)(status, database, eventId);
}

ISC_STATUS TKAbstractInterbasePlainDriver::QueEvents(ISC_STATUS* status, isc_db_handle* database,
                                                     ISC_LONG* eventId, short length,
                                                     const ISC_UCHAR* eventBuffer,
                                                     ISC_EVENT_CALLBACK callback,
                                                     void* callbackArgument) {
  return KELVO_BOUND(isc_que_events)(status, database, eventId, length, eventBuffer, callback,
                                     callbackArgument);
}

// The entry point is optional, so a caller that does not want an Exception asks CanCancelOperation
// first. The same loader table serves both, so the answer holds until the library is bound again
// or unloaded.
ISC_STATUS TKAbstractInterbasePlainDriver::CancelOperation(ISC_STATUS* status,
                                                           isc_db_handle* database,
                                                           ISC_USHORT kind) {
  return KELVO_BOUND(fb_cancel_operation)(status, database, kind);
}

void TKAbstractInterbasePlainDriver::SqlState(ISC_SCHAR* buffer, const ISC_STATUS* status) {
  KELVO_BOUND(fb_sqlstate)(buffer, status);
}

// Looks at the slot directly instead of using Bound, because Bound throws and an exception leaving
// a noexcept function would end the program. The answer is also false while no library is bound.
bool TKAbstractInterbasePlainDriver::CanCancelOperation() const noexcept {
  return loader_.GetEntryPoints().fb_cancel_operation != nullptr;
}

// Asks about its own slot: a client may offer one optional entry point without the other, so
// neither test can stand in for both.
bool TKAbstractInterbasePlainDriver::CanReportSqlState() const noexcept {
  return loader_.GetEntryPoints().fb_sqlstate != nullptr;
}

// In the decoding operations the client value comes first and the time structure is the output;
// the encoding operations take them the other way round. The structure is a void pointer, so the
// compiler will not catch a wrong type there.
void TKAbstractInterbasePlainDriver::DecodeClientDate(const ISC_QUAD* date, void* timeStructure) {
  KELVO_BOUND(isc_decode_date)(date, timeStructure);
}

void TKAbstractInterbasePlainDriver::EncodeClientDate(const void* timeStructure, ISC_QUAD* date) {
  KELVO_BOUND(isc_encode_date)(timeStructure, date);
}

ISC_LONG TKAbstractInterbasePlainDriver::VaxInteger(const ISC_SCHAR* buffer, short length) {
  return KELVO_BOUND(isc_vax_integer)(buffer, length);
}

// This and the five conversions after it are what the Interbase 5 driver overrides; other drivers
// on this base reach the client through them.
void TKAbstractInterbasePlainDriver::DecodeSqlDate(const ISC_DATE* date, void* timeStructure) {
  KELVO_BOUND(isc_decode_sql_date)(date, timeStructure);
}

void TKAbstractInterbasePlainDriver::DecodeSqlTime(const ISC_TIME* time, void* timeStructure) {
  KELVO_BOUND(isc_decode_sql_time)(time, timeStructure);
}

void TKAbstractInterbasePlainDriver::DecodeTimestamp(const ISC_TIMESTAMP* timestamp,
                                                     void* timeStructure) {
  KELVO_BOUND(isc_decode_timestamp)(timestamp, timeStructure);
}

void TKAbstractInterbasePlainDriver::EncodeSqlDate(const void* timeStructure, ISC_DATE* date) {
  KELVO_BOUND(isc_encode_sql_date)(timeStructure, date);
}

void TKAbstractInterbasePlainDriver::EncodeSqlTime(const void* timeStructure, ISC_TIME* time) {
  KELVO_BOUND(isc_encode_sql_time)(timeStructure, time);
}

void TKAbstractInterbasePlainDriver::EncodeTimestamp(const void* timeStructure,
                                                     ISC_TIMESTAMP* timestamp) {
  KELVO_BOUND(isc_encode_timestamp)(timeStructure, timestamp);
}

// Fixes the number of databases at 1, so exactly one group of three arguments follows the count.
// With a parameter block of 4 bytes the client receives (status, transaction, 1, database, 4,
// tpb). Nothing checks types behind the count, so order and widths must be kept exactly; the
// explicit int is the width in which the client reads the length.
ISC_STATUS TKAbstractInterbasePlainDriver::StartTransactionVarArgs(ISC_STATUS* status,
                                                                   isc_tr_handle* transaction,
                                                                   isc_db_handle* database,
                                                                   unsigned short tpbLength,
                                                                   const ISC_SCHAR* tpb) {
  // The variadic arguments are read back as (handle address, int, block address).
  return KELVO_BOUND(isc_start_transaction)(status, transaction, 1, database,
                                            static_cast<int>(tpbLength), tpb);
}

// Spreads a list of names over the fixed argument slots of a variadic call. With two names,
// names[0] and names[1] are set, names[2] to names[14] stay null, and the count passed is 2. The
// strings are not copied here, so they must stay valid and zero-terminated during the call.
ISC_LONG TKAbstractInterbasePlainDriver::EventBlock(ISC_UCHAR** eventBuffer,
                                                    ISC_UCHAR** resultBuffer,
                                                    std::span<const char* const> eventNames) {
  // Fetched before the names are examined, so without a bound entry point that is the error
  // raised, even when there are also too many names.
  auto eventBlock = KELVO_BOUND(isc_event_block);
  // Must come before the copy below, which would otherwise write past the end of names. The limit
  // also keeps the count within ISC_USHORT, so the cast below loses nothing.
  if (eventNames.size() > MaxEventNames)
    throw Exception(Format("%s: isc_event_block takes at most %d event names",
                           MsgUnsupportedOperation, MaxEventNames));
  // A variadic call needs its arity at compile time: pass every slot and let
  // the count tell the client how many it reads.
  const char* names[MaxEventNames] = {};
  // An empty list copies nothing and leads to a call with a count of 0.
  std::copy(eventNames.begin(), eventNames.end(), names);
  // The call spells out fifteen slots, names[0] to names[14]. MaxEventNames and this list have to
  // change together: a larger limit alone would give the client a count above the number of
  // arguments passed.
  return eventBlock(eventBuffer, resultBuffer, static_cast<ISC_USHORT>(eventNames.size()), names[0],
                    names[1], names[2], names[3], names[4], names[5], names[6], names[7], names[8],
                    names[9], names[10], names[11], names[12], names[13], names[14]);
}

#undef KELVO_BOUND

// Stores only a reference to the shared loader, so drivers built this way see the same table and
// the same unloading.
TKInterbase5PlainDriver::TKInterbase5PlainDriver() noexcept
    : TKAbstractInterbasePlainDriver(interbase5Loader) {}

std::string TKInterbase5PlainDriver::GetProtocol() const {
  return "interbase-5";
}

std::string TKInterbase5PlainDriver::GetDescription() const {
  return "Native Plain Driver for Interbase 5+";
}

// This and the next five overrides raise whatever the loader's table holds, so they do so even if
// the driver was given a loader that bound the conversions. The parameters are unnamed because
// they are not read; output structures are left untouched. Without the overrides the call would
// still fail on an Interbase 5 loader, but with the general message from Bound.
void TKInterbase5PlainDriver::DecodeSqlDate(const ISC_DATE*, void*) {
  throw Exception(MsgNoDecodeSqlDate);
}

void TKInterbase5PlainDriver::DecodeSqlTime(const ISC_TIME*, void*) {
  throw Exception(MsgNoDecodeSqlTime);
}

void TKInterbase5PlainDriver::DecodeTimestamp(const ISC_TIMESTAMP*, void*) {
  throw Exception(MsgNoDecodeSqlTimestamp);
}

void TKInterbase5PlainDriver::EncodeSqlDate(const void*, ISC_DATE*) {
  throw Exception(MsgNoEncodeSqlDate);
}

void TKInterbase5PlainDriver::EncodeSqlTime(const void*, ISC_TIME*) {
  throw Exception(MsgNoEncodeSqlTime);
}

void TKInterbase5PlainDriver::EncodeTimestamp(const void*, ISC_TIMESTAMP*) {
  throw Exception(MsgNoEncodeSqlTimestamp);
}

// Overrides no client operation: the difference from the Interbase 5 driver lies in the loader,
// whose table includes the version 6 entry points, and in the date and time conversions being left
// to the base class.
TKInterbase6PlainDriver::TKInterbase6PlainDriver() noexcept
    : TKAbstractInterbasePlainDriver(interbase6Loader) {}

std::string TKInterbase6PlainDriver::GetProtocol() const {
  return "interbase-6";
}

std::string TKInterbase6PlainDriver::GetDescription() const {
  return "Native Plain Driver for Interbase 6+";
}

} // namespace kelvo
