#include "kelvo/component/KStreamBlob.h"

#include "kelvo/platform/Components.h"

namespace kelvo {

TKBlobStream::TKBlobStream(TField* field, KPtr<IKBlob> blob, TBlobStreamMode mode)
    : field_(field), blob_(std::move(blob)), mode_(mode) {
  // With bmWrite the old content is not loaded: what is written replaces the whole value.
  if ((mode_ == bmRead || mode_ == bmReadWrite) && blob_ && !blob_->IsEmpty()) {
    const std::unique_ptr<TStream> content = blob_->GetStream();
    if (content) CopyFrom(*content, 0);
    Seek(0, soBeginning);
  }
}

TKBlobStream::~TKBlobStream() {
  if (mode_ != bmWrite && mode_ != bmReadWrite) return;
  // A destructor cannot throw: a failure goes to the application's handler.
  try {
    // The blob is set before the event, so handlers find the new value.
    if (blob_) blob_->SetStream(Size() == 0 ? nullptr : this);
    if (field_ && field_->DataSet())
      field_->DataSet()->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field_));
  } catch (const std::exception& error) {
    HandleApplicationException(error);
  } catch (...) {
  }
}

} // namespace kelvo
