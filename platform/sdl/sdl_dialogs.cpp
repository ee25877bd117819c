// The modal views of the SDL back end: dialogs drawn from their templates control by control,
// the message box, and the file browser that stands in for the file-dialog kit.
#include <SDL.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/dialog_box.h"
#include "platform/file_dialog.h"
#include "platform/sdl/sdl_keys.h"
#include "platform/sdl/sdl_ui.h"

namespace {

// Windows texts: "&&" shows one ampersand, a single one marks a mnemonic and is not shown.
std::string Shown(const std::string& text) {
  // Copies the text character by character: "Save && E&xit" comes out as "Save & Exit". The first
  // "&" of the pair is written and its twin skipped; the one before "x" is dropped, as is a lone
  // one at the very end.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    out += text[i];
  }
  return out;
}

constexpr ImGuiWindowFlags kModalFlags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoCollapse |
                                         ImGuiWindowFlags_NoSavedSettings;

// Must come right before ImGui::Begin, since it sets the place and size of the next window only.
// Running it every frame keeps the view centred when the main window is resized. The floor of 24
// keeps the title bar below the strip of menu and toolbar: a view 300 high in a window 320 high
// would start at 10 and is put at 24.
void CentreNext(float w, float h) {
  const ImVec2 d = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2((d.x - w) / 2, std::max(24.0f, (d.y - h) / 2)));
  ImGui::SetNextWindowSize(ImVec2(w, h));
}

// Draws one control from the item's state and passes what the user did to the shell's hooks.
// Nothing here writes to the item, so a change shows only once a hook has made it and the control
// is drawn again.
void DrawControl(Dialog& d, DialogItem& item, float du, float bottom) {
  const DialogControl& c = *item.Control;
  if (!item.Visible) return;
  // Template positions count from below the title bar, hence the added frame height. At scale 2 a
  // unit is 3 pixels, so a control at 10, 20 lands at 30, 60 plus that height.
  ImGui::SetCursorPos(ImVec2(c.X * du, c.Y * du + ImGui::GetFrameHeight()));
  // The item's address tells apart controls that share a label, such as the fixed "##edit" and
  // "##list".
  ImGui::PushID(&item);
  ImGui::BeginDisabled(!item.Enabled);
  const std::string label = Shown(item.Text);
  switch (c.Kind) {
    case ControlKind::Label:
      if (c.Id == 1028) {
        // The title line is bold: the default font drawn twice, a pixel apart.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + 1, at.y),
                                            ImGui::GetColorU32(ImGuiCol_Text), label.c_str());
      }
      ImGui::TextUnformatted(label.c_str());
      break;
    case ControlKind::PushButton:
      if (ImGui::Button(label.c_str(), ImVec2(c.Width * du, c.Height * du)))
        SdlHooks().DialogClick(d, c.Id);
      break;
    case ControlKind::AutoRadio:
      if (ImGui::RadioButton(label.c_str(), item.Checked)) SdlHooks().DialogClick(d, c.Id);
      break;
    case ControlKind::AutoCheck: {
      // ImGui flips the flag it is handed, so it gets a copy; the click hook alone decides about
      // the real state.
      bool checked = item.Checked;
      if (ImGui::Checkbox(label.c_str(), &checked)) SdlHooks().DialogClick(d, c.Id);
      break;
    }
    case ControlKind::Edit: {
      // Room for 15 characters and the terminator. It is filled from the item again each frame, so
      // the hook has to store typed text for it to stay.
      char buffer[16] = {};
      std::snprintf(buffer, sizeof(buffer), "%s", item.Text.c_str());
      ImGui::SetNextItemWidth(c.Width * du);
      const ImGuiInputTextFlags flags =
          (c.Flags & CtlNumber) ? ImGuiInputTextFlags_CharsDecimal : ImGuiInputTextFlags_None;
      if (ImGui::InputText("##edit", buffer, sizeof(buffer), flags))
        SdlHooks().DialogTypeText(d, c.Id, buffer);
      break;
    }
    case ControlKind::ListBox: {
      // The list shows its selected entry; the up-down control beside it moves through the
      // entries, or the whole list opens on a click.
      const std::string current =
          item.Selection >= 0 ? item.Items[static_cast<size_t>(item.Selection)] : "";
      ImGui::SetNextItemWidth(c.Width * du);
      // A negative selection shows as an empty line. No arrow is drawn here, as the up-down
      // control has its own.
      if (ImGui::BeginCombo("##list", current.c_str(), ImGuiComboFlags_NoArrowButton)) {
        for (size_t i = 0; i < item.Items.size(); ++i)
          if (ImGui::Selectable(item.Items[i].c_str(), static_cast<int32_t>(i) == item.Selection))
            SdlHooks().DialogChooseItem(d, c.Id, static_cast<int32_t>(i));
        ImGui::EndCombo();
      }
      break;
    }
    case ControlKind::UpDown: {
      // Scrolls the list box that precedes it.
      DialogItem* list = nullptr;
      for (DialogItem& other : d.Items)
        if (other.Control->Kind == ControlKind::ListBox) list = &other;
      // Enabled is tested after the button is drawn, so the arrow of a disabled list stays visible
      // but does nothing. The steps stop at the ends: with 5 entries, down from entry 4 gives
      // min(4, 5) = 4, and up from 0 gives 0.
      if (list && ImGui::ArrowButton("##up", ImGuiDir_Up) && list->Enabled)
        SdlHooks().DialogChooseItem(d, list->Control->Id, std::max(0, list->Selection - 1));
      ImGui::SameLine();
      if (list && ImGui::ArrowButton("##down", ImGuiDir_Down) && list->Enabled)
        SdlHooks().DialogChooseItem(
            d, list->Control->Id,
            std::min(static_cast<int32_t>(list->Items.size()) - 1, list->Selection + 1));
      break;
    }
  }
  ImGui::EndDisabled();
  ImGui::PopID();
  (void)bottom;
}

