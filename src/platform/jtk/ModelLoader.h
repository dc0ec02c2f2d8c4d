#pragma once
// How model files reach the JT toolkit layer. Each file format has one
// ModelLoader; the toolkit reads the file's first bytes, asks each known loader in
// turn whether it recognises them, and lets the first that did build the Model,
// reading from the file (a ModelSource) what the format's structure names as it
// decodes it: no copy of the whole file is made. New formats are added to the list
// in ModelLoaders.cpp.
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

// A model file that could not be read as its size said: a read failed, or the file
// ended early (it shrank). It ends the load, also where a loader would leave damaged
// data out and go on: what the file holds can no longer be told.
class ModelReadError : public ModelError {
public:
    using ModelError::ModelError;
};

// The bytes of a model, read a range at a time where the loader needs them: from a file
// (ModelFile below) or from bytes in memory.
class ModelSource {
public:
    virtual ~ModelSource() = default;
    // The size the file's status gave (of the bytes, in memory): every bound a loader
    // sets by the file's size takes it, and no read passes it.
    std::size_t size() const { return _size; }
    // Reads length bytes at offset into into. Throws ModelReadError when the range passes
    // size(), and, for a file, when a read fails or the file ends before them (it shrank).
    void read(std::size_t offset, std::size_t length, unsigned char* into) const;
    // The bytes the file's structure names (a JT file's header, table of contents and
    // segments), at most size(): the bounds a loader and the import set by the file's size
    // count these, so a hole that nothing in the file names buys no work.
    std::size_t boundBytes() const { return _boundBytes; }
    void setBoundBytes(std::size_t bytes) { _boundBytes = bytes < _size ? bytes : _size; }

protected:
    explicit ModelSource(std::size_t size) : _size(size), _boundBytes(size) {}
    ModelSource(const ModelSource&) = default;
    // Reads [offset, offset + length), which lies within size().
    virtual void readWithin(std::size_t offset, std::size_t length, unsigned char* into) const = 0;

private:
    std::size_t _size;
    std::size_t _boundBytes;
};

// Bytes in memory as a model source (tests, fuzz targets, a model made in memory).
class ModelBytes : public ModelSource {
public:
    ModelBytes(const unsigned char* data, std::size_t size) : ModelSource(size), _data(data) {}

private:
    void readWithin(std::size_t offset, std::size_t length, unsigned char* into) const override;
    const unsigned char* _data;
};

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

    // Builds the model from the file, reading what its structure names (each range
    // checked against the file's size before it is read). Calls progress as LoadProgress says
    // and throws LoadStopped when it answers false; calls placements once and
    // throws PlacementRefused when it answers false; throws ModelError (naming
    // where) on malformed input, and lets the source's ModelReadError end the load
    // (it leaves out nothing for it). The result need not be validated: the caller
    // runs validateModel on it.
    virtual Model load(const ModelSource& source, const LoadProgress& progress,
                       const PlacementCheck& placements) const = 0;
    // The bytes of the source its structure names (ModelSource::boundBytes), read from its
    // structure alone; all of them by default. Must not throw for malformed input: the load
    // refuses that.
    virtual std::size_t boundBytes(const ModelSource& source) const { return source.size(); }
    // The same from bytes in memory.
    Model load(const unsigned char* data, std::size_t size, const LoadProgress& progress,
               const PlacementCheck& placements) const {
        return load(ModelBytes(data, size), progress, placements);
    }
};

// Every loader the toolkit knows, in the order they are asked.
const std::vector<const ModelLoader*>& modelLoaders();

// The loader that recognises the bytes, or null.
const ModelLoader* findModelLoader(const unsigned char* data, std::size_t size);

// Finds the loader by the source's first bytes, loads and validates. Throws ModelError
// (also for an unrecognised format), LoadStopped or PlacementRefused. A null progress
// never stops; null placements refuse nothing.
Model loadModel(const ModelSource& source, const LoadProgress& progress, const PlacementCheck& placements = nullptr);
// The same from bytes in memory.
Model loadModel(const unsigned char* data, std::size_t size, const LoadProgress& progress,
                const PlacementCheck& placements = nullptr);

// A model file open for reading, whose first bytes a loader recognised: the source a load
// reads from. It reads by offset (pread) through the one descriptor it was opened with, so
// two loads of it read the same file; reads past the first bytes come from the file as a
// loader asks for them.
class ModelFile : public ModelSource {
public:
    ModelFile(ModelFile&& other) noexcept;
    ModelFile& operator=(ModelFile&&) = delete;
    ~ModelFile() override;

private:
    friend ModelFile openModelFile(int fd, std::uint64_t size, const std::string& name);
    friend ModelFile openModelFile(const std::string& path, const std::string& name);
    ModelFile(int fd, bool owned, std::size_t size, std::string name, std::vector<unsigned char> head);
    void readWithin(std::size_t offset, std::size_t length, unsigned char* into) const override;

    int _fd;
    bool _owned;  // the descriptor is closed with the file
    std::string _name;
    std::vector<unsigned char> _head;  // the first bytes, read once
};

// Opens a regular file for a load; throws ModelError, naming the file by name, when it cannot
// be opened or is no regular file (a FIFO or device is never opened for reading), and as
// openModelFile(fd, ...) below.
ModelFile openModelFile(const std::string& path, const std::string& name);
// Takes the model file open at fd from its start, whose status gave size bytes: reads its
// first kRecognisedBytes bytes and checks that it gives none past size; a load then reads the
// rest by offset, never past size, as its loader asks. Throws ModelError "not a model file of
// any known format" when no loader recognises the first bytes, before anything else is read;
// and ModelReadError, naming the file by name, when a read fails, when the file ends before size bytes (here,
// or later when a load reads where it ended), or when it gives more (it grew, or it is a kernel
// file whose size, often 0, says nothing of what it gives). fd stays the caller's, and open
// while the result is used.
ModelFile openModelFile(int fd, std::uint64_t size, const std::string& name);
// The same, naming the file by its path.
ModelFile openModelFile(const std::string& path);

}  // namespace jtk
