// Reference counting, the factory, the importer, the exporter and the
// stand-in's own state.
#include "platform/jtk/JtkToolkit.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>

#include "platform/jtk/Document.h"
#include "platform/jtk/Model.h"
#include "platform/jtk/ModelLoader.h"
#include "platform/jtk/TextModel.h"
#include "platform/jtk/WarningSink.h"
#include "platform/jtk/WorkUnits.h"
#include "ostrel/posix/SystemFailure.h"

namespace {

// Process-wide state shared by the factory, importers, exporters and the JtkStandin controls. live
// holds every tracked object for fini to delete; loadedPaths holds the names loaded since the last
// init or fini, so a repeat load can be told apart; faults is a bitmask of JtkStandin fault
// switches.
struct StandinState {
    std::set<JtkRefCounted*> live;
    bool finishing = false;
    unsigned faults = 0;
    std::set<std::string> loadedPaths;
    int freedByLastFini = 0;
    int initCalls = 0;
    int finiCalls = 0;
    std::string lastLoadError;
    std::vector<int> lastLoadOptions;
    std::vector<int> lastExportOptions;
    JtkStandin::MessageSink sink = nullptr;
};

// A function-local static, built on first use, so every caller reaches the same state whatever the
// order of calls.
StandinState& state() {
    static StandinState instance;
    return instance;
}

}  // namespace

namespace jtk::standin {

void track(JtkRefCounted* object) { state().live.insert(object); }
void untrack(JtkRefCounted* object) noexcept { state().live.erase(object); }
bool finishing() { return state().finishing; }
bool fault(unsigned which) { return (state().faults & which) != 0; }
// Answers true when the name was already in the set, meaning this load repeats one made since the
// last init or fini.
bool noteLoad(const std::string& path) { return !state().loadedPaths.insert(path).second; }
void setLastLoadError(const std::string& message) { state().lastLoadError = message; }
void setLastLoadOptions(const std::vector<int>& options) { state().lastLoadOptions = options; }
void setLastExportOptions(const std::vector<int>& options) { state().lastExportOptions = options; }

// A load's message, "path: text", to the sink or to standard error.
void message(bool warning, const std::string& path, const std::string& text) {
    // With a sink the kind is Warning or Failure and the text already carries the path; without
    // one, standard error gets a jtk: prefix, with warning: only for warnings.
    if (state().sink != nullptr) {
        state().sink(warning ? JtkStandin::Message::Warning : JtkStandin::Message::Failure, path + ": " + text);
    } else {
        std::cerr << "jtk: " << path << (warning ? ": warning: " : ": ") << text << '\n';
    }
}

// Hands a load's warnings on as they are made, "path: text": to the message sink, between
// the marks of the load's start and end, or without one to standard error. A load keeps none.
class LoadWarnings final : public jtk::WarningSink {
public:
    LoadWarnings(JtkStandin::MessageSink sink, const std::string& path, bool repeat)
        : _sink(sink), _path(path) {
        // The start mark goes out at construction, RepeatLoadBegins when the same name was loaded
        // before, so a sink can pair it with the LoadEnds the destructor sends.
        if (_sink != nullptr) {
            _sink(repeat ? JtkStandin::Message::RepeatLoadBegins : JtkStandin::Message::LoadBegins, path);
        }
    }
    ~LoadWarnings() override {
        // Exceptions from the sink are swallowed: a destructor is implicitly noexcept, and a throw
        // escaping it would end the program.
        try {
            if (_sink != nullptr) _sink(JtkStandin::Message::LoadEnds, _path);
        } catch (...) {
        }
    }
    LoadWarnings(const LoadWarnings&) = delete;
    LoadWarnings& operator=(const LoadWarnings&) = delete;
    void warning(const std::string& text, jtk::Loss loss) override {
        // Without a sink the warning goes to standard error through message; with one, a loss of a
        // whole subtree is marked SubtreeWarning so the sink can tell it from an ordinary warning.
        if (_sink == nullptr) {
            message(true, _path, text);
            return;
        }
        _sink(loss == jtk::Loss::Subtree ? JtkStandin::Message::SubtreeWarning : JtkStandin::Message::Warning,
              _path + ": " + text);
    }

private:
    JtkStandin::MessageSink _sink;
    std::string _path;
};

}  // namespace jtk::standin

