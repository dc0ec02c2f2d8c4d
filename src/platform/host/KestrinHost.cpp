// kestrin-host: stands in for the host viewer. Loads the import component,
// creates its importer, runs one import while showing the progress reports,
// and prints the result and the error text. It can also register and
// unregister the component, and cancel an import at a chosen report.
//
// Exit codes: 0 the import succeeded, 1 it was cancelled, 2 it failed,
// 3 the component could not be set up (or the command line is wrong),
// 4 the component answered a result that means none of these.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/com/ComModule.h"
#include "platform/com/ComRegistration.h"
#include "platform/com/ComponentIds.h"
#include "platform/com/HostInterfaces.h"
#include "platform/com/Utf.h"

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitCancelled = 1;
constexpr int kExitFailed = 2;
constexpr int kExitSetup = 3;
constexpr int kExitOther = 4;

typedef HRESULT (*GetClassObjectFunction)(const CLSID&, const IID&, void**);
typedef HRESULT (*PlainFunction)();

struct Options {
    std::string command;  // "import", "register" or "unregister"
    std::string module;
    std::string progId;
    long cancelAtReport = -1;
    long cancelAtPercent = -1;
    bool quiet = false;
    bool noManager = false;
    bool noManagerInterface = false;
    bool variantI4 = false;
    std::string input;
    std::string output;
};

const char* resultName(HRESULT result) {
    switch (result) {
        case S_OK: return "S_OK";
        case S_FALSE: return "S_FALSE";
        case E_FAIL: return "E_FAIL";
        case E_INVALIDARG: return "E_INVALIDARG";
        case E_UNEXPECTED: return "E_UNEXPECTED";
        case E_OUTOFMEMORY: return "E_OUTOFMEMORY";
        case E_NOINTERFACE: return "E_NOINTERFACE";
        case E_POINTER: return "E_POINTER";
        case E_NOTIMPL: return "E_NOTIMPL";
        case CLASS_E_NOAGGREGATION: return "CLASS_E_NOAGGREGATION";
        case CLASS_E_CLASSNOTAVAILABLE: return "CLASS_E_CLASSNOTAVAILABLE";
        default: return "other";
    }
}

void printResult(const char* what, HRESULT result) {
    std::printf("%s -> 0x%08X (%s)\n", what, static_cast<unsigned>(result), resultName(result));
}

int usage() {
    std::fprintf(stderr,
                 "usage: kestrin-host [options] IN.jt OUT.dwf\n"
                 "       kestrin-host [--registry FILE] register|unregister MODULE\n"
                 "options:\n"
                 "  --module PATH           the component (default: libkestrin.so beside this program)\n"
                 "  --progid NAME           find the component through the registry instead\n"
                 "  --registry FILE         the registry file (sets KESTRIN_REGISTRY)\n"
                 "  --quiet                 one line per progress report, no bar\n"
                 "  --cancel-at-report K    answer stop from the K-th report on (1 is the first)\n"
                 "  --cancel-at-percent P   answer stop from the first report of P or more on\n"
                 "  --no-manager            pass no host object\n"
                 "  --no-manager-interface  pass a host object without the import manager\n"
                 "  --variant-i4            pass the input as a number instead of a string\n");
    return kExitSetup;
}

bool parseNumber(const char* text, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return end != text && *end == 0 && value >= 0;
}

