#pragma once
// The private folder that holds every file one import writes (texture images, the
// tessellated copy of the JT file). Files with predictable names directly in a shared
// temporary folder could be replaced or redirected by another user, and two imports
// would clash; a folder made with mode 0700 is ours alone.
//
// Its name can still be renamed by whoever may write the temporary folder, and a link put
// in its place. So the folder is made, and its files removed, relative to the descriptors
// opened when it was made, never through its path; and since the JT toolkit and the model's
// stream take paths, a temporary folder whose path another user could change is refused.
#include <functional>
#include <string>

class CImportTempFolder {
public:
    CImportTempFolder() = default;
    // For tests: beforeCleanUp is called with the folder's path (without the final '/') as
    // its removal begins, after the folder is made and before its content is listed.
    explicit CImportTempFolder(std::function<void(const std::string&)> beforeCleanUp);
    // Removes the folder with everything in it; never throws.
    ~CImportTempFolder();
    CImportTempFolder(const CImportTempFolder&) = delete;
    CImportTempFolder& operator=(const CImportTempFolder&) = delete;

    // The folder's path, ending in '/'. Made on first use inside the user's temporary
    // folder (TMP, else TMPDIR, else /tmp); throws Ostrel::DWFIOException, naming the folder
    // and the reason, when it cannot be made or when a user other than root and the running
    // one could rename or replace a folder or link on the temporary folder's path.
    const std::string& Path();
    // True once the folder exists.
    bool Made() const { return !_path.empty(); }
    // Removes one file of the folder, named by its path (Path() and the file's name), within
    // the folder made: never through a link, never in a folder put in its place. A path that
    // names no file directly in the folder is ignored, and so are errors.
    void RemoveFile(const std::string& path) noexcept;
    // Removes the folder and its content now (errors ignored); a later Path makes a new one.
    void Remove() noexcept;

private:
    std::string _path;
    std::string _name;  // the folder's name in the temporary folder
    int _parent = -1;   // the temporary folder, as checked when the folder was made
    int _folder = -1;   // the folder made
    std::function<void(const std::string&)> _beforeCleanUp;
};
