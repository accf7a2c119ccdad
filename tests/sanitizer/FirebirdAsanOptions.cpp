// Linked into the programs that open Firebird databases under the sanitizers.
// The embedded engine's exit leaks sit under ICU frames built without frame
// pointers: only full unwinding reaches the libfbclient frame that the leak
// suppression names.
extern "C" const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}
