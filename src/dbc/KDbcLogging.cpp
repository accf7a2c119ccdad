#include "kelvo/dbc/KDbcLogging.h"

#include <chrono>
#include <ctime>
#include <exception>
#include <utility>

#include "kelvo/core/KExceptions.h"
#include "kelvo/core/KMessages.h"
#include "kelvo/dbc/KDbcDriverManager.h"

namespace kelvo {

namespace {
// Days from 1899-12-30 to 1970-01-01.
constexpr double UnixEpochAsDateTime = 25569.0;
constexpr double SecondsPerDay = 86400.0;

double LocalNowAsDateTime() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  // The whole seconds of the local wall clock plus the sub-second part of now.
  const double fraction = duration<double>(now - system_clock::from_time_t(seconds)).count();
  const double localSeconds = static_cast<double>(seconds + local.tm_gmtoff) + fraction;
  return UnixEpochAsDateTime + localSeconds / SecondsPerDay;
}
} // namespace

TKLoggingEvent::TKLoggingEvent(TKLogKind category, std::string protocol, std::string message,
                               int32_t errorCode, std::string errorText)
    : LogCategory(category), ProtocolName(std::move(protocol)), MessageText(std::move(message)),
      ErrorNumber(errorCode), ErrorText(std::move(errorText)), LoggedAt(LocalNowAsDateTime()) {}

void ReportDroppedFailure(const std::string& protocol, TKLogKind category) noexcept {
  // Copying strings and reporting can raise as well, and an exception leaving a noexcept function
  // ends the program.
  try {
    std::string message = MsgUnknownError;
    int32_t errorCode = -1;
    std::string statusText;
    try {
      // With no exception being handled, a bare throw ends the program.
      throw;
    } catch (const EKSQLThrowable& error) {
      message = error.Message;
      errorCode = error.ErrorCode;
      statusText = error.StatusCode;
    } catch (const std::exception& error) {
      message = error.what();
    } catch (...) {
    }
    DriverManager()->ReportError(category, protocol, message, errorCode, statusText);
  } catch (...) {
    // Nothing is left to tell.
  }
}

} // namespace kelvo
