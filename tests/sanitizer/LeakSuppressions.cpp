// Linked into every test program, so a run by hand needs no LSAN_OPTIONS.
// The Firebird client keeps a few allocations until exit; only its frames are named.
// The embedded engine also opens ICU, which the program loaded at start (the
// text rules): the system loader then keeps the library's list of
// dependencies in its own link map, where LeakSanitizer cannot see it unless
// it scans thread-local storage (the Firebird programs do not). That list is
// the loader's, never ours: its allocating frame is named.
// The PostgreSQL client asks the Kerberos library for credentials while it
// connects, which keeps them in a value of the thread's own (thread-local
// storage, not scanned in the Firebird programs) until the thread ends: the
// frames of that library are named.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfbclient.so\n"
         "leak:_dl_map_object_deps\n"
         "leak:libgssapi_krb5.so\n";
}
