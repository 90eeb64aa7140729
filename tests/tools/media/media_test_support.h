// Test support: a scratch directory, the ffmpeg program run with an argument vector (no shell),
// clips made by it, and raw decodes of a clip as ffmpeg sees it.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace hvp::media::test {

class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "hvp-media-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  std::string operator/(const std::string& name) const { return (m_path / name).string(); }
  const std::filesystem::path& path() const { return m_path; }
  std::vector<std::string> Entries() const {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(m_path)) out.push_back(e.path().filename().string());
    return out;
  }

 private:
  std::filesystem::path m_path;
};

// Runs argv[0] with the arguments; its standard output goes to stdoutPath when given (else
// /dev/null). Returns the exit status (-1 when it did not exit normally).
inline int RunProgram(const std::vector<std::string>& args, const std::string& stdoutPath = "/dev/null") {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  int err = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::vector<std::string> Ffmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {HVP_FFMPEG_PROGRAM, "-nostdin", "-hide_banner", "-v", "error", "-y"});
  return args;
}

// A lossless FFV1 clip of the test pattern, the pixel layout kept as bgr0.
inline std::string MakeClip(const ScratchDir& dir, const std::string& name, const std::string& size = "64x48",
                            const std::string& rate = "25", int frames = 10,
                            std::vector<std::string> codec = {"-c:v", "ffv1"}) {
  std::string out = dir / name;
  // The pattern comes in even sizes only: odd ones are cropped from the next even size.
  int w = std::stoi(size), h = std::stoi(size.substr(size.find('x') + 1));
  std::string even = std::to_string(w + (w & 1)) + "x" + std::to_string(h + (h & 1));
  std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=" + even + ":rate=" + rate,
                                   "-pix_fmt", "bgr0", "-frames:v", std::to_string(frames)};
  if ((w | h) & 1) args.insert(args.end(), {"-vf", "format=bgr0,crop=" + std::to_string(w) + ":" + std::to_string(h) + ":0:0"});
  if (codec.size() >= 2 && codec[1] != "ffv1") args[5] = "yuv420p";
  args.insert(args.end(), codec.begin(), codec.end());
  args.push_back(out);
  EXPECT_EQ(RunProgram(Ffmpeg(args)), 0) << "ffmpeg could not make " << out;
  return out;
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Every frame of the clip as ffmpeg decodes it: top-down rows without padding.
inline std::vector<uint8_t> RawDecode(const ScratchDir& dir, const std::string& clip, const std::string& pixFmt = "bgr24") {
  std::string raw = dir / "raw.out";
  EXPECT_EQ(RunProgram(Ffmpeg({"-i", clip, "-f", "rawvideo", "-pix_fmt", pixFmt, "-"}), raw), 0);
  auto bytes = ReadFile(raw);
  std::filesystem::remove(raw);
  return bytes;
}

// One DIB (rows padded to stride, bottom-up unless topDown) as unpadded top-down rows.
inline std::vector<uint8_t> DibToRows(const std::vector<uint8_t>& dib, int width, int height, int bytesPerPixel,
                                      bool topDown) {
  const size_t row = static_cast<size_t>(width) * bytesPerPixel;
  const size_t stride = (row + 3) & ~size_t{3};
  std::vector<uint8_t> out;
  out.reserve(row * height);
  for (int y = 0; y < height; ++y) {
    size_t src = static_cast<size_t>(topDown ? y : height - 1 - y) * stride;
    out.insert(out.end(), dib.begin() + src, dib.begin() + src + row);
  }
  return out;
}

}  // namespace hvp::media::test
