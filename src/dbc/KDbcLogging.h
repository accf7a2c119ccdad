// What drivers report about their work with a server: the report categories
// and the event that the driver registry hands to its log listeners.
#pragma once

#include <cstdint>
#include <string>

namespace kelvo {

// The kind of work a report describes.
enum TKLogKind : uint8_t {
  lkConnect = 0,     // attach, database creation, detach
  lkDisconnect = 1,  // the status check after ending the transaction on close
  lkTransaction = 2, // transaction start, commit and rollback
  lkExecute = 3,     // statement preparation and execution; the message is the SQL
  lkOther = 4,       // every other client call
};

// One report. Listeners receive it by reference, valid only during the call;
// copy what you want to keep.
class TKLoggingEvent {
public:
  // Stamps LoggedAt with the current local time.
  TKLoggingEvent(TKLogKind category, std::string protocol, std::string message, int32_t errorCode,
                 std::string errorText);

  TKLogKind LogCategory;
  std::string ProtocolName;
  std::string MessageText; // what was done, or the server's error text
  int32_t ErrorNumber;     // 0 for plain messages
  std::string ErrorText;   // empty for plain messages
  double LoggedAt;         // days since 1899-12-30, local time
};

// Hands the exception being handled to the log listeners as one error event
// (its message, its SQL error code or -1, its status text) and drops it. For
// destructors and other clean-up that must not raise; call it only inside a
// catch block.
void ReportDroppedFailure(const std::string& protocol, TKLogKind category = lkOther) noexcept;

} // namespace kelvo