// Key codes pressed while the dialog is open reach the capturing button.
void DialogKeys(Dialog& d, const SDL_Event& e) {
  // Zero stands for no code, which covers releases, held-key repeats and unmapped keys. Presses
  // are not entered in the key-down table, so a key pressed for a dialog does not count as down in
  // the game.
  uint32_t code = 0;
  if (e.type == SDL_KEYDOWN && !e.key.repeat) code = SdlKeyCode(e.key.keysym.sym);
  if (e.type == SDL_CONTROLLERBUTTONDOWN) code = SdlControllerButtonCode(e.cbutton.button);
  if (code != 0) SdlHooks().DialogKeyPress(d, code);
}

}  // namespace

void SdlRunDialog(Dialog& d) {
  const float du = SdlDialogUnit();
  const float w = d.Template->Width * du;
  const float h = d.Template->Height * du;
  // The loop draws and feeds events until a hook has set Ended. It returns false when the window
  // is closed or a quit signal came, and then Ended may still be unset, which is why the cancel
  // command follows.
  const bool finished = SdlModalLoop(
      [&]() {
        CentreNext(w, h);
        ImGui::Begin(d.Template->Caption, nullptr, kModalFlags);
        // The separator under the title line.
        const ImVec2 o = ImGui::GetWindowPos();
        ImGui::GetWindowDrawList()->AddRectFilled(
            ImVec2(o.x + 5 * du / 1.5f, o.y + ImGui::GetFrameHeight() + 16 * du),
            ImVec2(o.x + w - 5 * du / 1.5f, o.y + ImGui::GetFrameHeight() + 16 * du + 1),
            IM_COL32(192, 192, 192, 255));
        for (DialogItem& item : d.Items) DrawControl(d, item, du, h);
        // The dialogs' menu bar: its commands along the bottom.
        if (const MenuResource* menu = SdlHooks().DialogMenu) {
          // There are two places: the first command at the left, a later one at the right. In a
          // dialog 160 units wide they start at 10 and at 160 - 50 - 10 = 100.
          const float bw = 50 * du;
          for (size_t i = 0; i < menu->Count; ++i) {
            const float x = i == 0 ? 10 * du : w - bw - 10 * du;
            ImGui::SetCursorPos(ImVec2(x, h - ImGui::GetFrameHeight() - 8 * du));
            if (ImGui::Button(menu->Items[i].Text, ImVec2(bw, 0)))
              SdlHooks().DialogMenuCommand(d, menu->Items[i].Command);
          }
        }
        ImGui::End();
        // Checked after End, so the frame in which a button ends the dialog is still completed.
        return !d.Ended;
      },
      [&](const SDL_Event& e) { DialogKeys(d, e); });
  // The window was closed with the dialog open: the dialog is cancelled.
  if (!finished && !d.Ended) SdlHooks().DialogMenuCommand(d, SdlHooks().DialogCancel);
}

