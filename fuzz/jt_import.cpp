// A whole import, as the host program drives the component: the input is a JT file (binary
// or the toolkit's text form) in a scratch folder, imported through the component's class
// factory into a DWF package beside it, with a host that takes the import log and answers
// the progress reports. So the load, the warnings, the property and text copies, the
// package writing and the cancel path all see fuzzed input.
//
// An input may fail with a reason (E_FAIL and its codes); anything else is a fault: a crash,
// a sanitizer report or leak, an exception out of ImportDwf, an answer that is none of
// S_OK, S_FALSE (only after a stop was asked) and E_FAIL, a package that does not read back
// through the package reader, a failed import that leaves a package, a file left in the
// temporary or output folder, a toolkit object or descriptor left open, the host still
// held, an import that goes on long after it was asked to stop, or an input whose CPU time
// or peak heap is more than the units of work the import charged its work meter explain
// (the ceiling below): a loop that does work the meter is not told of is found by itself.
//
// Each input is bounded by the work it charged, not by time: the host answers stop once the
// import's meter has charged kStopAfterUnits units, so that however dear an input's units
// are, they are measured whole against the ceiling (a loop that charges nothing runs on
// until libFuzzer's -timeout ends it, a fault too). One input in four is stopped earlier, at
// a report its bytes choose.
//
// Every input is measured after the process has imported the seeds once (FuzzWarmUp): the
// first import of a process pays for what any later one finds ready (code paged in, tables
// and caches made), which is no part of an input's cost.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../tests/platform/jtk/jt/ConrodVariants.h"
#include "../tests/platform/jtk/jt/JtMeshFiles.h"
#include "../tests/platform/jtk/jt/JtPropertyFiles.h"
#include "FuzzSupport.h"
#include "dwf/package/Content.h"
#include "dwf/package/ContentManager.h"
#include "dwf/package/Manifest.h"
#include "dwf/package/Resource.h"
#include "dwf/package/Section.h"
#include "dwf/package/reader/PackageReader.h"
#include "importer/ImportState.h"
#include "importer/KestrinIds.h"
#include "ostrel/Exception.h"
#include "ostrel/WorkMeter.h"
#include "platform/com/HostInterfaces.h"
#include "platform/jtk/JtkToolkit.h"

extern "C" HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object);
extern "C" HRESULT DllCanUnloadNow();

namespace {

// The units of work from which the host answers stop, and how much CPU time the import may
// take after it first answered: a stop is answered at the meter's next ask, within a clock
// reading's worth of units, and the cancel then only unwinds.
constexpr double kStopAfterUnits = 1 << 20;
constexpr double kStopGraceSeconds = 2.0;

// The ceiling of an input's cost in the units of work its import charged, all in one place:
// CPU seconds and peak heap bytes per unit, and besides, with a margin over what the inputs
// cost. The ceiling is
//   kCeilingMargin * (kCpuSecondsAnyInput + kCpuSecondsPerUnit * units) CPU seconds and
//   kHeapBytesAnyInput + kHeapBytesPerUnit * units bytes of peak heap.
// kCpuSecondsPerUnit is the priced cost of a unit: the CPU time of the dearest kind of unit
// in this build (clang -O2 with the sanitizers and coverage). It was measured with
// KESTRIN_FUZZ_CEILING_REPORT=1, which prints each input's units, CPU time and heap, over
// inputs that each run whole and mostly charge one kind of unit (the seeds, the repro inputs,
// deep and wide group trees of conrod.jt, text models of many parts, instances or
// properties), taking the largest "us a unit" of those of 100,000 units or more; see the
// README's paragraph on the ceiling for how. With every kind of unit priced by what it
// costs, the dearest are a group of 2,000,000 children naming a missing id (1.3 us a
// unit, wf1-tpart-2.jt) and transform references (0.9 us, wfn-990-999-100.jt), against
// 0.07 to 0.7 us for the rest (placed nodes 0.28, meta data keys 0.3-0.33).
constexpr double kCpuSecondsPerUnit = 3e-6;
// What any input costs besides its units, after the warm-up: the small inputs (a few
// thousand units) take up to 0.1 s replayed, and up to 0.27 s while fuzzing on a busy
// machine, where a short stretch of CPU time is the least steady.
constexpr double kCpuSecondsAnyInput = 0.25;
// The margin covers a busy machine (the figures above were taken on one, 8 cores with 25 to
// 40 processes ready to run, where fuzzing took two to three times what a replay did) and
// kinds of work no input above showed.
constexpr double kCeilingMargin = 2;
constexpr double kHeapBytesPerUnit = 100;
constexpr double kHeapBytesAnyInput = 16.0 * 1024 * 1024;

double cpuCeiling(double units) { return kCeilingMargin * (kCpuSecondsAnyInput + kCpuSecondsPerUnit * units); }
double heapCeiling(double units) { return kHeapBytesAnyInput + kHeapBytesPerUnit * units; }

// The texture images a text model may name ("file \"tex.ppm\""), kept in the input's folder.
const char kPpm[] = "P6\n2 2\n255\n\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\xff";
const char kPam[] = "P7\nWIDTH 1\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
                    "\x10\x20\x30\x40\x50\x60\x70\x80";

void removeScratch();

// Says what is wrong and aborts, which the fuzzer reports with the input. The line holds
// "ERROR:" so that a run with -fork and -ignore_crashes, which copies only such lines of a
// job's log, shows it too.
[[noreturn]] void fault(const std::string& what) {
    std::fprintf(stderr, "==jt_import== ERROR: %s\n", what.c_str());
    removeScratch();
    std::abort();
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(d);
    }
    return names;
}

