// The SDL window: events into shell messages, the device screen drawn as a texture at an
// integer scale (turned for the landscape orientations), the menu bar and toolbar, the
// single-instance check and the screen-saver inhibit.
//
// Everything is drawn by SDL's software renderer, which puts finished frames into the window
// with plain X image requests. A window destroyed from outside then only costs an X error,
// which ends the program as "Exit" does. Software OpenGL is not safe there: it may query the
// size of the lost window, ignore the error and rasterise into a buffer of a garbage size.
#include "platform/sdl/sdl_platform.h"

#include <SDL.h>
#include <imgui.h>
#include <backends/imgui_impl_sdl.h>
#include <backends/imgui_impl_sdlrenderer.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/device_profile.h"
#include "platform/keys.h"
#include "platform/quit_signals.h"
#include "platform/sdl/sdl_keys.h"
#include "platform/sdl/sdl_ui.h"
#include "platform/sdl/sdl_x11.h"

namespace {

constexpr int32_t kStripHeight = 24;  // the menu bar and toolbar above the device screen

SDL_Window* MainWindow;
SDL_Renderer* Renderer;
SDL_Texture* ScreenTexture;
SDL_Texture* ToolTextures[17];
uint32_t Scale = 2;
std::vector<DevicePixel> Upright;  // the device screen, upright portrait, physical pixels
std::vector<DevicePixel> Shown;    // the same turned as the window shows it
int32_t TextureW, TextureH;        // the size of ScreenTexture (the turned picture)
SDL_FRect ScreenRect;              // where the picture goes in the window this frame
ScreenTurn SizedFor = ScreenTurn::Upright;
std::string ShownTitle = "\x01";
int InstanceSocket = -1;
int RenderFrames = 3;  // frames still to draw after the last event, so ImGui settles
SdlEmergencyExitFn EmergencyExit;
SdlShellHooks Hooks;
WindowView View;  // what the shell described last
bool Modal;       // a modal view is open: the menu bar is shown but takes no clicks

struct Layout {
  float X, Y, W, H;      // the picture in window pixels
  int32_t ViewW, ViewH;  // the picture in device pixels as shown (turned)
};

int32_t DeviceW() {
  return static_cast<int32_t>(CurrentDeviceProfile().Width);
}
int32_t DeviceH() {
  return static_cast<int32_t>(CurrentDeviceProfile().Height);
}
bool Turned() {
  return View.Turn != ScreenTurn::Upright;
}

// Asks the shell what the window shows now.
void Describe() {
  if (Hooks.Describe) Hooks.Describe(View);
}

Layout ComputeLayout() {
  int ww = 0, wh = 0;
  SDL_GetWindowSize(MainWindow, &ww, &wh);
  Layout l{};
  l.ViewW = Turned() ? DeviceH() : DeviceW();
  l.ViewH = Turned() ? DeviceW() : DeviceH();
  const float areaW = static_cast<float>(ww);
  const float areaH = static_cast<float>(std::max(1, wh - kStripHeight));
  // The largest picture of the device's aspect that fits; an integer scale when it can be.
  float s = std::min(areaW / l.ViewW, areaH / l.ViewH);
  if (s >= 1.0f) s = static_cast<float>(static_cast<int>(s));
  l.W = l.ViewW * s;
  l.H = l.ViewH * s;
  l.X = (areaW - l.W) / 2;
  l.Y = kStripHeight + (areaH - l.H) / 2;
  return l;
}

// Resizes the window when the turn of the picture changes, keeping the scale.
void FitWindowToTurn() {
  if (SizedFor == View.Turn) return;
  SizedFor = View.Turn;
  const int32_t vw = Turned() ? DeviceH() : DeviceW();
  const int32_t vh = Turned() ? DeviceW() : DeviceH();
  SDL_SetWindowSize(MainWindow, vw * static_cast<int>(Scale),
                    vh * static_cast<int>(Scale) + kStripHeight);
}

// MainWindow pixels to the device's logical pixels, then to window-client coordinates.
bool TapToClient(int32_t mx, int32_t my, int32_t* cx, int32_t* cy) {
  const Layout l = ComputeLayout();
  if (mx < l.X || my < l.Y || mx >= l.X + l.W || my >= l.Y + l.H) return false;
  const int32_t u = static_cast<int32_t>((mx - l.X) * l.ViewW / l.W);
  const int32_t v = static_cast<int32_t>((my - l.Y) * l.ViewH / l.H);
  int32_t dx = u, dy = v;
  if (View.Turn == ScreenTurn::Clockwise) {
    dx = v;
    dy = DeviceH() - 1 - u;
  } else if (View.Turn == ScreenTurn::Anticlockwise) {
    dx = DeviceW() - 1 - v;
    dy = u;
  }
  const int32_t logical = DeviceW() == 480 ? 2 : 1;
  *cx = dx / logical;
  *cy = dy / logical - View.ClientTop;
  return true;
}

// The screen as the device shows it now: display memory while a game runs, else the window
// as the shell painted it at its place on the screen.
void ComposeUpright() {
  const int32_t width = DeviceW(), height = DeviceH();
  Upright.assign(static_cast<size_t>(width) * height, 0);
  if (View.GameRunning) {
    const DeviceProfile& p = CurrentDeviceProfile();
    const uint8_t* origin = DeviceDisplayOrigin();
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
        std::memcpy(
            &Upright[static_cast<size_t>(y) * width + x],
            origin + static_cast<intptr_t>(y) * p.YPitch + static_cast<intptr_t>(x) * p.XPitch, 2);
    return;
  }
  const int32_t logical = DeviceW() == 480 ? 2 : 1;
  for (int32_t y = 0; y < View.CanvasHeight; ++y) {
    const int32_t sy = (View.ClientTop + y) * logical;
    for (int32_t x = 0; x < View.CanvasWidth; ++x) {
      const DevicePixel p = View.Canvas[static_cast<size_t>(y) * View.CanvasWidth + x];
      for (int32_t j = 0; j < logical; ++j)
        for (int32_t i = 0; i < logical; ++i) {
          const int32_t px = x * logical + i, py = sy + j;
          if (px < width && py >= 0 && py < height)
            Upright[static_cast<size_t>(py) * width + px] = p;
        }
    }
  }
}

// The upright screen turned as the window shows it: a picture pixel (u, v) shows the device
// pixel the pen would tap there.
void ComposeScreen(const Layout& l) {
  ComposeUpright();
  const int32_t width = DeviceW(), height = DeviceH();
  Shown.resize(static_cast<size_t>(l.ViewW) * l.ViewH);
  for (int32_t v = 0; v < l.ViewH; ++v)
    for (int32_t u = 0; u < l.ViewW; ++u) {
      int32_t dx = u, dy = v;
      if (View.Turn == ScreenTurn::Clockwise) {
        dx = v;
        dy = height - 1 - u;
      } else if (View.Turn == ScreenTurn::Anticlockwise) {
        dx = width - 1 - v;
        dy = u;
      }
      Shown[static_cast<size_t>(v) * l.ViewW + u] = Upright[static_cast<size_t>(dy) * width + dx];
    }
}

// A 16-bit RGB565 texture holding a picture of the given size.
SDL_Texture* MakeTexture(int32_t w, int32_t h, int access) {
  SDL_Texture* t = SDL_CreateTexture(Renderer, SDL_PIXELFORMAT_RGB565, access, w, h);
  if (t) SDL_SetTextureScaleMode(t, SDL_ScaleModeNearest);
  return t;
}

ImU32 Colour(DevicePixel p) {
  const int r = ((p >> 11) & 0x1F) * 255 / 31;
  const int g = ((p >> 5) & 0x3F) * 255 / 63;
  const int b = (p & 0x1F) * 255 / 31;
  return IM_COL32(r, g, b, 255);
}

// A device point (physical, upright) to the window.
ImVec2 ToWindow(const Layout& l, float dx, float dy) {
  float u = dx, v = dy;
  if (View.Turn == ScreenTurn::Clockwise) {
    u = DeviceH() - dy;
    v = dx;
  } else if (View.Turn == ScreenTurn::Anticlockwise) {
    u = dy;
    v = DeviceW() - dx;
  }
  return ImVec2(l.X + u * l.W / l.ViewW, l.Y + v * l.H / l.ViewH);
}

// The picture is copied into the window before ImGui draws; the texts of the idle and paused
// screens go on ImGui's background list, over the picture and under the menus.
void DrawScreen() {
  const Layout l = ComputeLayout();
  ComposeScreen(l);
  if (!ScreenTexture || TextureW != l.ViewW || TextureH != l.ViewH) {
    if (ScreenTexture) SDL_DestroyTexture(ScreenTexture);
    ScreenTexture = MakeTexture(l.ViewW, l.ViewH, SDL_TEXTUREACCESS_STREAMING);
    TextureW = l.ViewW;
    TextureH = l.ViewH;
  }
  if (ScreenTexture)
    SDL_UpdateTexture(ScreenTexture, nullptr, Shown.data(),
                      l.ViewW * static_cast<int>(sizeof(DevicePixel)));
  ScreenRect = SDL_FRect{l.X, l.Y, l.W, l.H};
  if (View.GameRunning) return;
  ImDrawList* dl = ImGui::GetBackgroundDrawList();
  // The texts of the idle and paused screens, upright, in the default font.
  const float logical = DeviceW() == 480 ? 2.0f : 1.0f;
  const float fontSize = 13.0f * std::max(1.0f, l.W / l.ViewW / 2.0f);
  if (!View.Texts) return;
  for (const ScreenText& t : *View.Texts) {
    const ImVec2 a = ToWindow(l, t.Rect.Left * logical, (t.Rect.Top + View.ClientTop) * logical);
    const ImVec2 b =
        ToWindow(l, t.Rect.Right * logical, (t.Rect.Bottom + View.ClientTop) * logical);
    const ImVec2 lo(std::min(a.x, b.x), std::min(a.y, b.y));
    const ImVec2 hi(std::max(a.x, b.x), std::max(a.y, b.y));
    const ImVec2 size = ImGui::GetFont()->CalcTextSizeA(fontSize, 1e9f, 0, t.Text.c_str());
    float x = lo.x, y = lo.y;
    if (t.Format & DtCenter) x = (lo.x + hi.x - size.x) / 2;
    if (t.Format & DtRight) x = hi.x - size.x;
    if (t.Format & DtVCenter) y = (lo.y + hi.y - size.y) / 2;
    if (t.Format & DtBottom) y = hi.y - size.y;
    dl->AddRectFilled(ImVec2(x, y), ImVec2(x + size.x, y + size.y), Colour(t.Background));
    dl->AddText(ImGui::GetFont(), fontSize, ImVec2(x, y), Colour(t.Colour), t.Text.c_str());
  }
}

void MakeToolTextures() {
  for (int32_t i = 0; i < 17; ++i) {
    const DevicePixel* px = Hooks.ToolbarImage ? Hooks.ToolbarImage(i) : nullptr;
    if (!px) continue;
    ToolTextures[i] = MakeTexture(kToolbarImageSize, kToolbarImageSize, SDL_TEXTUREACCESS_STATIC);
    if (ToolTextures[i])
      SDL_UpdateTexture(ToolTextures[i], nullptr, px,
                        kToolbarImageSize * static_cast<int>(sizeof(DevicePixel)));
  }
}

void DestroyTextures() {
  for (SDL_Texture*& t : ToolTextures) {
    if (t) SDL_DestroyTexture(t);
    t = nullptr;
  }
  if (ScreenTexture) SDL_DestroyTexture(ScreenTexture);
  ScreenTexture = nullptr;
  TextureW = TextureH = 0;
}

void DrawMenuBar() {
  if (!View.MenuBarVisible) return;
  const MenuResource* menu = Hooks.MenuBar;
  if (!menu || !ImGui::BeginMainMenuBar()) return;
  ImGui::BeginDisabled(Modal);
  const char* open = nullptr;
  bool shown = false;
  for (size_t i = 0; i < menu->Count; ++i) {
    const MenuItem& item = menu->Items[i];
    if (!open || std::strcmp(open, item.Popup) != 0) {
      if (shown) ImGui::EndMenu();
      open = item.Popup;
      shown = ImGui::BeginMenu(item.Popup);
    }
    if (!shown) continue;
    if (ImGui::MenuItem(item.Text, nullptr, false,
                        !(Hooks.MenuGrayed && Hooks.MenuGrayed(item.Command))))
      PlatformPostMessage(MakeMessage(MessageKind::Command, item.Command));
    if (item.SeparatorAfter) ImGui::Separator();
  }
  if (shown) ImGui::EndMenu();
  ImGui::Dummy(ImVec2(12, 1));
  static const std::vector<ShellToolButton> kNoButtons;
  for (const ShellToolButton& b : View.Toolbar ? *View.Toolbar : kNoButtons) {
    if (b.Command == 0) {
      ImGui::Dummy(ImVec2(8, 1));
      continue;
    }
    ImGui::PushID(b.Command);
    ImGui::BeginDisabled(!b.Enabled);
    if (b.Checked)
      ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    SDL_Texture* tex = b.Image >= 0 && b.Image < 17 ? ToolTextures[b.Image] : nullptr;
    if (ImGui::ImageButton(static_cast<ImTextureID>(tex), ImVec2(16, 16), ImVec2(0, 0),
                           ImVec2(1, 1), 1))
      PlatformPostMessage(MakeMessage(MessageKind::Command, b.Command));
    if (b.Checked) ImGui::PopStyleColor();
    ImGui::EndDisabled();
    ImGui::PopID();
  }
  ImGui::EndDisabled();
  ImGui::EndMainMenuBar();
}

void BeginFrame() {
  Describe();
  if (ShownTitle != View.Title) {
    ShownTitle = View.Title;
    SDL_SetWindowTitle(MainWindow, ShownTitle.c_str());
  }
  FitWindowToTurn();
  ImGui_ImplSDLRenderer_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  DrawScreen();
  DrawMenuBar();
}

void EndFrame() {
  ImGui::Render();
  SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
  SDL_RenderClear(Renderer);
  if (ScreenTexture) SDL_RenderCopyF(Renderer, ScreenTexture, nullptr, &ScreenRect);
  ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
  SDL_RenderPresent(Renderer);
}

void Present() {
  if (!MainWindow) return;
  BeginFrame();
  EndFrame();
}

void AcceptInstanceRequests() {
  if (InstanceSocket < 0) return;
  for (;;) {
    const int peer = accept(InstanceSocket, nullptr, nullptr);
    if (peer < 0) break;
    close(peer);
    SDL_RestoreWindow(MainWindow);
    SDL_RaiseWindow(MainWindow);
  }
}

// One SDL event into at most one message for the shell.
bool Translate(const SDL_Event& e, Message* m) {
  switch (e.type) {
    case SDL_QUIT:
      *m = MakeMessage(MessageKind::Close);
      return true;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
        *m = MakeMessage(MessageKind::Close);
        return true;
      }
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        *m = MakeMessage(MessageKind::KillFocus);
        return true;
      }
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
          e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        *m = MakeMessage(MessageKind::Paint);
        return true;
      }
      return false;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const uint32_t code = SdlKeyCode(e.key.keysym.sym);
      if (code == 0 || e.key.repeat) return false;
      PlatformSetKey(code, e.type == SDL_KEYDOWN);
      if (e.type == SDL_KEYUP) return false;
      *m = MakeMessage(MessageKind::KeyDown, code);
      return true;
    }
    case SDL_CONTROLLERDEVICEADDED:
      SDL_GameControllerOpen(e.cdevice.which);
      return false;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      const uint32_t code = SdlControllerButtonCode(e.cbutton.button);
      if (code == 0) return false;
      PlatformSetKey(code, e.type == SDL_CONTROLLERBUTTONDOWN);
      if (e.type == SDL_CONTROLLERBUTTONUP) return false;
      *m = MakeMessage(MessageKind::KeyDown, code);
      return true;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (e.button.button != SDL_BUTTON_LEFT) return false;
      // Clicks on the menu bar, the toolbar or an open menu are ImGui's.
      if (e.type == SDL_MOUSEBUTTONDOWN &&
          (e.button.y < kStripHeight || ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)))
        return false;
      int32_t x = 0, y = 0;
      Describe();
      if (!TapToClient(e.button.x, e.button.y, &x, &y)) return false;
      *m = MakeMessage(
          e.type == SDL_MOUSEBUTTONDOWN ? MessageKind::LButtonDown : MessageKind::LButtonUp, 0, x,
          y);
      return true;
    }
    case SDL_DROPFILE: {
      *m = MakeMessage(MessageKind::DropFile);
      m->Path = e.drop.file ? e.drop.file : "";
      SDL_free(e.drop.file);
      return !m->Path.empty();
    }
    default:
      return false;
  }
}

