// A server sequence (generator) as a component: hands out its next value
// through the connection component's driver connection. A dataset uses one
// to fill an empty key field when a row is posted.
#pragma once

#include <cstdint>
#include <string>

#include "kelvo/component/KConnection.h"
#include "kelvo/dbc/KDbcIntfs.h"
#include "kelvo/platform/Components.h"

namespace kelvo {

class TKSequence : public TComponent, public TKConnectedSequence {
public:
  explicit TKSequence(TComponent* owner = nullptr);
  ~TKSequence() override;

  TKConnection* Connection() const noexcept { return connection_; }
  void SetConnection(TKConnection* value);
  const std::string& SequenceName() const noexcept { return sequenceName_; }
  void SetSequenceName(const std::string& value);
  int32_t BlockSize() const noexcept { return blockSize_; }
  void SetBlockSize(int32_t value);

  // Connects when needed; EKDatabaseError without a connection component.
  int64_t GetNextValue();
  int64_t GetCurrentValue();

  void DropSequence() override { sequence_ = nullptr; }

protected:
  void Notification(TComponent* component, TOperation operation) override;

private:
  IKSequence& DriverSequence();

  TKConnection* connection_ = nullptr;
  std::string sequenceName_;
  int32_t blockSize_ = 1;
  KPtr<IKSequence> sequence_;
};

} // namespace kelvo
