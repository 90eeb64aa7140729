// The module carries the window system, which loads GLib, pango and fontconfig: GLib keeps a few
// blocks for the life of the process (the leak checker would report them at exit), and pango
// starts fontconfig on a thread of its own that hands its data over through means
// ThreadSanitizer does not see. The same lists as the window system's own, for programs that
// only load it with the module. Weak: a program with suppressions of its own keeps them.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
  return "leak:libglib\nleak:libgobject\nleak:libfontconfig.so\nleak:libpango\nleak:libharfbuzz\n";
}

extern "C" __attribute__((weak)) const char* __tsan_default_suppressions() {
  return "race:libfontconfig.so\nrace:libglib-2.0.so\nrace:libpango\nrace:libharfbuzz\n"
         "called_from_lib:libfontconfig.so.1\n";
}
