// The general exception classes that the library's own errors build on.
#pragma once

#include <exception>
#include <string>

namespace kelvo {

// The general class: carries a message text.
class Exception : public std::exception {
public:
  explicit Exception(std::string message) : Message(std::move(message)) {}
  const char* what() const noexcept override { return Message.c_str(); }

  std::string Message;
};

// Errors of the generic dataset machinery and the components built on it.
class EDatabaseError : public Exception {
public:
  using Exception::Exception;
};

// A text or value that does not convert.
class EConvertError : public Exception {
public:
  using Exception::Exception;
};

// An internal consistency check that failed.
class EAssertionFailed : public Exception {
public:
  using Exception::Exception;
};

// An operation that the object's current state does not allow.
class EInvalidOperation : public Exception {
public:
  using Exception::Exception;
};

// The silent exception: ends an operation without a message to show.
class EAbort : public Exception {
public:
  EAbort() : Exception("Operation aborted") {}
};

// Integer division or remainder by zero.
class EDivByZero : public Exception {
public:
  using Exception::Exception;
};

} // namespace kelvo
