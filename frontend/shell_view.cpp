// The shell's side of the desktop window: the window system draws what the shell's record holds
// and hands the user's actions on a dialog to the dialog manager.
#include "frontend/shell_view.h"

#include "frontend/dialog.h"
#include "frontend/shell.h"
#include "resources/resources.h"

namespace {

void DescribeWindow(WindowView& view) {
  view.Title = Shell.Title.c_str();
  view.MenuBarVisible = Shell.MenuBarVisible;
  view.Toolbar = &Shell.Toolbar;
  view.GameRunning = RunState == Running;
  view.Turn = Shell.Turn;
  view.ClientTop = Shell.ClientTop;
  view.CanvasWidth = Shell.CanvasWidth;
  view.CanvasHeight = Shell.CanvasHeight;
  view.Canvas = Shell.Canvas.data();
  view.Texts = &Shell.Texts;
}

}  // namespace

SdlShellHooks ShellWindowHooks() {
  SdlShellHooks hooks;
  hooks.Describe = DescribeWindow;
  hooks.MenuGrayed = ShellMenuGrayed;
  hooks.MenuBar = LoadMenuResource(IDR_MENU_BAR);
  hooks.Icon = LoadImageResource(IDI_APP);
  hooks.ToolbarImage = ToolbarImage;
  hooks.DialogMenu = LoadMenuResource(IDR_DIALOG_MENU);
  hooks.DialogCancel = ID_DIALOG_CANCEL;
  hooks.DialogClick = DialogClick;
  hooks.DialogTypeText = DialogTypeText;
  hooks.DialogChooseItem = DialogChooseItem;
  hooks.DialogMenuCommand = DialogMenuCommand;
  hooks.DialogKeyPress = DialogKeyPress;
  return hooks;
}
