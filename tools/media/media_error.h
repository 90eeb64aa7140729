// The one error type of the media tools: a message a person can act on (file, cause, choices).
#pragma once
#include <stdexcept>
#include <string>

namespace hvp::media {

class MediaError : public std::runtime_error {
 public:
  explicit MediaError(const std::string& message) : std::runtime_error(message) {}
};

// FFmpeg's text for an AVERROR code.
std::string AvErrorText(int err);

}  // namespace hvp::media
