// Linked into the thread test when it is built with ThreadSanitizer, so a run
// by hand needs no TSAN_OPTIONS. The first race ends the run with exit status
// 66, which fails the test.
//
// The Firebird client library is not instrumented: ThreadSanitizer sees its
// locks only partly and reports its own threads' work on its own memory. The
// suppressions name frames inside the client and the embedded engine only,
// never ours: a race with one of our frames on either side is still reported.
extern "C" const char* __tsan_default_options() {
  return "halt_on_error=1:abort_on_error=0:exitcode=66:second_deadlock_stack=1";
}

extern "C" const char* __tsan_default_suppressions() {
  return "race:libfbclient.so\n"
         "race:libEngine12.so\n"
         "mutex:libfbclient.so\n"
         "mutex:libEngine12.so\n"
         "deadlock:libfbclient.so\n"
         "deadlock:libEngine12.so\n"
         "signal:libfbclient.so\n"
         "thread:libfbclient.so\n";
}
