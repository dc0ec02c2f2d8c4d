// kestrin-host: stands in for the host viewer. Loads the import component,
// creates its importer, runs one import while showing the progress reports,
// and prints the result: a summary line, or the error text with what the
// failure was about. It can also register and unregister the component, and
// (for tests) cancel an import at a chosen report.
//
// An interrupt (SIGINT, SIGTERM, SIGHUP) is answered like the host's own cancel: the
// next progress report answers stop, and the component removes what it made; once it says
// so, the program ends without waiting for it to free what it built. A second one ends the
// program at once, after removing the files the component said it makes.
// Once the new package has replaced the output, nothing is stopped any more: an interrupt
// then says that the package is in place and kept, and the import finishes.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/com/ComModule.h"
#include "platform/com/ComRegistration.h"
#include "platform/com/ComponentIds.h"
#include "platform/com/HostInterfaces.h"
#include "platform/com/Utf.h"
#include "ostrel/TerminalText.h"
#include "ostrel/posix/RegularFile.h"
#include "ostrel/posix/ReplacedFile.h"
#include "ostrel/posix/TrustedFolder.h"
#include "platform/registry/Registry.h"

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

// Set by the first SIGINT, SIGTERM or SIGHUP; the progress reports read it.
volatile std::sig_atomic_t gInterrupted = 0;

// What the running import said it makes: its private temporary folder (by path), and the
// files it made (the partial package, the empty file made at the output's name through a
// link), each with its device and inode. Made whole before they are published here, so that
// the handler of a second interrupt can use them with async-signal-safe calls only.
struct Scratch {
    LONG kind;
    char* path;
    char* folder;  // a made file's folder and its name there
    char* name;
    dev_t device;
    ino_t inode;
};
constexpr int kScratchSlots = 8;
std::atomic<Scratch*> gScratch[kScratchSlots];
static_assert(std::atomic<Scratch*>::is_always_lock_free, "the signal handler reads the slots");

// The partial package file this import made, which is the package once it is moved into
// place, and the name the writer moves it onto (the one it bound, wherever the output's links
// were pointed meanwhile); kept after the import has returned, for an interrupt that comes later.
struct PackageFile {
    dev_t device;
    ino_t inode;
    char* name;
};
std::atomic<PackageFile*> gPackage{nullptr};
static_assert(std::atomic<PackageFile*>::is_always_lock_free, "the signal handler reads it");

void freeScratch(Scratch* entry) {
    if (entry == nullptr) return;
    std::free(entry->path);
    std::free(entry->folder);
    std::free(entry->name);
    delete entry;
}

// Takes a log entry of kind kImportLogScratch (a path), of a file made, or of the package's
// name ("DEVICE INODE PATH"); an entry not in that form is left out. The package's name is
// never a file to remove: it only tells when the package is in place.
void addScratch(LONG kind, const std::string& text) {
    std::string path = text;
    unsigned long long device = 0, inode = 0;
    if (kind != kImportLogScratch) {
        const std::size_t first = text.find(' ');
        const std::size_t second = first == std::string::npos ? first : text.find(' ', first + 1);
        if (second == std::string::npos) return;
        char* end = nullptr;
        errno = 0;
        device = std::strtoull(text.c_str(), &end, 10);
        if (errno != 0 || end != text.c_str() + first) return;
        inode = std::strtoull(text.c_str() + first + 1, &end, 10);
        if (errno != 0 || end != text.c_str() + second) return;
        path = text.substr(second + 1);
        if (path.empty() || path.back() == '/') return;
    }
    if (kind == kImportLogPackageName) {
        // The first one made stays, for the handler may be reading it: a writer binds once.
        char* name = ::strdup(path.c_str());
        PackageFile* package = name == nullptr ? nullptr
                                               : new (std::nothrow) PackageFile{static_cast<dev_t>(device),
                                                                                static_cast<ino_t>(inode), name};
        PackageFile* none = nullptr;
        if (package == nullptr) {
            std::free(name);
        } else if (!gPackage.compare_exchange_strong(none, package)) {
            std::free(package->name);
            delete package;
        }
        return;
    }
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    Scratch* entry = new (std::nothrow) Scratch{kind, ::strdup(path.c_str()), ::strdup(folder.c_str()),
                                                ::strdup(name.c_str()), static_cast<dev_t>(device),
                                                static_cast<ino_t>(inode)};
    if (entry == nullptr) return;
    if (entry->path == nullptr || entry->folder == nullptr || entry->name == nullptr) {
        freeScratch(entry);
        return;
    }
    for (std::atomic<Scratch*>& slot : gScratch) {
        Scratch* empty = nullptr;
        if (slot.compare_exchange_strong(empty, entry)) return;
    }
    freeScratch(entry);
}