// An open descriptor that leads into folder (a file of the import left open), or "".
// Process-wide ones elsewhere (the paging store's private database) are not the import's.
std::string descriptorInto(const std::string& folder) {
    for (const std::string& name : namesIn("/proc/self/fd")) {
        char target[4096];
        const ssize_t n = ::readlink(("/proc/self/fd/" + name).c_str(), target, sizeof target - 1);
        const std::string path = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
        if (path.compare(0, folder.size() + 1, folder + "/") == 0) return name + " -> " + path;
    }
    return std::string();
}

bool writeFile(const std::string& path, const void* data, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, at, size);
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The folders of every run, made once: the input and its images, the package, and the
// import's temporary folder (TMP). The registry is a file that does not exist, so that the
// user's settings play no part. All of it goes when the process exits.
struct Scratch {
    std::string root, in, out, tmp, model, package;

    Scratch() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/kestrin-jt-import-XXXXXX";
        if (::mkdtemp(&pattern[0]) == nullptr) fault("cannot make the scratch folder " + pattern);
        root = pattern;
        in = root + "/in";
        out = root + "/out";
        tmp = root + "/tmp";
        for (const std::string* folder : {&in, &out, &tmp}) {
            if (::mkdir(folder->c_str(), 0700) != 0) fault("cannot make " + *folder);
        }
        model = in + "/model.jt";
        package = out + "/model.dwf";
        if (!writeFile(in + "/tex.ppm", kPpm, sizeof kPpm - 1) || !writeFile(in + "/tex.pam", kPam, sizeof kPam - 1)) {
            fault("cannot write the texture images into " + in);
        }
        ::setenv("TMP", tmp.c_str(), 1);
        ::setenv("KESTRIN_REGISTRY", (root + "/registry.ini").c_str(), 1);
        std::atexit(&removeScratch);
    }
};

// Never destroyed: the removal at exit still needs the paths.
Scratch* gScratch = nullptr;

Scratch& scratch() {
    if (gScratch == nullptr) gScratch = new Scratch;
    return *gScratch;
}

int removeEntry(const char* path, const struct stat*, int type, struct FTW*) {
    if (type == FTW_DP) {
        ::rmdir(path);
    } else {
        ::unlink(path);
    }
    return 0;
}

