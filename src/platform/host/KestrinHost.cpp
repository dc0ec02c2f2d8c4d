// kestrin-host: stands in for the host viewer. Loads the import component,
// creates its importer, runs one import while showing the progress reports,
// and prints the result: a summary line, or the error text with what the
// failure was about. It can also register and unregister the component, and
// (for tests) cancel an import at a chosen report.
//
// An interrupt (SIGINT, SIGTERM) is answered like the host's own cancel: the
// next progress report answers stop, and the component removes what it made.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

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
    bool verbose = false;
    bool noManager = false;
    bool noManagerInterface = false;
    bool variantI4 = false;
    std::string input;
    std::string output;
};

// Set by the first SIGINT or SIGTERM; the progress reports read it.
volatile std::sig_atomic_t gInterrupted = 0;

extern "C" void onInterrupt(int signal) {
    if (gInterrupted != 0) {
        // A second interrupt ends the process at once, as the signal would have.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    gInterrupted = 1;
    static const char note[] =
        "\nkestrin-host: stopping at the next progress report (interrupt again to end at once)\n";
    const ssize_t ignored = ::write(2, note, sizeof note - 1);
    (void)ignored;
}

void catchInterrupts() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = &onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // file reads and writes go on; only the import stops
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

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

const char kUsage[] =
    "usage: kestrin-host [options] IN.jt OUT.dwf\n"
    "       kestrin-host [--registry FILE] register|unregister MODULE\n"
    "Imports the JT file IN.jt into the DWF file OUT.dwf, showing the progress, and\n"
    "ends with a summary line: the output, its bytes, parts, shells, triangles,\n"
    "warnings and seconds. Ctrl-C (or SIGTERM) cancels the import and leaves nothing\n"
    "behind; a second one ends the program at once.\n"
    "options:\n"
    "  -h, --help              print this text and exit\n"
    "  --quiet                 no progress\n"
    "  --verbose               every progress report as a line, and the component's answers\n"
    "  --module PATH           the component (default: libkestrin.so beside this program)\n"
    "  --progid NAME           find the component through the registry instead\n"
    "  --registry FILE         the registry file (sets KESTRIN_REGISTRY)\n"
    "  --cancel-at-report K    answer stop from the K-th report on (1 is the first)\n"
    "  --cancel-at-percent P   answer stop from the first report of P or more on\n"
    "  --no-manager            pass no host object\n"
    "  --no-manager-interface  pass a host object without the import manager\n"
    "  --variant-i4            pass the input as a number instead of a string\n"
    "exit codes:\n"
    "  0  the import succeeded (or the component was registered or unregistered)\n"
    "  1  the import was cancelled (nothing written)\n"
    "  2  the import failed, or was refused before it started (nothing written)\n"
    "  3  wrong command line, or the component could not be loaded or set up\n"
    "  4  the component answered a result that means none of these\n";

int usage(bool asked) {
    std::fputs(kUsage, asked ? stdout : stderr);
    return asked ? kExitSuccess : kExitSetup;
}

bool parseNumber(const char* text, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return end != text && *end == 0 && value >= 0;
}

enum class Parsed { kRun, kHelp, kWrong };

Parsed parseOptions(int argc, char** argv, Options& options) {
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "-h") == 0 || std::strcmp(argv[k], "--help") == 0) return Parsed::kHelp;
    }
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
        } else if (option == "--verbose") {
            options.verbose = true;
        } else if (option == "--cancel-at-report" && hasValue) {
            if (!parseNumber(argv[++i], options.cancelAtReport) || options.cancelAtReport < 1) return Parsed::kWrong;
        } else if (option == "--cancel-at-percent" && hasValue) {
            if (!parseNumber(argv[++i], options.cancelAtPercent)) return Parsed::kWrong;
        } else if (option == "--no-manager") {
            options.noManager = true;
        } else if (option == "--no-manager-interface") {
            options.noManagerInterface = true;
        } else if (option == "--variant-i4") {
            options.variantI4 = true;
        } else {
            return Parsed::kWrong;
        }
    }
    const int left = argc - i;
    if (left == 2 && (std::strcmp(argv[i], "register") == 0 || std::strcmp(argv[i], "unregister") == 0)) {
        options.command = argv[i];
        options.module = argv[i + 1];
        return Parsed::kRun;
    }
    if (left != 2 || (!options.module.empty() && !options.progId.empty())) return Parsed::kWrong;
    options.command = "import";
    options.input = argv[i];
    options.output = argv[i + 1];
    return Parsed::kRun;
}