// Async-signal-safe: lstat only. The package is in place only while the name the writer
// moves it onto holds the very file this import wrote: any other file at that name (one that
// another user wrote meanwhile, the empty file made through a link) is not the package. The
// name itself is looked at, never what a link there leads to: another user's link at a new
// output's name to the import's partial file leads to that file before anything is in place.
// The name is the one the writer bound, as it says: the output's links pointed elsewhere
// while the import ran do not change where the package went.
bool packageInPlace() {
    const PackageFile* package = gPackage.load();
    struct stat info;
    if (package == nullptr || ::lstat(package->name, &info) != 0) return false;
    return info.st_dev == package->device && info.st_ino == package->inode;
}

// Once the import has returned, the component has removed or kept its files itself.
void clearScratch() {
    for (std::atomic<Scratch*>& slot : gScratch) freeScratch(slot.exchange(nullptr));
}

// What getdents64 hands back for each entry of a folder.
struct FolderEntry {
    std::uint64_t inode;
    std::int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
};

// Removes a file the import made, only while its name still holds that very file (another
// user may have put another there); async-signal-safe calls only.
void removeMadeFromHandler(const Scratch& made) {
    const int folder = ::open(made.folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    struct stat info;
    if (::fstatat(folder, made.name, &info, AT_SYMLINK_NOFOLLOW) == 0 && info.st_dev == made.device &&
        info.st_ino == made.inode) {
        ::unlinkat(folder, made.name, 0);
    }
    ::close(folder);
}

// Removes a file, or a folder with the files in it, using only async-signal-safe calls
// (the folder is read with the raw getdents64 call: opendir may allocate).
void removeFromHandler(const char* path) {
    struct stat info;
    if (::lstat(path, &info) != 0) return;
    if (!S_ISDIR(info.st_mode)) {
        ::unlink(path);
        return;
    }
    const int folder = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder >= 0) {
        alignas(8) char buffer[4096];
        // Removing while reading may skip names: read again until a pass removes none.
        for (int pass = 0; pass < 16; ++pass) {
            bool removed = false;
            ::lseek(folder, 0, SEEK_SET);
            for (;;) {
                const long got = ::syscall(SYS_getdents64, folder, buffer, sizeof buffer);
                if (got <= 0) break;
                for (long at = 0; at < got;) {
                    const FolderEntry* entry = reinterpret_cast<const FolderEntry*>(buffer + at);
                    at += entry->length;
                    const char* name = entry->name;
                    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
                    if (::unlinkat(folder, name, 0) == 0 || ::unlinkat(folder, name, AT_REMOVEDIR) == 0) {
                        removed = true;
                    }
                }
            }
            if (!removed) break;
        }
        ::close(folder);
    }
    ::rmdir(path);
}

