// Still pictures in and out through FFmpeg's image readers and writers: PNG, JPEG, TIFF, BMP (and
// whatever else FFmpeg opens as a single picture). Samples are straight (not premultiplied) BGRA,
// rows top first, no padding; pictures without alpha read as opaque.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

struct Picture {
  int width = 0;
  int height = 0;
  bool alpha = false;         // the file had an alpha channel
  std::vector<uint8_t> bgra;  // width x height x 4
};

struct PictureError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The first picture of the file; PictureError when it cannot be opened or decoded.
Picture ReadPicture(const std::string& path);
// Writes the picture in the format its extension names (.png, .jpg/.jpeg, .tif/.tiff, .bmp),
// keeping alpha where the format holds it and the picture has it; the file is written under a
// temporary name and renamed, so a failure leaves nothing. PictureError on failure.
void WritePicture(const std::string& path, const Picture& picture);
