// The simulated handheld: a profile stands for one device, with its display size and memory
// layout, the operating-system strings it reports and its buttons.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class DisplayAccess : uint8_t {
  Gapi,      // game API, pointer held while running
  GapiDram,  // game API, DRAM buffer bracketed by begin/end draw each frame
  Raw,       // the raw frame-buffer query only
};

struct DeviceProfile {
  const char* Name;  // as given to --device
  uint32_t Width;
  uint32_t Height;
  int32_t XPitch;  // bytes between horizontally adjacent pixels
  int32_t YPitch;  // bytes between vertically adjacent pixels
  DisplayAccess Access;
  uint32_t OsMajorVersion;
  const char* PlatformType;  // SPI_GETPLATFORMTYPE answer
  const char* OemInfo;       // SPI_GETOEMINFO answer
  // The device buttons' key codes as the game API reports them.
  uint16_t KeyUp, KeyDown, KeyLeft, KeyRight, KeyA, KeyB, KeyC, KeyStart;
};

// The five profiles: pocketpc (the default), vga, smartphone, rotated, desktop.
const DeviceProfile* DeviceProfileFind(const char* name);
const DeviceProfile* const* DeviceProfileList(size_t* count);

// Makes the named profile current and gives it fresh, black display memory. 0 on success,
// 1 for an unknown name (the current profile stays).
int32_t DeviceProfileSelect(const char* name);
// The current profile; pocketpc until another is selected.
const DeviceProfile& CurrentDeviceProfile();

// The current profile's display memory: Width x Height 16-bit pixels, laid out by the pitches.
uint8_t* DeviceDisplayMemory();
size_t DeviceDisplayBytes();
// Address of display pixel (0, 0) within that memory (the start, except on a rotated panel).
uint8_t* DeviceDisplayOrigin();

// What the operating system reports on the simulated device.
uint32_t DeviceOsMajorVersion();
// 0 with the platform type in *out, else an error code.
int32_t DevicePlatformType(std::string* out);
int32_t DeviceOemInfo(std::string* out);