extern "C" void onInterrupt(int signal) {
    const int saved = errno;
    if (packageInPlace()) {
        // Killing the program now would keep the package and say nothing of it: the import
        // only finishes (its reports, its clean-up) and says so itself.
        gInterrupted = 1;
        static const char placed[] = "\nkestrin-host: the package is already in place and is kept; finishing\n";
        const ssize_t ignored = ::write(2, placed, sizeof placed - 1);
        (void)ignored;
        errno = saved;
        return;
    }
    if (gInterrupted != 0) {
        // A second interrupt ends the process at once, as the signal would have, but
        // leaves nothing of the import behind.
        for (std::atomic<Scratch*>& slot : gScratch) {
            const Scratch* entry = slot.load();
            if (entry == nullptr) continue;
            if (entry->kind == kImportLogScratch) {
                removeFromHandler(entry->path);
            } else {
                removeMadeFromHandler(*entry);
            }
        }
        errno = saved;
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    gInterrupted = 1;
    static const char note[] =
        "\nkestrin-host: stopping at the next progress report (interrupt again to end at once)\n";
    const ssize_t ignored = ::write(2, note, sizeof note - 1);
    (void)ignored;
    errno = saved;
}

void catchInterrupts() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = &onInterrupt;
    sigemptyset(&action.sa_mask);
    // One handler at a time: a second signal waits until the first one's handler is done.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;  // file reads and writes go on; only the import stops
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal ignored when the program started stays ignored: nohup's hangup, the
        // interrupt a shell keeps from its background jobs.
        struct sigaction before;
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
}

// Descriptors 0, 1 and 2 that are closed get /dev/null: otherwise the first files the
// import opens would take their numbers, and the progress lines would be written into them.
void openStandardDescriptors() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != descriptor) {
            ::dup2(opened, descriptor);
            ::close(opened);
        }
    }
}

// Every diagnostic line goes through here: a name, key or path in it may hold any byte
// (from the model, the command line or the registry), and only the line's own newline
// may reach the terminal. The pieces go by their length: a NUL in one is shown too.
void diagnostic(std::initializer_list<std::string_view> pieces) { Ostrel::WriteTerminalLine(stderr, pieces); }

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

// A wrong command line: what was wrong in one line, then the usage.
int wrongUsage(const std::string& what) {
    diagnostic({"kestrin-host: ", what});
    return usage(false);
}

bool parseNumber(const char* text, long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return end != text && *end == 0 && value >= 0 && errno == 0;
}

enum class Parsed { kRun, kHelp, kWrong };

const char* countWord(int count) {
    static const char* const words[] = {"none", "one", "two", "three", "four", "five"};
    return count >= 0 && count <= 5 ? words[count] : nullptr;
}

Parsed parseOptions(int argc, char** argv, Options& options, std::string& wrong) {
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "-h") == 0 || std::strcmp(argv[k], "--help") == 0) return Parsed::kHelp;
    }
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        const std::string option = argv[i];
        const bool takesValue = option == "--module" || option == "--progid" || option == "--registry" ||
                                option == "--cancel-at-report" || option == "--cancel-at-percent";
        if (takesValue && i + 1 >= argc) {
            wrong = "option '" + option + "' needs a value";
            return Parsed::kWrong;
        }
        if (option == "--module") {
            options.module = argv[++i];
        } else if (option == "--progid") {
            options.progId = argv[++i];
        } else if (option == "--registry") {
            setenv("KESTRIN_REGISTRY", argv[++i], 1);
        } else if (option == "--quiet") {
            options.quiet = true;
        } else if (option == "--verbose") {
            options.verbose = true;
        } else if (option == "--cancel-at-report") {
            if (!parseNumber(argv[++i], options.cancelAtReport) || options.cancelAtReport < 1) {
                wrong = "option '--cancel-at-report' takes a whole number from 1, not '" + std::string(argv[i]) + "'";
                return Parsed::kWrong;
            }
        } else if (option == "--cancel-at-percent") {
            if (!parseNumber(argv[++i], options.cancelAtPercent)) {
                wrong = "option '--cancel-at-percent' takes a whole number from 0, not '" + std::string(argv[i]) + "'";
                return Parsed::kWrong;
            }
        } else if (option == "--no-manager") {
            options.noManager = true;
        } else if (option == "--no-manager-interface") {
            options.noManagerInterface = true;
        } else if (option == "--variant-i4") {
            options.variantI4 = true;
        } else {
            wrong = "unknown option '" + option + "'";
            return Parsed::kWrong;
        }
    }
    const int left = argc - i;
    if (left >= 1 && (std::strcmp(argv[i], "register") == 0 || std::strcmp(argv[i], "unregister") == 0)) {
        if (left != 2) {
            wrong = std::string(argv[i]) + " takes one module, " + (left == 1 ? "none" : std::to_string(left - 1)) +
                    " given";
            return Parsed::kWrong;
        }
        options.command = argv[i];
        options.module = argv[i + 1];
        return Parsed::kRun;
    }
    if (left != 2) {
        const char* word = countWord(left);
        wrong = std::string("two files expected, ") + (word != nullptr ? word : std::to_string(left).c_str()) +
                " given";
        return Parsed::kWrong;
    }
    if (!options.module.empty() && !options.progId.empty()) {
        wrong = "give either --module or --progid, not both";
        return Parsed::kWrong;
    }
    if (argv[i + 1][0] == 0) {
        wrong = "the output name is empty";
        return Parsed::kWrong;
    }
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

