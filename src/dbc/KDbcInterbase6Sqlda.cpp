#include "kelvo/dbc/KDbcInterbase6Sqlda.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/dbc/KDbcInterbase6Utils.h"
#include "kelvo/platform/Classes.h"
#include "kelvo/platform/Format.h"
#include "kelvo/platform/SysUtils.h"

namespace kelvo {

using namespace SqldaEntry;

namespace {

constexpr size_t BlobWriteSegment = 16384;
constexpr size_t BlobInfoReplySize = 100;

std::string CountedName(const ISC_SCHAR* name, ISC_SHORT length, size_t capacity) {
  return std::string(name, std::min(static_cast<size_t>(length < 0 ? 0 : length), capacity));
}

// A blob handle that a failed transfer cannot leave open: unless closed, it is
// cancelled on destruction.
class TKBlobHandle {
public:
  explicit TKBlobHandle(IKInterbasePlainDriver& binding) noexcept : binding_(binding) {}
  // A copy would hold the same handle, and both destructors would cancel it.
  TKBlobHandle(const TKBlobHandle&) = delete;
  TKBlobHandle& operator=(const TKBlobHandle&) = delete;
  ~TKBlobHandle() {
    // A zero handle was either not opened or already closed, as the client clears the handle when
    // a close succeeds.
    if (handle_ == 0) return;
    // The outcome of the cancel is dropped because this can run while an exception is on its way,
    // and a second one would end the program.
    ISC_STATUS_ARRAY ignored{};
    binding_.CancelBlob(ignored, &handle_);
  }

