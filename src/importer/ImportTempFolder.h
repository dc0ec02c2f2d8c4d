#pragma once
// The private folder that holds every file one import writes (texture images, the
// tessellated copy of the JT file). Files with predictable names directly in a shared
// temporary folder could be replaced or redirected by another user, and two imports
// would clash; a folder made with mkdtemp (mode 0700) is ours alone.
#include <string>

class CImportTempFolder {
public:
    CImportTempFolder() = default;
    // Removes the folder with everything in it; never throws.
    ~CImportTempFolder();
    CImportTempFolder(const CImportTempFolder&) = delete;
    CImportTempFolder& operator=(const CImportTempFolder&) = delete;

    // The folder's path, ending in '/'. Made on first use inside the user's temporary
    // folder (TMP, else TMPDIR, else /tmp); throws Ostrel::DWFIOException when it cannot be made.
    const std::string& Path();
    // True once the folder exists.
    bool Made() const { return !_path.empty(); }
    // Removes the folder and its content now (errors ignored); a later Path makes a new one.
    void Remove() noexcept;

private:
    std::string _path;
};
