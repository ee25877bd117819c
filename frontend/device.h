// The device the program runs on: its family, its quirk and its display memory.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gapi.h"

// 0 other; 1, 2, 3 Pocket PC on OS major version 3, 4, 5; 4, 5, 6 Smartphone on 3, 4, 5.
extern uint32_t DeviceKind;
// The rotated-panel device, whose display memory is found at its fixed place with pitches
// -640 and 2 instead of through the game API.
extern uint8_t DeviceQuirkH3800;

struct DisplayGeometryRecord {
  uint32_t Width;
  uint32_t Height;
  int32_t XPitch;  // bytes from a pixel to the one on its right
  int32_t YPitch;  // bytes from a pixel to the one below it
  uint32_t BitsPerPixel;
  uint32_t Format;
};
extern DisplayGeometryRecord DisplayGeometry;
extern uint8_t DisplayIsRaw;     // the raw frame buffer is used instead of the game API
extern uint8_t DisplayIsDram;    // bracket every frame with GXBeginDraw/GXEndDraw
extern uint8_t* DisplayPointer;  // device pixel (0, 0) while display memory is held
// The game API's key list for the normal key set, filled by the display initialisation.
extern GXKeyList DefaultKeys;

constexpr int32_t kErrorAccessDenied = 5;

void DetectDeviceKind();
void DetectDeviceQuirks();

// The rules behind the two detections, from what the system reports.
uint32_t DeviceKindFor(uint32_t osMajorVersion, int32_t platformQueryError,
                       const std::string& platformType);
bool IsH3800Oem(const std::string& oemInfo);

// Where the quirk device keeps its display: the rotated panel's own buffer (no raw address
// is ever used on this platform).
uint8_t* DeviceQuirkDisplayAddress();
