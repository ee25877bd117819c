// The registry's stand-in: named keys holding DWORD and string values, kept in an INI file.
// Each registry key is one section ("[SOFTWARE\Apps\Morvex]", "[Platform]"), each value one
// "Name=value" line: DWORDs as decimal numbers, strings as UTF-8 text.
#pragma once

#include <cstdint>
#include <string>

// The settings file. Empty means there is none: every key fails to open, so every query
// fails and every write is dropped, as with a registry key that cannot be created.
extern std::string SettingsFilePath;
// Set by the headless mode, which reads a settings file but never writes one.
extern bool SettingsFileReadOnly;
// Why the last write of the file failed.
extern std::string SettingsFileError;

// $XDG_CONFIG_HOME/morvex/settings.ini, else ~/.config/morvex/settings.ini.
std::string SettingsFileDefaultPath();

struct SettingsKey;

// Opens (or creates, on the first write) a key; null when there is no settings file. A missing
// or unreadable file opens as an empty key; lines that cannot be read are skipped.
SettingsKey* SettingsKeyOpen(const char* keyName);
// Writes the file (temporary file, then rename) when a value changed, then frees the key.
// 0 on success or when nothing changed, 1 when the file could not be written.
int32_t SettingsKeyClose(SettingsKey* key);

// 0 when the value exists and has the type asked for, else 1 and *value is untouched.
int32_t SettingsKeyQueryDword(SettingsKey* key, const char* name, uint32_t* value);
int32_t SettingsKeyQueryString(SettingsKey* key, const char* name, std::string* value);
// 0 when stored; 1 with a null key, or for a string holding a line break or NUL (it could not
// be read back as one line and would let a stored path inject other values).
int32_t SettingsKeySetDword(SettingsKey* key, const char* name, uint32_t value);
int32_t SettingsKeySetString(SettingsKey* key, const char* name, const std::string& value);
