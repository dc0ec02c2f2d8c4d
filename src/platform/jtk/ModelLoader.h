#pragma once
// How model files reach the JT toolkit layer. Each file format has one
// ModelLoader; the toolkit reads the whole file, asks each known loader in turn
// whether it recognises the first bytes, and lets the first that does build the
// Model. New formats are added to the list in ModelLoaders.cpp.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/jtk/Model.h"

namespace jtk {

// Told a load's progress as a percentage 0..100 when it rises; answers false to stop
// the load. In between, a loader charges its work to the thread's current work meter
// (jtk::Meter(), WorkUnits.h), which asks the caller's program by the clock; a stop it
// answers ends the load with LoadStopped too.
using LoadProgress = std::function<bool(int percent)>;
// Decoded values a shape's decoding tells its budget of at a time.
constexpr std::size_t kLoadValuesPerUnit = 1024;

// Told how many nodes the model places (countPlacedNodes) as soon as the loader
// knows its tree, before it builds what the count would refuse; answers false to
// refuse the model.
using PlacementCheck = std::function<bool(double placed)>;

// Reader of one file format. Input is untrusted: a loader must never crash,
// hang or allocate far beyond the input's size on malformed bytes.
class ModelLoader {
public:
    virtual ~ModelLoader() = default;

    // Short name of the format for messages ("text model", "JT").
    virtual const char* formatName() const = 0;

    // True when the file's first bytes (all of them when the file is shorter
    // than 64 bytes) belong to this format. Must not throw.
    virtual bool recognises(const unsigned char* data, std::size_t size) const = 0;

    // Builds the model from the whole file. Calls progress as LoadProgress says
    // and throws LoadStopped when it answers false; calls placements once and
    // throws PlacementRefused when it answers false; throws ModelError (naming
    // where) on malformed input. The result need not be validated: the caller
    // runs validateModel on it.
    virtual Model load(const unsigned char* data, std::size_t size, const LoadProgress& progress,
                       const PlacementCheck& placements) const = 0;
};

// Every loader the toolkit knows, in the order they are asked.
const std::vector<const ModelLoader*>& modelLoaders();

// The loader that recognises the bytes, or null.
const ModelLoader* findModelLoader(const unsigned char* data, std::size_t size);

// Finds the loader, loads and validates. Throws ModelError (also for an
// unrecognised format), LoadStopped or PlacementRefused. A null progress never
// stops; null placements refuse nothing.
Model loadModel(const unsigned char* data, std::size_t size, const LoadProgress& progress,
                const PlacementCheck& placements = nullptr);

// Reads a whole regular file; throws ModelError, naming the file by name, when it cannot
// be read or is no regular file (a FIFO or device is never opened for reading).
std::vector<unsigned char> readModelFile(const std::string& path, const std::string& name);
// The same, naming the file by its path.
std::vector<unsigned char> readModelFile(const std::string& path);

}  // namespace jtk
