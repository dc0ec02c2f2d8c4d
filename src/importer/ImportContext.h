#pragma once
// One import of a JT file into a DWF package: the context owns everything of
// it (the walks' dispatcher and shared-node table, the package target, the
// progress state), loads the JT file, counts it, has a tessellated copy written
// when some part carries only exact geometry, and publishes the tree.
//
// The tree is handled in phases by one set of node handlers: 0 counts parts,
// registers nodes and learns the units; 1 collects the nodes used more than
// once; 2 publishes each of them once as an include segment; 3 publishes the
// tree as nested segments that include them where they recur.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "importer/HierarchyWalk.h"
#include "importer/ImportProgress.h"
#include "importer/PackageTarget.h"
#include "importer/SharedNodeTable.h"
#include "ostrel/WorkMeter.h"
#include "platform/com/ComStandin.h"

namespace Parvane {
class DWFSegment;
}

// Error codes of the main routine.
constexpr int kNoRootNode = 103;
constexpr int kNoExporter = 104;
constexpr int kCopyHasNoRoot = 105;
constexpr int kImportThrew = 106;
constexpr int kContextThrew = 107;

// Longest 8-bit path handed to the toolkit; a longer one is refused, never cut.
// kestrin-host checks the same limit before an import (src/platform/host/KestrinHost.cpp).
constexpr std::size_t kMaxToolkitPath = 260;

// The publish's work checks (objects it visits or writes) that step the bar once while the
// package is published; the host sees the bar at the work meter's next ask.
constexpr std::size_t kPackageUnitsPerStep = 1024;

// How the publish frame is shared between the walks that build the model's tree and
// publishing and writing the package, after where the time goes (measured on flat models of
// many parts and on heavily shared ones): each node the walks handle counts 1, a part whose
// shapes they write kShapePartWeight more, and each placed node kPackageNodeWeight for the
// package. The package's share is stepped at each work check, for the kPackageUnitsPerNode
// units of work that each placed node makes there: the first kObjectUnitsPerNode of them
// (publishing the model's objects, each unit far dearer than the rest) over half the share.
constexpr double kShapePartWeight = 2.5;
constexpr double kPackageNodeWeight = 1.5;
constexpr double kPackageUnitsPerNode = 9.0;
constexpr double kObjectUnitsPerNode = 2.0;

// Most nodes an import places: every use of an assembly, part or instance along every
// path of the tree, each of which becomes a segment, a content object and instance and a
// node of the navigation presentation. A model that places more is refused as soon as the
// toolkit knows its tree, before the tree is built (the README gives the measured cost
// per node behind the figure).
constexpr double kMaxPlacedNodes = 2000000;

// A count of placed nodes as the refusal gives it: exactly below 2^53, where a double
// holds every whole number, else "about 4.8e21" (or "over 1e308" past what it holds).
std::string PlacedNodesText(double placed);

class CImportContext {
public:
    // Starts the toolkit (once per import) and binds the node handlers.
    CImportContext();
    // Stops the toolkit, then the package target removes the import's temporary
    // files. Never throws.
    ~CImportContext();
    CImportContext(const CImportContext&) = delete;
    CImportContext& operator=(const CImportContext&) = delete;

    // Imports jtPath into outputPath: S_OK on success, else E_FAIL (the reason
    // is in the error codes, or the continue flag is clear after a cancel).
    HRESULT Run(const std::u16string& jtPath, const std::u16string& outputPath);

    // Loads, counts and publishes the JT file; false on failure or cancel. After a cancel the
    // import's files are removed and the host told (ImportLog::Stopped) before the loaded
    // trees are freed.
    bool ImportJtFile(const std::u16string& jtPath);
    // Publishes the tree (and the copy's tree in lock step, or none) into the
    // package; false when a walk stopped or failed.
    bool PublishModel(JtkHierarchy* root, JtkHierarchy* copyRoot);

