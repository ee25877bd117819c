// Dialog state by control id, and the window system's handling of clicks on auto controls.
#include "frontend/dialog.h"

#include "platform/platform.h"

// Items are rebuilt from the template in its order, which the radio grouping relies on. Each item
// points at its control inside the template, so the template must outlive the dialog.
bool DialogCreate(Dialog& dialog, uint32_t templateId, DialogProcFn proc) {
  dialog = Dialog{};
  dialog.Template = LoadDialogTemplate(templateId);
  if (!dialog.Template) return false;
  dialog.Proc = proc;
  for (size_t i = 0; i < dialog.Template->Count; ++i) {
    DialogItem item;
    item.Control = &dialog.Template->Controls[i];
    item.Text = item.Control->Text;
    dialog.Items.push_back(item);
  }
  // Init goes last because the procedure may already look controls up by id to fill them in.
  if (proc) proc(dialog, DialogMessage::Init, 0);
  return true;
}

int32_t DialogBoxRun(uint32_t templateId, DialogProcFn proc) {
  Dialog dialog;
  if (!DialogCreate(dialog, templateId, proc)) return -1;
  Platform().RunDialog(dialog);
  // A back end that could not show it leaves it unanswered: the same as Cancel.
  return dialog.Ended ? dialog.Result : 0;
}

// Only records the answer; once Ended is set, clicks, menu commands and keys no longer reach the
// procedure.
void DialogEnd(Dialog& d, int32_t result) {
  d.Ended = true;
  d.Result = result;
}

// Sets just this control: unlike a click, checking a radio button here leaves the rest of its
// group as it was. An unknown id is ignored.
void DialogCheck(Dialog& d, int32_t id, bool checked) {
  if (DialogItem* it = d.Find(id)) it->Checked = checked;
}
bool DialogIsChecked(Dialog& d, int32_t id) {
  DialogItem* it = d.Find(id);
  return it && it->Checked;
}
void DialogSetText(Dialog& d, int32_t id, const std::string& text) {
  if (DialogItem* it = d.Find(id)) it->Text = text;
}
std::string DialogGetText(Dialog& d, int32_t id) {
  DialogItem* it = d.Find(id);
  return it ? it->Text : std::string();
}
void DialogSetNumber(Dialog& d, int32_t id, uint32_t value) {
  DialogSetText(d, id, std::to_string(value));
}
// Reads leading digits and stops at the first other character: "12ab" gives 1, then 1 * 10 + 2 =
// 12. A value past 32 bits wraps.
uint32_t DialogGetNumber(Dialog& d, int32_t id) {
  uint32_t v = 0;
  for (char c : DialogGetText(d, id)) {
    if (c < '0' || c > '9') break;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  return v;
}
void DialogEnable(Dialog& d, int32_t id, bool enabled) {
  if (DialogItem* it = d.Find(id)) it->Enabled = enabled;
}
void DialogShow(Dialog& d, int32_t id, bool visible) {
  if (DialogItem* it = d.Find(id)) it->Visible = visible;
}
void DialogListAdd(Dialog& d, int32_t id, const std::string& text) {
  if (DialogItem* it = d.Find(id)) it->Items.push_back(text);
}
void DialogListSelect(Dialog& d, int32_t id, int32_t index) {
  DialogItem* it = d.Find(id);
  if (!it) return;
  // An index outside the list clears the selection: with 3 items, 2 is kept, while 3 or -1 gives
  // -1.
  it->Selection = index >= 0 && index < static_cast<int32_t>(it->Items.size()) ? index : -1;
}
int32_t DialogListSelection(Dialog& d, int32_t id) {
  DialogItem* it = d.Find(id);
  return it ? it->Selection : -1;
}

namespace {

bool Usable(const DialogItem* it) {
  return it && it->Enabled && it->Visible;
}

// The radio buttons from the group start before index i up to the next group start.
void ClearRadioGroup(Dialog& d, size_t i) {
  // Walks back to the nearest control flagged CtlGroup, or to item 0 if there is none. With flags
  // on items 0 and 3, a click on item 4 clears from 3 onward.
  size_t first = i;
  while (first > 0 && !(d.Items[first].Control->Flags & CtlGroup)) --first;
  for (size_t k = first; k < d.Items.size(); ++k) {
    // The first item normally carries the flag itself, so it must not end the scan.
    if (k != first && (d.Items[k].Control->Flags & CtlGroup)) break;
    if (d.Items[k].Control->Kind == ControlKind::AutoRadio) d.Items[k].Checked = false;
  }
}

}  // namespace

bool DialogClick(Dialog& d, int32_t id) {
  DialogItem* it = d.Find(id);
  if (!Usable(it) || d.Ended) return false;
  switch (it->Control->Kind) {
    case ControlKind::AutoRadio:
      ClearRadioGroup(d, static_cast<size_t>(it - d.Items.data()));
      // Set after the clearing, which covers the clicked button too.
      it->Checked = true;
      break;
    case ControlKind::AutoCheck:
      it->Checked = !it->Checked;
      break;
    case ControlKind::PushButton:
      break;
    default:
      return false;
  }
  // Sent after the state change, so the procedure reads the new check marks.
  if (d.Proc) d.Proc(d, DialogMessage::Command, static_cast<uint32_t>(id));
  return true;
}

// Replaces the whole text rather than appending, and sends no Command. In a CtlNumber field "1a2"
// becomes "12".
bool DialogTypeText(Dialog& d, int32_t id, const std::string& text) {
  DialogItem* it = d.Find(id);
  if (!Usable(it) || it->Control->Kind != ControlKind::Edit) return false;
  std::string kept;
  for (char c : text)
    if (!(it->Control->Flags & CtlNumber) || (c >= '0' && c <= '9')) kept += c;
  it->Text = kept;
  return true;
}

// True means the list accepted the action, even when a bad index cleared the selection.
bool DialogChooseItem(Dialog& d, int32_t id, int32_t index) {
  DialogItem* it = d.Find(id);
  if (!Usable(it) || it->Control->Kind != ControlKind::ListBox) return false;
  DialogListSelect(d, id, index);
  return true;
}

void DialogMenuCommand(Dialog& d, uint16_t command) {
  if (!d.Ended && d.Proc) d.Proc(d, DialogMessage::Command, command);
}

bool DialogKeyPress(Dialog& d, uint32_t code) {
  if (d.Ended || !d.Proc) return false;
  // The procedure is asked again for each key, so it can start and stop capturing while the dialog
  // is open.
  if (!(d.Proc(d, DialogMessage::GetDlgCode, 0) & 4)) return false;
  d.Proc(d, DialogMessage::KeyDown, code);
  return true;
}
