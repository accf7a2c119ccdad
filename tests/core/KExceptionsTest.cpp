#include "kelvo/core/KExceptions.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "kelvo/core/KMessages.h"

namespace kelvo {
namespace {

TEST(KExceptionsTest, FactoriesSetCodeAndStatus) {
  struct Case {
    const char* name{};
    EKSQLException error;
    int32_t errorCode{};
    const char* statusCode{};
  } cases[] = {
      {"Create", EKSQLException::Create("plain"), -1, ""},
      {"CreateWithErrorCode", EKSQLException::CreateWithErrorCode(-904, "plain"), -904, ""},
      {"CreateWithStatusText", EKSQLException::CreateWithStatusText("08001", "plain"), 0, "08001"},
      {"CreateCopy",
       EKSQLException::CreateCopy(EKSQLException::CreateWithStatusText("42000", "plain")), 0,
       "42000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(c.error.what(), "plain");
    EXPECT_EQ(c.error.Message, "plain");
    EXPECT_EQ(c.error.ErrorCode, c.errorCode);
    EXPECT_EQ(c.error.StatusCode, c.statusCode);
  }
}

TEST(KExceptionsTest, CopiesKeepTheServersText) {
  EKSQLException error = EKSQLException::CreateWithErrorCode(-803, "duplicate");
  error.ServerText = "violation of PRIMARY or UNIQUE KEY constraint\n-Problematic key value";
  EXPECT_EQ(EKSQLException::CreateCopy(error).ServerText, error.ServerText);
  EXPECT_EQ(EKSQLThrowable::CreateCopy(error).ServerText, error.ServerText);
  EXPECT_TRUE(EKSQLException::Create("plain").ServerText.empty());
}

TEST(KExceptionsTest, ThrowableFactoriesMatchTheException) {
  EKSQLThrowable coded = EKSQLThrowable::CreateWithErrorCode(7, "m");
  EKSQLThrowable copy = EKSQLThrowable::CreateCopy(coded);
  EXPECT_EQ(EKSQLThrowable::Create("m").ErrorCode, -1);
  EXPECT_EQ(copy.ErrorCode, 7);
  EXPECT_EQ(copy.Message, "m");
  EXPECT_EQ(EKSQLThrowable::CreateWithStatusText("s", "m").ErrorCode, 0);
}

TEST(KExceptionsTest, SqlExceptionIsCaughtAsThePlatformException) {
  try {
    throw EKSQLException::CreateWithErrorCode(-803, "duplicate");
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "duplicate");
    // Asserted first, because the reference cast on the next line throws std::bad_cast if the type
    // does not fit.
    ASSERT_NE(dynamic_cast<const EKSQLThrowable*>(&e), nullptr);
    EXPECT_EQ(dynamic_cast<const EKSQLThrowable&>(e).ErrorCode, -803);
  }
}

TEST(KExceptionsTest, DatabaseErrorCopiesTheSqlError) {
  EKDatabaseError fromSql(EKSQLException::CreateWithStatusText("HY000", "lost"));
  EXPECT_EQ(fromSql.Message, "lost");
  EXPECT_EQ(fromSql.ErrorCode, 0);
  EXPECT_EQ(fromSql.StatusCode, "HY000");

  EKDatabaseError fromText("no data");
  EXPECT_EQ(fromText.Message, "no data");
  EXPECT_EQ(fromText.ErrorCode, -1);
  EXPECT_TRUE(fromText.StatusCode.empty());

  const EDatabaseError& base = fromSql;
  EXPECT_STREQ(base.what(), "lost");
}

// Throws thrown, catches it and returns what ReraiseAsSqlError raises from
// the catch block.
template <class Thrown> EKSQLException ReraisedFrom(const Thrown& thrown) {
  try {
    try {
      throw thrown;
    } catch (...) {
      ReraiseAsSqlError();
    }
  } catch (const EKSQLException& e) {
    return e;
  }
  // Reached only if ReraiseAsSqlError returned normally; an exception of another type leaves this
  // function and fails the test.
  ADD_FAILURE() << "nothing was raised";
  return EKSQLException::Create("");
}

TEST(KExceptionsTest, ReraiseKeepsSqlErrorsAndWrapsOthers) {
  EKSQLException sql = ReraisedFrom(EKSQLException::CreateWithErrorCode(-901, "server said no"));
  EXPECT_EQ(sql.Message, "server said no");
  EXPECT_EQ(sql.ErrorCode, -901);

  // A wrapped error brings no SQL code of its own, so it gets -1, the same as one made from a bare
  // message.
  EKSQLException platform = ReraisedFrom(EKVariantException(MsgTypesMismatch));
  EXPECT_EQ(platform.Message, MsgTypesMismatch);
  EXPECT_EQ(platform.ErrorCode, -1);

  EKSQLException standard = ReraisedFrom(std::runtime_error("disk full"));
  EXPECT_EQ(standard.Message, "disk full");

  // An int carries no message, so a fixed text takes its place.
  EKSQLException foreign = ReraisedFrom(42);
  EXPECT_EQ(foreign.Message, MsgUnknownError);
}

TEST(KExceptionsTest, ReraiseTakesAStoredException) {
  std::exception_ptr stored = std::make_exception_ptr(EKDatabaseError("gone"));
  EXPECT_THROW(
      {
        try {
          // No exception is being handled here, so the stored pointer is the only source of the
          // error.
          ReraiseAsSqlError(stored);
        } catch (const EKSQLException& e) {
          EXPECT_EQ(e.Message, "gone");
          // Passes the exception on after the message check, so that EXPECT_THROW can see its
          // type.
          throw;
        }
      },
      EKSQLException);
}

} // namespace
} // namespace kelvo