// The folder a path names a file in: "." for a bare name.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// An existing folder we may create files in; else false with the reason.
bool usableFolder(const std::string& folder, std::string& reason) {
    struct stat info;
    if (::stat(folder.c_str(), &info) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        reason = std::strerror(ENOTDIR);
        return false;
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    return true;
}

// What would make the import fail or do harm, found before it starts: the output is the
// input, a read-only file or a folder; the output's folder or the temporary folder is
// missing or cannot take files. False after saying why.
bool checkPaths(const Options& options) {
    struct stat input, output;
    const bool haveInput = ::stat(options.input.c_str(), &input) == 0;
    if (::stat(options.output.c_str(), &output) == 0) {
        if (haveInput && input.st_dev == output.st_dev && input.st_ino == output.st_ino) {
            std::fprintf(stderr, "kestrin-host: '%s' is the input file '%s'; it is not replaced\n",
                         options.output.c_str(), options.input.c_str());
            return false;
        }
        if (S_ISDIR(output.st_mode)) {
            std::fprintf(stderr, "kestrin-host: cannot write '%s': %s\n", options.output.c_str(),
                         std::strerror(EISDIR));
            return false;
        }
        // The package is written beside the output and moved over it, which would replace a
        // read-only file without a word: refuse, as cp would.
        if ((output.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(options.output.c_str(), W_OK) != 0) {
            std::fprintf(stderr, "kestrin-host: '%s' is read-only; it is not replaced\n", options.output.c_str());
            return false;
        }
    }
    std::string reason;
    const std::string folder = folderOf(options.output);
    if (!usableFolder(folder, reason)) {
        std::fprintf(stderr, "kestrin-host: cannot write into the output folder '%s': %s\n", folder.c_str(),
                     reason.c_str());
        return false;
    }
    // The component's temporary folder: TMP, else TMPDIR, else /tmp.
    const char* variable = "TMP";
    const char* temporary = std::getenv(variable);
    if (temporary == nullptr || *temporary == 0) {
        variable = "TMPDIR";
        temporary = std::getenv(variable);
    }
    if (temporary == nullptr || *temporary == 0) {
        variable = nullptr;
        temporary = "/tmp";
    }
    if (!usableFolder(temporary, reason)) {
        if (variable != nullptr) {
            std::fprintf(stderr, "kestrin-host: cannot use the temporary folder '%s' ($%s): %s\n", temporary,
                         variable, reason.c_str());
        } else {
            std::fprintf(stderr, "kestrin-host: cannot use the temporary folder '%s': %s\n", temporary,
                         reason.c_str());
        }
        return false;
    }
    return true;
}

std::string utf8(BSTR text) {
    std::string result;
    if (text == nullptr) return result;
    if (!comstandin::utf16ToUtf8(std::u16string(text, SysStringLen(text)), result)) {
        result = "(not valid UTF-16)";
    }
    return result;
}

// The host object: answers IVlDwfImportManager (unless told not to) and shows the
// progress reports; answers IKestrinImportLog and keeps what the import logged.
class Host final : public IVlDwfImportManager, public IKestrinImportLog {
public:
    Host(const Options& options, bool withManager)
        : _options(options), _withManager(withManager), _bar(!options.quiet && !options.verbose && isatty(1)) {}

    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown || (_withManager && iid == IID_IVlDwfImportManager)) {
            *object = static_cast<IVlDwfImportManager*>(this);
        } else if (iid == IID_IKestrinImportLog) {
            *object = static_cast<IKestrinImportLog*>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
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
             (_options.cancelAtPercent >= 0 && percent >= _options.cancelAtPercent) || gInterrupted != 0)) {
            _cancelled = true;
        }
        const bool stop = _cancelled && percent <= 100;
        if (_options.verbose) {
            std::printf("progress %d%s\n", static_cast<int>(percent), stop ? " -> stop" : "");
        } else if (_options.quiet) {
            // nothing
        } else if (_bar) {
            if (percent > 100) {
                closeBar();
            } else if (percent != _shown || stop != _shownStop) {
                const int filled = static_cast<int>(percent < 0 ? 0 : percent) * 40 / 100;
                std::printf("\r[%s%s] %3d%%%s", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                            std::string(static_cast<std::size_t>(40 - filled), ' ').c_str(),
                            static_cast<int>(percent), stop ? " stopping" : "");
                _barOpen = true;
            }
        } else if (percent <= 100 && percent != _shown) {
            // Without a terminal a line per whole percentage, never the same one twice.
            std::printf("progress %d\n", static_cast<int>(percent));
        }
        if (percent <= 100) {
            _shown = percent;
            _shownStop = stop;
        }
        std::fflush(stdout);
        return stop ? S_FALSE : S_OK;
    }
    // Ends the bar's line when it is still open (a cancel does not close the display).
    void closeBar() {
        if (_barOpen) std::printf("\n");
        _barOpen = false;
    }

    HRESULT LogEntry(LONG kind, BSTR text) override {
        _log.emplace_back(kind, utf8(text));
        return S_OK;
    }
    HRESULT ImportFigures(LONG parts, LONG shells, LONG triangles) override {
        _figures = true;
        _parts = parts;
        _shells = shells;
        _triangles = triangles;
        return S_OK;
    }

    const std::vector<std::pair<LONG, std::string>>& log() const { return _log; }
    long warnings() const {
        long count = 0;
        for (const auto& entry : _log) count += entry.first == kImportLogWarning ? 1 : 0;
        return count;
    }
    bool figures() const { return _figures; }
    long parts() const { return _parts; }
    long shells() const { return _shells; }
    long triangles() const { return _triangles; }

