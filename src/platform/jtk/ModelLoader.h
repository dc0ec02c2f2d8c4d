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

// Told a load's progress as a percentage 0..100; answers false to stop the load.
using LoadProgress = std::function<bool(int percent)>;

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

    // Builds the model from the whole file. Calls progress now and then with a
    // rising percentage and throws LoadStopped when it answers false; throws
    // ModelError (naming where) on malformed input. The result need not be
    // validated: the caller runs validateModel on it.
    virtual Model load(const unsigned char* data, std::size_t size,
                       const LoadProgress& progress) const = 0;
};

// Every loader the toolkit knows, in the order they are asked.
const std::vector<const ModelLoader*>& modelLoaders();

// The loader that recognises the bytes, or null.
const ModelLoader* findModelLoader(const unsigned char* data, std::size_t size);

// Finds the loader, loads and validates. Throws ModelError (also for an
// unrecognised format) or LoadStopped. A null progress never stops.
Model loadModel(const unsigned char* data, std::size_t size, const LoadProgress& progress);

// Reads a whole file; throws ModelError when it cannot be read.
std::vector<unsigned char> readModelFile(const std::string& path);

}  // namespace jtk