bool Peek(Message* m) {
  if (PlatformTakePosted(m)) return true;
  AcceptInstanceRequests();
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    ImGui_ImplSDL2_ProcessEvent(&e);
    RenderFrames = 3;
    if (Translate(e, m)) return true;
  }
  return PlatformTakePosted(m);
}

// Idle or paused: draw while ImGui still has something to show, else sleep until an event.
void Wait(uint32_t maxMs) {
  if (RenderFrames > 0) {
    --RenderFrames;
    Present();
    return;
  }
  SDL_WaitEventTimeout(nullptr, static_cast<int>(maxMs));
}

void InhibitScreenSaver(bool inhibit) {
  if (inhibit)
    SDL_DisableScreenSaver();
  else
    SDL_EnableScreenSaver();
}

// The first instance listens on a socket named after the user, the display and the window; a
// later one that can connect asks it to come forward and gives up.
bool ActivateOtherInstance(const char* className, const char* title) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // One instance per user and desktop: another display is another desktop.
  const char* display = std::getenv("DISPLAY");
  const std::string name = std::string("morvex-") + std::to_string(getuid()) + "-" +
                           (display ? display : "") + "-" + className + "-" + title;
  const size_t len = std::min(name.size(), sizeof(addr.sun_path) - 2);
  std::memcpy(addr.sun_path + 1, name.data(), len);  // abstract: no file left behind
  const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + len);
  const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  if (connect(probe, reinterpret_cast<sockaddr*>(&addr), size) == 0) {
    close(probe);
    return true;
  }
  close(probe);
  InstanceSocket = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (InstanceSocket >= 0 && (bind(InstanceSocket, reinterpret_cast<sockaddr*>(&addr), size) != 0 ||
                              listen(InstanceSocket, 4) != 0)) {
    close(InstanceSocket);
    InstanceSocket = -1;
  }
  return false;
}

