// The failures of a run, each with its documented exit code and one line for the user.
#pragma once
#include <stdexcept>
#include <string>

namespace hvpdeint {

enum ExitCode {
  kExitOk = 0,
  kExitUsage = 1,
  kExitInput = 2,
  kExitOutput = 3,
  kExitFilter = 4,
  kExitSettingsFile = 5,
  kExitFailedPartWay = 6,
  kExitIncomplete = 7,      // done, but the input was damaged or truncated
  kExitInterrupted = 130,   // SIGINT
  kExitTerminated = 143,    // SIGTERM
};

class RunError : public std::runtime_error {
 public:
  RunError(int code, const std::string& message) : std::runtime_error(message), m_code(code) {}
  int Code() const { return m_code; }

 private:
  int m_code;
};

// A code in words with its number, "unspecified failure, 0x80004005", for messages.
std::string HresultText(long hr);

}  // namespace hvpdeint
