#pragma once
// One loaded model and the toolkit objects that show it. Reference counted as
// a whole: every object reached from its tree counts on it.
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

// Reads a PPM or PAM image into a texture; false when the file is missing or malformed.
bool readImageFile(const std::string& path, Texture& texture);
bool readImageBytes(const unsigned char* data, std::size_t size, Texture& texture);

}  // namespace jtk