// Reference counting.

JtkRefCounted::~JtkRefCounted() { jtk::standin::untrack(this); }

void JtkRefCounted::ref() { ++_references; }

// Deletes the object once the count falls to zero or below; its destructor then removes it from
// the live set.
void JtkRefCounted::unref() {
    if (--_references <= 0) {
        delete this;
    }
}

// Entities of a document keep no count of their own: each ref and unref goes to the document, so
// an entity stays valid as long as its document does.
void JtkDocumentEntity::ref() { _document->ref(); }
void JtkDocumentEntity::unref() { _document->unref(); }
void JtkTransformAttribute::ref() { _document->ref(); }
void JtkTransformAttribute::unref() { _document->unref(); }

// Transforms.

JtkTransform::JtkTransform() {
    // Identity: i % 5 == 0 marks elements 0, 5, 10 and 15, the diagonal.
    for (int i = 0; i < 16; ++i) _m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

JtkTransform::JtkTransform(const float (&elements)[16]) {
    std::memcpy(_m, elements, sizeof _m);
}

// The caller owns the new 16-float array.
int JtkTransform::getTElements(float*& elements) const {
    elements = new float[16];
    std::memcpy(elements, _m, sizeof _m);
    return 1;
}

JtkTransform& JtkTransform::operator*=(const JtkTransform& other) {
    // Both operands are copied into arrays because multiplyTransforms takes std::array; this
    // transform is the first argument and receives the product.
    std::array<float, 16> mine, theirs;
    std::memcpy(mine.data(), _m, sizeof _m);
    std::memcpy(theirs.data(), other._m, sizeof _m);
    const std::array<float, 16> result = jtk::multiplyTransforms(mine, theirs);
    std::memcpy(_m, result.data(), sizeof _m);
    return *this;
}

// Image descriptions.

const unsigned char* JtkTexImageDescription::getImage(int level) const {
    // Only level 0 exists; a description without pixels, or with an empty buffer, answers null.
    if (level != 0 || !_hasPixels || _pixels.empty()) return nullptr;
    return _pixels.data();
}

// The importer.

JtkCADImporter::JtkCADImporter() : _options(4, 0) {}

JtkCADImporter::~JtkCADImporter() {
    if (jtk::standin::finishing()) return;  // fini frees the documents itself
    // Drops the one reference load took on each document it made.
    for (jtk::Document* document : _documents) document->unref();
}

// Slots outside the vector the constructor made, four here, are refused with 0 and change nothing.
int JtkCADImporter::setLoadOption(int slot, int value) {
    if (slot < 0 || slot >= static_cast<int>(_options.size())) return 0;
    _options[static_cast<std::size_t>(slot)] = value;
    return 1;
}

int JtkCADImporter::setLoadCallback(JtkLoadCallback callback) {
    _callback = callback;
    return 1;
}

int JtkCADImporter::setPlacedNodeLimit(double nodes) {
    _placedNodeLimit = nodes;
    return 1;
}

JtkHierarchy* JtkCADImporter::load(const char* path, const char* name) {
    // Each load starts from zero placed nodes and an empty error and records the options in force;
    // file, the name that messages use and that repeats are judged by, is name when given and path
    // otherwise.
    _placedNodes = 0.0;
    jtk::standin::setLastLoadOptions(_options);
    jtk::standin::setLastLoadError(std::string());
    const std::string read = path != nullptr ? path : "";
    const std::string file = name != nullptr ? name : read;
    const bool again = jtk::standin::noteLoad(file);
    // A refusal records "file: why" as the last error and sends why as a failure message; both
    // fault switches are checked before the file is opened, and a reload fails only when the name
    // was loaded before.
    auto refuse = [&](const std::string& why) -> JtkHierarchy* {
        const std::string message = file + ": " + why;
        jtk::standin::setLastLoadError(message);
        jtk::standin::message(false, file, why);
        return nullptr;
    };
    if (jtk::standin::fault(JtkStandin::kLoadFails)) return refuse("load failed (fault switch)");
    if (again && jtk::standin::fault(JtkStandin::kReloadFails)) {
        return refuse("reload failed (fault switch)");
    }
    try {
        // Open for the load, which reads from it what the model's structure names.
        const jtk::ModelFile source = jtk::openModelFile(read, file);
        // The running task's bound starts from the bytes the model's structure names, at its
        // first load: a hole it names nothing in buys no work.
        if (Ostrel::DWFWorkMeter* meter = jtk::Meter()) {
            // Sets the bound only while it is not finite (a NaN also fails the comparison), so a
            // finite bound already set for the task is left alone.
            if (!(meter->bound() < HUGE_VAL)) {
                meter->setBound(jtk::ImportBound(source.boundBytes(), 0.0),
                                jtk::ImportBoundText(source.boundBytes(), 0.0));
            }
        }
        // The callback and limit are copied so the lambdas capture values rather than reading the
        // members.
        const JtkLoadCallback callback = _callback;
        const double limit = _placedNodeLimit;
        // The load's warnings go on as they are made and the model keeps none.
        auto warnings = std::make_unique<jtk::standin::LoadWarnings>(state().sink, file, again);
        auto current = std::make_unique<jtk::WarningSink::Scope>(*warnings);
        // The progress lambda lets the load go on unless the caller's callback answers
        // kJtkCallbackStop. The placement lambda records the count, grows the bound, and answers
        // false once placed passes a positive limit: with a limit of 1000, 1000 passes and 1001
        // does not; a limit of zero or below means none.
        jtk::Model model = jtk::loadModel(
            source,
            [callback](int percent) { return callback == nullptr || callback(0, percent) != kJtkCallbackStop; },
            [this, limit, &source](double placed) {
                _placedNodes = placed;
                // The running task's bound grows by what the placed nodes allow.
                if (Ostrel::DWFWorkMeter* meter = jtk::Meter()) {
                    const double bound = jtk::ImportBound(source.boundBytes(), placed);
                    if (bound > meter->bound()) {
                        meter->setBound(bound, jtk::ImportBoundText(source.boundBytes(), placed));
                    }
                }
                return limit <= 0.0 || placed <= limit;
            });
        // The scope refers to warnings, so it ends first; ending warnings sends LoadEnds before
        // the document exists.
        current.reset();
        warnings.reset();
        // The importer holds one reference to each document it made, released in its destructor;
        // the caller gets the document's root node.
        auto* document = new jtk::Document(std::move(model), file);
        document->ref();
        _documents.push_back(document);
        return document->root();
    } catch (const jtk::LoadStopped&) {
        // A stop asked for by the progress callback records the error but sends no message.
        jtk::standin::setLastLoadError(file + ": load stopped");
        return nullptr;
    } catch (const jtk::PlacementRefused&) {
        // The caller chose the limit and says why it refused; no message of the load's own.
        jtk::standin::setLastLoadError(file + ": the model places more nodes than the limit");
        return nullptr;
    } catch (const jtk::ModelError& error) {
        // The model's own errors and memory exhaustion go through refuse, so they are sent as
        // failures.
        return refuse(error.what());
    } catch (const std::bad_alloc&) {
        return refuse("out of memory");
    }
}

// The exporter.

JtkCADExporter::JtkCADExporter() : _options(12, 0) {}

int JtkCADExporter::setOutputDirectory(const char* folder) {
    // A null folder becomes empty, which writes the file under its bare name.
    _folder = folder != nullptr ? folder : "";
    return 1;
}

int JtkCADExporter::setExportOption(int slot, int value) {
    if (slot < 0 || slot >= static_cast<int>(_options.size())) return 0;
    _options[static_cast<std::size_t>(slot)] = value;
    return 1;
}

int JtkCADExporter::setPartExportPostCallback(JtkPartExportCallback callback) {
    _callback = callback;
    return 1;
}

int JtkCADExporter::exportFile(JtkHierarchy* root) {
    // Options are recorded even when the root is null and nothing is written.
    jtk::standin::setLastExportOptions(_options);
    if (root == nullptr) return 0;
    jtk::Document& document = *root->_document;
    const jtk::Model& source = document.model();

    // The distinct parts below the root in pre-order, instances followed.
    std::vector<bool> seen(source.nodes.size(), false);
    // Depth-first walk with an explicit stack. seen stops a node reached twice, through shared
    // children or several instances of one original, from being listed or walked again. Children
    // are pushed in reverse so the first is popped first: root A with children [B, C] pushes C
    // then B and visits A, B, C.
    std::vector<std::size_t> stack{root->_index};
    std::vector<std::size_t> parts;
    while (!stack.empty()) {
        const std::size_t index = stack.back();
        stack.pop_back();
        if (seen[index]) continue;
        seen[index] = true;
        const jtk::Node& node = source.nodes[index];
        if (node.type == jtk::kPartType) parts.push_back(index);
        // An instance is followed to its original, so parts reached only through instances are
        // exported too.
        if (node.type == jtk::kInstanceType) stack.push_back(node.original);
        for (auto child = node.children.rbegin(); child != node.children.rend(); ++child) {
            stack.push_back(*child);
        }
    }
    // The export fault is checked after the walk and before any callback runs.
    if (jtk::standin::fault(JtkStandin::kExportFails)) return 0;
    for (std::size_t part : parts) {
        // Every part is offered to the callback before anything is written; a stop answer ends the
        // export with nothing written.
        if (_callback != nullptr && _callback(document.node(part)) == kJtkCallbackStop) return 0;
    }

    // The file name is the last component of the document's source path, joined to the folder with
    // one slash: folder out and source /m/a.jt give out/a.jt, and folder out/ gives the same.
    std::string name = document.sourcePath();
    const std::size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    const std::string target =
        _folder.empty() ? name : _folder + (_folder.back() == '/' ? "" : "/") + name;

    std::ostringstream text;
    // Under kCopyUnloadable only the signature and a bare node line are written instead of the
    // model.
    if (jtk::standin::fault(JtkStandin::kCopyUnloadable)) {
        text << jtk::kTextModelSignature << "\nnode\n";
    } else {
        // The written copy takes the exported node as its root, leaving the document's model
        // unchanged.
        jtk::Model copy = source;
        copy.root = root->_index;
        jtk::writeTextModel(copy, text, true);
    }
    const std::string bytes = text.str();
    std::FILE* file = std::fopen(target.c_str(), "wb");
    if (file == nullptr) {
        Ostrel::RecordSystemFailure(target, "create", errno);
        return 0;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // errno is saved right after fwrite because fclose may change it; when fwrite wrote every
    // byte, the failure is fclose's and its errno is the one reported.
    const int writeError = errno;
    if (std::fclose(file) != 0 || !written) {
        Ostrel::RecordSystemFailure(target, "write", written ? errno : writeError);
        // A file that was not written completely is removed after the failure is recorded.
        std::remove(target.c_str());
        return 0;
    }
    return 1;
}

// The factory.

int JtkEntityFactory::init(int, int, const char*) {
    StandinState& s = state();
    ++s.initCalls;
    // Clearing loadedPaths makes the first load of any name after init count as new.
    s.loadedPaths.clear();
#ifdef KESTRIN_FAULT_SWITCHES
    // Only a build for tests reads the switches: a build for use never fails on purpose.
    if (const char* faults = std::getenv("JTK_STANDIN_FAULTS")) {
        try {
            // An unknown switch name leaves the earlier faults unchanged and only prints the
            // error.
            s.faults = JtkStandin::parseFaults(faults);
        } catch (const std::invalid_argument& error) {
            std::cerr << "jtk: " << error.what() << '\n';
        }
    }
#endif
    return 1;
}

int JtkEntityFactory::fini() {
    StandinState& s = state();
    ++s.finiCalls;
    // finishing tells importer destructors not to unref their documents while this loop deletes
    // objects.
    s.finishing = true;
    int freed = 0;
    // Each delete runs ~JtkRefCounted, which erases the object from live, so every pass takes a
    // fresh first element and the loop ends when the set is empty.
    while (!s.live.empty()) {
        delete *s.live.begin();
        ++freed;
    }
    s.finishing = false;
    s.freedByLastFini = freed;
    s.loadedPaths.clear();
    return 1;
}

JtkCADImporter* JtkEntityFactory::createCADImporter() {
    auto* importer = new JtkCADImporter();
    jtk::standin::track(importer);
    return importer;
}

JtkCADExporter* JtkEntityFactory::createCADExporter() {
    // With kNoExporter set, no exporter is made and null is returned.
    if (jtk::standin::fault(JtkStandin::kNoExporter)) return nullptr;
    auto* exporter = new JtkCADExporter();
    jtk::standin::track(exporter);
    return exporter;
}

JtkTransform* JtkEntityFactory::createTransform() {
    auto* transform = new JtkTransform();
    jtk::standin::track(transform);
    return transform;
}

JtkTexImageDescription* JtkEntityFactory::createTexImageDescription() {
    auto* description = new JtkTexImageDescription();
    jtk::standin::track(description);
    return description;
}

// Stand-in controls.

unsigned JtkStandin::parseFaults(const std::string& names) {
    static const std::pair<const char*, unsigned> table[] = {
        {"no-exporter", kNoExporter},         {"export-fails", kExportFails},
        {"copy-unloadable", kCopyUnloadable}, {"reload-fails", kReloadFails},
        {"load-fails", kLoadFails}};
    unsigned faults = 0;
    std::size_t start = 0;
    // Splits on commas and skips empty pieces. The test start <= size lets the piece after the
    // last comma be read: "a,b" reads "a" from 0 to 1, then "b" from 2 to the end, and stops at
    // start 4; an empty string yields one empty piece and answers 0.
    while (start <= names.size()) {
        std::size_t end = names.find(',', start);
        if (end == std::string::npos) end = names.size();
        const std::string name = names.substr(start, end - start);
        if (!name.empty()) {
            bool known = false;
            for (const auto& entry : table) {
                if (name == entry.first) {
                    faults |= entry.second;
                    known = true;
                }
            }
            // An unknown name throws, so no partial mask is returned.
            if (!known) throw std::invalid_argument("unknown fault switch '" + name + "'");
        }
        start = end + 1;
    }
    return faults;
}

void JtkStandin::setFaults(unsigned faults) { state().faults = faults; }
unsigned JtkStandin::faults() { return state().faults; }
int JtkStandin::liveObjects() { return static_cast<int>(state().live.size()); }
int JtkStandin::freedByLastFini() { return state().freedByLastFini; }
int JtkStandin::initCalls() { return state().initCalls; }
int JtkStandin::finiCalls() { return state().finiCalls; }
const std::string& JtkStandin::lastLoadError() { return state().lastLoadError; }
// A null sink sends messages to standard error again.
void JtkStandin::setMessageSink(MessageSink sink) { state().sink = sink; }
const std::vector<int>& JtkStandin::lastLoadOptions() { return state().lastLoadOptions; }
const std::vector<int>& JtkStandin::lastExportOptions() { return state().lastExportOptions; }
void JtkStandin::addWarning(const std::string& text) {
    // A stop the meter hears here is answered by the translation's next charge. One such
    // warning comes of a texture file not read; one whose bytes would pass the bound is
    // still given (it says what was lost), its bytes not taken.
    Ostrel::DWFWorkMeter::chargeCurrent(static_cast<double>(text.size()) * jtk::kUnitsPerWarningByte,
                                        Ostrel::DWFWorkMeter::eWarningByte);
    // After the meter is charged, the warning goes to the sink as Warning, or without one to
    // standard error.
    if (state().sink != nullptr) {
        state().sink(Message::Warning, text);
    } else {
        std::cerr << "jtk: warning: " << text << '\n';
    }
}
