// Modal dialogs built from templates: the controls' state by id, the operations the dialog
// procedures use on them, and the user's actions as the window system would deliver them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dialog_box.h"
#include "resources/resources.h"

// Builds the dialog from template id and sends Init. False for an unknown template.
bool DialogCreate(Dialog& dialog, uint32_t templateId, DialogProcFn proc);
// DialogCreate, then the platform's modal loop until the procedure ends the dialog.
int32_t DialogBoxRun(uint32_t templateId, DialogProcFn proc);

// The operations of the procedures.
void DialogEnd(Dialog& d, int32_t result);
void DialogCheck(Dialog& d, int32_t id, bool checked);
bool DialogIsChecked(Dialog& d, int32_t id);
void DialogSetText(Dialog& d, int32_t id, const std::string& text);
std::string DialogGetText(Dialog& d, int32_t id);
void DialogSetNumber(Dialog& d, int32_t id, uint32_t value);
uint32_t DialogGetNumber(Dialog& d, int32_t id);  // the text read as unsigned; 0 if none
void DialogEnable(Dialog& d, int32_t id, bool enabled);
void DialogShow(Dialog& d, int32_t id, bool visible);
void DialogListAdd(Dialog& d, int32_t id, const std::string& text);
void DialogListSelect(Dialog& d, int32_t id, int32_t index);
int32_t DialogListSelection(Dialog& d, int32_t id);

// The user's actions. A click on an enabled, visible control does what the window system
// does for it (an auto radio button checks itself and clears its group, an auto check box
// toggles) and then sends Command. Returns false when the control cannot take the click.
bool DialogClick(Dialog& d, int32_t id);
bool DialogTypeText(Dialog& d, int32_t id, const std::string& text);  // digits only where set
bool DialogChooseItem(Dialog& d, int32_t id, int32_t index);
void DialogMenuCommand(Dialog& d, uint16_t command);
// A key pressed while a push button has the focus: delivered when the procedure asks for
// all keys, as a key-down to the capture procedure. Returns whether it was delivered.
bool DialogKeyPress(Dialog& d, uint32_t code);