    // What the counting walk learnt.
    int PartCount() const { return _partCount; }
    // The nodes the import places (see kMaxPlacedNodes).
    double PlacedNodes() const { return _placedNodes; }
    int Units() const { return _units; }
    // Where the publish walks end on the progress bar and publishing the package begins.
    double WalkEnd() const { return _walkEnd; }
    bool HasSharedNodes() const { return _hasSharedNodes; }
    bool NeedsTessellation() const { return _needsTessellation; }
    const std::string& SourceFileName() const { return _sourceFileName; }
    const std::string& SourceFolder() const { return _sourceFolder; }
    CPackageTarget& Target() { return _target; }
    CImportProgress& Progress() { return _progress; }

private:
    enum Phase { kCounting = 0, kCollecting = 1, kIncludes = 2, kPublishing = 3 };
    struct LoadedTrees;

    // ImportJtFile's work, with the trees it loads held in trees.
    bool LoadAndPublish(const std::u16string& jtPath, LoadedTrees& trees);

    bool OnPart(JtkHierarchy* node, JtkHierarchy* copy);
    bool OnAssembly(JtkHierarchy* node, JtkHierarchy* copy);
    bool OnInstanceBegin(JtkHierarchy* node, JtkHierarchy* copy);
    bool OnAssemblyEnd(JtkHierarchy* node, JtkHierarchy* copy);
    bool OnInstanceEnd(JtkHierarchy* node, JtkHierarchy* copy);

    // Charges the meter a node of a walk's work; false once the host asked to stop.
    bool Worked();
    // The publish's step (DWFWorkCheck): advances the bar within the package's frame.
    static void StepDuringPublish(void* context);

    void CountNode(JtkHierarchy* node, bool isPart);
    void CollectNode(JtkHierarchy* node, JtkHierarchy* copy);
    bool PublishNode(JtkHierarchy* node, JtkHierarchy* copy, bool isPart);
    // Writes a node's content into segment: a part's texture, shapes and
    // properties, an assembly's properties.
    bool FillNode(Parvane::DWFSegment& segment, JtkHierarchy* node, JtkHierarchy* copy, bool isPart);
    // Refuses the import for placing placed nodes, more than kMaxPlacedNodes: the reason
    // names both counts.
    void RefusePlacedNodes(double placed);
    // Registers the nodes of a tree as the counting walk does, without counting.
    void RegisterTree(JtkHierarchy* root);
    // The increment of a frame: span / part count.
    double FrameIncrement(double span) const;
    // span / steps, or the span when that is not above the smallest float.
    static double StepIncrement(double span, double steps);
    // Sets the publish frame (from total, over span); PublishModel fits its
    // increment to the steps its walks will make once it knows them.
    void SetPublishFrame(double total, double span);
    // The progress steps of publishing the tree from root (see PublishSteps in the source);
    // shapeParts is set to the steps that write a part's shapes.
    double PublishSteps(JtkHierarchy* root, double& shapeParts);
    // Sets the publish walks' frame: from the publish frame's start, over their share of it.
    void SetWalkFrame(JtkHierarchy* root);
    // The steps that publishing the package is expected to make, in all (units per node
    // kPackageUnitsPerNode) or for its first part (kObjectUnitsPerNode).
    double PackageChecks(double unitsPerNode = kPackageUnitsPerNode) const;

    CNodeDispatcher _dispatcher;
    CPackageTarget _target;
    CImportProgress _progress;
    CSharedNodeTable _sharedNodes;
    std::string _sourceFileName;  // UTF-8
    std::u16string _outputPath;
    std::string _sourceFolder;    // UTF-8, ends with '/' unless empty
    int _units = 0;
    bool _needsTessellation = false;
    bool _hasSharedNodes = false;
    int _partCount = 0;
    double _placedNodes = 0.0;
    double _publishTotal = 0.15;
    double _publishSpan = 0.85;
    double _walkEnd = 1.0;
    bool _skipNextTransform = false;
    std::vector<std::unique_ptr<float[]>> _cachedMatrix;
    std::vector<bool> _matrixCached;
    Parvane::DWFSegment* _includeSegment = nullptr;
    std::vector<std::pair<JtkHierarchy*, JtkHierarchy*>> _nodePairs;
    Phase _phase = kCounting;
    std::size_t _packageChecks = 0;  // steps made while the package is published
    Ostrel::DWFWorkMeter _meter{HUGE_VAL, &AskHost, &_progress};  // the import's one meter
};

// Makes a context, runs it and destroys it: S_OK when the import succeeded,
// else E_FAIL. Any exception pushes code 107 and answers E_FAIL.
HRESULT RunImport(const std::u16string& jtPath, const std::u16string& outputPath);
