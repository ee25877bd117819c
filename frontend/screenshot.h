// "Grab Image": the device display as an uncompressed 24-bit TGA file, numbered Screen000.tga
// onward in the device's root folder.
#pragma once

#include <cstdint>
#include <string>

// The number tried first for the next file name; 0 at start, never reset.
extern int32_t ScreenshotCounter;

// 0 on success, 1 when no row buffer, no display memory or no file could be had, or the file
// could not be written (the reason in *error when given).
int32_t SaveScreenshot(std::string* error = nullptr);

// The file name for a number: "Screen%.3d.tga" in the RootFolder setting.
std::string ScreenshotPath(int32_t number);

// The display whose pixel (0, 0) is at origin, laid out by DisplayGeometry, written to path
// as the screenshot file by the output rules of core/atomic_file.h. 0 on success, 1 when the
// file cannot be written (the reason in *error when given).
int32_t ScreenshotWriteTga(const std::string& path, const uint8_t* origin,
                           std::string* error = nullptr);