void SdlMessageBox(const char* text) {
  bool open = true;
  const std::string message = text;
  SdlModalLoop(
      [&]() {
        // As wide as the text (a file's path may follow the message), within the window, and
        // as tall as its wrapped lines with the button below.
        const float most = std::max(220.0f, ImGui::GetIO().DisplaySize.x - 16);
        const float wide = ImGui::CalcTextSize(message.c_str()).x + 24;
        const float w = std::clamp(wide, 220.0f, most);
        // Measured at the width the text really wraps to: it starts 8 pixels in, at ImGui's
        // default padding, and wraps at w - 8. In a window 640 wide, a text of 700 asks for 724,
        // is held to 624 and wraps at 608.
        const float textHeight = ImGui::CalcTextSize(message.c_str(), nullptr, false, w - 16).y;
        const float h = std::max(100.0f, textHeight + 76);
        CentreNext(w, h);
        ImGui::Begin("Morvex##message", nullptr, kModalFlags);
        ImGui::PushTextWrapPos(w - 8);
        ImGui::TextUnformatted(message.c_str());
        ImGui::PopTextWrapPos();
        ImGui::SetCursorPos(ImVec2((w - 60) / 2, h - 40));
        if (ImGui::Button("OK", ImVec2(60, 0))) open = false;
        ImGui::End();
        return open;
      },
      [&](const SDL_Event& e) {
        if (e.type == SDL_KEYDOWN &&
            (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_ESCAPE))
          open = false;
      });
}

namespace {

namespace fs = std::filesystem;

struct Entry {
  std::string Name;
  bool Folder;
};

// The error-code forms keep a folder that cannot be read from throwing: the list is then empty, or
// holds what was read before the failure.
std::vector<Entry> ListFolder(const fs::path& folder, const std::string& patterns) {
  std::vector<Entry> entries;
  std::error_code ec;
  for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    // A separate error code, because the loop stops on ec: an entry whose type cannot be read is
    // treated as a file and the listing goes on.
    const bool isFolder = it->is_directory(typeError);
    const std::string name = it->path().filename().string();
    if (!name.empty() && name[0] == '.') continue;
    // Folders skip the pattern, or the user could not walk through them to the matching files.
    if (isFolder || FileNameMatches(name, patterns)) entries.push_back({name, isFolder});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    // Folders first, then by plain character codes, so "Zoo" sorts before "apple".
    return a.Folder != b.Folder ? a.Folder : a.Name < b.Name;
  });
  return entries;
}

}  // namespace

