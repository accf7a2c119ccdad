#include "kelvo/core/KExceptions.h"

#include "kelvo/core/KMessages.h"

namespace kelvo {

EKSQLThrowable EKSQLThrowable::Create(std::string message) {
  return EKSQLThrowable(std::move(message));
}

EKSQLThrowable EKSQLThrowable::CreateWithErrorCode(int32_t errorCode, std::string message) {
  return EKSQLThrowable(std::move(message), errorCode, std::string());
}

// The code becomes 0 here, not the -1 that Create leaves in place.
EKSQLThrowable EKSQLThrowable::CreateWithStatusText(std::string statusText, std::string message) {
  return EKSQLThrowable(std::move(message), 0, std::move(statusText));
}

EKSQLThrowable EKSQLThrowable::CreateCopy(const EKSQLThrowable& other) {
  EKSQLThrowable copy(other.Message, other.ErrorCode, other.StatusCode);
  copy.ServerText = other.ServerText;
  return copy;
}

EKSQLException EKSQLException::Create(std::string message) {
  return EKSQLException(std::move(message));
}

EKSQLException EKSQLException::CreateWithErrorCode(int32_t errorCode, std::string message) {
  return EKSQLException(std::move(message), errorCode, std::string());
}

EKSQLException EKSQLException::CreateWithStatusText(std::string statusText, std::string message) {
  return EKSQLException(std::move(message), 0, std::move(statusText));
}

EKSQLException EKSQLException::CreateCopy(const EKSQLThrowable& other) {
  EKSQLException copy(other.Message, other.ErrorCode, other.StatusCode);
  copy.ServerText = other.ServerText;
  return copy;
}

void ReraiseAsSqlError(const std::exception_ptr& error) {
  if (!error) throw EKSQLException::Create(MsgUnknownError);
  try {
    std::rethrow_exception(error);
  } catch (const EKSQLException& e) {
    throw EKSQLException::CreateCopy(e);
  } catch (const std::exception& e) {
    throw EKSQLException::Create(e.what());
  } catch (...) {
    throw EKSQLException::Create(MsgUnknownError);
  }
}

} // namespace kelvo
