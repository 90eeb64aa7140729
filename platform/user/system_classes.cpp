// The system window classes, registered once on first use of the window system.
#include <mutex>

#include "platform/user/dialog.h"
#include "platform/user/window_impl.h"

namespace hvp::user {
void RegisterButtonClass();
void RegisterStaticClass();
void RegisterEditClass();
void RegisterListBoxClass();
void RegisterComboBoxClasses();
void RegisterUpDownClass();
void RegisterTabClass();

void RegisterSystemClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterControlClass("#32770", &DefDlgProcA, LoadCursorA(nullptr, IDC_ARROW), nullptr, DLGWINDOWEXTRA,
                         CS_PARENTDC);
    RegisterButtonClass();
    RegisterStaticClass();
    RegisterEditClass();
    RegisterListBoxClass();
    RegisterComboBoxClasses();
    RegisterUpDownClass();
    RegisterTabClass();
  });
}

}  // namespace hvp::user
