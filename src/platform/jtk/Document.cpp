/*
 * Builds one toolkit object per model node, its class picked by node type, and sets each object's
 * users count from the model's own value, or else from instance references and parent links; the
 * destructor frees those objects before the document is untracked.
 */
#include "platform/jtk/Document.h"

namespace jtk {

Document::Document(Model model, std::string sourcePath)
    : _model(std::move(model)), _sourcePath(std::move(sourcePath)) {
    standin::track(this);
    const std::size_t count = _model.nodes.size();
    // Users: each instance that refers to a node, plus every parent link after the first.
    std::vector<int> instances(count, 0);
    std::vector<int> parents(count, 0);
    for (const Node& node : _model.nodes) {
        for (std::size_t child : node.children) ++parents[child];
        if (node.type == kInstanceType) ++instances[node.original];
    }
    _nodes.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Node& node = _model.nodes[i];
        std::unique_ptr<JtkHierarchy> object;
        switch (node.type) {
            case kAssemblyType: object = std::make_unique<JtkAssembly>(this, i); break;
            case kPartType: object = std::make_unique<JtkPart>(this, i); break;
            case kInstanceType: object = std::make_unique<JtkInstance>(this, i); break;
            default: object = std::make_unique<JtkHierarchy>(this, i); break;
        }
        // A negative model count means derive it: two instances and three parents give 2 + 2 = 4,
        // while one parent adds nothing.
        object->_users = node.users >= 0 ? node.users
                                         : instances[i] + (parents[i] > 1 ? parents[i] - 1 : 0);
        _nodes.push_back(std::move(object));
    }
}

Document::~Document() {
    // Destroys the node objects, which were given this document, while it is still tracked.
    _nodes.clear();
    standin::untrack(this);
}

}  // namespace jtk
