// The GTK 3 display.
#include <memory>

#include "platform/user/display.h"

namespace hvp::user {
std::unique_ptr<DisplayBackend> CreateGtkBackend() { return nullptr; }
}  // namespace hvp::user
