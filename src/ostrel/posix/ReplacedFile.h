#pragma once
// Replacing a file whole where others may write its folder. The file a path names is found
// as the kernel's own open finds it: a symbolic link is followed only where the kernel would
// follow it (not a link another user planted in a sticky folder, not a loop). The new bytes
// go into a private partial file beside it, made once and written through one descriptor
// that holds a lock for the whole write, and are moved over the file only when complete.
// The package writer, the registry and the host's checks before an import all decide here.
#include <sys/stat.h>

#include <string>

namespace Ostrel {

// Where a write to a path lands.
struct DWFWriteTarget {
    // 0, or the kernel's reason for refusing the path (EACCES for a link it does not follow,
    // ELOOP, ENAMETOOLONG, ENOTDIR, ...); ENOENT for an empty path.
    int nError = 0;
    // The file written: the path itself, or the name its symbolic links finally lead to. Empty
    // when the kernel reaches a file that no name leads to (a pipe behind /dev/stdout).
    std::string zPath;
    // True when the file exists; oInfo is then the kernel's view of it.
    bool bExists = false;
    struct stat oInfo = {};
};

// Finds where a write to zPath lands.
DWFWriteTarget FindWriteTarget(const std::string& zPath);

// The partial file a replacement of zTarget writes: beside the file the target names, the
// name, ".~", this process's id and ".tmp", the name cut short (never inside a UTF-8
// sequence) to fit the folder's file-name limit.
std::string PartialFilePath(const std::string& zTarget);

// One replacement of a file. Failures set errno and record the file and the reason as a
// system failure.
class DWFReplacedFile {
public:
    // zSignature is how a partial file of this kind begins ('#' stands for any digit): a
    // partial file left by a writer that died is removed only when it is empty or begins so.
    DWFReplacedFile(const std::string& zTarget, const char* zSignature);
    // Abandons a replacement not committed.
    ~DWFReplacedFile();

    DWFReplacedFile(const DWFReplacedFile&) = delete;
    DWFReplacedFile& operator=(const DWFReplacedFile&) = delete;

    // Finds the target, removes the partial files of it whose writers are gone (no lock held
    // on them), then makes the partial file (mode 0600, never through a link) and locks it.
    bool create();
    // The partial file's descriptor (owned here; -1 before create) and path.
    int descriptor() const { return _hFile; }
    const std::string& partialPath() const { return _zPartial; }
    // What create found.
    const DWFWriteTarget& target() const { return _oTarget; }
    // Gives the partial file the owner, group (where this process may set them) and every mode
    // bit of the file it replaces, or the umask's mode for a new file, and moves it over the
    // target. False when any step fails, or when the name no longer holds the written file.
    bool commit();
    // Removes the partial file (only while its name still holds it) and closes it.
    void abandon() noexcept;

private:
    std::string _zTarget;
    const char* _zSignature;
    DWFWriteTarget _oTarget;
    std::string _zName;     // the target's name in its folder
    std::string _zPartial;  // the partial file's path
    std::string _zPartialName;
    int _hFolder;
    int _hFile;
};

}  // namespace Ostrel
