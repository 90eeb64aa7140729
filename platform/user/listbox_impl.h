// A list of strings with one selection, shared by the list box and the combo box's list.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/user/window_impl.h"

namespace hvp::user {

struct ListItem {
  std::string text;
  LPARAM data = 0;
};

struct ListState : ControlState {
  std::vector<ListItem> items;
  int sel = -1;
  int top = 0;
  bool sorted = false;
  bool focused = false;
  bool tracking = false;
  std::function<void(HWND, WORD)> notify;  // a person changed the selection
};

// LB_* messages; *handled false for any other message.
LRESULT ListMessage(HWND h, ListState* s, UINT msg, WPARAM w, LPARAM l, bool* handled);
// Selects (clamped to the items) and scrolls it into view; byUser notifies a change.
void ListSelect(HWND h, ListState* s, int i, bool byUser);
// Arrow, Home, End, Page keys; false for other keys.
bool ListKey(HWND h, ListState* s, WPARAM vk);
int ListItemAt(HWND h, ListState* s, int y);
void ListPaint(HWND h, HDC dc, ListState* s);

}  // namespace hvp::user
