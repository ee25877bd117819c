// A modal dialog as the window system holds it: the template it was built from, each control's
// state, and the procedure the window system sends its messages to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/resource_formats.h"

enum class DialogMessage : uint8_t {
  Init,        // after the controls exist
  Command,     // param = control or menu command id
  KeyDown,     // param = key code, sent to the capturing control
  GetDlgCode,  // what keys the focused push button wants (4 = all keys)
  HotKey,      // param = key code taken over by the dialog's menu bar
};

struct DialogItem {
  const DialogControl* Control;
  std::string Text;
  bool Checked = false;
  bool Enabled = true;
  bool Visible = true;
  std::vector<std::string> Items;  // list boxes
  int32_t Selection = -1;          // list boxes: -1 = none
};

struct Dialog;
using DialogProcFn = int32_t (*)(Dialog& dialog, DialogMessage message, uint32_t param);

struct Dialog {
  const DialogTemplate* Template = nullptr;
  DialogProcFn Proc = nullptr;
  std::vector<DialogItem> Items;
  bool Ended = false;
  int32_t Result = 0;
  bool BackKeyOverride = false;  // the menu bar takes over the back key (other devices)

  DialogItem* Find(int32_t id) {
    for (DialogItem& item : Items)
      if (item.Control->Id == id) return &item;
    return nullptr;
  }
};