// A protocol error: the window is as good as gone, the program ends as "Exit" does.
void OnXError() {
  PlatformPostMessage(MakeMessage(MessageKind::Destroy));
}

// The display connection is lost: nothing more can be drawn, so the game is unloaded and the
// settings saved before the process ends.
void OnXIoError() {
  if (EmergencyExit) EmergencyExit();
  std::_Exit(0);
}

}  // namespace

bool CreateMainWindowOp();

const PlatformOps SdlPlatformOps = {Peek,
                                    Wait,
                                    Present,
                                    SdlMessageBox,
                                    SdlRunDialog,
                                    SdlFileDialog,
                                    InhibitScreenSaver,
                                    ActivateOtherInstance,
                                    CreateMainWindowOp};

void SdlSetEmergencyExit(SdlEmergencyExitFn fn) {
  EmergencyExit = fn;
}

void SdlSetShellHooks(const SdlShellHooks& hooks) {
  Hooks = hooks;
}

const SdlShellHooks& SdlHooks() {
  return Hooks;
}

float SdlDialogUnit() {
  return 1.5f * static_cast<float>(Scale);
}

int32_t SdlPlatformStart(uint32_t scale) {
  Scale = scale < 1 ? 1 : scale;
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // Closing the window is one Close message, not a second one from the quit SDL would add for
  // the last window: the shell may refuse the first (a game whose battery RAM cannot be
  // written stays), and only the user's next close goes ahead.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  const bool driverChosen = std::getenv("SDL_VIDEODRIVER") != nullptr;
  if (!driverChosen && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return 1;
  // Watched before SDL starts as well: SDL puts back the handler it found when it shuts down,
  // and a window destroyed from outside is only reported then, when SDL destroys it again.
  // Xlib's own handler would end the process with status 1 after a clean "Exit".
  SdlWatchX11(OnXError, OnXIoError);
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) return 1;
  // Without a desktop SDL may fall back to a console or off-screen driver: that is no display
  // to show a window on, unless the user asked for a driver.
  const char* driver = SDL_GetCurrentVideoDriver();
  const bool desktop =
      driver && (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0);
  if (!desktop && !driverChosen) {
    SDL_Quit();
    return 1;
  }
  return 0;
}

