// Sanitizer builds only: the runtime reads these defaults before the
// environment's options.
//
// kvlhost may load a second copy of the library beside the one it links
// (--plugin, or the plug-in search finding another file). The second copy
// uses the first one's globals, as any host's copy of them, so the runtime
// sees every exported global registered twice at one address. That is the
// library's binding working, not a one-definition fault; globals of one
// name but different sizes, which would be one, are still reported.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the sanitizer runtime looks for this name
extern "C" const char* __asan_default_options() { return "detect_odr_violation=1"; }
