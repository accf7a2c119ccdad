#include "kelvo/component/KSequence.h"

#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"

namespace kelvo {

TKSequence::TKSequence(TComponent* owner) : TComponent(owner) {}

TKSequence::~TKSequence() {
  if (connection_) {
    // An exception leaving a destructor would end the program, so failures while detaching are
    // swallowed.
    try {
      connection_->DetachSequence(this);
      RemoveFreeNotification(connection_);
    } catch (...) {
    }
  }
}

void TKSequence::SetConnection(TKConnection* value) {
  if (value == connection_) return;
  // The cached sequence came from the old connection; the next request for a value makes a new
  // one.
  sequence_ = nullptr;
  if (connection_) {
    connection_->DetachSequence(this);
    RemoveFreeNotification(connection_);
  }
  connection_ = value;
  if (connection_) {
    connection_->AttachSequence(this);
    FreeNotification(connection_);
  }
}

void TKSequence::SetSequenceName(const std::string& value) {
  sequenceName_ = value;
  if (sequence_) sequence_->SetName(value);
}

void TKSequence::SetBlockSize(int32_t value) {
  blockSize_ = value;
  if (sequence_) sequence_->SetBlockSize(value);
}

IKSequence& TKSequence::DriverSequence() {
  if (!connection_) throw EKDatabaseError(MsgConnectionNotAssigned);
  // Connecting comes first because the checks below use the driver connection.
  if (!connection_->Connected()) connection_->Connect();
  // A reconnect gives a new driver connection; the old sequence belongs to the old one.
  if (sequence_ && sequence_->GetConnection() != connection_->DbcConnection()) sequence_ = nullptr;
  if (!sequence_) sequence_ = connection_->DbcConnection()->MakeSequence(sequenceName_, blockSize_);
  return *sequence_;
}

int64_t TKSequence::GetNextValue() {
  return DriverSequence().GetNextValue();
}

int64_t TKSequence::GetCurrentValue() {
  return DriverSequence().GetCurrentValue();
}

void TKSequence::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && connection_ && component == connection_) {
    sequence_ = nullptr;
    connection_ = nullptr;
  }
}

} // namespace kelvo
