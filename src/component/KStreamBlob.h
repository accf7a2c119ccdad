// A memory stream over a blob field's value: it is filled from the blob when
// opened for reading and writes its content back into the blob, telling the
// dataset the field changed, when it goes away after writing.
#pragma once

#include "kelvo/dbc/KDbcIntfs.h"
#include "kelvo/platform/Classes.h"
#include "kelvo/platform/Db.h"

namespace kelvo {

class TKBlobStream : public TMemoryStream {
public:
  TKBlobStream(TField* field, KPtr<IKBlob> blob, TBlobStreamMode mode);
  ~TKBlobStream() override;
  TKBlobStream(const TKBlobStream&) = delete;
  TKBlobStream& operator=(const TKBlobStream&) = delete;

private:
  TField* field_;
  KPtr<IKBlob> blob_;
  TBlobStreamMode mode_;
};

} // namespace kelvo
