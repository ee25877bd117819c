// Device family and quirk detection, and the display records filled at start.
#include "frontend/device.h"

#include <cctype>

#include "platform/device_profile.h"

// Turns what the system reports about its version, platform type and OEM string into the
// DeviceKind and DeviceQuirkH3800 globals, with the queries kept in the detectors and the
// decisions in functions that depend only on their arguments.
uint32_t DeviceKind;
uint8_t DeviceQuirkH3800;
DisplayGeometryRecord DisplayGeometry;
uint8_t DisplayIsRaw;
uint8_t DisplayIsDram;
uint8_t* DisplayPointer;
GXKeyList DefaultKeys;

namespace {
bool EqualsNoCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  // Both strings must end together, so "Pocket" does not match "PocketPC".
  return i == a.size() && b[i] == 0;
}
}  // namespace

uint32_t DeviceKindFor(uint32_t osMajorVersion, int32_t platformQueryError,
                       const std::string& platformType) {
  // Checked before the unsigned subtraction, which would wrap below 3; step is then 0 to 2, so a
  // Smartphone on version 5 gives 4 + 2 = 6.
  if (osMajorVersion < 3 || osMajorVersion > 5) return 0;
  uint32_t step = osMajorVersion - 3;
  // Smartphones refuse the platform-type query to unsigned programs.
  if (platformQueryError == kErrorAccessDenied) return 4 + step;
  if (platformQueryError != 0) return 0;
  // The query fills a buffer of 60 characters.
  std::string type = platformType.substr(0, 59);
  if (EqualsNoCase(type, "PocketPC")) return 1 + step;
  if (EqualsNoCase(type, "Smartphone")) return 4 + step;
  return 0;
}

bool IsH3800Oem(const std::string& oemInfo) {
  return EqualsNoCase(oemInfo.substr(0, 99), "compaq ipaq h3800");
}

void DetectDeviceKind() {
  std::string type;
  int32_t err = DevicePlatformType(&type);
  DeviceKind = DeviceKindFor(DeviceOsMajorVersion(), err, type);
}

void DetectDeviceQuirks() {
  std::string oem;
  // A failed query leaves the flag 0 without looking at the string.
  DeviceQuirkH3800 = (DeviceOemInfo(&oem) == 0 && IsH3800Oem(oem)) ? 1 : 0;
}

uint8_t* DeviceQuirkDisplayAddress() {
  return DeviceDisplayOrigin();
}
