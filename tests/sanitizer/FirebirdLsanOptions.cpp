// Linked into the Firebird test programs. The engine's threads may still be
// winding down while the process exits; LeakSanitizer's scan of their
// thread-local storage then crashes its tracer now and then. Not scanning TLS
// can only report more, never hide a leak. (Not for the window: Qt and GLib
// keep live objects in TLS.)
extern "C" const char* __lsan_default_options() {
  return "use_tls=0";
}
