#pragma once
// The message text of a failed import: the texts of its error codes, newest
// first, one line each, from the resource texts of the host's locale.
#include <string>
#include <vector>

#include "platform/com/ComStandin.h"

// The registry key and value that name the locale of the texts.
constexpr const char* kSettingsKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora\\Vistrel\\Settings";
constexpr const char* kLocaleValue = "Locale";
// Name of the resource text file in each locale folder beside the component.
constexpr const char* kResourceFileName = "KestrinRes.txt";
// Longest text taken of one code, in UTF-16 units.
constexpr int kMaxCodeText = 63;

// The host's locale, upper-cased: "ENU" when the value is missing or empty, or
// when it is not 1 to 15 characters of A-Z, a-z, 0-9, '_' and '-' (it becomes a
// folder name, so nothing else may shape the path).
std::string ReadLocale();

// Builds the text of the codes (oldest first in codes) from
// <moduleDir>/<locale>/KestrinRes.txt, falling back to the "ENU" folder when
// that file does not load and the locale is not already ENU. Answers false when
// no text file loads (text untouched); else true with *text a new BSTR, or null
// when codes is empty. A code without a text adds an empty line.
bool BuildErrorText(const std::string& moduleDir, const std::string& locale,
                    const std::vector<int>& codes, BSTR* text);
