#include "platform/registry/Registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "ostrel/posix/RegularFile.h"
#include "ostrel/posix/ReplacedFile.h"
#include "ostrel/posix/TrustedFolder.h"

namespace registry {

namespace {

struct Value {
    std::string name;
    std::string data;
};

struct Key {
    std::string path;
    std::vector<Value> values;
};

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string valueName(const std::string& name) { return name.empty() ? "@" : name; }

// Why the file was refused by the last read or write.
std::string gRefusal;

bool refuse(const std::string& reason) {
    gRefusal = reason;
    errno = EPERM;
    return false;
}

// The registry holds a few keys per component (one registration writes about 1.5 KB): a
// file larger than this is no registry, and is refused before it is read.
constexpr off_t kMaxBytes = 1 << 20;

// The registry file as checked: the folder that holds it, opened once every folder and
// link on the way was found safe, and its name there.
struct CheckedFile {
    CheckedFile() = default;
    CheckedFile(const CheckedFile&) = delete;
    CheckedFile& operator=(const CheckedFile&) = delete;
    ~CheckedFile() {
        if (folder >= 0) ::close(folder);
    }
    std::string path() const { return folderPath == "/" ? "/" + name : folderPath + "/" + name; }

    int folder = -1;
    int error = 0;  // why the folder or the file could not be reached, or EPERM
    std::string folderPath, name;
    bool exists = false;
    struct stat info = {};
};

// Finds the file through folders no other user could change and checks it, leaving it open
// for reading in *opened when asked (-1 when there is no file). 0 when it may be used or
// is missing; EPERM after keeping the reason; else the system's error for a folder that
// cannot be reached.
int check(CheckedFile& file, int* opened) {
    if (opened != nullptr) *opened = -1;
    std::string reason;
    file.folder = Ostrel::OpenTrustedFolderOf(registryPath(), file.folderPath, file.name, reason);
    if (file.folder < 0) {
        file.error = errno;
        if (file.error != EPERM && file.error != EAGAIN) return file.error;
        refuse(reason);
        return file.error = EPERM;
    }
    // Not blocking: a FIFO in the file's place is refused below, not waited on. A link is
    // never followed here: the walk above followed every link there was.
    const int descriptor =
        ::openat(file.folder, file.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (descriptor < 0) {
        if (errno == ENOENT) return 0;
        if (errno != ELOOP) return file.error = errno;
        refuse("'" + file.path() + "' changed while it was checked");
        return file.error = EPERM;
    }
    std::string why = ::fstat(descriptor, &file.info) != 0 ? std::strerror(errno)
                                                          : untrustedReason(file.info, descriptor);
    if (why.empty() && file.info.st_size > kMaxBytes) {
        why = "it is " + std::to_string(file.info.st_size) + " bytes, more than any registry file holds (" +
              std::to_string(kMaxBytes) + " at most)";
    }
    if (!why.empty()) {
        ::close(descriptor);
        refuse(why);
        return file.error = EPERM;
    }
    file.exists = true;
    if (opened != nullptr) {
        *opened = descriptor;
    } else {
        ::close(descriptor);
    }
    return 0;
}

// The file's keys, read whole through one descriptor whose file is the one checked; an
// unreadable or missing file gives none. Lines the format does not know are dropped.
// False (errno EPERM) when the file is refused.
bool readAll(std::vector<Key>& keys, CheckedFile& file) {
    keys.clear();
    gRefusal.clear();
    int descriptor = -1;
    if (check(file, &descriptor) == EPERM) return false;
    if (descriptor < 0) return true;
    std::string bytes;
    // A read that fails keeps what came before it for reading, but the file is not written:
    // its keys would be replaced by the few read.
    const int error = Ostrel::ReadToEnd(descriptor, kMaxBytes, bytes);
    ::close(descriptor);
    if (error == EFBIG) {
        // It grew after it was checked.
        return refuse("it grew past " + std::to_string(kMaxBytes) + " bytes while it was read");
    }
    if (error != 0) file.error = error;
    std::istringstream text(bytes);
    std::string line;
    while (std::getline(text, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[' && line.back() == ']') {
            keys.push_back({line.substr(1, line.size() - 2), {}});
            continue;
        }
        const std::size_t equals = line.find('=');
        if (keys.empty() || equals == std::string::npos || equals == 0) continue;
        keys.back().values.push_back({line.substr(0, equals), line.substr(equals + 1)});
    }
    return true;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Replaces the file readAll checked, in the folder it checked.
bool writeAll(const std::vector<Key>& keys, const CheckedFile& checked) {
    // A file whose keys could not be read is not replaced by the few keys written now.
    if (checked.folder < 0 || checked.error != 0) {
        errno = checked.error;
        return false;
    }
    std::ostringstream text;
    for (const Key& key : keys) {
        text << '[' << key.path << "]\n";
        for (const Value& value : key.values) text << value.name << '=' << value.data << '\n';
        text << '\n';
    }
    const std::string bytes = text.str();
    // A file the next read would refuse is not written.
    if (bytes.size() > static_cast<std::size_t>(kMaxBytes)) {
        errno = EFBIG;
        return false;
    }
    // Replaced as the import's output is: never a read-only file nor what is no regular file,
    // the owner, group and mode kept, a private partial file in between. Its path leads
    // through no link now. A new file is made as with mode 0644: whatever the umask or the
    // folder's default access list, no one but its owner may write it, or the next read would
    // refuse it.
    Ostrel::DWFReplacedFile file(checked.path(), "[", 0644);
    if (!file.create()) {
        if (errno == EPERM && !file.refusal().empty()) return refuse(file.refusal());
        return false;
    }
    // The replacement must land where the check was made: the same file (or still none) at
    // the same name, and the partial file in the folder checked.
    const Ostrel::DWFWriteTarget& target = file.target();
    const std::size_t slash = file.partialPath().find_last_of('/');
    const std::string partial = slash == std::string::npos ? file.partialPath() : file.partialPath().substr(slash + 1);
    struct stat made, named;
    const bool same = target.zPath == checked.path() && target.bExists == checked.exists && !target.bThroughLink &&
                      (!checked.exists || sameFile(target.oInfo, checked.info)) &&
                      ::fstat(file.descriptor(), &made) == 0 &&
                      ::fstatat(checked.folder, partial.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                      sameFile(made, named);
    if (!same) {
        file.abandon();
        return refuse("'" + checked.path() + "' changed while it was checked");
    }
    const struct stat& before = target.oInfo;
    // The replacement keeps the file's owner and mode: another user's file, or one others may
    // write, would stay theirs to change, and so would the module path written into it.
    if (target.bExists) {
        const std::string reason = untrustedReason(before);
        if (!reason.empty()) {
            file.abandon();
            return refuse(reason);
        }
    }
    if (target.bExists && ((before.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
                           ::faccessat(checked.folder, checked.name.c_str(), W_OK, 0) != 0)) {
        file.abandon();
        errno = EACCES;
        return false;
    }
    bool good = true;
    std::size_t done = 0;
    while (good && done < bytes.size()) {
        const ssize_t wrote = ::write(file.descriptor(), bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            good = false;
        } else {
            done += static_cast<std::size_t>(wrote);
        }
    }
    good = good && ::fsync(file.descriptor()) == 0;
    if (!good) {
        const int error = errno;
        file.abandon();
        errno = error;
        return false;
    }
    return file.commit();
}

bool storable(const std::string& text, bool name) {
    for (char c : text) {
        if (c == '\n' || c == '\r' || c == 0) return false;
        if (name && c == '=') return false;
    }
    return true;
}

}  // namespace

std::string untrustedReason(const struct stat& info, int descriptor) {
    if (!S_ISREG(info.st_mode)) return "it is not a regular file";
    if (info.st_uid != 0 && info.st_uid != ::geteuid()) {
        std::string owner = "user " + std::to_string(info.st_uid);
        struct passwd entry;
        struct passwd* found = nullptr;
        char names[1024];
        if (::getpwuid_r(info.st_uid, &entry, names, sizeof names, &found) == 0 && found != nullptr) {
            owner += std::string(" (") + found->pw_name + ")";
        }
        return "it is owned by " + owner + ", not by root or the running user";
    }
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    if ((info.st_mode & S_IWOTH) != 0) return std::string("any user may write it (mode ") + mode + ")";
    if ((info.st_mode & S_IWGRP) != 0) {
        // With an ACL the group bits are its mask: some named user or group may write.
        if (descriptor >= 0 && ::fgetxattr(descriptor, "system.posix_acl_access", nullptr, 0) > 0) {
            return std::string("its ACL lets users other than its owner write it (mode ") + mode + ")";
        }
        return std::string("its group may write it (mode ") + mode + ")";
    }
    return std::string();
}

std::string lastRefusal() { return gRefusal; }

bool fileExists() {
    CheckedFile file;
    const std::string kept = gRefusal;
    const bool exists = check(file, nullptr) != 0 || file.exists;
    gRefusal = kept;
    return exists;
}

void removeNewFile() {
    CheckedFile file;
    const std::string kept = gRefusal;
    int descriptor = -1;
    if (check(file, &descriptor) == 0 && descriptor >= 0) {
        // Only the file checked, by its name in the folder checked, while the name holds it.
        struct stat named;
        if (::fstatat(file.folder, file.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(named, file.info)) {
            ::unlinkat(file.folder, file.name.c_str(), 0);
        }
        ::close(descriptor);
    }
    gRefusal = kept;
}

std::string refusal() {
    CheckedFile file;
    const std::string kept = gRefusal;
    gRefusal.clear();
    const std::string reason = check(file, nullptr) == EPERM ? gRefusal : std::string();
    gRefusal = kept;
    return reason;
}

std::string registryPath() {
    const char* path = std::getenv("KESTRIN_REGISTRY");
    return (path != nullptr && *path != 0) ? path : "/etc/kestrin/registry.ini";
}

bool readValue(const std::string& key, const std::string& name, std::string& value) {
    std::vector<Key> keys;
    CheckedFile file;
    if (!readAll(keys, file)) return false;
    for (const Key& k : keys) {
        if (!same(k.path, key)) continue;
        for (const Value& v : k.values) {
            if (same(v.name, valueName(name))) {
                value = v.data;
                return true;
            }
        }
    }
    return false;
}

bool writeValue(const std::string& key, const std::string& name, const std::string& value) {
    if (key.empty() || !storable(key, false) || key.find(']') != std::string::npos ||
        !storable(name, true) || !storable(value, false) || (!name.empty() && name[0] == '[')) {
        return false;
    }
    std::vector<Key> keys;
    CheckedFile file;
    if (!readAll(keys, file)) return false;
    Key* target = nullptr;
    for (Key& k : keys) {
        if (same(k.path, key)) target = &k;
    }
    if (target == nullptr) {
        keys.push_back({key, {}});
        target = &keys.back();
    }
    for (Value& v : target->values) {
        if (same(v.name, valueName(name))) {
            v.data = value;
            return writeAll(keys, file);
        }
    }
    target->values.push_back({valueName(name), value});
    return writeAll(keys, file);
}

bool deleteTree(const std::string& key) {
    std::vector<Key> keys;
    CheckedFile file;
    if (!readAll(keys, file)) return false;
    // Keys that could not be read may be there still: not removed is not none.
    if (file.error != 0 && file.error != ENOENT && file.error != ENOTDIR) {
        errno = file.error;
        return false;
    }
    std::vector<Key> kept;
    bool removed = false;
    for (Key& k : keys) {
        const bool below = k.path.size() > key.size() && k.path[key.size()] == '\\' &&
                           same(k.path.substr(0, key.size()), key);
        if (same(k.path, key) || below) {
            removed = true;
        } else {
            kept.push_back(std::move(k));
        }
    }
    return !removed || writeAll(kept, file);
}

std::vector<std::string> subkeys(const std::string& key) {
    std::vector<std::string> names;
    std::vector<Key> keys;
    CheckedFile file;
    readAll(keys, file);
    for (const Key& k : keys) {
        if (k.path.size() > key.size() + 1 && k.path[key.size()] == '\\' &&
            same(k.path.substr(0, key.size()), key) &&
            k.path.find('\\', key.size() + 1) == std::string::npos) {
            names.push_back(k.path.substr(key.size() + 1));
        }
    }
    return names;
}

}  // namespace registry