private:
    const Options& _options;
    bool _withManager;
    bool _bar;
    bool _barOpen = false;
    ULONG _references = 1;
    long _reports = 0;
    bool _cancelled = false;
    long _shown = -1;
    bool _shownStop = false;
    std::vector<std::pair<LONG, std::string>> _log;
    bool _figures = false;
    long _parts = 0, _shells = 0, _triangles = 0;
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
    if (options.verbose) std::printf("SelfManaged=%d\n", selfManaged == VARIANT_FALSE ? 0 : 1);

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
    // Only an import that reports progress can be stopped; without a manager an interrupt
    // ends the program as usual.
    if (!options.noManager && !options.noManagerInterface) catchInterrupts();
    BSTR error = nullptr;
    const auto started = std::chrono::steady_clock::now();
    IUnknown* parent = options.noManager ? nullptr : static_cast<IVlDwfImportManager*>(&host);
    result = importer->ImportDwf(import, exportPath, parent, &error);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (import.vt == VT_BSTR) SysFreeString(import.bstrVal);
    SysFreeString(exportPath);
    host.closeBar();

    if (options.verbose) printResult("ImportDwf", result);
    if (error != nullptr) {
        const std::string text = utf8(error);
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
    // What the import logged: what a failure was about, and the warnings.
    if (result != S_FALSE) {
        for (const auto& entry : host.log()) {
            std::printf("%s: %s\n", entry.first == kImportLogWarning ? "warning" : "reason", entry.second.c_str());
        }
    }
    if (host.references() != 1) {
        std::fprintf(stderr, "kestrin-host: the component still holds %u references to the host\n",
                     static_cast<unsigned>(host.references() - 1));
    }
    importer->Release();
    factory->Release();

    auto canUnload = reinterpret_cast<PlainFunction>(dlsym(library, "DllCanUnloadNow"));
    if (canUnload != nullptr) {
        const HRESULT unload = canUnload();
        if (options.verbose) printResult("DllCanUnloadNow", unload);
    }

    if (result == S_OK) {
        struct stat written;
        const long long bytes = ::stat(options.output.c_str(), &written) == 0 ? written.st_size : -1;
        if (host.figures()) {
            std::printf("wrote %s: %lld bytes, %ld parts, %ld shells, %ld triangles, %ld warnings, %.2f s\n",
                        options.output.c_str(), bytes, host.parts(), host.shells(), host.triangles(),
                        host.warnings(), seconds);
        } else {
            std::printf("wrote %s: %lld bytes, %ld warnings, %.2f s\n", options.output.c_str(), bytes,
                        host.warnings(), seconds);
        }
        if (gInterrupted != 0) {
            std::fprintf(stderr, "kestrin-host: the interrupt came after the package was written; it is kept\n");
        }
        return kExitSuccess;
    }
    if (result == S_FALSE) {
        std::printf("cancelled: nothing written\n");
        return kExitCancelled;
    }
    if (FAILED(result)) {
        std::printf("failed: nothing written to %s\n", options.output.c_str());
        return kExitFailed;
    }
    return kExitOther;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage(false);
    Options options;
    switch (parseOptions(argc, argv, options)) {
        case Parsed::kHelp: return usage(true);
        case Parsed::kWrong: return usage(false);
        case Parsed::kRun: break;
    }
    if (options.command == "import" && !checkPaths(options)) return kExitFailed;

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
