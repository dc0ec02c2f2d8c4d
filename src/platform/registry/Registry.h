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
//
// The file names code that root may run, so it is trusted only as sudo and ssh trust
// their files: owned by root or the running user, and writable by no one else (no
// group or other write bit; with an ACL the group bits are its mask), reached through
// folders and links no one else could change (as Ostrel::OpenTrustedFolderOf walks them),
// and no larger than a registry gets (1 MiB). A file that fails this is refused whole: it
// reads as having no keys and is never written. A read and the write after it go through
// the folder found by the walk, never through the path again.
#include <sys/stat.h>

#include <string>
#include <vector>

namespace registry {

// The file in use.
std::string registryPath();

// Why a file with this status (taken through the descriptor it is read by) cannot be
// trusted to name code: "" when it is a regular file that root or the running user owns
// and no one else may write. The ACL, when the descriptor is given, names the reason.
std::string untrustedReason(const struct stat& info, int descriptor = -1);

// Why the registry file was refused by the last read or write, "" when it was not.
std::string lastRefusal();

// Why the registry file in use would be refused now (its folders, its links, its owner,
// mode or size), "" when it would be taken, is missing or cannot be reached. Reads nothing.
std::string refusal();

// Whether there is a registry file now (or something at its name that cannot be told apart
// from one: a folder on the way that cannot be reached, a refused file). Reads nothing.
bool fileExists();

// Removes the registry file, for a registration that failed after it made the file where
// there was none (fileExists said false before it): only a file the checks would take, by
// its name in the folder they checked. Reads nothing.
void removeNewFile();

// Reads a value ("" or "@" names the default value). False when the file, the
// key or the value is missing.
bool readValue(const std::string& key, const std::string& name, std::string& value);

// Writes a value, making the key (and the file) when missing. False when the
// file is refused (errno EPERM), its keys cannot be read whole, it cannot be written or the key, name or value cannot be stored (line breaks,
// '=' or ']' where the format has no room for them).
bool writeValue(const std::string& key, const std::string& name, const std::string& value);

// Removes a key with every key below it; true also when there was none. False when the file's
// keys could not be read whole (nothing is written then).
bool deleteTree(const std::string& key);

// The keys directly below a key, in file order.
std::vector<std::string> subkeys(const std::string& key);

}  // namespace registry
