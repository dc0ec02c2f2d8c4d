#pragma once
// One loaded model and the toolkit objects that show it. Reference counted as
// a whole: every object reached from its tree counts on it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/jtk/JtkToolkit.h"
#include "platform/jtk/Model.h"

namespace jtk {

class Document : public JtkRefCounted {
public:
    // Builds a node object for every node of a validated model.
    Document(Model model, std::string sourcePath);
    ~Document() override;

    Model& model() { return _model; }
    const Model& model() const { return _model; }
    const std::string& sourcePath() const { return _sourcePath; }
    JtkHierarchy* node(std::size_t index) const { return _nodes[index].get(); }
    JtkHierarchy* root() const { return _nodes[_model.root].get(); }

private:
    Model _model;
    std::string _sourcePath;
    std::vector<std::unique_ptr<JtkHierarchy>> _nodes;
};

// The state of the toolkit between init and fini, shared by its classes.
namespace standin {
void track(JtkRefCounted* object);
void untrack(JtkRefCounted* object) noexcept;
bool finishing();
bool fault(unsigned which);
// Records a load of the path; answers true when it was loaded before since init.
bool noteLoad(const std::string& path);
void setLastLoadError(const std::string& message);
void setLastLoadOptions(const std::vector<int>& options);
void setLastExportOptions(const std::vector<int>& options);
}  // namespace standin

// The largest image file read: the pixels of the largest image (16384 by 16384,
// four bytes each) and a header. Anything larger cannot be an image of ours.
constexpr std::uint64_t kMaxImageTexels = std::uint64_t{16384} * 16384;
constexpr std::uint64_t kMaxImageFileBytes = kMaxImageTexels * 4 + 4096;

enum class ImageFileResult {
    Read,        // the texture holds the image
    Unreadable,  // missing, unreadable or not an image
    Refused,     // not a regular file, or larger than any image, or a name holding a NUL byte: never read
    Known,       // the program's image file memory (ImageFileCheck.h) holds the file: not read
};

// Reads a PPM or PAM image file into a texture. Only a regular file of at most
// kMaxImageFileBytes is read (a FIFO or device is refused without waiting on
// it), and only once its header, within the file's first 64 KiB, is an image's
// whose pixels the file holds; the pixels are read straight into the texture.
// A name holding a NUL byte is refused without a look-up, and a file the
// program's image file memory recalls is not read (ImageFileCheck.h).
// `reason` says why a file was not read. Throws std::bad_alloc when the memory
// for the pixels cannot be had.
ImageFileResult readImageFile(const std::string& path, Texture& texture, std::string& reason);
// Lowers the memory an image file's pixels may take (bytes): a larger image fails
// as one does when memory runs out. For tests of that failure, which would
// otherwise need gigabytes; by default only the memory itself limits.
void setImageMemoryLimit(std::uint64_t bytes);
// The same, answering whether the texture holds the image.
bool readImageFile(const std::string& path, Texture& texture);
bool readImageBytes(const unsigned char* data, std::size_t size, Texture& texture);

}  // namespace jtk
