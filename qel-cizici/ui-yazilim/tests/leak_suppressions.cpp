// What LeakSanitizer leaves out in the sanitized tests. oneTBB hands a
// scheduler observer's record to its workers; when a worker still holds it
// as the observer detaches, the library can drop it at exit without freeing
// it (40 bytes, once per observer, seen only under load). It is the
// library's, not the painter's: the painters create no observer, only the
// test that counts the workers joining an arena does.
// The sanitizer looks its hook up by this name.
// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" const char* __lsan_default_suppressions() { return "leak:tbb::detail::r1::observe\n"; }
