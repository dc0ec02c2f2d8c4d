#include "platform/registry/Registry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <fstream>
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

// The file's keys; an unreadable or missing file gives none. Lines the format
// does not know are dropped.
std::vector<Key> readAll() {
    std::vector<Key> keys;
    std::ifstream file(registryPath(), std::ios::binary);
    std::string line;
    while (file && std::getline(file, line)) {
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
    return keys;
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

std::string registryPath() {
    const char* path = std::getenv("KESTRIN_REGISTRY");
    return (path != nullptr && *path != 0) ? path : "/etc/kestrin/registry.ini";
}

bool readValue(const std::string& key, const std::string& name, std::string& value) {
    for (const Key& k : readAll()) {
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
    std::vector<Key> keys = readAll();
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
    std::vector<Key> keys = readAll();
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
    for (const Key& k : readAll()) {
        if (k.path.size() > key.size() + 1 && k.path[key.size()] == '\\' &&
            same(k.path.substr(0, key.size()), key) &&
            k.path.find('\\', key.size() + 1) == std::string::npos) {
            names.push_back(k.path.substr(key.size() + 1));
        }
    }
    return names;
}

}  // namespace registry
