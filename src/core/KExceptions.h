// The library's own exception classes: the driver framework's SQL errors, the
// components' database error and the variant managers' error.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "kelvo/platform/Exceptions.h"

namespace kelvo {

// An error with the server's SQL error code (-1 when there is none), an
// optional status text supplied by a driver and, for an error the server
// reported, the server's own words.
class EKSQLThrowable : public Exception {
public:
  explicit EKSQLThrowable(std::string message) : Exception(std::move(message)) {}

  static EKSQLThrowable Create(std::string message);
  static EKSQLThrowable CreateWithErrorCode(int32_t errorCode, std::string message);
  static EKSQLThrowable CreateWithStatusText(std::string statusText, std::string message);
  static EKSQLThrowable CreateCopy(const EKSQLThrowable& other);

  int32_t ErrorCode = -1;
  std::string StatusCode;
  // The server's text as it wrote it, one line per part ("\n" between
  // them); empty when the error is not the server's.
  std::string ServerText;

protected:
  EKSQLThrowable(std::string message, int32_t errorCode, std::string statusCode)
      : Exception(std::move(message)), ErrorCode(errorCode), StatusCode(std::move(statusCode)) {}
};

// The error raised by the driver framework and the drivers.
class EKSQLException : public EKSQLThrowable {
public:
  explicit EKSQLException(std::string message) : EKSQLThrowable(std::move(message)) {}

  static EKSQLException Create(std::string message);
  static EKSQLException CreateWithErrorCode(int32_t errorCode, std::string message);
  static EKSQLException CreateWithStatusText(std::string statusText, std::string message);
  static EKSQLException CreateCopy(const EKSQLThrowable& other);

private:
  EKSQLException(std::string message, int32_t errorCode, std::string statusCode)
      : EKSQLThrowable(std::move(message), errorCode, std::move(statusCode)) {}
};

// The error raised by the dataset and connection components; it keeps the code
// and status of the SQL error it was made from (-1 and empty when none).
class EKDatabaseError : public EDatabaseError {
public:
  explicit EKDatabaseError(std::string message) : EDatabaseError(std::move(message)) {}
  explicit EKDatabaseError(const EKSQLThrowable& error)
      : EDatabaseError(error.Message), ErrorCode(error.ErrorCode), StatusCode(error.StatusCode) {}

  int32_t ErrorCode = -1;
  std::string StatusCode;
};

// A value conversion or operation that the variant managers do not allow.
class EKVariantException : public Exception {
public:
  using Exception::Exception;
};

// Raises error again as an EKSQLException: a copy when it already is one (code
// and status kept), else a new one carrying its message. Meant for a catch
// block that must report any failure as an SQL error:
//
//   try { ... } catch (...) { ReraiseAsSqlError(); }
//
// A stored std::exception_ptr may be passed instead of the active exception.
[[noreturn]] void ReraiseAsSqlError(const std::exception_ptr& error = std::current_exception());

} // namespace kelvo
