// Linked into every test program, so a run by hand needs no LSAN_OPTIONS.
// The Firebird client keeps a few allocations until exit; only its frames are named.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfbclient.so\n"; }
