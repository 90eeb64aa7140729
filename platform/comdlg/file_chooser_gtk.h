// The person's answer to a file dialog, asked through GTK's file chooser (GTK display, from the
// thread that shows the windows).
#pragma once
#include "platform/comdlg/comdlg.h"

namespace hvp::comdlg {
HvpFileDialogAnswer AskWithGtkFileChooser(const HvpFileDialogRequest& req);
}