bool parseOptions(int argc, char** argv, Options& options) {
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--module" && hasValue) {
            options.module = argv[++i];
        } else if (option == "--progid" && hasValue) {
            options.progId = argv[++i];
        } else if (option == "--registry" && hasValue) {
            setenv("KESTRIN_REGISTRY", argv[++i], 1);
        } else if (option == "--quiet") {
            options.quiet = true;
        } else if (option == "--cancel-at-report" && hasValue) {
            if (!parseNumber(argv[++i], options.cancelAtReport) || options.cancelAtReport < 1) return false;
        } else if (option == "--cancel-at-percent" && hasValue) {
            if (!parseNumber(argv[++i], options.cancelAtPercent)) return false;
        } else if (option == "--no-manager") {
            options.noManager = true;
        } else if (option == "--no-manager-interface") {
            options.noManagerInterface = true;
        } else if (option == "--variant-i4") {
            options.variantI4 = true;
        } else {
            return false;
        }
    }
    const int left = argc - i;
    if (left == 2 && (std::strcmp(argv[i], "register") == 0 || std::strcmp(argv[i], "unregister") == 0)) {
        options.command = argv[i];
        options.module = argv[i + 1];
        return true;
    }
    if (left != 2 || (!options.module.empty() && !options.progId.empty())) return false;
    options.command = "import";
    options.input = argv[i];
    options.output = argv[i + 1];
    return true;
}

// The host object: answers IVlDwfImportManager (unless told not to) and shows
// every progress report.
class Host final : public IVlDwfImportManager {
public:
    Host(const Options& options, bool withManager)
        : _options(options), _withManager(withManager), _bar(!options.quiet && isatty(1)) {}

    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown || (_withManager && iid == IID_IVlDwfImportManager)) {
            *object = static_cast<IVlDwfImportManager*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++_references; }
    ULONG Release() override { return --_references; }  // lives on main's stack
    ULONG references() const { return _references; }

    HRESULT get_ImporterClsid(CLSID*) override { return E_NOTIMPL; }
    HRESULT get_ImportDialogFilter(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_ImportParent(IUnknown**) override { return E_NOTIMPL; }
    HRESULT ImportDwf(VARIANT, BSTR, IUnknown*, BSTR*) override { return E_NOTIMPL; }

    HRESULT put_ImportProgress(LONG percent) override {
        ++_reports;
        if (percent <= 100 &&
            ((_options.cancelAtReport > 0 && _reports >= _options.cancelAtReport) ||
             (_options.cancelAtPercent >= 0 && percent >= _options.cancelAtPercent))) {
            _cancelled = true;
        }
        const bool stop = _cancelled && percent <= 100;
        if (_bar) {
            if (percent > 100) {
                std::printf("\n");
            } else {
                const int filled = static_cast<int>(percent < 0 ? 0 : percent) * 40 / 100;
                std::printf("\r[%s%s] %3d%%%s", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                            std::string(static_cast<std::size_t>(40 - filled), ' ').c_str(),
                            static_cast<int>(percent), stop ? " stopping" : "");
            }
        } else {
            std::printf("progress %d%s\n", static_cast<int>(percent), stop ? " -> stop" : "");
        }
        std::fflush(stdout);
        return stop ? S_FALSE : S_OK;
    }

private:
    const Options& _options;
    bool _withManager;
    bool _bar;
    ULONG _references = 1;
    long _reports = 0;
    bool _cancelled = false;
};

std::string besideProgram(const std::string& name) {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return name;
    std::string self(path, static_cast<std::size_t>(length));
    const std::size_t slash = self.find_last_of('/');
    return slash == std::string::npos ? name : self.substr(0, slash + 1) + name;
}