// The longest path the JT toolkit takes; the import's tessellated copy of the model is
// made in its private folder under the model's file name. The component holds the same
// limit (kMaxToolkitPath in importer/ImportContext.h); the host keeps its own copy, as it
// meets the component only through its interfaces.
constexpr std::size_t kMaxToolkitPath = 260;
// What the private folder adds to the temporary folder's path: "/kestrin_XXXXXX/".
constexpr std::size_t kPrivateFolderBytes = 16;

// What would make the import fail or do harm, found before it starts: the input is not a
// regular file; the output is a link the kernel does not follow (a loop, another user's in
// a sticky folder), a name too long, the input, read-only, or not a regular file (a device,
// a FIFO, a folder, the pipe behind /dev/stdout); the output's folder or the temporary
// folder is missing, cannot take files, or is too long for the import's files. False after
// saying why.
bool checkPaths(const Options& options) {
    struct stat input;
    const bool haveInput = ::stat(options.input.c_str(), &input) == 0;
    // A pipe or a device can be read only once and may never end, and the import reads
    // the model twice: only a regular file is taken. A missing one is the import's to report.
    if (haveInput && !S_ISREG(input.st_mode)) {
        diagnostic({"kestrin-host: cannot import '", options.input, "': it is ", Ostrel::FileKind(input.st_mode),
                    "; only a regular file can be imported"});
        return false;
    }
    // Where the package would land, found as the component's package writer finds it
    // (ostrel/posix/ReplacedFile.h): a link is followed only where the kernel follows it.
    Ostrel::DWFWriteTarget found = Ostrel::FindWriteTarget(options.output);
    if (found.nError == ENOTDIR) {
        // Said of the folder below.
        found = Ostrel::DWFWriteTarget();
        found.zPath = options.output;
    }
    if (found.nError != 0) {
        diagnostic({"kestrin-host: cannot write '", options.output, "': ", std::strerror(found.nError)});
        return false;
    }
    const std::string target = found.zPath;
    // Decided as the package writer decides again on what it finds when it writes: the input
    // file, a device, a FIFO, a socket or a folder (also through a link) would be replaced by
    // a regular file, and a read-only file without a word.
    Ostrel::DWFKeptFile kept;
    kept.zName = options.input;
    kept.nDevice = input.st_dev;
    kept.nInode = input.st_ino;
    std::string refusal;
    if (Ostrel::WriteRefusal(options.output, found, refusal, haveInput ? &kept : nullptr) != 0) {
        diagnostic({"kestrin-host: ", refusal});
        return false;
    }
    std::string reason;
    const std::string folder = folderOf(target);
    if (!usableFolder(folder, reason)) {
        diagnostic({"kestrin-host: cannot write into the output folder '", folder, "': ", reason});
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
    const std::string named = variable != nullptr ? " ($" + std::string(variable) + ")" : std::string();
    if (!usableFolder(temporary, reason) || !Ostrel::TrustedFolder(temporary, reason)) {
        diagnostic({"kestrin-host: cannot use the temporary folder '", temporary, "'", named, ": ", reason});
        return false;
    }
    std::string folderPath = temporary;
    while (folderPath.size() > 1 && folderPath.back() == '/') folderPath.pop_back();
    const std::size_t slash = options.input.find_last_of('/');
    const std::size_t nameBytes = options.input.size() - (slash == std::string::npos ? 0 : slash + 1);
    const std::size_t needed = folderPath.size() + kPrivateFolderBytes + nameBytes;
    if (needed > kMaxToolkitPath) {
        diagnostic({"kestrin-host: cannot use the temporary folder '", temporary, "'", named,
                    ": the import's files in it would have paths of ", std::to_string(needed),
                    " bytes; the JT toolkit takes at most ", std::to_string(kMaxToolkitPath)});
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
        if (_outputGone) {
            // nothing: standard output no longer takes lines
        } else if (_options.verbose) {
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
        // A closed pipe or a gone terminal ends the progress lines, never the import.
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            _outputGone = true;
            _barOpen = false;
        }
        return stop ? S_FALSE : S_OK;
    }
    // Ends the bar's line when it is still open (a cancel does not close the display).
    void closeBar() {
        if (_barOpen) std::printf("\n");
        _barOpen = false;
    }

    HRESULT LogEntry(LONG kind, BSTR text) override {
        if (kind == kImportLogStopped) {
            // The import answered this host's stop and removed its files; freeing what it built
            // may take seconds more. Nothing is left to wait for but with --verbose, which shows
            // the component's own answer: the program ends now, as the import will.
            if (_cancelled && !_options.verbose) {
                closeBar();
                std::fflush(stdout);
                diagnostic({"cancelled: nothing written"});
                std::fflush(stderr);
                ::_exit(kExitCancelled);
            }
            return S_OK;
        }
        if (kind == kImportLogScratch || kind == kImportLogPartialFile || kind == kImportLogOutputMade ||
            kind == kImportLogPackageName) {
            addScratch(kind, utf8(text));
        } else {
            _log.emplace_back(kind, utf8(text));
        }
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
    bool _outputGone = false;
    ULONG _references = 1;
    long _reports = 0;
    bool _cancelled = false;
    long _shown = -1;
    bool _shownStop = false;
    std::vector<std::pair<LONG, std::string>> _log;
    bool _figures = false;
    long _parts = 0, _shells = 0, _triangles = 0;
};

// Why the registry file in use cannot be trusted (its folders and links, its owner, mode
// or size); "" when it can or when it is missing. The component checks the file again where
// it reads or writes it; this is for the message before anything is loaded.
std::string registryRefusal() { return registry::refusal(); }

// Why another user could have put another file in the module's place: every folder on
// the path the kernel opened it by must be owned by root or the running user and be
// writable by no one else, unless it is sticky (others cannot then move what they do not
// own); the name must still lead to the file opened. "" when no other user could.
std::string unsafeModuleFolder(int descriptor, const struct stat& module) {
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    char resolved[PATH_MAX];
    const ssize_t length = ::readlink(link, resolved, sizeof resolved - 1);
    if (length <= 0 || resolved[0] != '/') return "the path it was opened by cannot be found";
    const std::string path(resolved, static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    std::string reason;
    const int folder = Ostrel::OpenTrustedFolder(slash == 0 ? "/" : path.substr(0, slash), reason);
    if (folder < 0) return reason;
    struct stat entry;
    const bool same = ::fstatat(folder, path.c_str() + slash + 1, &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
                      entry.st_dev == module.st_dev && entry.st_ino == module.st_ino;
    ::close(folder);
    return same ? std::string() : "it was moved while it was checked";
}

// Loads a module through the one descriptor it was checked by, so that what was checked
// is what runs. Every module the host loads (given with --module, the default one beside
// the program, the one the registry names, the one register or unregister is given) runs
// its code in this process, as root where root runs the host: each is trusted on the
// registry file's terms, and only where no other user could have swapped it. The
// descriptor stays open while the module is loaded: its own path (for its text files and
// its registration) is found through it. Null after putting the reason in why; refused
// tells a module that was refused from one that could not be loaded.
void* loadModule(const std::string& module, std::string& why, bool& refused) {
    refused = false;
    const int descriptor = ::open(module.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) {
        why = std::strerror(errno);
        return nullptr;
    }
    struct stat info;
    if (::fstat(descriptor, &info) != 0) {
        why = std::strerror(errno);
    } else {
        why = registry::untrustedReason(info, descriptor);
        if (why.empty()) why = unsafeModuleFolder(descriptor, info);
        refused = !why.empty();
    }
    if (!why.empty()) {
        ::close(descriptor);
        return nullptr;
    }
    const std::string byDescriptor = "/proc/self/fd/" + std::to_string(descriptor);
    void* library = dlopen(byDescriptor.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* error = dlerror();
        why = error != nullptr ? error : "unknown error";
        // The loader names the descriptor's path; the message names the module's.
        if (why.compare(0, byDescriptor.size() + 2, byDescriptor + ": ") == 0) why.erase(0, byDescriptor.size() + 2);
        ::close(descriptor);
    }
    return library;
}

// Says why the registry file could not take the component's keys: its folder, the file
// itself, or the system's answer to the last call.
void registrationFailed(const std::string& command, int error) {
    const std::string path = registry::registryPath();
    std::string reason;
    const std::string folder = folderOf(path);
    const std::string refusal = registryRefusal();
    if (!refusal.empty()) {
        diagnostic({"kestrin-host: ", command, " failed: refusing the registry file '", path, "': ", refusal});
        return;
    }
    if (!usableFolder(folder, reason)) {
        reason = "its folder '" + folder + "': " + reason;
    } else if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0) {
        reason = std::strerror(errno);
    } else if (error != 0) {
        reason = std::strerror(error);
    } else {
        reason = "the file could not be written";
    }
    diagnostic({"kestrin-host: ", command, " failed: cannot write the registry file '", path, "': ", reason});
}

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
        diagnostic({"kestrin-host: the component does not cache its class object"});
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
        diagnostic({"kestrin-host: paths must be UTF-8"});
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
    clearScratch();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (import.vt == VT_BSTR) SysFreeString(import.bstrVal);
    SysFreeString(exportPath);
    host.closeBar();
    // The diagnostics go to standard error; what was shown so far comes first.
    std::fflush(stdout);

    if (options.verbose) printResult("ImportDwf", result);
    if (error != nullptr) {
        const std::string text = utf8(error);
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            diagnostic({"error: ", std::string_view(text).substr(start, end - start)});
            start = end + 1;
        }
        SysFreeString(error);
    } else if (FAILED(result)) {
        diagnostic({"error=NULL"});
    }
    // What the import logged: what a failure was about, and the warnings.
    if (result != S_FALSE) {
        for (const auto& entry : host.log()) {
            diagnostic({entry.first == kImportLogWarning ? "warning: " : "reason: ", entry.second});
        }
    }
    if (host.references() != 1) {
        diagnostic({"kestrin-host: the component still holds ", std::to_string(host.references() - 1),
                    " references to the host"});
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
        // The summary line carries the output's name: it is shown as the diagnostics are.
        char figures[200];
        if (host.figures()) {
            std::snprintf(figures, sizeof figures,
                          "%lld bytes, %ld parts, %ld shells, %ld triangles, %ld warnings, %.2f s", bytes,
                          host.parts(), host.shells(), host.triangles(), host.warnings(), seconds);
        } else {
            std::snprintf(figures, sizeof figures, "%lld bytes, %ld warnings, %.2f s", bytes, host.warnings(),
                          seconds);
        }
        Ostrel::WriteTerminalLine(stdout, {"wrote ", options.output, ": ", figures});
        if (gInterrupted != 0) {
            diagnostic({"kestrin-host: the interrupt came after the package was written; it is kept"});
        }
        return kExitSuccess;
    }
    if (result == S_FALSE) {
        diagnostic({"cancelled: nothing written"});
        return kExitCancelled;
    }
    if (FAILED(result)) {
        diagnostic({"failed: nothing written to ", options.output});
        return kExitFailed;
    }
    return kExitOther;
}

}  // namespace