namespace {

// The window is made only once the single-instance check has passed, so a second copy never
// shows one (nor takes the focus from the first).
bool CreateMainWindow() {
  const int w = DeviceW() * static_cast<int>(Scale);
  const int h = DeviceH() * static_cast<int>(Scale) + kStripHeight;
  MainWindow = SDL_CreateWindow("Morvex", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h,
                                SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
  if (!MainWindow) return false;
  if (const ImageResource* icon = Hooks.Icon) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<DevicePixel*>(icon->Pixels), icon->Width, icon->Height, 16, icon->Width * 2,
        SDL_PIXELFORMAT_RGB565);
    if (surface) {
      SDL_SetWindowIcon(MainWindow, surface);
      SDL_FreeSurface(surface);
    }
  }
  // No vsync: the run loop paces. The window's own X framebuffer, never a GL one behind it.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  Renderer = SDL_CreateRenderer(MainWindow, -1, SDL_RENDERER_SOFTWARE);
  if (!Renderer) {
    SDL_DestroyWindow(MainWindow);
    MainWindow = nullptr;
    return false;
  }
  SdlWatchX11(OnXError, OnXIoError);
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  ImGui::StyleColorsDark();
  ImGui::GetStyle().FramePadding.y = 5.0f;
  ImGui_ImplSDL2_InitForSDLRenderer(MainWindow);
  ImGui_ImplSDLRenderer_Init(Renderer);
  MakeToolTextures();
  SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
  for (int i = 0; i < SDL_NumJoysticks(); ++i)
    if (SDL_IsGameController(i)) SDL_GameControllerOpen(i);
  return true;
}

}  // namespace

