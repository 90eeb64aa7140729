// hvp-dialog-sample --screenshot writes the picture of its dialog, without a desktop.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cairo.h>

#include <filesystem>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program; RunSample copies the entries for the child
// process.
extern char** environ;

namespace {

// Runs a program to its end and returns its exit code, or -1 if it did not start or was ended by a
// signal. The first argument must be a path, because posix_spawn does not search PATH.
int RunSample(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Goes ahead of the inherited entries, so a lookup that takes the first match finds it even when
  // HVP_DISPLAY is already set.
  std::vector<std::string> env{"HVP_DISPLAY=headless"};
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  std::vector<char*> envp;
  // These pointers lead into the strings of env, which must not change until the spawn is done.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DialogSample, ScreenshotWritesTheDialog) {
  auto png = std::filesystem::temp_directory_path() / ("hvp_sample_" + std::to_string(getpid()) + ".png");
  ASSERT_EQ(RunSample({HVP_DIALOG_SAMPLE, "--screenshot", png.string()}), 0);
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
  EXPECT_GT(cairo_image_surface_get_width(s), 300);
  EXPECT_GT(cairo_image_surface_get_height(s), 200);
  // The dialog's face in a corner, and more than a few other colours (controls, text).
  const unsigned char* d = cairo_image_surface_get_data(s);
  // Byte 0 of a pixel is blue on a little-endian machine; the face has 192 there.
  EXPECT_EQ(d[0], 192);
  int notFace = 0;
  int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s), stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) notFace += d[y * stride + x * 4] != 192;
  EXPECT_GT(notFace, w * h / 10);
  cairo_surface_destroy(s);
  std::filesystem::remove(png);
  EXPECT_EQ(RunSample({HVP_DIALOG_SAMPLE, "--screenshot", "/nonexistent-dir/x.png"}), 1);
  EXPECT_EQ(RunSample({HVP_DIALOG_SAMPLE}), 2);  // no desktop
  EXPECT_EQ(RunSample({HVP_DIALOG_SAMPLE, "--bogus"}), 2);
}

}  // namespace
