// The Interbase client binding: one operation per client entry point, called
// through the entry-point table of the binding's loader, and the Interbase 5
// and 6 bindings.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "kelvo/plain/KPlainDriver.h"
#include "kelvo/plain/KPlainFirebirdInterbaseConstants.h"
#include "kelvo/plain/KPlainLoader.h"

namespace kelvo {

// The candidate file names of the Interbase-era client library on this
// platform, in the order they are tried.
std::vector<std::string> InterbaseClientLibraryNames();

// Which entry points a client version exports.
enum TKInterbaseApiVersion {
  // BindEntryPoints tests for this value alone, so an enumerator added later would get the version
  // 6 entry points unless that test is changed too.
  avInterbase5, // without the retaining rollback and the SQL date/time conversions
  avInterbase6  // every entry point of the binding
};

// A loader that fills a table of client entry points after loading.
class TKInterbaseLibraryLoader : public TKNativeLibraryLoader {
public:
  // The names are taken by value and moved on to the base class; version decides for the life of
  // the loader which entry points are looked up.
  TKInterbaseLibraryLoader(std::vector<std::string> candidateNames, TKInterbaseApiVersion version);

  // Needs the library to be loaded, since it looks symbols up in it. A true result does not
  // promise that every slot is filled; test a slot, or be ready for the Exception.
  bool BindEntryPoints() override;
  // Also empties the table, so nothing calls into a released library.
  void UnloadLibrary() override;

