#pragma once
// Whether a folder's path may be handed on by name. A path stays bound to the folder it
// names only while no one but root and the running user can rename or replace anything it
// passes through: every folder on it (as the kernel resolves it, links included) must belong
// to one of them and be writable by no one else, unless sticky; in a sticky folder others
// may write, the entry passed through (a folder or a link) must belong to one of them too.
// The group bits of a mode hold an ACL's mask, so write granted by an ACL counts.
#include <string>

namespace Ostrel {

// Opens zFolder (O_PATH) once every folder and link on its path has been found safe and the
// kernel's own lookup of it reaches the folder checked. -1 when refused, with zReason
// naming the folder or link at fault and why, and errno EPERM for a risk, EAGAIN for a name
// that changed while it was checked, or the system's error (ENOENT, ENOTDIR, EACCES, ...).
int OpenTrustedFolder(const std::string& zFolder, std::string& zReason);

// Opens (O_PATH) the folder that holds the file zPath names, with the same walk; a link at
// the path's end is followed as the kernel would follow it, through folders walked the same
// way, and only where no one but root and the running user could have put it. zFolder and
// zName then name the file itself through no link at their end (it may not exist yet).
// -1 as OpenTrustedFolder.
int OpenTrustedFolderOf(const std::string& zPath, std::string& zFolder, std::string& zName, std::string& zReason);

// The same check, for a caller that only hands the path on.
bool TrustedFolder(const std::string& zFolder, std::string& zReason);

}  // namespace Ostrel
