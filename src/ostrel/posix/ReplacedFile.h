#pragma once
// Replacing a file whole where others may write its folder. The file a path names is found
// as the kernel's own open finds it: a symbolic link is followed only where the kernel would
// follow it (not a link another user planted in a sticky folder, not a loop), and only by the
// kernel, in the lookup that binds the file. The new bytes go into a private partial file
// beside it, made once under a name no one can foretell and written through one descriptor
// that holds a lock for the whole write; they are moved over the file only when complete,
// with its owner, group, mode, access list and extended attributes, or, for a new file, with
// what its folder gives any new file.
// The package writer, the registry and the host's checks before an import all decide here.
#include <sys/stat.h>

#include <string>

namespace Ostrel {

// Where a write to a path lands.
struct DWFWriteTarget {
    // 0, or the kernel's reason for refusing the path (EACCES for a link it does not follow,
    // ELOOP, ENAMETOOLONG, ENOTDIR, ...); ENOENT for an empty path; EAGAIN when the names
    // changed while they were looked at.
    int nError = 0;
    // The file written: the path itself, or the name its symbolic links finally lead to. Empty
    // when the kernel reaches a file that no name leads to (a pipe behind /dev/stdout).
    std::string zPath;
    // True when the file exists; oInfo is then the kernel's view of it.
    bool bExists = false;
    struct stat oInfo = {};
    // True when nothing exists and the path is a symbolic link the kernel follows to a name
    // where nothing is yet: zPath is that name as the links read now, and the file is made
    // there by the kernel's own open of the path when it is written (as a shell's `>` does).
    bool bThroughLink = false;
};

// A file a write must never replace, however its name is pointed meanwhile: the input a
// package is made from. zName names it in the refusal.
struct DWFKeptFile {
    std::string zName;
    dev_t nDevice = 0;
    ino_t nInode = 0;
};

// Finds where a write to zPath lands. Changes nothing.
DWFWriteTarget FindWriteTarget(const std::string& zPath);

// Whether a write to zPath may replace what FindWriteTarget found there (its kind as the
// descriptor the kernel bound says it): 0 when it may, a new file included. Else EPERM for
// what is no regular file a name leads to (a device, FIFO, socket or folder, also through a
// link: a regular file moved over it would replace it), EACCES for a read-only file, and the
// refusal in words in rReason ("cannot write 'PATH': it is a FIFO (named pipe)"). The host's
// checks before an import, the package writer and the registry all decide here, so that what
// is refused before an import is refused again where the file is written. With pKept, the
// kept file is refused too (EPERM: "'PATH' is the input file 'NAME'; it is not replaced").
int WriteRefusal(const std::string& zPath, const DWFWriteTarget& rTarget, std::string& rReason,
                 const DWFKeptFile* pKept = nullptr);

// A file a replacement made: its path, and its device and inode from the descriptor it was
// made with, so that it is told apart from any other file its name may lead to later.
struct DWFMadeFile {
    std::string zPath;  // empty when there is no such file
    dev_t nDevice = 0;
    ino_t nInode = 0;
};

// One replacement of a file. Failures set errno and record the file and the reason as a
// system failure.
class DWFReplacedFile {
public:
    // zSignature is how a partial file of this kind begins ('#' stands for any digit): a
    // partial file left by a writer that died is removed only when it is empty or begins so.
    // nNewMode is what a new file is made with, as open's mode: the umask or the folder's
    // default access list take from it (0644 keeps the group and others from writing it,
    // whatever they say).
    DWFReplacedFile(const std::string& zTarget, const char* zSignature, mode_t nNewMode = 0666);
    // Abandons a replacement not committed.
    ~DWFReplacedFile();

    DWFReplacedFile(const DWFReplacedFile&) = delete;
    DWFReplacedFile& operator=(const DWFReplacedFile&) = delete;

    // Finds the target (through a link to a name where nothing is yet, the kernel makes the
    // file there, empty, until the commit replaces it; a file the open finds there already,
    // born before it, is bound as an existing file instead), removes the partial files of it whose
    // writers are gone (no lock held on them), then makes the partial file (mode 0600, never
    // through a link, named NAME.~PID.RANDOM.tmp) and locks it where the file system can.
    // What WriteRefusal refuses is refused here, on what the look-up found, and left as it was
    // (refusal() then says why). A failure leaves nothing behind.
    bool create();
    // A file the replacement must refuse to replace, wherever the target's name leads when
    // create looks it up.
    void keep(const DWFKeptFile& rFile) {
        _oKept = rFile;
        _bKept = true;
    }
    // Why the last create refused the target in words; "" when it did not.
    const std::string& refusal() const { return _zRefusal; }
    // The partial file's descriptor (owned here; -1 before create) and path.
    int descriptor() const { return _hFile; }
    const std::string& partialPath() const { return _zPartial; }
    // What create found.
    const DWFWriteTarget& target() const { return _oTarget; }
    // The partial file made (no path before create or after commit).
    DWFMadeFile partialFile() const;
    // The empty file the kernel made at the target's name through a link, where this process
    // knows that its own open made it (its birth time says so; no path where the file system
    // keeps none): only that file is ever removed again.
    DWFMadeFile placeholder() const;
    // Gives the partial file the owner, group (where this process may set them), every mode
    // bit, the access list and the extended attributes of the file it replaces; for a new
    // file, what the kernel gives any file made in the folder with the new file's mode (the folder's
    // default access list masked so, or without one the umask's mode). Then moves it over the
    // target. False when any step fails, when an access list cannot be carried over or
    // given, or when the name no longer holds the written file.
    bool commit();
    // Removes the partial file (only while its name still holds it), and the empty file made
    // through a link (only when this process knows it made it, while its name still holds it
    // and it is still empty), and closes them.
    void abandon() noexcept;

private:
    int _findTarget(bool& rTickFirst);
    int _openFolderHolding(const std::string& zPath, const struct stat& rFile);
    int _makePartial();
    int _carryAttributes();
    int _giveFolderAccess(mode_t& rMode);

    std::string _zTarget;
    const char* _zSignature;
    mode_t _nNewMode;
    DWFWriteTarget _oTarget;
    std::string _zRefusal;
    DWFKeptFile _oKept;
    bool _bKept = false;
    std::string _zName;     // the target's name in its folder
    std::string _zPartial;  // the partial file's path
    std::string _zPartialName;
    int _hFolder;
    int _hFile;
    int _hTarget;       // the existing file the kernel bound (O_PATH), or -1
    int _hPlaceholder;  // the empty file the kernel made through a link, or -1
    bool _bPlaceholderMade;  // known to be made by this process's open: it may be removed
};

}  // namespace Ostrel
