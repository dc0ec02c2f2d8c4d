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

#include "ostrel/posix/ReplacedFile.h"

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

// The file's keys, read whole through one descriptor whose file is the one checked; an
// unreadable or missing file gives none. Lines the format does not know are dropped.
// False (errno EPERM) when the file is refused.
bool readAll(std::vector<Key>& keys) {
    keys.clear();
    gRefusal.clear();
    // Not blocking: a FIFO in the file's place is refused below, not waited on.
    const int descriptor = ::open(registryPath().c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) return true;
    struct stat info;
    const std::string reason =
        ::fstat(descriptor, &info) != 0 ? std::strerror(errno) : untrustedReason(info, descriptor);
    if (!reason.empty()) {
        ::close(descriptor);
        return refuse(reason);
    }
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(descriptor);
    std::istringstream file(bytes);
    std::string line;
    while (std::getline(file, line)) {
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

bool writeAll(const std::vector<Key>& keys) {
    std::ostringstream text;
    for (const Key& key : keys) {
        text << '[' << key.path << "]\n";
        for (const Value& value : key.values) text << value.name << '=' << value.data << '\n';
        text << '\n';
    }
    const std::string bytes = text.str();
    // Replaced as the import's output is: through the links the kernel follows, never a
    // read-only file, the owner, group and mode kept, a private partial file in between.
    Ostrel::DWFReplacedFile file(registryPath(), "[");
    if (!file.create()) return false;
    const struct stat& before = file.target().oInfo;
    // The replacement keeps the file's owner and mode: another user's file, or one others may
    // write, would stay theirs to change, and so would the module path written into it.
    if (file.target().bExists) {
        const std::string reason = untrustedReason(before);
        if (!reason.empty()) {
            file.abandon();
            return refuse(reason);
        }
    }
    if (file.target().bExists &&
        ((before.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(file.target().zPath.c_str(), W_OK) != 0)) {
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

std::string registryPath() {
    const char* path = std::getenv("KESTRIN_REGISTRY");
    return (path != nullptr && *path != 0) ? path : "/etc/kestrin/registry.ini";
}

bool readValue(const std::string& key, const std::string& name, std::string& value) {
    std::vector<Key> keys;
    if (!readAll(keys)) return false;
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
    if (!readAll(keys)) return false;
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
            return writeAll(keys);
        }
    }
    target->values.push_back({valueName(name), value});
    return writeAll(keys);
}

bool deleteTree(const std::string& key) {
    std::vector<Key> keys;
    if (!readAll(keys)) return false;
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
    return !removed || writeAll(kept);
}

std::vector<std::string> subkeys(const std::string& key) {
    std::vector<std::string> names;
    std::vector<Key> keys;
    readAll(keys);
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