int runImport(const Options& options, void* library, GetClassObjectFunction getClassObject,
              const CLSID& clsid) {
    IClassFactory* factory = nullptr;
    IClassFactory* again = nullptr;
    HRESULT result = getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(result) || factory == nullptr) {
        printResult("DllGetClassObject", result);
        return kExitSetup;
    }
    result = getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&again));
    if (FAILED(result) || again != factory) {
        std::fprintf(stderr, "kestrin-host: the component does not cache its class object\n");
        factory->Release();
        if (again != nullptr) again->Release();
        return kExitSetup;
    }
    again->Release();

    IVlDwfImporter* importer = nullptr;
    result = factory->CreateInstance(nullptr, IID_IVlDwfImporter, reinterpret_cast<void**>(&importer));
    if (FAILED(result) || importer == nullptr) {
        printResult("CreateInstance", result);
        factory->Release();
        return kExitSetup;
    }
    VARIANT_BOOL selfManaged = VARIANT_TRUE;
    importer->get_SelfManaged(&selfManaged);
    std::printf("SelfManaged=%d\n", selfManaged == VARIANT_FALSE ? 0 : 1);

    std::u16string input, output;
    if (!comstandin::utf8ToUtf16(options.input, input) || !comstandin::utf8ToUtf16(options.output, output)) {
        std::fprintf(stderr, "kestrin-host: paths must be UTF-8\n");
        importer->Release();
        factory->Release();
        return kExitSetup;
    }
    VARIANT import;
    if (options.variantI4) {
        import.vt = VT_I4;
        import.lVal = 1;
    } else {
        import.vt = VT_BSTR;
        import.bstrVal = SysAllocStringLen(input.data(), input.size());
    }
    BSTR exportPath = SysAllocStringLen(output.data(), output.size());
    Host host(options, !options.noManagerInterface);
    BSTR error = nullptr;
    result = importer->ImportDwf(import, exportPath, options.noManager ? nullptr : &host, &error);
    if (import.vt == VT_BSTR) SysFreeString(import.bstrVal);
    SysFreeString(exportPath);

    printResult("ImportDwf", result);
    if (error != nullptr) {
        std::string text;
        if (!comstandin::utf16ToUtf8(std::u16string(error, SysStringLen(error)), text)) {
            text = "(the error text is not valid UTF-16)";
        }
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::printf("error: %s\n", text.substr(start, end - start).c_str());
            start = end + 1;
        }
        SysFreeString(error);
    } else if (FAILED(result)) {
        std::printf("error=NULL\n");
    }
    if (host.references() != 1) {
        std::fprintf(stderr, "kestrin-host: the component still holds %u references to the host\n",
                     static_cast<unsigned>(host.references() - 1));
    }
    importer->Release();
    factory->Release();

    auto canUnload = reinterpret_cast<PlainFunction>(dlsym(library, "DllCanUnloadNow"));
    if (canUnload != nullptr) printResult("DllCanUnloadNow", canUnload());

    if (result == S_OK) return kExitSuccess;
    if (result == S_FALSE) return kExitCancelled;
    if (FAILED(result)) return kExitFailed;
    return kExitOther;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) return usage();

    CLSID clsid = CLSID_KestrinImplementor;
    std::string module = options.module;
    if (options.command == "import" && !options.progId.empty()) {
        module = comstandin::serverForProgId(options.progId, &clsid);
        if (module.empty()) {
            std::fprintf(stderr, "kestrin-host: '%s' is not registered\n", options.progId.c_str());
            return kExitSetup;
        }
    }
    if (module.empty()) module = besideProgram("libkestrin.so");
    if (module.find('/') == std::string::npos) module = "./" + module;  // never search the library path

    void* library = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "kestrin-host: cannot load %s: %s\n", module.c_str(), dlerror());
        return kExitSetup;
    }
    int status = kExitSetup;
    if (options.command == "import") {
        auto getClassObject = reinterpret_cast<GetClassObjectFunction>(dlsym(library, "DllGetClassObject"));
        if (getClassObject == nullptr) {
            std::fprintf(stderr, "kestrin-host: %s has no DllGetClassObject\n", module.c_str());
        } else {
            status = runImport(options, library, getClassObject, clsid);
        }
    } else {
        const char* entry = options.command == "register" ? "DllRegisterServer" : "DllUnregisterServer";
        auto function = reinterpret_cast<PlainFunction>(dlsym(library, entry));
        if (function == nullptr) {
            std::fprintf(stderr, "kestrin-host: %s has no %s\n", module.c_str(), entry);
        } else {
            const HRESULT result = function();
            printResult(entry, result);
            status = SUCCEEDED(result) ? kExitSuccess : kExitFailed;
        }
    }
    // The module may go only when it says nothing of it is alive.
    auto canUnload = reinterpret_cast<PlainFunction>(dlsym(library, "DllCanUnloadNow"));
    if (canUnload != nullptr && canUnload() == S_OK) dlclose(library);
    return status;
}