int main(int argc, char** argv) {
    openStandardDescriptors();
    // A closed pipe on standard output stops the progress lines, not the import: the
    // failed write is seen and answered where it happens.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc < 2) return wrongUsage("no arguments given");
    Options options;
    std::string wrong;
    switch (parseOptions(argc, argv, options, wrong)) {
        case Parsed::kHelp: return usage(true);
        case Parsed::kWrong: return wrongUsage(wrong);
        case Parsed::kRun: break;
    }
    if (options.command == "import" && !checkPaths(options)) return kExitFailed;

    CLSID clsid = CLSID_KestrinImplementor;
    std::string module = options.module;
    const bool fromRegistry = options.command == "import" && !options.progId.empty();
    if (fromRegistry) {
        module = comstandin::serverForProgId(options.progId, &clsid);
        if (module.empty()) {
            const std::string refusal = registry::lastRefusal();
            if (!refusal.empty()) {
                diagnostic({"kestrin-host: cannot load '", options.progId, "': refusing the registry file '",
                            registry::registryPath(), "': ", refusal});
            } else {
                diagnostic({"kestrin-host: '", options.progId, "' is not registered"});
            }
            return kExitSetup;
        }
    }
    if (options.command != "import") {
        // Root runs whatever module the registry names: only a file no other user can change
        // is written to.
        const std::string refusal = registryRefusal();
        if (!refusal.empty()) {
            diagnostic({"kestrin-host: ", options.command, " failed: refusing the registry file '",
                        registry::registryPath(), "': ", refusal});
            return kExitFailed;
        }
    }
    if (module.empty()) module = besideProgram("libkestrin.so");
    if (module.find('/') == std::string::npos) module = "./" + module;  // never search the library path

    std::string why;
    bool refused = false;
    void* library = loadModule(module, why, refused);
    if (library == nullptr) {
        if (refused && fromRegistry) {
            diagnostic({"kestrin-host: refusing the module '", module, "' named by the registry file '",
                        registry::registryPath(), "': ", why});
            return kExitSetup;
        }
        if (refused && options.command != "import") {
            diagnostic({"kestrin-host: ", options.command, " failed: refusing the module '", module, "': ", why});
            return kExitFailed;
        }
        if (refused) {
            diagnostic({"kestrin-host: refusing the module '", module, "': ", why});
            return kExitSetup;
        }
        diagnostic({"kestrin-host: cannot load ", module, ": ", why});
        return kExitSetup;
    }
    int status = kExitSetup;
    if (options.command == "import") {
        auto getClassObject = reinterpret_cast<GetClassObjectFunction>(dlsym(library, "DllGetClassObject"));
        if (getClassObject == nullptr) {
            diagnostic({"kestrin-host: ", module, " has no DllGetClassObject"});
        } else {
            status = runImport(options, library, getClassObject, clsid);
        }
    } else {
        const char* entry = options.command == "register" ? "DllRegisterServer" : "DllUnregisterServer";
        auto function = reinterpret_cast<PlainFunction>(dlsym(library, entry));
        if (function == nullptr) {
            diagnostic({"kestrin-host: ", module, " has no ", entry});
        } else {
            // A registration writes its keys one by one: one that fails part way must not
            // leave a registry file where there was none.
            const bool existed = options.command != "register" || registry::fileExists();
            errno = 0;
            const HRESULT result = function();
            const int error = errno;
            printResult(entry, result);
            status = SUCCEEDED(result) ? kExitSuccess : kExitFailed;
            if (FAILED(result)) registrationFailed(options.command, error);
            if (FAILED(result) && !existed) registry::removeNewFile();
        }
    }
    // The module may go only when it says nothing of it is alive.
    auto canUnload = reinterpret_cast<PlainFunction>(dlsym(library, "DllCanUnloadNow"));
    if (canUnload != nullptr && canUnload() == S_OK) dlclose(library);
    return status;
}