// The file browser: folders and the files that match the chosen filter; a name typed for a
// save gets the default extension. Fills request->File with the full path.
int32_t SdlFileDialog(int32_t save, FileRequest* request) {
  std::error_code ec;
  fs::path folder =
      request->InitialDir.empty() ? fs::current_path(ec) : fs::path(request->InitialDir);
  if (!fs::is_directory(folder, ec)) folder = fs::current_path(ec);
  // FilterIndex counts from 1, and 0 means none chosen. With two filters, 2 gives entry 1, while 3
  // gives 2, which is out of range and falls back to 0.
  uint32_t filter = request->FilterIndex > 0 ? request->FilterIndex - 1 : 0;
  if (filter >= request->Filter.size()) filter = 0;
  std::string name = request->File;
  std::vector<Entry> entries;
  bool reload = true;
  // Negative while the browser is open, 0 once cancelled, 1 once a file is chosen. If the main
  // window is closed it stays negative, which the return also reports as a cancel.
  int32_t result = -1;
  const std::string title = !request->Title.empty() ? request->Title : (save ? "Save As" : "Open");
  // Settles on a file, or returns with the browser still open when the name is empty or, for
  // opening, is no regular file. The request is written only here, so a cancel leaves it as it
  // came. Saving "game" in /tmp with the default extension "dat" gives /tmp/game.dat; "game.v2"
  // has an extension already and keeps it.
  auto choose = [&](const std::string& file) {
    if (file.empty()) return;
    fs::path chosen = fs::path(file).is_absolute() ? fs::path(file) : folder / file;
    if (save && !request->DefaultExt.empty() && !chosen.has_extension())
      chosen += "." + request->DefaultExt;
    if (!save && !fs::is_regular_file(chosen, ec)) return;
    request->File = fs::absolute(chosen, ec).lexically_normal().string();
    result = 1;
  };
  SdlModalLoop(
      [&]() {
        const std::string patterns =
            request->Filter.empty() ? std::string("*") : request->Filter[filter].second;
        // The folder is read only after a change of folder or filter, not on every frame.
        if (reload) {
          entries = ListFolder(folder, patterns);
          reload = false;
        }
        const ImVec2 d = ImGui::GetIO().DisplaySize;
        CentreNext(std::max(200.0f, d.x - 20), std::max(200.0f, d.y - 40));
        ImGui::Begin((title + "##files").c_str(), nullptr, kModalFlags);
        ImGui::TextWrapped("%s", folder.string().c_str());
        if (ImGui::Button("Up") && folder.has_parent_path()) {
          folder = folder.parent_path();
          reload = true;
        }
        // Leaves three rows below the list: the name, the filter and the buttons.
        const float listHeight =
            ImGui::GetContentRegionAvail().y - 3 * ImGui::GetFrameHeightWithSpacing();
        if (ImGui::BeginListBox("##entries", ImVec2(-1, listHeight))) {
          for (const Entry& e : entries) {
            const std::string label = e.Folder ? "[" + e.Name + "]" : e.Name;
            if (ImGui::Selectable(label.c_str(), !e.Folder && e.Name == name,
                                  ImGuiSelectableFlags_AllowDoubleClick)) {
              if (e.Folder) {
                // The entries being looped over stay untouched here; the new folder is read at the
                // start of the next frame.
                folder /= e.Name;
                reload = true;
              } else {
                name = e.Name;
                // The first click only copies the name into the field, the double click also
                // chooses it.
                if (ImGui::IsMouseDoubleClicked(0)) choose(name);
              }
            }
          }
          ImGui::EndListBox();
        }
        ImGui::SetNextItemWidth(-1);
        ImGui::InputText("##name", &name);
        if (!request->Filter.empty()) {
          ImGui::SetNextItemWidth(-1);
          if (ImGui::BeginCombo("##filter", request->Filter[filter].first.c_str())) {
            for (uint32_t i = 0; i < request->Filter.size(); ++i)
              if (ImGui::Selectable(request->Filter[i].first.c_str(), i == filter)) {
                filter = i;
                reload = true;
              }
            ImGui::EndCombo();
          }
        }
        if (ImGui::Button(save ? "Save" : "Open", ImVec2(80, 0))) choose(name);
        ImGui::SameLine();
        if (ImGui::Button("Cancel", ImVec2(80, 0))) result = 0;
        ImGui::End();
        return result < 0;
      },
      [&](const SDL_Event& e) {
        if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE) result = 0;
      });
  return result > 0 ? 1 : 0;
}
