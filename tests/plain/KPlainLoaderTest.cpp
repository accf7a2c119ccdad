// The loader and the bindings against the installed client library; nothing
// here opens a database.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "kelvo/core/KMessages.h"
#include "kelvo/plain/KPlainFirebirdDriver.h"
#include "kelvo/plain/KPlainInterbaseDriver.h"
#include "kelvo/plain/KPlainLoader.h"
#include "kelvo/platform/Exceptions.h"
#include "kelvo/platform/Format.h"

namespace kelvo {
namespace {

// Counts the attempts to load, so a test can tell loading from finding the
// library loaded.
class TCountingLoader : public TKInterbaseLibraryLoader {
public:
  using TKInterbaseLibraryLoader::TKInterbaseLibraryLoader;
  // Counts before delegating, so failed attempts are included.
  bool LoadLibraryByNames() override {
    ++loadAttempts;
    return TKInterbaseLibraryLoader::LoadLibraryByNames();
  }
  int loadAttempts = 0;
};

// The text of the exception that action raises; fails the test when it
// raises none.
template <class Action> std::string RaisedMessage(Action action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.Message;
  }
  // A non-fatal failure is used because gtest's fatal ones can't stand in a function that returns
  // a value. The caller then goes on with an empty text.
  ADD_FAILURE() << "no exception raised";
  return {};
}

// The two list macros apply their argument to each entry-point name, so the body expands to one
// addition per table slot. A name added to a list is counted without a change here, but the totals
// expected by the tests then have to follow.
int BoundSlotCount(const TKInterbaseEntryPoints& table) {
  int count = 0;
// The comparison binds tighter than the assignment, so each slot adds 0 or 1.
#define KELVO_COUNT_SLOT(name) count += table.name != nullptr;
  KELVO_ISC_COMMON_ENTRY_POINTS(KELVO_COUNT_SLOT)
  KELVO_ISC_V6_ENTRY_POINTS(KELVO_COUNT_SLOT)
#undef KELVO_COUNT_SLOT
  return count;
}

TEST(KPlainLoaderTest, MissingLibrariesRaiseTheirNamesOnEveryAttempt) {
  struct Case {
    std::vector<std::string> names;
    const char* listed;
  };
  const Case cases[] = {
      {{"libkelvo-missing-a.so"}, "libkelvo-missing-a.so"},
      {{"libkelvo-missing-a.so", "libkelvo-missing-b.so.2"},
       "libkelvo-missing-a.so, libkelvo-missing-b.so.2"},
      {{"libkelvo-missing-a.so", "/nonexistent/libfbclient.so.2", "libkelvo-missing-c.so"},
       "libkelvo-missing-a.so, /nonexistent/libfbclient.so.2, libkelvo-missing-c.so"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listed);
    TCountingLoader loader(c.names, avInterbase6);
    // The binding works on the loader it is given and not on a copy, which is why the counter
    // below can be read from the local object. The loader is declared first and so outlives the
    // binding.
    KPtr<IKPlainDriver> binding = MakeK<TKFirebird20PlainDriver>(loader);
    // The message lists the names in the order they are tried, joined by a comma and a space.
    const std::string expected = Format(MsgLibrariesNotFound, c.listed);
    // Nothing is kept from a failed load, so each attempt tries every name again.
    for (int attempt = 1; attempt <= 3; ++attempt) {
      EXPECT_EQ(RaisedMessage([&] { binding->Initialize(); }), expected);
      EXPECT_EQ(loader.loadAttempts, attempt);
      EXPECT_FALSE(loader.IsLoaded());
    }
    // Looking up a name in a loader that holds no library gives null and does not raise.
    EXPECT_EQ(loader.GetEntryPoint("isc_attach_database"), nullptr);
  }
}

TEST(KPlainLoaderTest, SkipsMissingNamesAndKeepsTheFirstThatLoads) {
  // The first name fails and the second loads, so the third is not needed, and GetLoadedName tells
  // which one was taken.
  TKNativeLibraryLoader loader({"libkelvo-missing.so", "libfbclient.so.2", "libfbclient.so"});
  EXPECT_TRUE(loader.LoadLibraryByNames());
  EXPECT_TRUE(loader.IsLoaded());
  EXPECT_EQ(loader.GetLoadedName(), "libfbclient.so.2");
  EXPECT_NE(loader.GetEntryPoint("isc_attach_database"), nullptr);
  // A name the loaded library does not export also gives null.
  EXPECT_EQ(loader.GetEntryPoint("kelvo_no_such_entry_point"), nullptr);

  loader.UnloadLibrary();
  EXPECT_FALSE(loader.IsLoaded());
  EXPECT_EQ(loader.GetLoadedName(), "");
  // An unloaded loader must not fall back to searching the whole process.
  EXPECT_EQ(loader.GetEntryPoint("malloc"), nullptr);
}

TEST(KPlainLoaderTest, InitializingAgainDoesNotLoadAgain) {
  TCountingLoader loader(Firebird20ClientLibraryNames(), avInterbase6);
  KPtr<IKInterbasePlainDriver> first = MakeK<TKFirebird20PlainDriver>(loader);
  // Both bindings share one loader, so whichever is initialised first loads the library for the
  // other.
  KPtr<IKInterbasePlainDriver> second = MakeK<TKFirebird20PlainDriver>(loader);
  first->Initialize();
  first->Initialize();
  second->Initialize();
  // Three calls through two bindings led to a single load.
  EXPECT_EQ(loader.loadAttempts, 1);
  EXPECT_TRUE(loader.IsLoaded());

  // Only an unload makes the next initialisation load again.
  loader.UnloadLibrary();
  second->Initialize();
  EXPECT_EQ(loader.loadAttempts, 2);
  EXPECT_TRUE(loader.IsLoaded());
}

TEST(KPlainLoaderTest, BindsTheEntryPointsOfItsVersion) {
  TKInterbaseLibraryLoader full(Firebird20ClientLibraryNames(), avInterbase6);
  // Both loaders get the same library names and differ only in the version, so any difference in
  // the counts comes from the version.
  TKInterbaseLibraryLoader interbase5(Firebird20ClientLibraryNames(), avInterbase5);
  // Constructing a loader binds nothing; the table is filled by loading.
  EXPECT_EQ(BoundSlotCount(full.GetEntryPoints()), 0);

  full.EnsureLoaded();
  interbase5.EnsureLoaded();
  EXPECT_EQ(BoundSlotCount(full.GetEntryPoints()), 52);
  // The 7 slots missing against the full table stay null although the library loads, among them
  // the two checked next.
  EXPECT_EQ(BoundSlotCount(interbase5.GetEntryPoints()), 45);
  EXPECT_EQ(interbase5.GetEntryPoints().isc_rollback_retaining, nullptr);
  EXPECT_EQ(interbase5.GetEntryPoints().isc_encode_timestamp, nullptr);

  full.UnloadLibrary();
  // Unloading has to clear the table, as its pointers lead into a library that may no longer be
  // mapped.
  EXPECT_EQ(BoundSlotCount(full.GetEntryPoints()), 0);
}

TEST(KPlainLoaderTest, CallsReachTheClientLibrary) {
  KPtr<IKInterbasePlainDriver> binding = MakeK<TKFirebird20PlainDriver>();
  binding->Initialize();

  // The low byte comes first: 0x4E20 is 78 * 256 + 32 = 20000. The upper two bytes are zero, so
  // reading two or four bytes gives the same number.
  const char littleEndian[] = {0x20, 0x4E, 0x00, 0x00};
  EXPECT_EQ(binding->VaxInteger(littleEndian, 4), 20000);
  EXPECT_EQ(binding->VaxInteger(littleEndian, 2), 20000);

  std::tm written{};
  // std::tm counts years from 1900 and months from 0, so 124 and 1 stand for February 2024. The
  // 29th exists only in leap years, which makes the round trip stricter.
  written.tm_year = 2024 - 1900;
  written.tm_mon = 1;
  written.tm_mday = 29;
  written.tm_hour = 13;
  written.tm_min = 45;
  written.tm_sec = 7;
  ISC_TIMESTAMP timestamp{};
  binding->EncodeTimestamp(&written, &timestamp);
  std::tm read{};
  binding->DecodeTimestamp(&timestamp, &read);
  // The fields are compared one by one because decoding may also fill others, such as the weekday,
  // that stay zero in the written value.
  EXPECT_EQ(read.tm_year, written.tm_year);
  EXPECT_EQ(read.tm_mon, written.tm_mon);
  EXPECT_EQ(read.tm_mday, written.tm_mday);
  EXPECT_EQ(read.tm_hour, written.tm_hour);
  EXPECT_EQ(read.tm_min, written.tm_min);
  EXPECT_EQ(read.tm_sec, written.tm_sec);

  ISC_DATE date = 0;
  binding->EncodeSqlDate(&written, &date);
  // A timestamp's date half and a plain SQL date use the same day number, so encoding the same day
  // must give equal values.
  EXPECT_EQ(date, timestamp.timestamp_date);
}

TEST(KPlainLoaderTest, EventBlockHandsOnEveryName) {
  KPtr<IKInterbasePlainDriver> binding = MakeK<TKFirebird20PlainDriver>();
  binding->Initialize();
  // Names of different lengths show that the walk below really follows the length bytes.
  const char* const names[] = {"FIRST_EVENT", "SECOND", "THIRD_ONE"};
  ISC_UCHAR* events = nullptr;
  ISC_UCHAR* results = nullptr;
  // The client allocates both buffers and returns their length; the caller has to release them.
  ISC_LONG length = binding->EventBlock(&events, &results, names);
  ASSERT_NE(events, nullptr);
  ASSERT_NE(results, nullptr);

  // Version byte, then per name: its length, its bytes and a 4-byte count.
  std::vector<std::string> found;
  // The names have 11, 6 and 9 letters, so the position goes from 1 to 17, 28 and 42, where the
  // block ends.
  for (ISC_LONG at = 1; at < length;) {
    int nameLength = events[at];
    found.emplace_back(reinterpret_cast<const char*>(events + at + 1), nameLength);
    at += 1 + nameLength + 4;
  }
  EXPECT_EQ(found, (std::vector<std::string>{"FIRST_EVENT", "SECOND", "THIRD_ONE"}));
  // The memory came from the client library, so it goes back through the client's own release call
  // and not through delete or free.
  binding->FreeClientMemory(reinterpret_cast<ISC_SCHAR*>(events));
  binding->FreeClientMemory(reinterpret_cast<ISC_SCHAR*>(results));

  // More names than the client takes are refused before the call.
  std::vector<const char*> tooMany(MaxEventNames + 1, "E");
  // The pointers still hold the released addresses. Once cleared, they show whether the refused
  // call stored anything.
  events = results = nullptr;
  std::string refused = RaisedMessage([&] { binding->EventBlock(&events, &results, tooMany); });
  // The general text comes first and the entry point's name follows it, so the two are checked
  // separately.
  EXPECT_EQ(refused.rfind(MsgUnsupportedOperation, 0), 0u) << refused;
  EXPECT_NE(refused.find("isc_event_block"), std::string::npos) << refused;
  EXPECT_EQ(events, nullptr);
}

TEST(KPlainLoaderTest, UnboundEntryPointsRaiseInsteadOfBeingCalled) {
  const std::string unsupported = MsgUnsupportedOperation;
  ISC_STATUS_ARRAY status{};
  isc_db_handle database = 0;
  isc_tr_handle transaction = 0;

  // Not initialised yet: nothing is bound.
  TKInterbaseLibraryLoader idle(Firebird20ClientLibraryNames(), avInterbase6);
  // Creating the binding doesn't load the library; only Initialize does.
  KPtr<IKInterbasePlainDriver> unloaded = MakeK<TKFirebird20PlainDriver>(idle);
  // The message is the general text, a colon and the name of the unbound entry point. The call
  // raises before the client is reached, so the arguments don't matter.
  EXPECT_EQ(RaisedMessage([&] { unloaded->AttachDatabase(status, 0, "x", &database, 0, nullptr); }),
            unsupported + ": isc_attach_database");

  // Unloaded again after use: the table no longer points into the library.
  unloaded->Initialize();
  idle.UnloadLibrary();
  EXPECT_EQ(RaisedMessage([&] { unloaded->SqlCode(status); }), unsupported + ": isc_sqlcode");

  // Interbase 5 has no retaining rollback, even in a library that exports it.
  TKInterbaseLibraryLoader interbase5(Firebird20ClientLibraryNames(), avInterbase5);
  // The loader is given the Firebird 2.0 library names, so the missing slot is due to the version
  // alone.
  KPtr<IKInterbasePlainDriver> old = MakeK<TKInterbase5PlainDriver>(interbase5);
  old->Initialize();
  EXPECT_EQ(RaisedMessage([&] { old->RollbackRetaining(status, &transaction); }),
            unsupported + ": isc_rollback_retaining");
}

TEST(KPlainLoaderTest, Interbase5RefusesSqlDateTimeWithoutTheLibrary) {
  // The named library doesn't exist and Initialize is not called, so these refusals have to come
  // from the binding itself.
  TKInterbaseLibraryLoader missing({"libkelvo-missing.so"}, avInterbase5);
  KPtr<IKInterbasePlainDriver> binding = MakeK<TKInterbase5PlainDriver>(missing);
  std::tm time{};
  ISC_DATE date = 0;
  ISC_TIME clock = 0;
  ISC_TIMESTAMP timestamp{};
  struct Case {
    const char* message;
    std::function<void()> call;
  };
  const Case cases[] = {
      {MsgNoDecodeSqlDate, [&] { binding->DecodeSqlDate(&date, &time); }},
      {MsgNoDecodeSqlTime, [&] { binding->DecodeSqlTime(&clock, &time); }},
      {MsgNoDecodeSqlTimestamp, [&] { binding->DecodeTimestamp(&timestamp, &time); }},
      {MsgNoEncodeSqlDate, [&] { binding->EncodeSqlDate(&time, &date); }},
      {MsgNoEncodeSqlTime, [&] { binding->EncodeSqlTime(&time, &clock); }},
      {MsgNoEncodeSqlTimestamp, [&] { binding->EncodeTimestamp(&time, &timestamp); }},
  };
  // Each operation has a message of its own, and comparing the whole text also rules out the
  // general one for unbound entry points.
  for (const Case& c : cases)
    EXPECT_EQ(RaisedMessage(c.call), c.message);
  EXPECT_FALSE(missing.IsLoaded());
}

TEST(KPlainLoaderTest, EachProtocolHasItsBindingAndLoader) {
  struct Case {
    KPtr<IKInterbasePlainDriver> binding;
    const char* protocol;
    const char* description;
    bool isFirebird15;
    bool isFirebird20;
  };
  const Case cases[] = {
      {MakeK<TKInterbase5PlainDriver>(), "interbase-5", "Native Plain Driver for Interbase 5+",
       false, false},
      {MakeK<TKInterbase6PlainDriver>(), "interbase-6", "Native Plain Driver for Interbase 6+",
       false, false},
      {MakeK<TKFirebird10PlainDriver>(), "firebird-1.0", "Native Plain Driver for Firebird", false,
       false},
      {MakeK<TKFirebird15PlainDriver>(), "firebird-1.5", "Native Plain Driver for Firebird 1.5",
       true, false},
      {MakeK<TKFirebird20PlainDriver>(), "firebird-2.0", "Native Plain Driver for Firebird 2.0",
       false, true},
      {MakeK<TKFirebirdD15PlainDriver>(), "firebirdd-1.5",
       "Native Plain Driver for Firebird Embedded 1.5", true, false},
      {MakeK<TKFirebirdD20PlainDriver>(), "firebirdd-2.0",
       "Native Plain Driver for Firebird Embedded 2.0", false, true},
  };
  // Each loader is compared with those collected before it, so by the last case all of them are
  // known to differ pairwise.
  std::vector<const TKNativeLibraryLoader*> loaders;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.protocol);
    EXPECT_EQ(c.binding->GetProtocol(), c.protocol);
    EXPECT_EQ(c.binding->GetDescription(), c.description);
    // The two interfaces are separate: a 2.0 binding does not support the 1.5 one, and the
    // embedded variants answer like the client bindings of their version.
    EXPECT_EQ(Supports<IKFirebird15PlainDriver>(c.binding.get()), c.isFirebird15);
    EXPECT_EQ(Supports<IKFirebird20PlainDriver>(c.binding.get()), c.isFirebird20);
    auto* binding = dynamic_cast<TKAbstractPlainDriver*>(c.binding.get());
    // A fatal check, because the pointer is dereferenced right after it.
    ASSERT_NE(binding, nullptr);
    for (const TKNativeLibraryLoader* other : loaders)
      EXPECT_NE(&binding->GetLoader(), other);
    loaders.push_back(&binding->GetLoader());
  }
  // Bindings of one protocol share the process-wide loader.
  EXPECT_EQ(&MakeK<TKFirebird20PlainDriver>()->GetLoader(), loaders[4]);
}

} // namespace
} // namespace kelvo
