#include "importer/ImportContext.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <sstream>
#include <utility>

#include "dwf/package/utility/WorkCheck.h"
#include "dwf/publisher/model/IncludeSegment.h"
#include "dwf/publisher/model/Model.h"
#include "dwf/publisher/model/Segment.h"
#include "importer/ImportState.h"
#include "importer/NodeAttributes.h"
#include "importer/ShapeTranslation.h"
#include "importer/TextureImages.h"
#include "ostrel/Exception.h"
#include "ostrel/WorkMeter.h"
#include "ostrel/posix/RegularFile.h"
#include "ostrel/posix/ReplacedFile.h"
#include "platform/com/Utf.h"
#include "platform/jtk/JtkToolkit.h"
#include "platform/jtk/WorkUnits.h"

namespace {

// Load options of the first load, of the re-load and of the copy's load.
constexpr int kFirstLoadOptions[4] = {1, 2, 0, 1};
constexpr int kReloadOptions[4] = {1, 0, 0, 1};
constexpr int kCopyLoadOptions[2] = {1, 0};
// Export options, in the order they are set.
constexpr int kExportOptions[12] = {9, 29, 7, 41, 35, 34, 37, 43, 45, 47, 57, 12};

// One reference on a toolkit object, dropped on every way out.
class Held {
public:
    Held() = default;
    explicit Held(JtkRefCounted* object) { reset(object); }
    ~Held() { reset(nullptr); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    // Takes over a reference the caller already holds (or none).
    void adopt(JtkRefCounted* object) {
        if (_object != nullptr) _object->unref();
        _object = object;
    }
    void reset(JtkRefCounted* object) {
        if (object != nullptr) object->ref();
        adopt(object);
    }

private:
    JtkRefCounted* _object = nullptr;
};

// The raise that ends the main routine after its code was pushed.
struct ImportFailed {};

// 8-bit text for the toolkit: strict UTF-8, refused (empty answer) when the text
// is not valid or longer than the toolkit takes.
bool ToToolkitText(const std::u16string& text, std::string& out) {
    return comstandin::utf16ToUtf8(text, out) && out.size() <= kMaxToolkitPath;
}

std::string NodeName(JtkHierarchy* node) {
    JtkString name;
    node->getName(name);
    std::ostringstream out;
    out << name;
    return out.str();
}

// Loads a tree; with placed given, a model placing more than kMaxPlacedNodes is refused
// before its tree is built, and placed tells the count.
JtkHierarchy* Load(const std::string& path, const std::string& name, const int* options, int optionCount,
                   JtkLoadCallback callback, double* placed = nullptr) {
    JtkCADImporter* importer = JtkEntityFactory::createCADImporter();
    Held holdImporter(importer);
    for (int i = 0; i < optionCount; ++i) importer->setLoadOption(i, options[i]);
    if (callback != nullptr) importer->setLoadCallback(callback);
    if (placed != nullptr) importer->setPlacedNodeLimit(kMaxPlacedNodes);
    JtkHierarchy* root = path.empty() ? nullptr : importer->load(path.c_str(), name.c_str());
    if (placed != nullptr) *placed = importer->placedNodes();
    // The root's own reference keeps its document once the importer goes.
    if (root != nullptr) root->ref();
    return root;
}

// The model file, looked up once by name. The import reads the model twice (the load, and
// again after the tessellated copy is exported): both loads read the file checked here
// through its descriptor, so a name changed meanwhile cannot lead either to another file
// (a FIFO would block a load, a device such as /dev/zero never end it).
class ModelInput {
public:
    ModelInput() = default;
    ~ModelInput() {
        if (_fd >= 0) ::close(_fd);
    }
    ModelInput(const ModelInput&) = delete;
    ModelInput& operator=(const ModelInput&) = delete;
    // False after logging why the path leads to no regular file.
    bool open(const std::string& path) {
        const Ostrel::DWFRegularFile file = Ostrel::OpenRegularFile(path);
        _fd = file.hFile;
        _info = file.oInfo;
        if (file.bNotRegular) {
            ImportLog::Reason(path + ": it is " + Ostrel::FileKind(file.oInfo.st_mode) +
                              "; only a regular file can be imported");
        } else if (_fd < 0) {
            ImportLog::Reason(path + ": cannot open '" + path + "': " + file.zReason);
        }
        return _fd >= 0;
    }
    // The name that reaches the file through its descriptor.
    std::string readPath() const { return "/proc/self/fd/" + std::to_string(_fd); }
    // The file opened, which the package must never replace (its name given for messages).
    Ostrel::DWFKeptFile kept(const std::string& name) const {
        Ostrel::DWFKeptFile file;
        file.zName = name;
        file.nDevice = _info.st_dev;
        file.nInode = _info.st_ino;
        return file;
    }
    // The file's size in bytes as it was opened (0 when it was not).
    std::size_t size() const { return _fd >= 0 && _info.st_size > 0 ? static_cast<std::size_t>(_info.st_size) : 0; }

private:
    int _fd = -1;
    struct stat _info = {};
};

void ApplyOwnMaterial(JtkHierarchy* node, Parvane::DWFSegment& segment) {
    JtkMaterial* material = nullptr;
    if (node->getMaterial(material) == 1 && material != nullptr) ApplyMaterial(material, segment);
}

}  // namespace

CImportContext::CImportContext() {
    JtkEntityFactory::init(1, 0, nullptr);
    _dispatcher.OnPart = [this](JtkHierarchy* n, JtkHierarchy* c) { return OnPart(n, c); };
    _dispatcher.OnAssembly = [this](JtkHierarchy* n, JtkHierarchy* c) { return OnAssembly(n, c); };
    _dispatcher.OnInstanceBegin = [this](JtkHierarchy* n, JtkHierarchy* c) { return OnInstanceBegin(n, c); };
    _dispatcher.OnAssemblyEnd = [this](JtkHierarchy* n, JtkHierarchy* c) { return OnAssemblyEnd(n, c); };
    _dispatcher.OnInstanceEnd = [this](JtkHierarchy* n, JtkHierarchy* c) { return OnInstanceEnd(n, c); };
    _dispatcher.OnRevisit = [this](JtkHierarchy* n, JtkHierarchy*) {
        // Counting met the node before: walking it again would advance its parent
        // by exactly one step, whatever lies below, so that step is made at once.
        const int type = n->typeID();
        if (_phase != kCounting || (type != kAssemblyNode && type != kPartNode && type != kInstanceNode)) return true;
        ImportState::StoreContinue(_progress.Step());
        return ImportState::Continue();
    };
    _dispatcher.followInstances = false;
}

CImportContext::~CImportContext() {
    // The export callback must not reach a context that is gone.
    if (ImportState::CallbackProgress() == &_progress) ImportState::SetCallbackProgress(nullptr);
    JtkEntityFactory::fini();
}

HRESULT CImportContext::Run(const std::u16string& jtPath, const std::u16string& outputPath) {
    // Only '/' separates: the last component is the file name, the rest its folder.
    std::string path;
    if (!comstandin::utf16ToUtf8(jtPath, path)) path.clear();
    const std::size_t slash = path.rfind('/');
    _sourceFileName = slash == std::string::npos ? path : path.substr(slash + 1);
    _sourceFolder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    _outputPath = outputPath;

#ifdef KESTRIN_FAULT_SWITCHES
    // Only a build for tests: KESTRIN_TEST_ASK_INTERVAL_MS sets how often the meter asks, so
    // that a test through the host program counts asks that do not depend on the clock.
    if (const char* interval = std::getenv("KESTRIN_TEST_ASK_INTERVAL_MS")) {
        Ostrel::DWFWorkMeter::setAskInterval(std::chrono::milliseconds(std::atol(interval)));
    }
#endif
    // Every loop of the import, down to the toolkit's and the writer's, charges this meter,
    // and the meter asks the host whether to go on by the clock.
    Ostrel::DWFWorkMeter::Scope metering(_meter);
    _progress.Start(ImportState::Host());
    ImportState::SetProgressOpen(true);
    const bool imported = ImportJtFile(jtPath);
    ImportState::SetWork(_meter);
    if (!imported) return E_FAIL;
    _progress.Finish();
    ImportState::SetProgressOpen(false);
    return S_OK;
}

double CImportContext::FrameIncrement(double span) const { return StepIncrement(span, _partCount); }

double CImportContext::StepIncrement(double span, double steps) {
    const double increment = steps > 0 ? span / steps : span;
    return increment > FLT_MIN ? increment : span;
}

void CImportContext::SetPublishFrame(double total, double span) {
    _publishTotal = total;
    _publishSpan = span;
    _progress.SetFrame(total, span, FrameIncrement(span));
}

double CImportContext::PublishSteps(JtkHierarchy* root, double& shapeParts) {
    // Phase 2 steps once per marked part it fills; phase 3 once for every node it handles
    // along every path (instances only where it follows them), an include's use as much as
    // a part written in place: on a heavily shared model that walk is most of the work.
    double steps = 0.0;
    if (_hasSharedNodes) {
        for (int entry : _sharedNodes.PostOrder()) {
            JtkHierarchy* node = _nodePairs[static_cast<std::size_t>(entry)].first;
            if (_sharedNodes.IsMarked(entry) && node != nullptr && node->typeID() == kPartNode) steps += 1.0;
        }
    }
    shapeParts = steps;
    for (const auto& reached : CountPaths(root, _hasSharedNodes)) {
        const int type = reached.first->typeID();
        if (type == kPartNode || type == kAssemblyNode || (type == kInstanceNode && _hasSharedNodes))
            steps += reached.second;
        if (type != kPartNode) continue;
        const int entry = _sharedNodes.LookupNode(reached.first);
        if (!_hasSharedNodes || entry < 0 || !_sharedNodes.IsMarked(entry)) shapeParts += reached.second;
    }
    return steps;
}

double CImportContext::PackageChecks(double unitsPerNode) const {
    return unitsPerNode * _placedNodes / static_cast<double>(kPackageUnitsPerStep);
}

void CImportContext::SetWalkFrame(JtkHierarchy* root) {
    double shapeParts = 0.0;
    const double steps = PublishSteps(root, shapeParts);
    const double walk = steps + kShapePartWeight * shapeParts;
    // A package too small for a single work check cannot step its share: the walks take it all.
    const double package = PackageChecks() >= 1.0 ? kPackageNodeWeight * _placedNodes : 0.0;
    const double span = package > 0.0 ? _publishSpan * (walk / (walk + package)) : _publishSpan;
    _walkEnd = _publishTotal + span;
    _progress.SetFrame(_publishTotal, span, StepIncrement(span, steps));
}

// The trees the loads built and the exporter, held for one import.
struct CImportContext::LoadedTrees {
    Held root, exporter, reloaded, copy;
};

bool CImportContext::ImportJtFile(const std::u16string& jtPath) {
    // What the loads built goes last. A stopped import first removes its files and tells its
    // host, which may end then; freeing a large model takes seconds after that.
    LoadedTrees trees;
    const bool imported = LoadAndPublish(jtPath, trees);
    if (!imported && !ImportState::Continue()) {
        _target.RemoveFiles();
        ImportLog::Stopped();
#ifdef KESTRIN_FAULT_SWITCHES
        // Only a build for tests: KESTRIN_TEST_HOLD_FREEING=FILE holds a stopped import here, its
        // host told, while FILE exists (at most two minutes), and says when it goes on to free.
        if (const char* hold = std::getenv("KESTRIN_TEST_HOLD_FREEING")) {
            for (int waited = 0; waited < 12000 && *hold != 0 && ::access(hold, F_OK) == 0; ++waited) {
                ::usleep(10000);
            }
            std::fputs("kestrin-test: the stopped import frees what it built\n", stderr);
        }
#endif
    }
    return imported;
}

bool CImportContext::LoadAndPublish(const std::u16string& jtPath, LoadedTrees& trees) {
    try {
        std::string path8;
        if (!ToToolkitText(jtPath, path8)) path8.clear();
        ModelInput input;
        std::string readPath;
        if (!path8.empty()) {
            if (!input.open(path8)) {
                ErrorCodeList::Push(kNoRootNode);
                throw ImportFailed();
            }
            readPath = input.readPath();
            // The output's name may be pointed at the input while the import runs.
            _target.KeepFile(input.kept(path8));
            // The toolkit bounds the meter by the bytes the model's structure names when it
            // opens the file, and raises the bound by the placed nodes once the load knows them.
        }
        double placedAtLoad = 0.0;
        JtkHierarchy* first = Load(readPath, path8, kFirstLoadOptions, 4, &OnLoadProgress, &placedAtLoad);
        Held& holdRoot = trees.root;
        holdRoot.adopt(first);
        if (!ImportState::Continue()) return false;
        if (first == nullptr && placedAtLoad > kMaxPlacedNodes) {
            // Refused by its count before the toolkit built the tree.
            RefusePlacedNodes(placedAtLoad);
            return false;
        }
        if (first == nullptr) {
            ErrorCodeList::Push(kNoRootNode);
            throw ImportFailed();
        }

        _phase = kCounting;
        // A subtree can be reached through instances alone: counting goes through
        // them, so that what they reach is counted, tested for exact geometry and
        // registered as the shared node it is. Each node is handled once: a node
        // met again steps its parent's share at once, as its whole walk would.
        _dispatcher.followInstances = true;
        _dispatcher.visitOnce = true;
        _progress.SetFrame(0.0, 0.15, 0.15);
        const bool counted = WalkHierarchy(_dispatcher, first, nullptr);
        _dispatcher.visitOnce = false;
        if (!counted) return false;
        // Every use of a part counts, as in a walk along every path.
        _partCount = 0;
        double uses = 0.0;
        _placedNodes = 0.0;
        for (const auto& reached : CountPaths(first, true)) {
            const int type = reached.first->typeID();
            if (type == kPartNode) uses += reached.second;
            if (type == kPartNode || type == kAssemblyNode || type == kInstanceNode) _placedNodes += reached.second;
        }
        _partCount = uses > INT_MAX ? INT_MAX : static_cast<int>(uses);
        // Known before anything is published: a model beyond what an import can hold is
        // refused now, in time proportional to the file, not after hours of publishing.
        if (_placedNodes > kMaxPlacedNodes) {
            RefusePlacedNodes(_placedNodes);
            return false;
        }

        if (!_needsTessellation) {
            SetPublishFrame(0.15, 0.85);
            return PublishModel(first, nullptr);
        }

        JtkCADExporter* exporter = JtkEntityFactory::createCADExporter();
        if (exporter == nullptr) {
            ErrorCodeList::Push(kNoExporter);
            throw ImportFailed();
        }
        Held& holdExporter = trees.exporter;
        holdExporter.reset(exporter);
        const std::string& folder = _target.TempFolder();
        if (folder.size() > kMaxToolkitPath) {
            OSTREL_THROW(Ostrel::DWFOverflowException, u"The temporary folder path is too long",
                         "CImportContext::ImportJtFile");
        }
        exporter->setOutputDirectory(folder.c_str());
        const std::size_t dot = _sourceFileName.rfind('.');
        first->setName(JtkString(_sourceFileName.substr(0, dot).c_str()));
        for (int i = 0; i < 12; ++i) exporter->setExportOption(i, kExportOptions[i]);
        ImportState::SetCallbackProgress(&_progress);
        exporter->setPartExportPostCallback(&OnPartExported);
        // The exporter steps once for each distinct part it writes.
        int distinctParts = 0;
        for (const auto& reached : CountPaths(first, true)) {
            if (reached.first->typeID() == kPartNode) ++distinctParts;
        }
        _progress.SetFrame(0.15, 0.35, StepIncrement(0.35, distinctParts));
        exporter->exportFile(first);
        ImportState::SetCallbackProgress(nullptr);
        holdExporter.adopt(nullptr);
        holdRoot.adopt(nullptr);
        if (!ImportState::Continue()) return false;

        JtkHierarchy* root = Load(readPath, path8, kReloadOptions, 4, nullptr);
        Held& holdReloaded = trees.reloaded;
        holdReloaded.adopt(root);
        // A stop the work meter answered during a load is a cancel.
        if (!ImportState::Continue()) return false;
        if (root == nullptr) {
            ErrorCodeList::Push(kNoRootNode);
            throw ImportFailed();
        }
        // Nodes are known by address, so the first tree's entries mean nothing for
        // the reloaded one: register it afresh.
        RegisterTree(root);

        const std::string copyPath = folder + _sourceFileName;
        JtkHierarchy* copy = copyPath.size() <= kMaxToolkitPath
                                 ? Load(copyPath, copyPath, kCopyLoadOptions, 2, nullptr)
                                 : nullptr;
        Held& holdCopy = trees.copy;
        holdCopy.adopt(copy);
        if (!ImportState::Continue()) return false;
        if (copy == nullptr) {
            ErrorCodeList::Push(kCopyHasNoRoot);
            throw ImportFailed();
        }
        SetPublishFrame(0.5, 0.5);
        const bool published = PublishModel(root, copy);
        holdCopy.adopt(nullptr);
        _target.DeleteTempFile(copyPath);
        return published;
    } catch (...) {
        ImportState::SetCallbackProgress(nullptr);
        ErrorCodeList::Push(kImportThrew);
        return false;
    }
}

std::string PlacedNodesText(double placed) {
    // A double holds every whole number below 2^53, and sums of them exactly.
    if (placed < 9007199254740992.0) return std::to_string(static_cast<long long>(placed));
    if (!std::isfinite(placed)) return "over 1e308";
    std::ostringstream text;
    text << std::setprecision(2) << placed;
    std::string about = text.str();
    const std::size_t plus = about.find("e+");
    if (plus != std::string::npos) about.erase(plus + 1, 1);
    return "about " + about;
}

void CImportContext::RefusePlacedNodes(double placed) {
    ImportLog::Reason(_sourceFileName + ": the model places " + PlacedNodesText(placed) + " nodes, more than the " +
                      PlacedNodesText(kMaxPlacedNodes) + " an import takes");
    ErrorCodeList::Push(kImportThrew);
}

void CImportContext::RegisterTree(JtkHierarchy* root) {
    _sharedNodes.Clear();
    CNodeDispatcher registering;
    auto registerNode = [this](JtkHierarchy* node, JtkHierarchy*) {
        _sharedNodes.RegisterNode(node, node->numUsers() > 0);
        return true;
    };
    auto nothing = [](JtkHierarchy*, JtkHierarchy*) { return true; };
    registering.OnPart = registerNode;
    registering.OnAssembly = registerNode;
    registering.OnAssemblyEnd = nothing;
    registering.OnInstanceBegin = nothing;
    registering.OnInstanceEnd = nothing;
    registering.followInstances = true;
    registering.visitOnce = true;
    WalkHierarchy(registering, root, nullptr);
}

bool CImportContext::PublishModel(JtkHierarchy* root, JtkHierarchy* copyRoot) {
    if (!_target.Open(Ostrel::DWFString(_outputPath.c_str()), _units)) return false;
    CreateDefaultView(root, *_target.Model());

    if (_hasSharedNodes) {
        _nodePairs.assign(static_cast<std::size_t>(_sharedNodes.Count()), {nullptr, nullptr});
        _phase = kCollecting;
        // Collected as counted, through instances, each node once (collecting it
        // again would change nothing).
        _dispatcher.followInstances = true;
        _dispatcher.visitOnce = true;
        WalkHierarchyPostOrder(_dispatcher, root, copyRoot);
        _dispatcher.visitOnce = false;
        if (!ImportState::Continue()) return false;
        _sharedNodes.MarkDescendants();
        // The publish frame steps as the phases below will.
        SetWalkFrame(root);
        _phase = kIncludes;
        const Ostrel::DWFString rootName = ToDwfString(JtkString(NodeName(root).c_str()));
        int entry = 0;
        while (_sharedNodes.NextMarked(entry)) {
            JtkHierarchy* node = _nodePairs[entry].first;
            JtkHierarchy* copy = _nodePairs[entry].second;
            if (node == nullptr) continue;
            Parvane::DWFIncludeSegment include = _target.Model()->openIncludeSegment();
            include.open(rootName, false);
            _includeSegment = &include;
            const bool filled = node->typeID() == kAssemblyNode ? OnAssembly(node, copy) : OnPart(node, copy);
            _includeSegment = nullptr;
            if (!filled) return false;
            include.close();
            _sharedNodes.SetIncludeKey(entry, static_cast<int>(include.key()));
        }
        _nodePairs.clear();
        _phase = kPublishing;
        _cachedMatrix.clear();
        _cachedMatrix.resize(static_cast<std::size_t>(_sharedNodes.Count()));
        _matrixCached.assign(static_cast<std::size_t>(_sharedNodes.Count()), false);
        _dispatcher.followInstances = true;
    } else {
        _phase = kPublishing;
        _dispatcher.followInstances = false;
        SetWalkFrame(root);
    }

    _target.OpenRootSegment();
    const bool walked = WalkHierarchy(_dispatcher, root, copyRoot);
    _cachedMatrix.clear();
    _matrixCached.clear();
    if (!walked) return false;
    // The walks are done: their whole share shows now (their last advances, uses of include
    // segments, have no report of their own), not when the package is.
    _progress.CloseFrame();
    ImportState::StoreContinue(_progress.Poll());
    if (!ImportState::Continue()) return false;
    // Publishing visits and writes every placed node with no step of its own: its checks
    // step the rest of the frame, as many as the placed nodes let expect, the first of them
    // (publishing the model's objects) over its first half.
    const double half = (_publishTotal + _publishSpan - _progress.Total()) / 2.0;
    _progress.SetFrame(_progress.Total(), half, StepIncrement(half, PackageChecks(kObjectUnitsPerNode)));
    _packageChecks = 0;
    Parvane::DWFWorkCheck::Scope check(&CImportContext::StepDuringPublish, this, kPackageUnitsPerStep);
    _target.Model()->setReleasePublishedObjects(true);
    return _target.Finish();
}

bool CImportContext::Worked() {
    // Once a stop was asked for, a walk that goes on regardless (collecting) asks no more.
    if (!ImportState::Continue()) return false;
    // The publishing walk advances for every node; the host sees it at the next report.
    if (_phase == kPublishing) _progress.Advance();
    const Ostrel::DWFWorkMeter::teAnswer answer =
        _meter.charge(jtk::kUnitsPerWalkedNode, Ostrel::DWFWorkMeter::eWalkedNode);
    if (answer == Ostrel::DWFWorkMeter::eOverBound) {
        // A walk leaves nothing out: the file is refused.
        ImportLog::Reason(_sourceFileName + ": " + _meter.overBoundText("the walks of its placed nodes"));
        throw ImportFailed();
    }
    ImportState::StoreContinue(answer == Ostrel::DWFWorkMeter::eGoOn);
    return ImportState::Continue();
}

void CImportContext::StepDuringPublish(void* context) {
    auto* self = static_cast<CImportContext*>(context);
    if (static_cast<double>(++self->_packageChecks) == std::ceil(self->PackageChecks(kObjectUnitsPerNode))) {
        // The model's objects are published: the rest of the checks step the rest of the frame.
        const double rest = self->_publishTotal + self->_publishSpan - self->_progress.Total();
        const double checks = self->PackageChecks(kPackageUnitsPerNode - kObjectUnitsPerNode);
        self->_progress.SetFrame(self->_progress.Total(), rest, StepIncrement(rest, checks));
    }
    // Reported when the percentage rises; the meter asks in between.
    self->_progress.AdvanceWithinFrame();
    ImportState::StoreContinue(self->_progress.ReportIfRisen());
    if (!ImportState::Continue()) {
        OSTREL_THROW(Ostrel::DWFIOException, u"The import was cancelled", "CImportContext::PublishModel");
    }
}

// ---- node handlers ----

bool CImportContext::OnPart(JtkHierarchy* node, JtkHierarchy* copy) {
    if (!Worked()) return false;
    switch (_phase) {
        case kCounting:
            CountNode(node, true);
            ImportState::StoreContinue(_progress.Step());
            if (!ImportState::Continue()) return false;
            if (!_needsTessellation) {
                auto* part = static_cast<JtkPart*>(node);
                if (part->numPolyShapes(0) <= 0 && part->numPrimShapes() <= 0) {
                    JtkEntity* exact = nullptr;
                    if (part->getExactBody(exact) != 0 && exact != nullptr) {
                        _needsTessellation = true;
                    } else if (part->numExactFaces() > 0) {
                        _needsTessellation = true;
                    } else if (part->getExactWireframe(exact) != 0 && exact != nullptr) {
                        _needsTessellation = true;
                    }
                }
            }
            return true;
        case kCollecting:
            CollectNode(node, copy);
            return true;
        case kIncludes:
            if (!FillNode(*_includeSegment, node, copy, true)) return false;
            ImportState::StoreContinue(_progress.Step());
            return ImportState::Continue();
        case kPublishing:
            return PublishNode(node, copy, true);
    }
    return true;
}

bool CImportContext::OnAssembly(JtkHierarchy* node, JtkHierarchy* copy) {
    if (!Worked()) return false;
    switch (_phase) {
        case kCounting:
            CountNode(node, false);
            _progress.PushFrame(static_cast<JtkAssembly*>(node)->numChildren());
            return true;
        case kCollecting:
            CollectNode(node, copy);
            return true;
        case kIncludes:
            return FillNode(*_includeSegment, node, copy, false);
        case kPublishing:
            return PublishNode(node, copy, false);
    }
    return true;
}

bool CImportContext::OnAssemblyEnd(JtkHierarchy*, JtkHierarchy*) {
    if (_phase == kCounting) {
        // The assembly's end restores its parent's frame and steps once.
        ImportState::StoreContinue(_progress.PopFrame());
        return ImportState::Continue();
    }
    _target.PopSegment();
    return true;
}

bool CImportContext::OnInstanceBegin(JtkHierarchy* node, JtkHierarchy*) {
    if (!Worked()) return false;
    // Counting and collecting pass through an instance to the node it instances.
    if (_phase != kPublishing) return true;
    auto segment = std::make_unique<Parvane::DWFSegment>(_target.TopSegment()->openSegment());
    segment->open(nullptr, false);
    delete[] ApplyNodeTransform(node, *segment);
    ApplyOwnMaterial(node, *segment);
    _target.PushSegment(segment.release());
    // The instanced node takes the instance's placement instead of its own.
    _skipNextTransform = true;
    return true;
}

bool CImportContext::OnInstanceEnd(JtkHierarchy*, JtkHierarchy*) {
    if (_phase != kPublishing) return true;
    // An instanced node that nothing handled must not take the flag elsewhere.
    _skipNextTransform = false;
    _target.PopSegment();
    return true;
}

void CImportContext::CountNode(JtkHierarchy* node, bool isPart) {
    if (isPart) ++_partCount;
    const bool shared = node->numUsers() > 0;
    _hasSharedNodes = _hasSharedNodes || shared;
    _sharedNodes.RegisterNode(node, shared);
    if (_units <= 0) _units = node->getUnits();
#ifdef KESTRIN_FUZZ_UNCHARGED_LOOP
    // Only a fuzz build that asks for it (fuzz/CMakeLists.txt): the node's work again, so many
    // times, charged to no meter, a loop the whole-import fuzz target must find.
    for (int i = 0; i < KESTRIN_FUZZ_UNCHARGED_LOOP; ++i) {
        volatile int entry = _sharedNodes.LookupNode(node) + node->numUsers();
        (void)entry;
    }
#endif
}

void CImportContext::CollectNode(JtkHierarchy* node, JtkHierarchy* copy) {
    // The node itself is the key: the copy's nodes were never registered.
    const int entry = _sharedNodes.LookupNode(node);
    if (entry < 0) return;
    _sharedNodes.Collect(entry);
    _nodePairs[static_cast<std::size_t>(entry)] = {node, copy};
}

bool CImportContext::PublishNode(JtkHierarchy* node, JtkHierarchy* copy, bool isPart) {
    auto segment = std::make_unique<Parvane::DWFSegment>(_target.TopSegment()->openSegment());
    segment->open(ToDwfString(JtkString(NodeName(node).c_str())), false);

    if (_hasSharedNodes) {
        const int entry = _sharedNodes.LookupNode(node);
        const int key = entry >= 0 ? _sharedNodes.GetIncludeKey(entry) : -1;
        if (_skipNextTransform) {
            _skipNextTransform = false;
        } else {
            if (entry >= 0) {
                const std::size_t e = static_cast<std::size_t>(entry);
                if (!_matrixCached[e]) {
                    _cachedMatrix[e].reset(ApplyNodeTransform(node, *segment));
                    _matrixCached[e] = true;
                } else {
                    ApplyCachedMatrix(_cachedMatrix[e].get(), *segment);
                }
            } else {
                delete[] ApplyNodeTransform(node, *segment);
            }
            ApplyOwnMaterial(node, *segment);
        }
        if (key >= 0) {
            segment->include(static_cast<Parvane::DWFSegment::tKey>(key), true);
            if (isPart) {
                segment->close();
            } else {
                _target.PushSegment(segment.release());
            }
            return true;
        }
    } else {
        delete[] ApplyNodeTransform(node, *segment);
        ApplyOwnMaterial(node, *segment);
    }

    if (!FillNode(*segment, node, copy, isPart)) return false;
    if (!isPart) {
        _target.PushSegment(segment.release());
        return true;
    }
    segment->close();
    segment.reset();
    // Worked() advanced for the part already: a part written in place reports where it stands.
    ImportState::StoreContinue(_progress.Poll());
    return ImportState::Continue();
}

bool CImportContext::FillNode(Parvane::DWFSegment& segment, JtkHierarchy* node, JtkHierarchy* copy,
                              bool isPart) {
    if (isPart) {
        auto* part = static_cast<JtkPart*>(node);
        TextureState texture;
        JtkTextureImage* image = nullptr;
        if (part->getTexImage(image) == 1 && image != nullptr) {
            if (!TranslateTexture(segment, image, _target, texture.textureId, texture.matrix, _sourceFolder,
                                  NodeName(node))) {
                // A stop while the texture was read or coded is a cancel: nothing to explain.
                if (ImportState::Continue()) ImportLog::TextureReason(NodeName(node), image);
                return false;
            }
        }
        const int primitives = part->numPrimShapes();
        for (int i = 0; i < primitives; ++i) {
            JtkPrimShape* set = nullptr;
            if (part->getPrimShape(set, i) == 0 || set == nullptr) continue;
            if (!TranslatePrimitiveShape(set, segment)) return false;
        }
        // A part without tessellation of its own takes the copy's.
        JtkPart* source = part;
        if (part->numPolyShapes(0) <= 0 && copy != nullptr && copy->typeID() == kPartNode)
            source = static_cast<JtkPart*>(copy);
        const int shapes = source->numPolyShapes(0);
        for (int i = 0; i < shapes; ++i) {
            JtkShape* set = nullptr;
            if (source->getPolyShape(set, 0, i) == 0 || set == nullptr) continue;
            if (!TranslateShape(set, segment, texture)) return false;
        }
    }
    const int properties = node->numProperties();
    // A node's properties are charged together before any is written (each costs its
    // segment, its content object and the package far more than reading it did): a set
    // that would pass the bound is left out with a warning, and the rest imports.
    if (properties > 0) {
        const Ostrel::DWFWorkMeter::teAnswer answer = _meter.charge(
            static_cast<double>(properties) * jtk::kUnitsPerWrittenProperty, Ostrel::DWFWorkMeter::ePropertyEntry);
        if (answer == Ostrel::DWFWorkMeter::eStop) {
            ImportState::StoreContinue(false);
            return false;
        }
        if (answer == Ostrel::DWFWorkMeter::eOverBound) {
            JtkStandin::addWarning("'" + NodeName(node) + "': its " + std::to_string(properties) +
                                   " properties were left out: " +
                                   _meter.overBoundText("writing them"));
            return true;
        }
    }
    for (int i = 0; i < properties; ++i) {
        JtkString key;
        JtkProperty* property = nullptr;
        if (node->getProperty(i, key, property) == 0 || property == nullptr) continue;
        TranslateProperty(property, segment);
        // Charged with the set: a stop is heard among them.
        if (!_meter.doing(jtk::kUnitsPerWrittenProperty)) {
            ImportState::StoreContinue(false);
            return false;
        }
    }
    return true;
}

HRESULT RunImport(const std::u16string& jtPath, const std::u16string& outputPath) {
    try {
        auto context = std::make_unique<CImportContext>();
        const HRESULT result = context->Run(jtPath, outputPath) >= 0 ? S_OK : E_FAIL;
        ImportState::SetPartCount(context->PartCount());
        return result;
    } catch (...) {
        ErrorCodeList::Push(kContextThrew);
        return E_FAIL;
    }
}
