// The five simulated devices and the display memory of the current one.
#include "platform/device_profile.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Keeps a fixed table of device descriptions, a pointer to the current one and a byte buffer sized
// for its display. DeviceProfileSelect changes pointer and buffer together, so size and layout
// stay in step; before any selection, EnsureMemory allocates the default's buffer on first use.
// Addresses from DeviceDisplayMemory and DeviceDisplayOrigin go stale at the next selection and
// must be fetched again.
constexpr uint16_t kVkUp = 0x26, kVkDown = 0x28, kVkLeft = 0x25, kVkRight = 0x27;
constexpr uint16_t kVkReturn = 0x0D;
constexpr uint16_t kVkApp1 = 0xC1, kVkApp2 = 0xC2, kVkApp3 = 0xC3;

// Fills the last eight fields of DeviceProfile by position, so the order here must follow KeyUp to
// KeyStart; the three application keys become A, B and C.
#define MORVEX_DEVICE_KEYS kVkUp, kVkDown, kVkLeft, kVkRight, kVkApp1, kVkApp2, kVkApp3, kVkReturn

// On the upright panels YPitch is Width times XPitch, with no padding between rows: 240 * 2 = 480
// here.
const DeviceProfile kPocketPc = {
    "pocketpc",        240, 320, 2, 480, DisplayAccess::Gapi, 5, "PocketPC", "Morvex Pocket PC",
    MORVEX_DEVICE_KEYS};
const DeviceProfile kVga = {"vga",
                            480,
                            640,
                            2,
                            960,
                            DisplayAccess::Raw,
                            5,
                            "PocketPC",
                            "Morvex VGA Pocket PC",
                            MORVEX_DEVICE_KEYS};
const DeviceProfile kSmartphone = {"smartphone",
                                   176,
                                   220,
                                   2,
                                   352,
                                   DisplayAccess::GapiDram,
                                   5,
                                   "SmartPhone",
                                   "Morvex Smartphone",
                                   MORVEX_DEVICE_KEYS};
// A 320 x 240 panel mounted on its side: display x runs up the panel's rows, display y along
// them, so pixel (0, 0) is the first pixel of the panel's last row.
const DeviceProfile kRotated = {
    "rotated",         240, 320, -640, 2, DisplayAccess::Gapi, 3, "PocketPC", "Compaq iPAQ H3800",
    MORVEX_DEVICE_KEYS};
const DeviceProfile kDesktop = {
    "desktop",         320, 224, 2, 640, DisplayAccess::Gapi, 5, "Desktop", "Morvex Desktop",
    MORVEX_DEVICE_KEYS};

#undef MORVEX_DEVICE_KEYS

const DeviceProfile* const kProfiles[] = {&kPocketPc, &kVga, &kSmartphone, &kRotated, &kDesktop};

// Never null: it starts at a profile and moves only to one that was found, so readers use it
// without a test.
const DeviceProfile* current = &kPocketPc;
std::vector<uint8_t> memory;

// The distance between the lowest and highest pixel addresses, plus 2 bytes for the last pixel.
// Signs are dropped because direction does not change the extent: pocketpc gives 239 * 2 + 319 *
// 480 + 2 = 153600, and rotated gives 239 * 640 + 319 * 2 + 2, the same.
size_t SpanOf(const DeviceProfile& p) {
  size_t xs = static_cast<size_t>(std::abs(p.XPitch));
  size_t ys = static_cast<size_t>(std::abs(p.YPitch));
  return (p.Width - 1) * xs + (p.Height - 1) * ys + 2;
}

void EnsureMemory() {
  if (memory.empty()) memory.assign(SpanOf(*current), 0);
}

}  // namespace

const DeviceProfile* DeviceProfileFind(const char* name) {
  if (!name) return nullptr;
  for (const DeviceProfile* p : kProfiles) {
    if (std::strcmp(p->Name, name) == 0) return p;
  }
  return nullptr;
}

// The array has no null at its end, so *count is the caller's only bound.
const DeviceProfile* const* DeviceProfileList(size_t* count) {
  if (count) *count = sizeof(kProfiles) / sizeof(kProfiles[0]);
  return kProfiles;
}

int32_t DeviceProfileSelect(const char* name) {
  const DeviceProfile* p = DeviceProfileFind(name);
  // A null name also ends here, before anything changes, so the display memory keeps its contents
  // along with the profile. Selecting the current profile again does blank it.
  if (!p) return 1;
  current = p;
  // An exact-size allocation, so that a write past the display shows under the sanitizer.
  memory = std::vector<uint8_t>(SpanOf(*p), 0);
  return 0;
}

const DeviceProfile& CurrentDeviceProfile() {
  return *current;
}

uint8_t* DeviceDisplayMemory() {
  EnsureMemory();
  return memory.data();
}

size_t DeviceDisplayBytes() {
  EnsureMemory();
  return memory.size();
}

// A negative pitch steps towards lower addresses, so pixel (0, 0) must lie far enough in for the
// last step to reach byte 0. On rotated the offset is 239 * 640 = 152960, and display pixel (239,
// 0) is then at the start of the memory.
uint8_t* DeviceDisplayOrigin() {
  const DeviceProfile& p = *current;
  size_t offset = 0;
  if (p.XPitch < 0) offset += (p.Width - 1) * static_cast<size_t>(-p.XPitch);
  if (p.YPitch < 0) offset += (p.Height - 1) * static_cast<size_t>(-p.YPitch);
  return DeviceDisplayMemory() + offset;
}

uint32_t DeviceOsMajorVersion() {
  return current->OsMajorVersion;
}

int32_t DevicePlatformType(std::string* out) {
  if (!out) return 87;  // invalid parameter
  *out = current->PlatformType;
  return 0;
}

int32_t DeviceOemInfo(std::string* out) {
  if (!out) return 87;
  *out = current->OemInfo;
  return 0;
}