void SdlPlatformStop() {
  if (MainWindow) {
    ImGui_ImplSDLRenderer_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    DestroyTextures();
    SDL_DestroyRenderer(Renderer);
    Renderer = nullptr;
    SDL_DestroyWindow(MainWindow);
    MainWindow = nullptr;
  }
  if (InstanceSocket >= 0) close(InstanceSocket);
  InstanceSocket = -1;
  SDL_Quit();
}

bool SdlModalLoop(const std::function<bool()>& draw,
                  const std::function<void(const SDL_Event&)>& onEvent) {
  Modal = true;
  for (;;) {
    // SIGINT or SIGTERM: the view ends as if cancelled, so the shell can leave as on "Exit".
    if (PlatformQuitRequested()) {
      Modal = false;
      return false;
    }
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      ImGui_ImplSDL2_ProcessEvent(&e);
      if (e.type == SDL_QUIT ||
          (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
        PlatformPostMessage(MakeMessage(MessageKind::Close));
        Modal = false;
        return false;
      }
      // A key let go while the view is open is not left held for the game.
      if (e.type == SDL_KEYUP) PlatformSetKey(SdlKeyCode(e.key.keysym.sym), false);
      if (e.type == SDL_CONTROLLERBUTTONUP)
        PlatformSetKey(SdlControllerButtonCode(e.cbutton.button), false);
      if (onEvent) onEvent(e);
    }
    BeginFrame();
    const bool more = draw();
    EndFrame();
    if (!more) {
      Modal = false;
      RenderFrames = 3;
      return true;
    }
    SDL_WaitEventTimeout(nullptr, 15);
  }
}

bool CreateMainWindowOp() {
  return CreateMainWindow();
}