  // Returns the live table and not a copy: its slots change when the loader binds or unloads, so
  // read a slot just before using it.
  const TKInterbaseEntryPoints& GetEntryPoints() const noexcept { return entryPoints_; }
  // The version the loader was built for, not one detected in the library that was found.
  TKInterbaseApiVersion GetApiVersion() const noexcept { return version_; }

private:
  // Set once by the constructor; BindEntryPoints reads it on each binding.
  TKInterbaseApiVersion version_;
  // Replaced as a whole by BindEntryPoints and reset to null slots by UnloadLibrary; no other
  // method changes it.
  TKInterbaseEntryPoints entryPoints_;
};

// Every operation passes its arguments to the client entry point of the same
// name and returns its result unchanged. An entry point that is not bound
// (library not loaded, or lacking it) is never called: the operation raises
// Exception instead.
class IKInterbasePlainDriver : public virtual IKPlainDriver {
public:
  // The handle that database points to must be zero on entry; the client fills it on success. As
  // in the other operations with a status vector, the caller has to examine the status after the
  // call, since a refused connection does not raise. The two lengths belong to the pointers that
  // follow them, and a nameLength of 0 tells the client that name is zero-terminated.
  virtual ISC_STATUS AttachDatabase(ISC_STATUS* status, short nameLength, const ISC_SCHAR* name,
                                    isc_db_handle* database, short dpbLength,
                                    const ISC_SCHAR* dpb) = 0;
  // On success the client sets the handle back to zero, so the variable can be used for a new
  // attachment.
  virtual ISC_STATUS DetachDatabase(ISC_STATUS* status, isc_db_handle* database) = 0;
  // Deletes the attached database itself, not just the connection to it.
  virtual ISC_STATUS DropDatabase(ISC_STATUS* status, isc_db_handle* database) = 0;
  // items is a list of request bytes, and the answer arrives in buffer as a run of item byte,
  // two-byte length and value. The numbers have their low byte first, so read them with VaxInteger
  // and not by casting the buffer.
  virtual ISC_STATUS DatabaseInfo(ISC_STATUS* status, isc_db_handle* database, short itemsLength,
                                  const ISC_SCHAR* items, short bufferLength,
                                  ISC_SCHAR* buffer) = 0;
  virtual ISC_STATUS ArrayGenSdl(ISC_STATUS* status, const ISC_ARRAY_DESC* descriptor,
                                 ISC_SHORT* sdlBufferLength, ISC_UCHAR* sdlBuffer,
                                 ISC_SHORT* sdlLength) = 0;
  // sliceLength works in both directions: it gives the size of slice in bytes on entry and the
  // number of bytes delivered on return, so set it again before each call.
  virtual ISC_STATUS ArrayGetSlice(ISC_STATUS* status, isc_db_handle* database,
                                   isc_tr_handle* transaction, ISC_QUAD* arrayId,
                                   const ISC_ARRAY_DESC* descriptor, void* slice,
                                   ISC_LONG* sliceLength) = 0;
  // Fills the descriptor from the database's own metadata, including the bounds of each dimension,
  // whereas ArrayLookupDesc leaves the bounds for the caller to set.
  virtual ISC_STATUS ArrayLookupBounds(ISC_STATUS* status, isc_db_handle* database,
                                       isc_tr_handle* transaction, const ISC_SCHAR* tableName,
                                       const ISC_SCHAR* columnName, ISC_ARRAY_DESC* descriptor) = 0;
  virtual ISC_STATUS ArrayLookupDesc(ISC_STATUS* status, isc_db_handle* database,
                                     isc_tr_handle* transaction, const ISC_SCHAR* tableName,
                                     const ISC_SCHAR* columnName, ISC_ARRAY_DESC* descriptor) = 0;
  // Builds the descriptor from the caller's values alone; it takes no database or transaction
  // handle, so nothing is compared with the real column. The type, length and dimension count are
  // passed by address.
  virtual ISC_STATUS ArraySetDesc(ISC_STATUS* status, const ISC_SCHAR* tableName,
                                  const ISC_SCHAR* columnName, const short* sqlDType,
                                  const short* sqlLength, const short* dimensions,
                                  ISC_ARRAY_DESC* descriptor) = 0;
  // The client writes the id of the stored array to arrayId, and the caller has to put that id
  // into the row for the array to belong to it.
  virtual ISC_STATUS ArrayPutSlice(ISC_STATUS* status, isc_db_handle* database,
                                   isc_tr_handle* transaction, ISC_QUAD* arrayId,
                                   const ISC_ARRAY_DESC* descriptor, void* slice,
                                   ISC_LONG* sliceLength) = 0;
  // For memory the client library allocated, such as the buffers from EventBlock. Do not release
  // those with delete or free, and do not pass memory of the program's own here.
  virtual ISC_LONG FreeClientMemory(ISC_SCHAR* block) = 0;
  // Reduces a status vector to one SQL error code, which SqlInterprete can turn into text. That
  // operation takes a short, so the value is narrowed on the way.
  virtual ISC_LONG SqlCode(const ISC_STATUS* status) = 0;
  virtual void SqlInterprete(short sqlCode, ISC_SCHAR* buffer, short bufferLength) = 0;
  // Produces one message per call and moves the caller's pointer on to the next one, so it is
  // called repeatedly until it returns 0. Pass the address of a copy of the pointer, not of the
  // only one. No buffer length is passed, so buffer must be large enough for any message.
  virtual ISC_LONG Interprete(ISC_SCHAR* buffer, ISC_STATUS** status) = 0;
  // Starts a transaction on one database (the client's variadic form with a
  // count of 1).
  virtual ISC_STATUS StartTransactionVarArgs(ISC_STATUS* status, isc_tr_handle* transaction,
                                             isc_db_handle* database, unsigned short tpbLength,
                                             const ISC_SCHAR* tpb) = 0;
  // The form for a transaction that spans several databases: records points to databaseCount
  // consecutive blocks, each describing one database and its transaction parameters. The pointer
  // is untyped, so a count that does not match the array goes unnoticed.
  virtual ISC_STATUS StartMultiple(ISC_STATUS* status, isc_tr_handle* transaction,
                                   short databaseCount, void* records) = 0;
  // Ends the transaction and clears its handle on success, as CommitTransaction does.
  virtual ISC_STATUS RollbackTransaction(ISC_STATUS* status, isc_tr_handle* transaction) = 0;
  // Undoes the work but keeps the handle usable, as CommitRetaining does after saving it. A
  // transaction kept this way still has to be ended by one of the plain forms.
  virtual ISC_STATUS RollbackRetaining(ISC_STATUS* status, isc_tr_handle* transaction) = 0;
  virtual ISC_STATUS CommitRetaining(ISC_STATUS* status, isc_tr_handle* transaction) = 0;
  virtual ISC_STATUS CommitTransaction(ISC_STATUS* status, isc_tr_handle* transaction) = 0;
  // The statement handle must be zero on entry. It stays allocated until DsqlFreeStatement drops
  // it.
  virtual ISC_STATUS DsqlAllocateStatement(ISC_STATUS* status, isc_db_handle* database,
                                           isc_stmt_handle* statement) = 0;
  // Like DsqlAllocateStatement, except that the client releases the statement by itself when the
  // database is detached.
  virtual ISC_STATUS DsqlAllocStatement2(ISC_STATUS* status, isc_db_handle* database,
                                         isc_stmt_handle* statement) = 0;
  // Describes the result columns of a prepared statement. If the descriptor has room for 5 columns
  // and the statement yields 8, the client sets sqld to 8 while sqln is still 5; the caller then
  // allocates room for 8 and calls again.
  virtual ISC_STATUS DsqlDescribe(ISC_STATUS* status, isc_stmt_handle* statement,
                                  unsigned short dialect, XSQLDA* sqlda) = 0;
  // The counterpart for input parameters: the same check of sqld against sqln applies, counting
  // parameters instead of columns.
  virtual ISC_STATUS DsqlDescribeBind(ISC_STATUS* status, isc_stmt_handle* statement,
                                      unsigned short dialect, XSQLDA* sqlda) = 0;
  // sqlda holds the input parameters, and null is passed where there are none. For a query this
  // opens the cursor, and the rows then come through DsqlFetch.
  virtual ISC_STATUS DsqlExecute(ISC_STATUS* status, isc_tr_handle* transaction,
                                 isc_stmt_handle* statement, unsigned short dialect,
                                 const XSQLDA* sqlda) = 0;
  // For statements that give back a single row: outSqlda receives it directly, with no cursor and
  // no DsqlFetch.
  virtual ISC_STATUS DsqlExecute2(ISC_STATUS* status, isc_tr_handle* transaction,
                                  isc_stmt_handle* statement, unsigned short dialect,
                                  const XSQLDA* inSqlda, const XSQLDA* outSqlda) = 0;
  // Prepares and runs the text in one step and keeps no statement handle, so it suits statements
  // that run once and return no rows.
  virtual ISC_STATUS DsqlExecuteImmediate(ISC_STATUS* status, isc_db_handle* database,
                                          isc_tr_handle* transaction, unsigned short length,
                                          const ISC_SCHAR* sql, unsigned short dialect,
                                          const XSQLDA* sqlda) = 0;
  // Returns 0 for a row and 100 when there are no more. Since the result is passed on unchanged,
  // 100 has to be treated as the end of the data and not as an error. The variables in sqlda must
  // already point to buffers big enough for the columns.
  virtual ISC_STATUS DsqlFetch(ISC_STATUS* status, isc_stmt_handle* statement,
                               unsigned short dialect, const XSQLDA* sqlda) = 0;
  // option decides how far this goes: DSQL_close only closes the cursor, so the prepared statement
  // can be executed again, while DSQL_drop releases the statement and its handle.
  virtual ISC_STATUS DsqlFreeStatement(ISC_STATUS* status, isc_stmt_handle* statement,
                                       unsigned short option) = 0;
  // The 16-bit length can state at most 65535 bytes; a length of 0 makes the client look for the
  // terminating zero instead. Converting a longer size to unsigned short would silently cut it:
  // 65546 becomes 10.
  virtual ISC_STATUS DsqlPrepare(ISC_STATUS* status, isc_tr_handle* transaction,
                                 isc_stmt_handle* statement, unsigned short length,
                                 const ISC_SCHAR* sql, unsigned short dialect, XSQLDA* sqlda) = 0;
  // Names the cursor so that a positioned UPDATE or DELETE can refer to its current row.
  virtual ISC_STATUS DsqlSetCursorName(ISC_STATUS* status, isc_stmt_handle* statement,
                                       const ISC_SCHAR* cursorName, unsigned short type) = 0;
  // Works like DatabaseInfo but for a prepared statement, with the same reply layout; the
  // statement type and row counts are typical requests.
  virtual ISC_STATUS DsqlSqlInfo(ISC_STATUS* status, isc_stmt_handle* statement, short itemsLength,
                                 const ISC_SCHAR* items, short bufferLength, ISC_SCHAR* buffer) = 0;
  // Opens an existing blob for reading: blobId is input and comes from a fetched row, and the blob
  // handle must be zero on entry.
  virtual ISC_STATUS OpenBlob2(ISC_STATUS* status, isc_db_handle* database,
                               isc_tr_handle* transaction, isc_blob_handle* blob, ISC_QUAD* blobId,
                               ISC_USHORT bpbLength, const ISC_UCHAR* bpb) = 0;
  // Here blobId is output: the client assigns the id of the new blob, which the caller then stores
  // in a row. Without that the blob does not outlive the transaction.
  virtual ISC_STATUS CreateBlob2(ISC_STATUS* status, isc_db_handle* database,
                                 isc_tr_handle* transaction, isc_blob_handle* blob,
                                 ISC_QUAD* blobId, short bpbLength, const ISC_SCHAR* bpb) = 0;
  virtual ISC_STATUS BlobInfo(ISC_STATUS* status, isc_blob_handle* blob, short itemsLength,
                              const ISC_SCHAR* items, short bufferLength, ISC_SCHAR* buffer) = 0;
  // Finishes the blob; for a new one this is what completes it, so its status deserves a check as
  // well.
  virtual ISC_STATUS CloseBlob(ISC_STATUS* status, isc_blob_handle* blob) = 0;
  // Gives the blob up: one that was being written is discarded instead of completed.
  virtual ISC_STATUS CancelBlob(ISC_STATUS* status, isc_blob_handle* blob) = 0;
  // One call delivers at most bufferLength bytes and sets actualLength to the number received. The
  // status isc_segment means that the rest of the segment is still to come, and isc_segstr_eof
  // that the blob is exhausted, so neither is a failure of the read.
  virtual ISC_STATUS GetSegment(ISC_STATUS* status, isc_blob_handle* blob,
                                unsigned short* actualLength, unsigned short bufferLength,
                                ISC_SCHAR* buffer) = 0;
  // The 16-bit length allows at most 65535 bytes per call, so larger data is split. A blob of
  // 150000 bytes takes three calls of 65535, 65535 and 18930 bytes.
  virtual ISC_STATUS PutSegment(ISC_STATUS* status, isc_blob_handle* blob, unsigned short length,
                                const ISC_SCHAR* buffer) = 0;
  // Hands the names on to the client's variadic isc_event_block; at most
  // MaxEventNames names.
  virtual ISC_LONG EventBlock(ISC_UCHAR** eventBuffer, ISC_UCHAR** resultBuffer,
                              std::span<const char* const> eventNames) = 0;
  // Compares the two buffers to find how often each event was posted and brings eventBuffer up to
  // date for the next wait. counts needs one element for each name that was given to EventBlock.
  virtual void EventCounts(ISC_ULONG* counts, short bufferLength, ISC_UCHAR* eventBuffer,
                           const ISC_UCHAR* resultBuffer) = 0;
  // Takes the id that QueEvents stored, so that id has to be kept for as long as the request is
  // pending.
  virtual ISC_STATUS CancelEvents(ISC_STATUS* status, isc_db_handle* database,
                                  ISC_LONG* eventId) = 0;
  // Returns at once; the client calls callback later, possibly on a thread of its own. The buffer,
  // callbackArgument and whatever it points to must live until then. A request covers one
  // notification, so the caller queues again to go on listening. length is the size EventBlock
  // returned.
  virtual ISC_STATUS QueEvents(ISC_STATUS* status, isc_db_handle* database, ISC_LONG* eventId,
                               short length, const ISC_UCHAR* eventBuffer,
                               ISC_EVENT_CALLBACK callback, void* callbackArgument) = 0;
  // Works on the older combined date and time value; the SQL date, time and timestamp types have
  // their own conversions below. The time structure is a C struct tm.
  virtual void DecodeClientDate(const ISC_QUAD* date, void* timeStructure) = 0;
  virtual void EncodeClientDate(const void* timeStructure, ISC_QUAD* date) = 0;
  // Reads an integer stored with its low byte first, whatever the byte order of the machine. The
  // bytes 0x10 0x27 with a length of 2 give 0x2710, which is 10000.
  virtual ISC_LONG VaxInteger(const ISC_SCHAR* buffer, short length) = 0;
  // This conversion and the five after it are unavailable in the Interbase 5 driver, which raises
  // for them, so code written against this interface has to allow for that.
  virtual void DecodeSqlDate(const ISC_DATE* date, void* timeStructure) = 0;
  virtual void DecodeSqlTime(const ISC_TIME* time, void* timeStructure) = 0;
  virtual void DecodeTimestamp(const ISC_TIMESTAMP* timestamp, void* timeStructure) = 0;
  virtual void EncodeSqlDate(const void* timeStructure, ISC_DATE* date) = 0;
  virtual void EncodeSqlTime(const void* timeStructure, ISC_TIME* time) = 0;
  virtual void EncodeTimestamp(const void* timeStructure, ISC_TIMESTAMP* timestamp) = 0;

