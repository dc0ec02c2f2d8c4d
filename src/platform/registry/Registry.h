#pragma once
// The registry, in place of the system's: one text file of keys and string
// values, read and written whole.
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Velmora\Vistrel\Settings]
//   Locale=DEU
//   @=the key's default value
//
// Key paths and value names compare without regard to ASCII case. The file is
// $KESTRIN_REGISTRY, else /etc/kestrin/registry.ini; a missing file reads as
// having no keys. Writes replace the file atomically (a private partial file
// beside it, then a rename) as the import's output is replaced: through the
// symbolic links the kernel follows, keeping its owner, group and mode, and never
// over a read-only file.
#include <string>
#include <vector>

namespace registry {

// The file in use.
std::string registryPath();

// Reads a value ("" or "@" names the default value). False when the file, the
// key or the value is missing.
bool readValue(const std::string& key, const std::string& name, std::string& value);

// Writes a value, making the key (and the file) when missing. False when the
// file cannot be written or the key, name or value cannot be stored (line breaks,
// '=' or ']' where the format has no room for them).
bool writeValue(const std::string& key, const std::string& name, const std::string& value);

// Removes a key with every key below it; true also when there was none.
bool deleteTree(const std::string& key);

// The keys directly below a key, in file order.
std::vector<std::string> subkeys(const std::string& key);

}  // namespace registry
