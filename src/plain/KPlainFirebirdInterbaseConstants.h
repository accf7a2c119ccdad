// Types and constants of the Interbase/Firebird client API as the bindings use
// them: the client header's own types, and the table of entry points a loader
// fills. Only the plain bindings and the Interbase driver include this.
#pragma once

#include <ibase.h>

namespace kelvo {

// The entry points every client version exports, in the binding's order.
#define KELVO_ISC_COMMON_ENTRY_POINTS(X)                                                           \
  X(isc_attach_database)                                                                           \
  X(isc_detach_database)                                                                           \
  X(isc_drop_database)                                                                             \
  X(isc_database_info)                                                                             \
  X(isc_array_gen_sdl)                                                                             \
  X(isc_array_get_slice)                                                                           \
  X(isc_array_lookup_bounds)                                                                       \
  X(isc_array_lookup_desc)                                                                         \
  X(isc_array_set_desc)                                                                            \
  X(isc_array_put_slice)                                                                           \
  X(isc_free)                                                                                      \
  X(isc_sqlcode)                                                                                   \
  X(isc_sql_interprete)                                                                            \
  X(isc_interprete)                                                                                \
  X(isc_start_transaction)                                                                         \
  X(isc_start_multiple)                                                                            \
  X(isc_rollback_transaction)                                                                      \
  X(isc_commit_retaining)                                                                          \
  X(isc_commit_transaction)                                                                        \
  X(isc_dsql_allocate_statement)                                                                   \
  X(isc_dsql_alloc_statement2)                                                                     \
  X(isc_dsql_describe)                                                                             \
  X(isc_dsql_describe_bind)                                                                        \
  X(isc_dsql_execute)                                                                              \
  X(isc_dsql_execute2)                                                                             \
  X(isc_dsql_execute_immediate)                                                                    \
  X(isc_dsql_fetch)                                                                                \
  X(isc_dsql_free_statement)                                                                       \
  X(isc_dsql_prepare)                                                                              \
  X(isc_dsql_set_cursor_name)                                                                      \
  X(isc_dsql_sql_info)                                                                             \
  X(isc_open_blob2)                                                                                \
  X(isc_create_blob2)                                                                              \
  X(isc_blob_info)                                                                                 \
  X(isc_close_blob)                                                                                \
  X(isc_cancel_blob)                                                                               \
  X(isc_get_segment)                                                                               \
  X(isc_put_segment)                                                                               \
  X(isc_event_block)                                                                               \
  X(isc_event_counts)                                                                              \
  X(isc_cancel_events)                                                                             \
  X(isc_que_events)                                                                                \
  X(isc_decode_date)                                                                               \
  X(isc_encode_date)                                                                               \
  X(isc_vax_integer)

// The entry points that came with Interbase 6: the retaining rollback and the
// SQL date, time and timestamp conversions.
#define KELVO_ISC_V6_ENTRY_POINTS(X)                                                               \
  X(isc_rollback_retaining)                                                                        \
  X(isc_decode_sql_date)                                                                           \
  X(isc_decode_sql_time)                                                                           \
  X(isc_decode_timestamp)                                                                          \
  X(isc_encode_sql_date)                                                                           \
  X(isc_encode_sql_time)                                                                           \
  X(isc_encode_timestamp)

// Entry points that came with Firebird 2.5, looked up for every binding: a
// client without them still serves everything else, and the operations over
// them say whether they can be used.
#define KELVO_FB_OPTIONAL_ENTRY_POINTS(X)                                                          \
  X(fb_cancel_operation)                                                                           \
  X(fb_sqlstate)

// One loader's table of client entry points; a slot the library lacks, or
// that the binding's version does not bind, stays nullptr. Each slot has the
// type of the client header's prototype.
struct TKInterbaseEntryPoints {
// isc_interprete is marked deprecated by the header, but it is the entry point
// the bindings offer; naming its type is not a call.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#define KELVO_ISC_SLOT(name) decltype(&::name) name = nullptr;
  KELVO_ISC_COMMON_ENTRY_POINTS(KELVO_ISC_SLOT)
  KELVO_ISC_V6_ENTRY_POINTS(KELVO_ISC_SLOT)
  KELVO_FB_OPTIONAL_ENTRY_POINTS(KELVO_ISC_SLOT)
#undef KELVO_ISC_SLOT
#pragma GCC diagnostic pop
};

// The record isc_start_multiple takes per database: the attachment handle's
// address, the transaction parameter block's length and address.
struct TKTransactionExistenceRecord {
  isc_db_handle* Database;
  ISC_LONG TpbLength;
  const ISC_SCHAR* Tpb;
};

// isc_event_block takes at most this many event names.
inline constexpr int MaxEventNames = 15;

} // namespace kelvo