// Removes the scratch folder with whatever is in it (links are removed, never followed).
void removeScratch() {
    if (gScratch != nullptr) ::nftw(gScratch->root.c_str(), &removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

double cpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// The host object, as the host program makes it: the import manager that answers the
// progress reports, and the import log. It answers stop from the report at which the
// import's meter has charged kStopAfterUnits (or from the report stopAt, when not 0), and
// keeps the CPU time at which it first did.
class Host final : public IVlDwfImportManager, public IKestrinImportLog {
public:
    explicit Host(long stopAt) : _stopAt(stopAt) {}

    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown || iid == IID_IVlDwfImportManager) {
            *object = static_cast<IVlDwfImportManager*>(this);
        } else if (iid == IID_IKestrinImportLog) {
            *object = static_cast<IKestrinImportLog*>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }

    HRESULT get_ImporterClsid(CLSID*) override { return E_NOTIMPL; }
    HRESULT get_ImportDialogFilter(BSTR*) override { return E_NOTIMPL; }
    HRESULT get_ImportParent(IUnknown**) override { return E_NOTIMPL; }
    HRESULT ImportDwf(VARIANT, BSTR, IUnknown*, BSTR*) override { return E_NOTIMPL; }

    HRESULT put_ImportProgress(LONG percent) override {
        if (percent > 100) return S_OK;
        ++_reports;
        const Ostrel::DWFWorkMeter* meter = Ostrel::DWFWorkMeter::current();
        if (!stopped && ((_stopAt > 0 && _reports >= _stopAt) || (meter != nullptr && meter->spent() >= kStopAfterUnits))) {
            stopped = true;
            stoppedAt = cpuSeconds();
        }
        return stopped ? S_FALSE : S_OK;
    }
    HRESULT LogEntry(LONG, BSTR text) override {
        if (text == nullptr) fault("a log entry without text");
        return S_OK;
    }
    HRESULT ImportFigures(LONG, LONG, LONG) override { return S_OK; }

    ULONG references = 1;
    bool stopped = false;
    double stoppedAt = 0;  // the process's CPU seconds when stop was first answered

private:
    long _stopAt;  // the report from which on stop is answered, 0 for none
    long _reports = 0;
};

// One input in four is also stopped at a report its bytes choose (the same on every run),
// so that cancels at every stage of an import are fuzzed, not only those of slow inputs.
long stopReport(const std::uint8_t* data, std::size_t size) {
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
    return (hash & 3) == 0 ? 1 + static_cast<long>((hash >> 2) % 64) : 0;
}

std::string narrow(const Ostrel::DWFWChar* text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

void drain(Ostrel::DWFInputStream* stream, const std::string& what) {
    std::unique_ptr<Ostrel::DWFInputStream> held(stream);
    if (!held) fault("the package has no member for " + what);
    char block[16384];
    while (held->read(block, sizeof block) > 0) {
    }
}

// The package read back as a viewer reads it: its kind, the manifest, each section's
// descriptor and every resource to its end (the archive checks each member's CRC), and the
// contents loaded.
void readBack(const std::string& path) {
    try {
        Parvane::DWFPackageReader reader(Ostrel::DWFFile(path.c_str()));
        Parvane::DWFPackageReader::PackageInfo info;
        reader.getPackageInfo(info);
        if (info.eKind != Parvane::DWFPackageReader::DwfPackage) fault("the package is not a DWF package");
        Parvane::DWFManifest* manifest = reader.getManifest();
        if (manifest == nullptr) fault("the package has no manifest");
        for (Parvane::DWFManifest::SectionIterator* sections : {manifest->getGlobalSections(), manifest->getSections()}) {
            std::unique_ptr<Parvane::DWFManifest::SectionIterator> held(sections);
            for (; held->valid(); held->next()) {
                Parvane::DWFSection* section = held->get();
                section->readDescriptor();
                std::unique_ptr<Parvane::DWFResourceContainer::ResourceKVIterator> resources(
                    section->getResourcesByHREF());
                for (; resources && resources->valid(); resources->next()) {
                    drain(resources->value()->getInputStream(), "a resource of a section");
                }
            }
        }
        if (Parvane::DWFContentManager* contents = manifest->getContentManager()) {
            for (Parvane::DWFContent* content : contents->getContents()) content->load();
        }
    } catch (const Ostrel::DWFException& e) {
        fault("the package does not read back: " + narrow(e.type()) + ": " + narrow(e.message()));
    }
}

// Text models of the toolkit's own form: every kind of node, item and shape set, texture
// pixels and the image files beside the model, exact geometry that needs the tessellated
// copy, and a model that names an image that is not there.
std::vector<std::string> textSeeds() {
    return {
        "jtstandin 1\n"
        "node bike assembly \"Bike\" { units 5  bbox 0 0 0 2 1 0.5  property text \"Maker\" \"ACME\"\n"
        "  property int \"Count\" 3  property kind=9 \"Odd\"\n"
        "  child frame  child wheel  child rear  child brake  child other }\n"
        "node frame part \"Frame\" { transform 1 0 0 0 0 1 0 0 0 0 1 0 0 0.5 0 1\n"
        "  material diffuse 0.2 0.2 0.8 0.25 specular 1 1 1 emission 0 0 0\n"
        "  property float \"Mass\" 2.5  property date \"Made\" 2004 5 7 9 3 0\n"
        "  shapes strips nb=1 { prim v 0 0 0 1 0 0 0 1 0 1 1 0  n 0 0 1 0 0 1 0 0 1 0 0 1 }\n"
        "  shapes polylines { prim v 0 0 0 1 1 1 } }\n"
        "node wheel part \"Wheel\" { texture { pixels rgb 2 1 ff0000 00ff00 matrix 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 }\n"
        "  shapes polygons tb=1 cb=1 { prim v 0 0 0 1 0 0 1 1 0 0 1 0  t 0 0 1 0 1 1 0 1  c 1 0 0 0 1 0 0 0 1 1 1 1 }\n"
        "  primset cylinder { prim p 0 0 0 par 0 0 0.1 0.3 0.3 }\n"
        "  primset box { prim p 0 0 0 par 1 1 1 } }\n"
        "node rear instance \"Rear wheel\" of wheel { transform 1 0 0 0 0 1 0 0 0 0 1 0 1.5 0 0 1 }\n"
        "node brake part \"Brake\" { exact 1 { shapes strips { prim v 0 0 0 1 0 0 0 1 0 } } }\n"
        "node other type=40 \"Other\" { }\n"
        "root bike\n",
        "jtstandin 1\n"
        "node a assembly \"Images\" { child p child q }\n"
        "node p part \"PPM\" { texture { file \"tex.ppm\" }\n"
        "  shapes polygons tb=1 { prim v 0 0 0 1 0 0 1 1 0  t 0 0 1 0 1 1 } }\n"
        "node q part \"PAM \\xC3\\xA9\" { texture { pixels rgba 1 1 ff00ff80 file \"tex.pam\" }\n"
        "  shapes strips lod=1 { prim v 0 0 0 1 0 0 0 1 0 } }\n"
        "root a\n",
        "jtstandin 1\n"
        "node p part \"P\" { texture { file \"missing.ppm\" } shapes polygons { prim v 0 0 0 1 0 0 0 1 0 } }\n"
        "root p\n",
        "jtstandin 1\n"
        "node a assembly \"Shared\" { child s child s child i }\n"
        "node s part \"S\" { exact 2 { shapes polygons { prim v 0 0 0 1 0 0 0 1 0 } } }\n"
        "node i instance \"I\" of s { }\n"
        "root a\n",
    };
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
    std::vector<std::string> seeds = textSeeds();
    seeds.push_back(readFile(std::string(KESTRIN_SOURCE_DIR) + "/examples/bicycle.jt"));
    // JT 9 and 10 files with a topologically compressed mesh and meta data, compressed and
    // not, and files whose nodes carry properties and meta data (as the loader's target).
    for (int major : {9, 10}) {
        for (bool compress : {true, false}) {
            const std::vector<std::uint8_t> file = jtmesh::Writer(major, compress).file();
            seeds.emplace_back(file.begin(), file.end());
        }
        jtprops::File file(major);
        file.groups(2);
        const std::int32_t name = file.text("JT_PROP_NAME"), mass = file.text("Mass");
        const std::size_t meta =
            file.meta({{"Density", 3, "", 0, 7.8f}, {"Count", 2, "", 7, 0.0f}, {"Maker", 1, "ACME", 0, 0.0f}});
        file.table(1, {{name, file.text("Bracket")},
                       {mass, file.real(2.5f)},
                       {file.text("JT_LLPROP_METADATA"), file.metaReference(meta)}});
        file.table(2, {{name, file.text("Group")}, {mass, file.real(0.5f)}});
        const std::vector<std::uint8_t> bytes = file.bytes();
        seeds.emplace_back(bytes.begin(), bytes.end());
    }
    // The real samples, kept outside the repository: conrod.jt as scripts/fetch-sample.sh
    // fetches it (or KESTRIN_JT_SAMPLE), with its variants, and the small JT 9.5 sample.
    const char* sample = std::getenv("KESTRIN_JT_SAMPLE");
    const std::string conrod = readFile(sample != nullptr && *sample != 0
                                            ? std::string(sample)
                                            : std::string(KESTRIN_SOURCE_DIR) + "/build-cache/samples/conrod.jt");
    if (!conrod.empty()) {
        seeds.push_back(conrod);
        try {
            const conrodvariants::Bytes bytes(conrod.begin(), conrod.end());
            for (const conrodvariants::Bytes& variant :
                 {conrodvariants::diamondGraph(bytes, 4), conrodvariants::damagedShape(bytes, 1),
                  conrodvariants::unreachedGroups(bytes, 3, false)}) {
                seeds.emplace_back(variant.begin(), variant.end());
            }
        } catch (const std::exception&) {
            // Not conrod.jt: its variants cannot be made.
        }
    }
    const std::string plate =
        readFile(std::string(KESTRIN_SOURCE_DIR) + "/../shared/jt-samples/opening_protection_plate1_jt9.5.jt");
    if (!plate.empty()) seeds.push_back(plate);
    return seeds;
}

namespace {

// What one import did and cost.
struct Imported {
    HRESULT result = E_UNEXPECTED;
    double seconds = 0;     // CPU time of ImportDwf
    double afterStop = 0;   // of it, after the host first answered stop
    double heap = 0;        // peak heap bytes above those live before
    double units = 0;       // units of work charged to the import's meter
    bool stopped = false;   // the host answered stop
    ULONG references = 0;   // the host's references left
};

// Imports the input through the component, as the host program does, and measures it.
Imported importOnce(const std::uint8_t* data, std::size_t size) {
    const Scratch& s = scratch();
    if (!writeFile(s.model, data, size)) fault("cannot write " + s.model);

    IClassFactory* factory = nullptr;
    if (DllGetClassObject(CLSID_KestrinImplementor, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK ||
        factory == nullptr) {
        fault("no class factory");
    }
    IVlDwfImporter* importer = nullptr;
    if (factory->CreateInstance(nullptr, IID_IVlDwfImporter, reinterpret_cast<void**>(&importer)) != S_OK ||
        importer == nullptr) {
        fault("no importer");
    }
    VARIANT_BOOL selfManaged = VARIANT_TRUE;
    if (importer->get_SelfManaged(&selfManaged) != S_OK || selfManaged != VARIANT_FALSE) fault("self managed");

    const std::u16string input(s.model.begin(), s.model.end()), output(s.package.begin(), s.package.end());
    VARIANT import;
    import.vt = VT_BSTR;
    import.bstrVal = SysAllocStringLen(input.data(), input.size());
    BSTR exportPath = SysAllocStringLen(output.data(), output.size());
    BSTR error = nullptr;
    fuzzsupport::PeakHeap::restart();
    const std::int64_t heapBefore = fuzzsupport::PeakHeap::live();
    Host host(stopReport(data, size));
    Imported done;
    const double started = cpuSeconds();
    try {
        done.result = importer->ImportDwf(import, exportPath, static_cast<IVlDwfImportManager*>(&host), &error);
    } catch (const std::exception& e) {
        fault(std::string("an exception left ImportDwf: ") + e.what());
    } catch (...) {
        fault("an exception left ImportDwf");
    }
    const double ended = cpuSeconds();
    done.seconds = ended - started;
    done.afterStop = host.stopped ? ended - host.stoppedAt : 0.0;
    done.heap = static_cast<double>(fuzzsupport::PeakHeap::peak() - heapBefore);
    done.units = ImportState::WorkSpent();
    done.stopped = host.stopped;
    SysFreeString(import.bstrVal);
    SysFreeString(exportPath);
    SysFreeString(error);
    importer->Release();
    factory->Release();
    done.references = host.references;
    return done;
}

}  // namespace

// The seeds imported once, unmeasured and unchecked (the first run of each is checked as an
// input), so that every input is measured as the second import of a process is.
void FuzzWarmUp() {
    const Scratch& s = scratch();
    for (const std::string& seed : FuzzSeeds()) {
        importOnce(reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size());
        ::unlink(s.package.c_str());
        ::unlink(s.model.c_str());
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Scratch& s = scratch();
    const Imported done = importOnce(data, size);
    const double units = done.units;

    if (done.afterStop > kStopGraceSeconds) {
        fault("the import ran " + std::to_string(done.afterStop) +
              " s of CPU time after the host answered stop (at " + std::to_string(units) + " units charged)");
    }
    static const bool report = std::getenv("KESTRIN_FUZZ_CEILING_REPORT") != nullptr;
    if (report) {
        std::fprintf(stderr,
                     "==jt_import== units %.0f cpu %.4f s heap %.0f bytes: %.3g us, %.3g bytes a unit; "
                     "ceiling %.4f s%s\n",
                     units, done.seconds, done.heap, units > 0 ? done.seconds / units * 1e6 : 0.0,
                     units > 0 ? done.heap / units : 0.0, cpuCeiling(units), done.stopped ? "; stopped" : "");
    }
    if (done.seconds > cpuCeiling(units)) {
        fault("the import ran " + std::to_string(done.seconds) + " s of CPU time for " + std::to_string(units) +
              " units of work charged, more than the ceiling of " + std::to_string(cpuCeiling(units)) +
              " s: some loop is not charged, or a unit costs more than it is priced");
    }
    if (done.heap > heapCeiling(units)) {
        fault("the import's heap peaked at " + std::to_string(done.heap / 1048576.0) + " MB for " +
              std::to_string(units) + " units of work charged, more than the ceiling of " +
              std::to_string(heapCeiling(units) / 1048576.0) + " MB: some memory is not charged");
    }
    const std::vector<std::string> made = namesIn(s.out);
    if (done.result == S_OK) {
        if (made != std::vector<std::string>{"model.dwf"}) fault("a successful import left no package alone");
        readBack(s.package);
    } else if (done.result == S_FALSE) {
        if (!done.stopped) fault("the import answered cancelled, but the host never asked it to stop");
    } else if (done.result == E_FAIL) {
        if (ErrorCodeList::Count() == 0) fault("the import failed without an error code");
    } else {
        fault("ImportDwf answered " + std::to_string(static_cast<long>(done.result)));
    }
    if (done.result != S_OK && !made.empty()) fault("a failed or cancelled import left " + made.front() + " behind");
    const std::vector<std::string> temporary = namesIn(s.tmp);
    if (!temporary.empty()) fault("the import left " + temporary.front() + " in its temporary folder");
    if (namesIn(s.in).size() != 3) fault("the import changed the input's folder");
    if (done.references != 1) fault("the host is still held after the import");
    if (ImportState::Manager() != nullptr || ImportState::Host() != nullptr) fault("the import state keeps the host");
    if (JtkStandin::liveObjects() != 0 || JtkStandin::freedByLastFini() != 0) {
        fault("toolkit objects were left unreleased");
    }
    if (DllCanUnloadNow() != S_OK) fault("the component is still locked after the import");
    const std::string open = descriptorInto(s.root);
    if (!open.empty()) fault("the import left a descriptor open: " + open);

    ::unlink(s.package.c_str());
    ::unlink(s.model.c_str());
    return 0;
}
