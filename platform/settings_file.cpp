// The settings file behind the registry calls: parsing, value lookup and atomic rewrites.
#include "platform/settings_file.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "core/atomic_file.h"

// An open key works on a private copy of one section: queries and sets touch only that copy, and
// the disk is written in SettingsKeyClose, if a set changed something and SettingsFileReadOnly is
// off. The path is copied into the key at open, so a later change of SettingsFilePath affects only
// keys opened afterwards. Closing replaces the key's section whole, so of two changed keys on the
// same section the last one closed wins.
std::string SettingsFilePath;
bool SettingsFileReadOnly;
std::string SettingsFileError;

namespace {

struct Section {
  std::string Name;
  std::vector<std::pair<std::string, std::string>> Values;
};

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// Reads every section; a missing file is an empty one. Malformed lines are dropped.
std::vector<Section> ReadFile(const std::string& path) {
  std::vector<Section> sections;
  // A FIFO or a device would block the open; only a regular file is read.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return sections;
  std::ifstream in(path, std::ios::binary);
  if (!in) return sections;
  std::string line;
  Section* current = nullptr;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t.front() == '[') {
      // Cleared before the header is checked, so that the lines under a malformed header are
      // dropped instead of landing in the section above it.
      current = nullptr;
      if (t.back() != ']' || t.size() < 3) continue;
      std::string name = t.substr(1, t.size() - 2);
      // A repeated header continues the earlier section, so its values merge into one.
      for (auto& s : sections) {
        if (s.Name == name) current = &s;
      }
      if (!current) {
        sections.push_back({name, {}});
        current = &sections.back();
      }
      continue;
    }
    // The untrimmed line is split at its first '=', so the value keeps its spaces: " a = b=c"
    // gives the name "a" and the value " b=c".
    size_t eq = line.find('=');
    if (!current || eq == std::string::npos) continue;
    std::string name = Trim(line.substr(0, eq));
    if (name.empty()) continue;
    std::string value = line.substr(eq + 1);
    bool replaced = false;
    for (auto& v : current->Values) {
      if (v.first == name) {
        v.second = value;  // the last line of a name wins
        replaced = true;
      }
    }
    if (!replaced) current->Values.emplace_back(name, value);
  }
  return sections;
}

// The file by the output rules of core/atomic_file.h (a linked settings file keeps its link),
// in a folder made first when missing.
bool WriteSettingsFile(const std::string& path, const std::string& text) {
  std::error_code ec;
  std::filesystem::path target(path);
  // The error code only keeps this call from throwing; success is judged by the write below.
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
  return WriteFileAtomically(path, text.data(), text.size(), &SettingsFileError);
}

}  // namespace

struct SettingsKey {
  std::string Path;
  Section Data;
  bool Changed = false;
};

std::string SettingsFileDefaultPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg) return std::string(xdg) + "/morvex/settings.ini";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.config/morvex/settings.ini";
}

// A section absent from the file still gives a key, with no values. The caller owns the key until
// SettingsKeyClose deletes it.
SettingsKey* SettingsKeyOpen(const char* keyName) {
  if (SettingsFilePath.empty() || !keyName || !*keyName) return nullptr;
  auto* key = new SettingsKey;
  key->Path = SettingsFilePath;
  key->Data.Name = keyName;
  for (auto& s : ReadFile(key->Path)) {
    if (s.Name == keyName) key->Data = std::move(s);
  }
  return key;
}

// The key is freed even when the write fails, so the 1 returned then means its changes are lost. A
// rewrite also drops comments and malformed lines, because ReadFile does not keep them.
int32_t SettingsKeyClose(SettingsKey* key) {
  if (!key) return 0;
  int32_t result = 0;
  if (key->Changed && !SettingsFileReadOnly) {
    // Read the file again so that sections written through other keys in the meantime stay.
    std::vector<Section> sections = ReadFile(key->Path);
    bool found = false;
    for (auto& s : sections) {
      if (s.Name == key->Data.Name) {
        s = key->Data;
        found = true;
      }
    }
    if (!found) sections.push_back(key->Data);
    std::ostringstream out;
    for (size_t i = 0; i < sections.size(); ++i) {
      if (i) out << '\n';
      out << '[' << sections[i].Name << "]\n";
      for (auto& v : sections[i].Values) out << v.first << '=' << v.second << '\n';
    }
    if (!WriteSettingsFile(key->Path, out.str())) result = 1;
  }
  delete key;
  return result;
}

// The pointer leads into the key's own values and must not outlive a later Set or the close.
static const std::string* Find(SettingsKey* key, const char* name) {
  if (!key || !name) return nullptr;
  for (auto& v : key->Data.Values) {
    if (v.first == name) return &v.second;
  }
  return nullptr;
}

int32_t SettingsKeyQueryDword(SettingsKey* key, const char* name, uint32_t* value) {
  const std::string* text = Find(key, name);
  if (!text || !value) return 1;
  std::string t = Trim(*text);
  // 4294967295 has ten digits. Any ten digits fit the 64-bit sum, so 9999999999 is added up
  // without wrapping and then refused by the range check.
  if (t.empty() || t.size() > 10) return 1;
  uint64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return 1;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > 0xFFFFFFFFull) return 1;
  *value = static_cast<uint32_t>(v);
  return 0;
}

int32_t SettingsKeyQueryString(SettingsKey* key, const char* name, std::string* value) {
  const std::string* text = Find(key, name);
  if (!text || !value) return 1;
  *value = *text;
  return 0;
}

static int32_t Set(SettingsKey* key, const char* name, const std::string& value) {
  if (!key || !name || !*name) return 1;
  for (auto& v : key->Data.Values) {
    if (v.first == name) {
      // Storing an equal value leaves Changed alone, which spares the rewrite at close.
      if (v.second != value) key->Changed = true;
      v.second = value;
      return 0;
    }
  }
  key->Data.Values.emplace_back(name, value);
  key->Changed = true;
  return 0;
}

int32_t SettingsKeySetDword(SettingsKey* key, const char* name, uint32_t value) {
  return Set(key, name, std::to_string(value));
}

int32_t SettingsKeySetString(SettingsKey* key, const char* name, const std::string& value) {
  // A line break would split the value when the file is read back. The length 3 is needed because
  // the literal alone would end at its NUL.
  if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return 1;
  return Set(key, name, value);
}