  // Optional entry points (Firebird 2.5 and later); each raises Exception
  // when the loaded client lacks it, which the Can... operations tell first.
  // fb_cancel_operation: kind fb_cancel_raise makes the call the attachment
  // runs fail with isc_cancelled; fb_cancel_abort also closes the network
  // path, which frees a call waiting on it. Made from another thread than
  // the one in the call.
  virtual ISC_STATUS CancelOperation(ISC_STATUS* status, isc_db_handle* database,
                                     ISC_USHORT kind) = 0;
  // fb_sqlstate: the SQLSTATE of status, five characters and a zero, into
  // buffer (6 bytes).
  virtual void SqlState(ISC_SCHAR* buffer, const ISC_STATUS* status) = 0;
  // Does not raise, even with no library bound, and then returns false. Ask after loading, because
  // an earlier answer says nothing about the client.
  virtual bool CanCancelOperation() const noexcept = 0;
  virtual bool CanReportSqlState() const noexcept = 0;
};

// The operations of every Interbase/Firebird binding over one loader's table.
class TKAbstractInterbasePlainDriver : public TKAbstractPlainDriver,
                                       public virtual IKInterbasePlainDriver {
public:
  // The overrides in this class keep no state between calls: handles, buffers and status vectors
  // belong to the caller, and the class itself holds only the reference to its loader.
  ISC_STATUS AttachDatabase(ISC_STATUS* status, short nameLength, const ISC_SCHAR* name,
                            isc_db_handle* database, short dpbLength,
                            const ISC_SCHAR* dpb) override;
  ISC_STATUS DetachDatabase(ISC_STATUS* status, isc_db_handle* database) override;
  ISC_STATUS DropDatabase(ISC_STATUS* status, isc_db_handle* database) override;
  ISC_STATUS DatabaseInfo(ISC_STATUS* status, isc_db_handle* database, short itemsLength,
                          const ISC_SCHAR* items, short bufferLength, ISC_SCHAR* buffer) override;
  ISC_STATUS ArrayGenSdl(ISC_STATUS* status, const ISC_ARRAY_DESC* descriptor,
                         ISC_SHORT* sdlBufferLength, ISC_UCHAR* sdlBuffer,
                         ISC_SHORT* sdlLength) override;
  ISC_STATUS ArrayGetSlice(ISC_STATUS* status, isc_db_handle* database, isc_tr_handle* transaction,
                           ISC_QUAD* arrayId, const ISC_ARRAY_DESC* descriptor, void* slice,
                           ISC_LONG* sliceLength) override;
  ISC_STATUS ArrayLookupBounds(ISC_STATUS* status, isc_db_handle* database,
                               isc_tr_handle* transaction, const ISC_SCHAR* tableName,
                               const ISC_SCHAR* columnName, ISC_ARRAY_DESC* descriptor) override;
  ISC_STATUS ArrayLookupDesc(ISC_STATUS* status, isc_db_handle* database,
                             isc_tr_handle* transaction, const ISC_SCHAR* tableName,
                             const ISC_SCHAR* columnName, ISC_ARRAY_DESC* descriptor) override;
  ISC_STATUS ArraySetDesc(ISC_STATUS* status, const ISC_SCHAR* tableName,
                          const ISC_SCHAR* columnName, const short* sqlDType,
                          const short* sqlLength, const short* dimensions,
                          ISC_ARRAY_DESC* descriptor) override;
  ISC_STATUS ArrayPutSlice(ISC_STATUS* status, isc_db_handle* database, isc_tr_handle* transaction,
                           ISC_QUAD* arrayId, const ISC_ARRAY_DESC* descriptor, void* slice,
                           ISC_LONG* sliceLength) override;
  ISC_LONG FreeClientMemory(ISC_SCHAR* block) override;
  ISC_LONG SqlCode(const ISC_STATUS* status) override;
  void SqlInterprete(short sqlCode, ISC_SCHAR* buffer, short bufferLength) override;
  ISC_LONG Interprete(ISC_SCHAR* buffer, ISC_STATUS** status) override;
  ISC_STATUS StartTransactionVarArgs(ISC_STATUS* status, isc_tr_handle* transaction,
                                     isc_db_handle* database, unsigned short tpbLength,
                                     const ISC_SCHAR* tpb) override;
  ISC_STATUS StartMultiple(ISC_STATUS* status, isc_tr_handle* transaction, short databaseCount,
                           void* records) override;
  ISC_STATUS RollbackTransaction(ISC_STATUS* status, isc_tr_handle* transaction) override;
  ISC_STATUS RollbackRetaining(ISC_STATUS* status, isc_tr_handle* transaction) override;
  ISC_STATUS CommitRetaining(ISC_STATUS* status, isc_tr_handle* transaction) override;
  ISC_STATUS CommitTransaction(ISC_STATUS* status, isc_tr_handle* transaction) override;
  ISC_STATUS DsqlAllocateStatement(ISC_STATUS* status, isc_db_handle* database,
                                   isc_stmt_handle* statement) override;
  ISC_STATUS DsqlAllocStatement2(ISC_STATUS* status, isc_db_handle* database,
                                 isc_stmt_handle* statement) override;
  ISC_STATUS DsqlDescribe(ISC_STATUS* status, isc_stmt_handle* statement, unsigned short dialect,
                          XSQLDA* sqlda) override;
  ISC_STATUS DsqlDescribeBind(ISC_STATUS* status, isc_stmt_handle* statement,
                              unsigned short dialect, XSQLDA* sqlda) override;
  ISC_STATUS DsqlExecute(ISC_STATUS* status, isc_tr_handle* transaction, isc_stmt_handle* statement,
                         unsigned short dialect, const XSQLDA* sqlda) override;
  ISC_STATUS DsqlExecute2(ISC_STATUS* status, isc_tr_handle* transaction,
                          isc_stmt_handle* statement, unsigned short dialect, const XSQLDA* inSqlda,
                          const XSQLDA* outSqlda) override;
  ISC_STATUS DsqlExecuteImmediate(ISC_STATUS* status, isc_db_handle* database,
                                  isc_tr_handle* transaction, unsigned short length,
                                  const ISC_SCHAR* sql, unsigned short dialect,
                                  const XSQLDA* sqlda) override;
  ISC_STATUS DsqlFetch(ISC_STATUS* status, isc_stmt_handle* statement, unsigned short dialect,
                       const XSQLDA* sqlda) override;
  ISC_STATUS DsqlFreeStatement(ISC_STATUS* status, isc_stmt_handle* statement,
                               unsigned short option) override;
  ISC_STATUS DsqlPrepare(ISC_STATUS* status, isc_tr_handle* transaction, isc_stmt_handle* statement,
                         unsigned short length, const ISC_SCHAR* sql, unsigned short dialect,
                         XSQLDA* sqlda) override;
  ISC_STATUS DsqlSetCursorName(ISC_STATUS* status, isc_stmt_handle* statement,
                               const ISC_SCHAR* cursorName, unsigned short type) override;
  ISC_STATUS DsqlSqlInfo(ISC_STATUS* status, isc_stmt_handle* statement, short itemsLength,
                         const ISC_SCHAR* items, short bufferLength, ISC_SCHAR* buffer) override;
  ISC_STATUS OpenBlob2(ISC_STATUS* status, isc_db_handle* database, isc_tr_handle* transaction,
                       isc_blob_handle* blob, ISC_QUAD* blobId, ISC_USHORT bpbLength,
                       const ISC_UCHAR* bpb) override;
  ISC_STATUS CreateBlob2(ISC_STATUS* status, isc_db_handle* database, isc_tr_handle* transaction,
                         isc_blob_handle* blob, ISC_QUAD* blobId, short bpbLength,
                         const ISC_SCHAR* bpb) override;
  ISC_STATUS BlobInfo(ISC_STATUS* status, isc_blob_handle* blob, short itemsLength,
                      const ISC_SCHAR* items, short bufferLength, ISC_SCHAR* buffer) override;
  ISC_STATUS CloseBlob(ISC_STATUS* status, isc_blob_handle* blob) override;
  ISC_STATUS CancelBlob(ISC_STATUS* status, isc_blob_handle* blob) override;
  ISC_STATUS GetSegment(ISC_STATUS* status, isc_blob_handle* blob, unsigned short* actualLength,
                        unsigned short bufferLength, ISC_SCHAR* buffer) override;
  ISC_STATUS PutSegment(ISC_STATUS* status, isc_blob_handle* blob, unsigned short length,
                        const ISC_SCHAR* buffer) override;
  // The one operation here that checks its input before calling the client: more names than the
  // limit raise Exception.
  ISC_LONG EventBlock(ISC_UCHAR** eventBuffer, ISC_UCHAR** resultBuffer,
                      std::span<const char* const> eventNames) override;
  void EventCounts(ISC_ULONG* counts, short bufferLength, ISC_UCHAR* eventBuffer,
                   const ISC_UCHAR* resultBuffer) override;
  ISC_STATUS CancelEvents(ISC_STATUS* status, isc_db_handle* database, ISC_LONG* eventId) override;
  ISC_STATUS QueEvents(ISC_STATUS* status, isc_db_handle* database, ISC_LONG* eventId, short length,
                       const ISC_UCHAR* eventBuffer, ISC_EVENT_CALLBACK callback,
                       void* callbackArgument) override;
  void DecodeClientDate(const ISC_QUAD* date, void* timeStructure) override;
  void EncodeClientDate(const void* timeStructure, ISC_QUAD* date) override;
  ISC_LONG VaxInteger(const ISC_SCHAR* buffer, short length) override;
  // Drivers for clients without the SQL date types override these six, as TKInterbase5PlainDriver
  // does.
  void DecodeSqlDate(const ISC_DATE* date, void* timeStructure) override;
  void DecodeSqlTime(const ISC_TIME* time, void* timeStructure) override;
  void DecodeTimestamp(const ISC_TIMESTAMP* timestamp, void* timeStructure) override;
  void EncodeSqlDate(const void* timeStructure, ISC_DATE* date) override;
  void EncodeSqlTime(const void* timeStructure, ISC_TIME* time) override;
  void EncodeTimestamp(const void* timeStructure, ISC_TIMESTAMP* timestamp) override;
  ISC_STATUS CancelOperation(ISC_STATUS* status, isc_db_handle* database, ISC_USHORT kind) override;
  void SqlState(ISC_SCHAR* buffer, const ISC_STATUS* status) override;
  bool CanCancelOperation() const noexcept override;
  bool CanReportSqlState() const noexcept override;

  // A const driver still gives out a modifiable loader, because loader_ is a reference. Unloading
  // through it disables every driver that shares the loader.
  TKInterbaseLibraryLoader& GetInterbaseLoader() const noexcept { return loader_; }

protected:
  // Passes the loader to the base class and also keeps it under its own type, since the slot table
  // is reached through TKInterbaseLibraryLoader.
  explicit TKAbstractInterbasePlainDriver(TKInterbaseLibraryLoader& loader) noexcept
      : TKAbstractPlainDriver(loader), loader_(loader) {}

private:
  // The bound entry point of a slot; raises instead of handing out nullptr.
  template <class F> F Bound(F TKInterbaseEntryPoints::*slot, const char* name) const;

  // Not owned: the loader must outlive the driver. As a reference it cannot be pointed at another
  // loader later.
  TKInterbaseLibraryLoader& loader_;
};

// The inheritance is virtual so that a driver holds a single IKInterbasePlainDriver, which it
// reaches both through this interface and through TKAbstractInterbasePlainDriver. With two copies,
// the operations implemented in the abstract driver would leave those of this interface pure, and
// the concrete drivers could not be created.
class IKInterbase5PlainDriver : public virtual IKInterbasePlainDriver {};
class IKInterbase6PlainDriver : public virtual IKInterbasePlainDriver {};

// Interbase 5 clients lack the SQL date/time conversions: those operations
// raise their own message without touching the library.
class TKInterbase5PlainDriver : public TKAbstractInterbasePlainDriver,
                                public virtual IKInterbase5PlainDriver {
public:
  // Binds through the process-wide Interbase 5 loader.
  TKInterbase5PlainDriver() noexcept;
  // Uses a loader supplied by the caller, for instance one with other library names. Its API
  // version is not compared with the class, so the caller has to choose a fitting one.
  explicit TKInterbase5PlainDriver(TKInterbaseLibraryLoader& loader) noexcept
      : TKAbstractInterbasePlainDriver(loader) {}

  std::string GetProtocol() const override;
  std::string GetDescription() const override;

  // These overrides raise regardless of the loader, so giving this class an avInterbase6 loader
  // does not make the conversions available.
  void DecodeSqlDate(const ISC_DATE* date, void* timeStructure) override;
  void DecodeSqlTime(const ISC_TIME* time, void* timeStructure) override;
  void DecodeTimestamp(const ISC_TIMESTAMP* timestamp, void* timeStructure) override;
  void EncodeSqlDate(const void* timeStructure, ISC_DATE* date) override;
  void EncodeSqlTime(const void* timeStructure, ISC_TIME* time) override;
  void EncodeTimestamp(const void* timeStructure, ISC_TIMESTAMP* timestamp) override;
};

// Adds only its names and the choice of loader; all client operations, the SQL date and time
// conversions among them, come from the abstract driver.
class TKInterbase6PlainDriver : public TKAbstractInterbasePlainDriver,
                                public virtual IKInterbase6PlainDriver {
public:
  // Binds through the process-wide Interbase 6 loader.
  TKInterbase6PlainDriver() noexcept;
  // With an avInterbase5 loader this would compile and run, but the entry points left out for that
  // version would raise the general unsupported-operation message.
  explicit TKInterbase6PlainDriver(TKInterbaseLibraryLoader& loader) noexcept
      : TKAbstractInterbasePlainDriver(loader) {}

  std::string GetProtocol() const override;
  std::string GetDescription() const override;
};

} // namespace kelvo