  isc_blob_handle* Address() noexcept { return &handle_; }
  void Close() {
    ISC_STATUS_ARRAY status{};
    // When the close fails, the check raises and a handle the client left set is cancelled by the
    // destructor.
    binding_.CloseBlob(status, &handle_);
    CheckClientStatus(binding_, status, lkOther);
  }

private:
  IKInterbasePlainDriver& binding_;
  isc_blob_handle handle_ = 0;
};

// Up to count bytes from the stream; fewer only at its end.
size_t FillFromStream(TStream& stream, char* buffer, size_t count) {
  size_t filled = 0;
  while (filled < count) {
    // A stream may deliver less than asked without being at its end. With 16384 wanted and 10000
    // delivered, the next turn asks for the remaining 6384.
    const int64_t got = stream.Read(buffer + filled, static_cast<int64_t>(count - filled));
    if (got <= 0) break;
    filled += static_cast<size_t>(got);
  }
  return filled;
}

} // namespace

int32_t SqldaEntry::TextAsInteger(std::string_view text) {
  const int32_t value = StrToIntDef(text, 0);
  if (value == 0 && StrToIntDef(text, 1) == 1) throw EConvertError(MsgConvertionError);
  return value;
}

std::string SqldaEntry::VaryingText(const XSQLVAR& var, size_t size) {
  ISC_SHORT length = 0;
  if (!LoadValue(var, size, length)) return {};
  const size_t available = size - sizeof length;
  return std::string(var.sqldata + sizeof length,
                     std::min(length < 0 ? size_t{0} : static_cast<size_t>(length), available));
}

// Used for error texts, so an unknown code gets a name instead of an exception. The nullable bit
// is cleared here as well, so a raw sqltype may be passed.
std::string ServerTypeName(int code) {
  switch (code & ~NullableBit) {
  case SQL_VARYING:
    return "SQL_VARYING";
  case SQL_TEXT:
    return "SQL_TEXT";
  case SQL_DOUBLE:
    return "SQL_DOUBLE";
  case SQL_FLOAT:
    return "SQL_FLOAT";
  case SQL_LONG:
    return "SQL_LONG";
  case SQL_SHORT:
    return "SQL_SHORT";
  case SQL_TIMESTAMP:
    return "SQL_TIMESTAMP";
  case SQL_BLOB:
    return "SQL_BLOB";
  case SQL_D_FLOAT:
    return "SQL_D_FLOAT";
  case SQL_ARRAY:
    return "SQL_ARRAY";
  case SQL_QUAD:
    return "SQL_QUAD";
  case SQL_TYPE_TIME:
    return "SQL_TYPE_TIME";
  case SQL_TYPE_DATE:
    return "SQL_TYPE_DATE";
  case SQL_INT64:
    return "SQL_INT64";
  case SQL_IB_BOOLEAN:
  case SQL_BOOLEAN:
    return "SQL_BOOLEAN";
  default:
    return "Unknown";
  }
}

TKBlobInfo QueryBlobInfo(IKInterbasePlainDriver& clientBinding, isc_blob_handle* blobHandle) {
  // The server answers in items of its own, so the loop below goes by the code in front of each
  // value and not by this order.
  static constexpr char items[] = {isc_info_blob_num_segments, isc_info_blob_max_segment,
                                   isc_info_blob_total_length, isc_info_blob_type};
  char reply[BlobInfoReplySize] = {};
  ISC_STATUS_ARRAY status{};
  if (clientBinding.BlobInfo(status, blobHandle, sizeof items, items, sizeof reply, reply) > 0)
    CheckClientStatus(clientBinding, status, lkOther);

  TKBlobInfo info;
  size_t at = 0;
  // Each item is a code byte, a two-byte length and then the value. At least the three leading
  // bytes must lie inside the reply before they are read.
  while (at + 3 <= sizeof reply) {
    const char code = reply[at];
    // At an end, truncation or error mark the parsing stops, and fields not yet seen keep the
    // defaults of TKBlobInfo.
    if (code == isc_info_end || code == isc_info_truncated || code == isc_info_error) break;
    // The client's own decoder is used because numbers in the reply have a fixed byte order that
    // need not be the machine's.
    const ISC_LONG length = clientBinding.VaxInteger(reply + at + 1, 2);
    // A length that is negative or reaches past the reply ends the parsing before the value is
    // touched.
    if (length < 0 || at + 3 + static_cast<size_t>(length) > sizeof reply) break;
    const auto value =
        static_cast<int32_t>(clientBinding.VaxInteger(reply + at + 3, static_cast<short>(length)));
    switch (code) {
    case isc_info_blob_num_segments:
      info.SegmentCount = value;
      break;
    case isc_info_blob_max_segment:
      info.LargestSegment = value;
      break;
    case isc_info_blob_total_length:
      info.TotalSize = value;
      break;
    case isc_info_blob_type:
      info.BlobType = value;
      break;
    default:
      break;
    }
    // Items with an unknown code are stepped over by their length as well; an item with a 4-byte
    // value moves the position by 7.
    at += 3 + static_cast<size_t>(length);
  }
  return info;
}

std::string ReadWholeBlob(IKInterbasePlainDriver& clientBinding, isc_db_handle* attachmentHandle,
                          isc_tr_handle* transactionHandle, const ISC_QUAD& blobId) {
  TKBlobHandle blob(clientBinding);
  ISC_STATUS_ARRAY status{};
  ISC_QUAD id = blobId;
  clientBinding.OpenBlob2(status, attachmentHandle, transactionHandle, blob.Address(), &id, 0,
                          nullptr);
  CheckClientStatus(clientBinding, status, lkOther);
  const TKBlobInfo info = QueryBlobInfo(clientBinding, blob.Address());

  std::string content(static_cast<size_t>(std::max(info.TotalSize, 0)), '\0');
  const size_t segment = std::clamp<size_t>(
      static_cast<size_t>(info.LargestSegment > 0 ? info.LargestSegment : 0xFFFF), 1,
      std::numeric_limits<unsigned short>::max());
  size_t at = 0;
  while (at < content.size()) {
    unsigned short got = 0;
    const auto want = static_cast<unsigned short>(std::min(segment, content.size() - at));
    if (clientBinding.GetSegment(status, blob.Address(), &got, want, content.data() + at) != 0 &&
        status[1] != isc_segment)
      CheckClientStatus(clientBinding, status, lkOther);
    if (got == 0) break; // a blob shorter than announced must not spin
    at += got;
  }
  content.resize(at);
  blob.Close();
  return content;
}

// The stream's whole content as a new blob, written in fixed-size segments.
ISC_QUAD WriteBlob(IKInterbasePlainDriver& binding, isc_db_handle* attachmentHandle,
                   isc_tr_handle* transactionHandle, TStream& stream) {
  // The whole stream is written wherever its position stood, and it is rewound again at the end
  // for the caller's next use.
  stream.SetPosition(0);
  // Declared before the blob is created, so that an error raised anywhere below cancels the
  // half-written blob.
  TKBlobHandle blob(binding);
  ISC_STATUS_ARRAY status{};
  ISC_QUAD blobId{};
  binding.CreateBlob2(status, attachmentHandle, transactionHandle, blob.Address(), &blobId, 0,
                      nullptr);
  CheckClientStatus(binding, status, lkOther);
  std::vector<char> segment(BlobWriteSegment);
  // Ends at the first empty fill. 40000 bytes go out as 16384, 16384 and 7232; an empty stream
  // writes no segment but still yields the identifier of an empty blob.
  while (const size_t length = FillFromStream(stream, segment.data(), segment.size())) {
    if (binding.PutSegment(status, blob.Address(), static_cast<unsigned short>(length),
                           segment.data()) > 0)
      CheckClientStatus(binding, status, lkOther);
  }
  // The close must succeed before the identifier is handed out, because a blob that is cancelled
  // instead is discarded by the server.
  blob.Close();
  stream.SetPosition(0);
  return blobId;
}

TKSQLDA::TKArea::TKArea(int entries) {
  // Even zero entries get the space of one, so the header fields can be used before anything is
  // described.
  Grow(entries);
  Get()->version = SQLDA_VERSION1;
}

void TKSQLDA::TKArea::Grow(int entries) {
  const size_t bytes = XSQLDA_LENGTH(static_cast<size_t>(std::max(entries, 1)));
  std::vector<XSQLDA> grown((bytes + sizeof(XSQLDA) - 1) / sizeof(XSQLDA));
  if (!blocks_.empty()) std::memcpy(grown.data(), blocks_.data(), blocks_.size() * sizeof(XSQLDA));
  blocks_.swap(grown);
}

TKSQLDA::TKSQLDA(KPtr<IKInterbasePlainDriver> clientBinding, isc_db_handle* attachmentHandle,
                 isc_tr_handle* transactionHandle)
    : clientBinding_(std::move(clientBinding)), attachmentHandle_(attachmentHandle),
      transactionHandle_(transactionHandle), area_(0) {}

void TKSQLDA::RaiseEntryOutOfRange() {
  throw EAssertionFailed(MsgOutOfRange);
}

// Does not return; the getters rely on this where a branch ends with the call and yields no value.
void TKSQLDA::RaiseConversionError(int index) const {
  throw EKIBConvertError(
      Format(MsgConversionErrorForField, ColumnAlias(index), ServerTypeName(ServerType(index))));
}

void TKSQLDA::AllocateArea() {
  XSQLDA* area = area_.Get();
  const int described = area->sqld;
  if (described <= area->sqln) return;
  area_.Grow(described);
  buffers_.resize(static_cast<size_t>(described));
  area_.Get()->sqln = static_cast<ISC_SHORT>(described);
}

void TKSQLDA::ResetColumns(bool parameters) {
  XSQLDA* area = area_.Get();
  // While the area is too small, sqld counts more columns than there are entries, so the smaller
  // number limits the loop.
  const int count = std::min(area->sqld, area->sqln);
  for (int i = 0; i < count; ++i) {
    XSQLVAR& var = area->sqlvar[i];
    // Every type gets a buffer, also one this driver cannot convert: the
    // client writes any described column on fetch.
    const size_t length = var.sqllen > 0 ? static_cast<size_t>(var.sqllen) : 0;
    // A VARCHAR value is preceded by a two-byte length, so VARCHAR(10) needs 12 bytes. Other types
    // get at least one byte, which keeps sqldata from being null.
    ReplaceData(i, TypeCode(var) == SQL_VARYING ? length + 2 : std::max<size_t>(length, 1));
    // Each parameter is made nullable, whatever the server described, because UpdateNull needs an
    // indicator to write to.
    if (parameters) var.sqltype |= NullableBit;
    ReplaceIndicator(i, (var.sqltype & NullableBit) != 0);
  }
}

void TKSQLDA::FreeParamBuffers() {
  // Goes over the entries with room, not just those described. Types and lengths stay, but storing
  // into an entry raises until a setter gives it a new buffer.
  XSQLDA* area = area_.Get();
  for (int i = 0; i < area->sqln; ++i) {
    ReplaceData(i, 0);
    ReplaceIndicator(i, false);
  }
}

bool TKSQLDA::IsBlob(int index) const {
  return TypeCode(Entry(index)) == SQL_BLOB;
}

bool TKSQLDA::IsNullable(int index) const {
  return (Entry(index).sqltype & NullableBit) != 0;
}

// The number the server described, which is also the number AllocateArea makes room for.
int TKSQLDA::ColumnTotal() const {
  return area_.Get()->sqld;
}

std::string TKSQLDA::ColumnSqlName(int index) const {
  const XSQLVAR& var = Entry(index);
  return CountedName(var.sqlname, var.sqlname_length, sizeof var.sqlname);
}

std::string TKSQLDA::ColumnTableName(int index) const {
  const XSQLVAR& var = Entry(index);
  return CountedName(var.relname, var.relname_length, sizeof var.relname);
}

std::string TKSQLDA::ColumnOwnerName(int index) const {
  const XSQLVAR& var = Entry(index);
  return CountedName(var.ownname, var.ownname_length, sizeof var.ownname);
}

std::string TKSQLDA::ColumnAlias(int index) const {
  const XSQLVAR& var = Entry(index);
  return CountedName(var.aliasname, var.aliasname_length, sizeof var.aliasname);
}

int TKSQLDA::ColumnPosition(std::string_view name) const {
  const XSQLDA* area = area_.Get();
  const int count = std::min(area->sqld, area->sqln);
  for (int i = 0; i < count; ++i)
    if (SameText(ColumnAlias(i), name)) return i;
  throw Exception(Format(MsgFieldNotFound, name));
}

// The server gives decimal places as a negative scale, so -2 is returned as 2.
int TKSQLDA::ColumnScale(int index) const {
  return std::abs(Entry(index).sqlscale);
}

TKSQLType TKSQLDA::ColumnSqlType(int index) const {
  const XSQLVAR& var = Entry(index);
  const int places = std::abs(var.sqlscale);
  switch (TypeCode(var)) {
  // A scaled number needs more digits than a float holds: NUMERIC(9,2)
  // reaches 1234567.89.
  // A scaled number is carried as an extended float, which holds 18 digits
  // exactly once rounded to the column's scale; a double holds only 15.
  case SQL_SHORT:
    return places == 0 ? stShort : stBigDecimal;
  case SQL_LONG:
    return places == 0 ? stInteger : stBigDecimal;
  case SQL_INT64:
    return places == 0 ? stLong : stBigDecimal;
  case SQL_FLOAT:
    return stFloat;
  case SQL_DOUBLE:
    return stDouble;
  case SQL_TIMESTAMP:
    return stTimestamp;
  case SQL_TYPE_DATE:
    return stDate;
  case SQL_TYPE_TIME:
    return stTime;
  case SQL_BLOB:
  case SQL_QUAD:
    return var.sqlsubtype == 1 ? stAsciiStream : stBinaryStream;
  // Shown, never written: its value reads as a fixed text.
  case SQL_ARRAY:
    return stString;
  case SQL_BOOLEAN:
    return stBoolean;
  // Text of the OCTETS character set is binary: a zero byte is data, not an
  // end of text.
  case SQL_TEXT:
  case SQL_VARYING:
    return (var.sqlsubtype & 0xFF) == OctetsCharacterSet ? stBytes : stString;
  case SQL_D_FLOAT:
  case SQL_IB_BOOLEAN:
    return stString;
  // A type of a newer server: readable by no getter, so no column of it is
  // offered as text.
  default:
    return stUnknown;
  }
}

int TKSQLDA::ColumnLength(int index) const {
  return Entry(index).sqllen;
}

int TKSQLDA::ServerType(int index) const {
  return TypeCode(Entry(index));
}

int TKSQLDA::ServerSubtype(int index) const {
  return Entry(index).sqlsubtype;
}

int TKSQLDA::ServerLength(int index) const {
  return Entry(index).sqllen;
}

} // namespace kelvo
