#pragma once
// Helpers the importer's tests share: a host that records the progress it is sent
// (and stops or throws where a test says), the codes an import pushed, files in a
// folder, and a model of the toolkit layer's text format loaded for one test.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "importer/ImportState.h"
#include "platform/jtk/JtkToolkit.h"
#include "support/TestSupport.h"

namespace importtest {

// The programs the end-to-end tests run, and the sample model.
const std::string kBin = KESTRIN_BIN_DIR;
const std::string kHost = kBin + "/kestrin-host";
const std::string kComponent = kBin + "/libkestrin.so";
const std::string kSample = std::string(KESTRIN_EXAMPLES_DIR) + "/bicycle.jt";

// An assembly of parts, each one strip of scattered corners: a model whose stream stays
// large, so that its writing takes several of the writer's polls and its progress lines
// outlast a reader that stops early.
inline std::string scatteredStripModel(int parts, int corners) {
    std::string text = "jtstandin 1\nnode a assembly \"A\" {";
    for (int p = 0; p < parts; ++p) text += " child p" + std::to_string(p);
    text += " }\n";
    unsigned state = 12345;
    char number[32];
    for (int p = 0; p < parts; ++p) {
        text += "node p" + std::to_string(p) + " part \"P" + std::to_string(p) + "\" { shapes strips { prim v";
        for (int i = 0; i < 3 * corners; ++i) {
            state = state * 1103515245u + 12345u;
            std::snprintf(number, sizeof number, " %.4f", static_cast<double>((state >> 8) % 100000) / 100000.0);
            text += number;
        }
        text += " } }\n";
    }
    return text + "root a\n";
}

// A host object whose only answer of its own is to the progress reports: the rest of the
// import manager is stubbed, and it lives on the test's stack.
class ProgressOnlyHost : public IVlDwfImportManager {
public:
    HRESULT QueryInterface(const IID& iid, void** object) override {
        *object = nullptr;
        if (iid != IID_IUnknown && iid != IID_IVlDwfImportManager) return E_NOINTERFACE;
        *object = static_cast<IVlDwfImportManager*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT get_ImporterClsid(CLSID*) override { return E_NOTIMPL; }
    HRESULT get_ImportDialogFilter(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_ImportParent(IUnknown**) override { return E_NOTIMPL; }
    HRESULT ImportDwf(VARIANT, BSTR, IUnknown*, BSTR*) override { return E_NOTIMPL; }
};

// A ProgressOnlyHost that also takes the import log; what it does with each entry is the
// test's to say.
class ProgressAndLogHost : public ProgressOnlyHost, public IKestrinImportLog {
public:
    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (iid != IID_IKestrinImportLog) return ProgressOnlyHost::QueryInterface(iid, object);
        *object = static_cast<IKestrinImportLog*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT ImportFigures(LONG, LONG, LONG) override { return S_OK; }
};

// Points TMP at a folder for its lifetime, then restores what TMP was.
class ScopedTmp {
public:
    explicit ScopedTmp(const std::string& folder) {
        const char* old = std::getenv("TMP");
        _had = old != nullptr;
        if (_had) _old = old;
        ::setenv("TMP", folder.c_str(), 1);
    }
    ~ScopedTmp() {
        if (_had) {
            ::setenv("TMP", _old.c_str(), 1);
        } else {
            ::unsetenv("TMP");
        }
    }
    ScopedTmp(const ScopedTmp&) = delete;
    ScopedTmp& operator=(const ScopedTmp&) = delete;

private:
    bool _had = false;
    std::string _old;
};

// A host that records every report; it answers stop from report stopFrom on, throws
// at report throwAt, and offers no import manager when withManager is cleared.
class RecordingHost final : public IVlDwfImportManager {
public:
    HRESULT QueryInterface(const IID& iid, void** object) override {
        *object = nullptr;
        if (iid == IID_IUnknown || (withManager && iid == IID_IVlDwfImportManager)) {
            *object = static_cast<IVlDwfImportManager*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }
    HRESULT get_ImporterClsid(CLSID*) override { return E_NOTIMPL; }
    HRESULT get_ImportDialogFilter(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_ImportParent(IUnknown**) override { return E_NOTIMPL; }
    HRESULT ImportDwf(VARIANT, BSTR, IUnknown*, BSTR*) override { return E_NOTIMPL; }
    HRESULT put_ImportProgress(LONG percent) override {
        if (throwAt > 0 && static_cast<int>(reports.size()) + 1 == throwAt) throw std::runtime_error("host");
        reports.push_back(percent);
        return stopFrom > 0 && static_cast<int>(reports.size()) >= stopFrom ? S_FALSE : S_OK;
    }
    // The reports after the load's polls (which all send 0), the start's 0 kept.
    std::vector<long> afterLoad() const {
        std::vector<long> out = reports;
        if (out.empty()) return out;
        auto first = std::find_if(out.begin() + 1, out.end(), [](long p) { return p != 0; });
        out.erase(out.begin() + 1, first);
        return out;
    }

    std::vector<long> reports;
    int stopFrom = 0;
    int throwAt = 0;  // a report that throws instead of answering
    bool withManager = true;
    ULONG references = 1;
};

// The codes on the error list, oldest first.
inline std::vector<int> codes() {
    std::vector<int> out;
    for (int i = 0; i < ErrorCodeList::Count(); ++i) out.push_back(ErrorCodeList::Code(i));
    return out;
}

inline std::u16string u16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

inline bool exists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

// Bytes as the text format writes pixels: two lower-case hex digits each.
inline std::string hex(const std::vector<unsigned char>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// The names in a folder, sorted; none when it does not exist.
inline std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The toolkit started over one model of its text format (given without its
// "jtstandin 1" line), written into a folder of its own that can also hold the
// model's image files; the toolkit stops with the object.
class LoadedModel {
public:
    explicit LoadedModel(const std::string& model) {
        testsupport::writeFile(dir.file("m.jt"), "jtstandin 1\n" + model);
        JtkEntityFactory::init(1, 0, nullptr);
        JtkCADImporter* importer = JtkEntityFactory::createCADImporter();
        importer->ref();
        root = importer->load(dir.file("m.jt").c_str());
        EXPECT_NE(root, nullptr) << JtkStandin::lastLoadError();
        if (root != nullptr) root->ref();
        importer->unref();
    }
    ~LoadedModel() {
        if (root != nullptr) root->unref();
        JtkEntityFactory::fini();
    }
    LoadedModel(const LoadedModel&) = delete;
    LoadedModel& operator=(const LoadedModel&) = delete;

    // Child index of the root assembly.
    JtkHierarchy* child(int index) const {
        JtkHierarchy* node = nullptr;
        static_cast<JtkAssembly*>(root)->getChild(index, node);
        return node;
    }
    std::string folder() const { return dir.path() + "/"; }

    testsupport::TempDir dir;
    JtkHierarchy* root = nullptr;
};

// The text model's form of a string: any byte that is not printable ASCII, a quote or a
// backslash as \xHH.
inline std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", c);
        out += c < 0x20 || c >= 0x7f || c == '"' || c == '\\' ? std::string(hex) : std::string(1, char(c));
    }
    return out + "\"";
}

}  // namespace importtest
