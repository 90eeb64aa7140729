// The module carries the window system, which loads GLib; GLib keeps a few blocks for the life
// of the process, which the leak checker would report at exit of a program that loaded the module.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
  return "leak:libglib\nleak:libgobject\nleak:libfontconfig.so\nleak:libpango\nleak:libharfbuzz\n";
}
