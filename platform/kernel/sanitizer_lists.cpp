// The sanitizers' lists of every program that links the platform, compiled into the program
// itself (cmake/HvpPlatform.cmake): the runtimes look these up in the program before any library.
// Weak: a program with lists of its own keeps them.

// Fontconfig, which pango loads for the window system's text (any program may draw some, through
// a module's pages too), keeps its configuration for the life of the process, as GLib and GTK
// keep their caches; the leak checker would report them at exit.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libpango\nleak:libharfbuzz\nleak:libgobject\nleak:libglib\nleak:libgtk-3\nleak:libgdk-3\nleak:libdbus\nleak:libatk\n";
}

// Pango starts fontconfig on a thread of its own, which hands its data over through means
// ThreadSanitizer does not see. FFmpeg's frame and slice threads do the same with C11 atomics
// in the programs that decode or encode video (tools/media/ffmpeg_reader.cpp says which).
extern "C" __attribute__((weak)) const char* __tsan_default_suppressions() {
  return "race:libfontconfig.so\nrace:libglib-2.0.so\nrace:libpango\nrace:libharfbuzz\n"
         "called_from_lib:libfontconfig.so.1\n"
         "race:libavutil.so\nrace:libavcodec.so\nrace:libswscale.so\n";
}
