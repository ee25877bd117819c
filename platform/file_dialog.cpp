// Pattern matching for the file dialog's filters.
#include "platform/file_dialog.h"

#include <cctype>

namespace {

// Tests a name against a list of wildcard patterns, handing each piece to Match until one fits.
// Match walks pattern and name together; at a '*' it calls itself with the rest of the pattern at
// each position from the current one to the name's end, so '*' may stand for nothing.
bool Match(const char* p, const char* n) {
  for (; *p; ++p, ++n) {
    if (*p == '*') {
      for (;; ++n) {
        if (Match(p + 1, n)) return true;
        if (!*n) return false;
      }
    }
    if (!*n) return false;
    if (*p != '?' && std::tolower(static_cast<unsigned char>(*p)) !=
                         std::tolower(static_cast<unsigned char>(*n)))
      return false;
  }
  return *n == 0;
}

}  // namespace

bool FileNameMatches(const std::string& name, const std::string& patterns) {
  size_t start = 0;
  while (start <= patterns.size()) {
    size_t end = patterns.find(';', start);
    if (end == std::string::npos) end = patterns.size();
    const std::string one = patterns.substr(start, end - start);
    // Empty pieces, as from "*.bin;;*.gen", are skipped; Match would accept an empty name for
    // them.
    if (!one.empty() && Match(one.c_str(), name.c_str())) return true;
    start = end + 1;
  }
  return false;
}
