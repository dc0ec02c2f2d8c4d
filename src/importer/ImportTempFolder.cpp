#include "importer/ImportTempFolder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "importer/ImportState.h"
#include "ostrel/Exception.h"
#include "ostrel/String.h"

namespace {

// The user's temporary folder: TMP, else TMPDIR, else /tmp, without trailing '/'.
std::string UserTempFolder() {
    const char* folder = std::getenv("TMP");
    if (folder == nullptr || *folder == '\0') folder = std::getenv("TMPDIR");
    if (folder == nullptr || *folder == '\0') folder = "/tmp";
    std::string path(folder);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Removes path and, for a folder, everything below it. Symbolic links are removed, never
// followed, so nothing outside the folder is touched.
void RemoveTree(const std::string& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) return;
    if (S_ISDIR(info.st_mode)) {
        if (DIR* folder = ::opendir(path.c_str())) {
            std::vector<std::string> names;
            while (struct dirent* entry = ::readdir(folder)) {
                std::string name(entry->d_name);
                if (name != "." && name != "..") names.push_back(name);
            }
            ::closedir(folder);
            for (const std::string& name : names) RemoveTree(path + "/" + name);
        }
        ::rmdir(path.c_str());
    } else {
        ::unlink(path.c_str());
    }
}

}  // namespace

CImportTempFolder::~CImportTempFolder() { Remove(); }

const std::string& CImportTempFolder::Path() {
    if (_path.empty()) {
        std::string pattern = UserTempFolder() + "/kestrin_XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) == nullptr) {
            // The message names the folder and the system's reason, for the import log.
            const std::string reason = "the import's temporary folder could not be made in " +
                                       pattern.substr(0, pattern.size() - 15) + ": " + std::strerror(errno);
            const Ostrel::DWFString message(reason.c_str());
            OSTREL_THROW(Ostrel::DWFIOException, static_cast<const Ostrel::DWFWChar*>(message),
                         "CImportTempFolder::Path");
        }
        _path.assign(buffer.data());
        ImportLog::Scratch(_path);
        _path.push_back('/');
    }
    return _path;
}

void CImportTempFolder::Remove() noexcept {
    if (_path.empty()) return;
    try {
        std::string folder = _path.substr(0, _path.size() - 1);
        _path.clear();
        RemoveTree(folder);
    } catch (...) {
        _path.clear();
    }
}
