#pragma once
// How model files reach the JT toolkit layer. Each file format has one
// ModelLoader; the toolkit reads the file's first bytes, asks each known loader in
// turn whether it recognises them, then reads the rest of the file and lets the
// first that did build the Model. New formats are added to the list in ModelLoaders.cpp.
#include <cstddef>
#include <cstdint>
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

// How many of a file's first bytes decide which loader takes it.
constexpr std::size_t kRecognisedBytes = 64;

// Reader of one file format. Input is untrusted: a loader must never crash,
// hang or allocate far beyond the input's size on malformed bytes.
class ModelLoader {
public:
    virtual ~ModelLoader() = default;

    // Short name of the format for messages ("text model", "JT").
    virtual const char* formatName() const = 0;

    // True when the file's first kRecognisedBytes bytes (all of them when the file
    // is shorter) belong to this format. Must not throw.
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
// be read or is no regular file (a FIFO or device is never opened for reading), and as
// readModelFile(fd, ...) below.
std::vector<unsigned char> readModelFile(const std::string& path, const std::string& name);
// Reads the model file open at fd from its start, whose status gave size bytes: its first
// kRecognisedBytes bytes, then (when a loader recognises them) the rest, never more than
// size. Throws ModelError "not a model file of any known format" when no loader recognises
// the first bytes, before the rest is read; and, naming the file by name, when a read fails,
// when the file ends before size bytes, or when it gives more (it grew, or it is a kernel
// file whose size, often 0, says nothing of what it gives). std::bad_alloc when memory for
// size bytes cannot be had.
std::vector<unsigned char> readModelFile(int fd, std::uint64_t size, const std::string& name);
// The same, naming the file by its path.
std::vector<unsigned char> readModelFile(const std::string& path);

}  // namespace jtk
