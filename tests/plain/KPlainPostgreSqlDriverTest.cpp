// The PostgreSQL client binding against the installed client library;
// nothing here reaches a server.
#include "kelvo/plain/KPlainPostgreSqlDriver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kelvo/core/KMessages.h"
#include "kelvo/platform/Exceptions.h"
#include "kelvo/platform/Format.h"

namespace kelvo {
namespace {

int BoundSlotCount(const TKPostgreSqlEntryPoints& table) {
  int count = 0;
#define KELVO_COUNT_SLOT(name) count += table.name != nullptr;
  KELVO_PQ_ENTRY_POINTS(KELVO_COUNT_SLOT)
#undef KELVO_COUNT_SLOT
  return count;
}

constexpr int EntryPointCount = [] {
  int count = 0;
#define KELVO_COUNT_NAME(name) ++count;
  KELVO_PQ_ENTRY_POINTS(KELVO_COUNT_NAME)
#undef KELVO_COUNT_NAME
  return count;
}();

std::string RaisedMessage(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.Message;
  }
  ADD_FAILURE() << "no exception raised";
  return {};
}

TEST(KPlainPostgreSqlDriverTest, NamesItsProtocolAndLoadsTheClientOnInitialize) {
  TKPostgreSqlLibraryLoader loader(PostgreSqlClientLibraryNames());
  KPtr<IKPostgreSqlPlainDriver> binding = MakeK<TKPostgreSqlPlainDriver>(loader);
  EXPECT_EQ(binding->GetProtocol(), "postgresql");
  EXPECT_EQ(binding->GetDescription(), "Native Plain Driver for PostgreSQL");
  EXPECT_EQ(BoundSlotCount(loader.GetEntryPoints()), 0);

  binding->Initialize();
  EXPECT_EQ(loader.GetLoadedName(), "libpq.so.5");
  EXPECT_EQ(BoundSlotCount(loader.GetEntryPoints()), EntryPointCount);
  // Debian 12 ships the version 15 client.
  EXPECT_GE(binding->LibVersion(), 100000);
  EXPECT_EQ(binding->CanSetChunkedRowsMode(),
            loader.GetEntryPoints().PQsetChunkedRowsMode != nullptr);

  loader.UnloadLibrary();
  EXPECT_EQ(BoundSlotCount(loader.GetEntryPoints()), 0);
}

TEST(KPlainPostgreSqlDriverTest, CallsReachTheClientLibrary) {
  KPtr<IKPostgreSqlPlainDriver> binding = MakeK<TKPostgreSqlPlainDriver>();
  binding->Initialize();
  // The hex form of bytea, decoded by the client alone.
  size_t length = 0;
  unsigned char* bytes =
      binding->UnescapeBytea(reinterpret_cast<const unsigned char*>("\\x00ff41"), &length);
  ASSERT_NE(bytes, nullptr);
  ASSERT_EQ(length, 3u);
  EXPECT_EQ(std::memcmp(bytes,
                        "\x00\xff"
                        "A",
                        3),
            0);
  binding->Freemem(bytes);

  // A connection that cannot be made still gives a handle with its reason.
  const char* const keywords[] = {"host", "port", "connect_timeout", nullptr};
  const char* const values[] = {"127.0.0.1", "1", "2", nullptr};
  PGconn* connection = binding->ConnectdbParams(keywords, values, 0);
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(binding->Status(connection), CONNECTION_BAD);
  EXPECT_NE(std::string(binding->ErrorMessage(connection)), "");
  binding->Finish(connection);
}

TEST(KPlainPostgreSqlDriverTest, MissingLibraryAndUnboundEntryPointsRaise) {
  TKPostgreSqlLibraryLoader missing({"libkelvo-missing-pq.so.5", "libkelvo-missing-pq.so"});
  KPtr<IKPostgreSqlPlainDriver> binding = MakeK<TKPostgreSqlPlainDriver>(missing);
  EXPECT_EQ(RaisedMessage([&] { binding->Initialize(); }),
            Format(MsgLibrariesNotFound, "libkelvo-missing-pq.so.5, libkelvo-missing-pq.so"));
  // Nothing bound: the call raises instead of jumping through nullptr.
  EXPECT_EQ(RaisedMessage([&] { binding->LibVersion(); }),
            std::string(MsgUnsupportedOperation) + ": PQlibVersion");
  EXPECT_FALSE(binding->CanSetChunkedRowsMode());
}

} // namespace
} // namespace kelvo
