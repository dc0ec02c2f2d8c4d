/*
 * Checks a loaded Model for consistency and measures what it places before anything is built from
 * it. validateModel throws ModelError at the first fault it finds: an out-of-range index, a number
 * that is not finite, tuples that do not group, a texture whose pixel bytes do not match its size,
 * a cycle, or nesting beyond kMaxModelDepth. composeTransforms folds each node's list of
 * transforms into one matrix. countPlacements works over a PlacementGraph made of assemblies'
 * children and instances' originals. It counts the uses of placed nodes along every path from the
 * root and the name and property bytes those uses carry, which placedTextFault compares with
 * textLimit.
 */
#include "platform/jtk/Model.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/jtk/NodeText.h"
#include "platform/jtk/WorkUnits.h"

namespace jtk {

namespace {

// Errors name a node by its id when it has one, else by its index, e.g. "node 7".
std::string nodeLabel(const Model& model, std::size_t index) {
    const Node& node = model.nodes[index];
    if (!node.id.empty()) {
        return "node '" + node.id + "'";
    }
    return "node " + std::to_string(index);
}

// Every fault below goes through here, so each ModelError message begins with the node where it
// was found.
[[noreturn]] void fail(const Model& model, std::size_t index, const std::string& what) {
    throw ModelError(nodeLabel(model, index) + ": " + what);
}

bool finite(const std::vector<float>& values) {
    for (float value : values) {
        if (!std::isfinite(value)) {
            return false;
        }
    }
    return true;
}

template <std::size_t N>
bool finiteArray(const std::array<float, N>& values) {
    for (float value : values) {
        if (!std::isfinite(value)) {
            return false;
        }
    }
    return true;
}

// Answers empty when the values are fine. The grouping test comes first, so 7 floats at width 3
// report the grouping even when one of them is NaN.
std::string tupleFault(const std::vector<float>& values, std::size_t width, const char* what) {
    if (values.size() % width != 0) {
        return std::string(what) + " do not come in groups of " + std::to_string(width);
    }
    if (!finite(values)) {
        return std::string(what) + " hold a value that is not a finite number";
    }
    return std::string();
}

void checkTuples(const Model& model, std::size_t index, const std::vector<float>& values,
                 std::size_t width, const char* what) {
    const std::string fault = tupleFault(values, width, what);
    if (!fault.empty()) {
        fail(model, index, fault);
    }
}

void checkShapeSets(const Model& model, std::size_t index, const std::vector<ShapeSet>& sets) {
    for (const ShapeSet& set : sets) {
        const std::string fault = shapeSetFault(set);
        if (!fault.empty()) {
            fail(model, index, fault);
        }
    }
}

// Only embedded pixels are checked here; a texture without them passes whatever its size fields
// say.
void checkTexture(const Model& model, std::size_t index, const Texture& texture) {
    if (!texture.hasPixels) {
        return;
    }
    if (texture.width <= 0 || texture.height <= 0) {
        fail(model, index, "texture image without a positive width and height");
    }
    // RGB counts 3 bytes a pixel and RGBA 4; every other format is counted as 1.
    const std::uint64_t channels = texture.pixelFormat == kRgbPixels    ? 3
                                   : texture.pixelFormat == kRgbaPixels ? 4
                                                                        : 1;
    // The size is computed in 64 bits: a 2 x 3 RGBA image needs 2 * 3 * 4 = 24 bytes, and any
    // other count fails.
    const std::uint64_t expected = static_cast<std::uint64_t>(texture.width) *
                                   static_cast<std::uint64_t>(texture.height) * channels;
    if (texture.pixels.size() != expected) {
        fail(model, index, "texture image holds " + std::to_string(texture.pixels.size()) +
                               " bytes of pixels, its size needs " + std::to_string(expected));
    }
}

}  // namespace

// A material is faulted only when hasMaterial is set; then any non-finite component of its three
// colours faults it.
std::string materialFault(bool hasMaterial, const Material& material) {
    if (hasMaterial && !(finiteArray(material.diffuse) && finiteArray(material.specular) &&
                         finiteArray(material.emission))) {
        return "its material holds a value that is not a finite number";
    }
    return std::string();
}

std::string textureMatrixFault(const Texture& texture) {
    if (texture.hasMatrix && !finiteArray(texture.matrix)) {
        return "its texture's matrix holds a value that is not a finite number";
    }
    return std::string();
}

// Checks the material, then each primitive's vertices, normals, colours and texture coordinates in
// that order, and answers the first fault, so a set yields one message at most.
std::string shapeSetFault(const ShapeSet& set) {
    const std::string material = materialFault(set.hasMaterial, set.material);
    if (!material.empty()) {
        return material;
    }
    for (const Primitive& primitive : set.primitives) {
        std::string fault = tupleFault(primitive.vertices, 3, "vertices");
        if (fault.empty()) fault = tupleFault(primitive.normals, 3, "normals");
        if (fault.empty()) fault = tupleFault(primitive.colors, 3, "colours");
        if (fault.empty()) fault = tupleFault(primitive.texCoords, 2, "texture coordinates");
        if (!fault.empty()) {
            return fault;
        }
    }
    return std::string();
}

// Row-major product a x b: element (row, column) is row of a dotted with column of b, so a row
// vector placed by the result is placed by a first, then by b.
std::array<float, 16> multiplyTransforms(const std::array<float, 16>& a, const std::array<float, 16>& b) {
    std::array<float, 16> result{};
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a[row * 4 + k] * b[k * 4 + column];
            result[row * 4 + column] = sum;
        }
    }
    return result;
}

// Finite factors can still overflow to infinity when multiplied, so after each matrix is checked,
// their product is checked too.
std::string transformFault(const std::vector<std::array<float, 16>>& transforms) {
    for (const std::array<float, 16>& matrix : transforms) {
        for (float value : matrix) {
            if (!std::isfinite(value)) {
                return "a transform holds a value that is not a finite number";
            }
        }
    }
    if (transforms.size() < 2) {
        return std::string();
    }
    // As the toolkit's transform composes them: this = this x next.
    std::array<float, 16> product = transforms.back();
    // The post-decrement condition visits size-2 down to 0; for T0, T1, T2 the product is T2 x T1
    // x T0, the same order composeTransforms builds.
    for (std::size_t index = transforms.size() - 1; index-- > 0;) {
        product = multiplyTransforms(product, transforms[index]);
    }
    for (float value : product) {
        if (!std::isfinite(value)) {
            return "its transforms multiply to a value that is not a finite number";
        }
    }
    return std::string();
}

// Folds each node's list, from last to first, into one matrix starting from the identity, so T0,
// T1, T2 become T2 x T1 x T0.
void composeTransforms(Model& model) {
    for (Node& node : model.nodes) {
        if (node.transforms.size() < 2) continue;
        // The work is charged in proportion to the list's length before any product is formed, and
        // only for nodes with two or more transforms.
        chargeLoad(static_cast<double>(node.transforms.size()) * kUnitsPerMatrixProduct,
                   Ostrel::DWFWorkMeter::eMatrixProduct, "multiplying the transforms of the model");
        std::array<float, 16> product{};
        product[0] = product[5] = product[10] = product[15] = 1.0f;
        bool finite = true;
        // The loop stops after the first non-finite factor; that factor is still multiplied, but
        // the product is then dropped.
        for (auto it = node.transforms.rbegin(); finite && it != node.transforms.rend(); ++it) {
            finite = finiteArray(*it);
            product = multiplyTransforms(product, *it);
        }
        // A list holding a non-finite factor or product is left as it was; only a finite product
        // replaces it.
        if (finite && finiteArray(product)) node.transforms.assign(1, product);
    }
}

// Checks every node's own data first, then walks the graph. The walk indexes children and
// originals without bounds tests, so it depends on the first loop having rejected any out-of-range
// index.
void validateModel(const Model& model) {
    const std::size_t count = model.nodes.size();
    if (count == 0) {
        throw ModelError("the model has no nodes");
    }
    if (model.root >= count) {
        throw ModelError("the root is not a node of the model");
    }
    for (std::size_t i = 0; i < count; ++i) {
        const Node& node = model.nodes[i];
        for (std::size_t child : node.children) {
            if (child >= count) {
                fail(model, i, "a child is not a node of the model");
            }
        }
        // Only an instance's original is checked, and only instances follow it in the walk below.
        if (node.type == kInstanceType && node.original >= count) {
            fail(model, i, "the instanced node is not a node of the model");
        }
        // -1 passes; any lower count fails.
        if (node.users < -1) {
            fail(model, i, "negative count of users");
        }
        const std::string placement = transformFault(node.transforms);
        if (!placement.empty()) {
            fail(model, i, placement);
        }
        if (node.hasBBox) {
            for (double value : node.bbox) {
                if (!std::isfinite(value)) {
                    fail(model, i, "the bounding box holds a value that is not a finite number");
                }
            }
        }
        checkShapeSets(model, i, node.shapes);
        checkShapeSets(model, i, node.exactShapes);
        for (const PrimitiveShapeSet& set : node.primitiveShapes) {
            const std::string material = materialFault(set.hasMaterial, set.material);
            if (!material.empty()) {
                fail(model, i, material);
            }
            for (const PrimitiveShape& primitive : set.primitives) {
                checkTuples(model, i, primitive.points, 3, "points");
                checkTuples(model, i, primitive.parameters, 1, "parameters");
                checkTuples(model, i, primitive.colors, 3, "colours");
            }
        }
        // Values 0 through 3 pass.
        if (node.exactTest < 0 || node.exactTest > 3) {
            fail(model, i, "exact geometry test must be 1, 2 or 3");
        }
        // The node's material comes before its texture's matrix, so that is the order in which
        // their faults are reported.
        for (const std::string& fault :
             {materialFault(node.hasMaterial, node.material),
              node.hasTexture ? textureMatrixFault(node.texture) : std::string()}) {
            if (!fault.empty()) {
                fail(model, i, fault);
            }
        }
        if (node.hasTexture) {
            checkTexture(model, i, node.texture);
        }
        // Only float properties are tested for finite values; other kinds pass whatever they hold.
        for (const Property& property : node.properties) {
            if (property.kind == kFloatProperty && !std::isfinite(property.real)) {
                fail(model, i, "the float property '" + property.key + "' holds a value that is not a finite number");
            }
        }
    }

    // Depth-first over the graph from every node, without recursion: a cycle
    // meets a node still on the path; depth counts nodes on the path.
    enum : unsigned char { kUnseen, kOnPath, kDone };
    std::vector<unsigned char> state(count, kUnseen);
    // depth[n] is the number of nodes on the longest path that starts at n: a leaf gets 1, and
    // root -> A -> B gives 3 at the root.
    std::vector<std::size_t> depth(count, 0);  // longest path below a finished node
    struct Frame {
        std::size_t node;
        std::size_t next;  // next edge to follow
    };
    std::vector<Frame> stack;
    // An instance has one more edge than its children, its original, which is followed last.
    auto edges = [&](std::size_t n) -> std::size_t {
        const Node& node = model.nodes[n];
        return node.children.size() + (node.type == kInstanceType ? 1 : 0);
    };
    auto edge = [&](std::size_t n, std::size_t k) -> std::size_t {
        const Node& node = model.nodes[n];
        return k < node.children.size() ? node.children[k] : node.original;
    };
    for (std::size_t start = 0; start < count; ++start) {
        if (state[start] != kUnseen) {
            continue;
        }
        stack.push_back({start, 0});
        state[start] = kOnPath;
        while (!stack.empty()) {
            // top is read afresh each turn: the push below may move the stack's storage, and top
            // is not used after it.
            Frame& top = stack.back();
            if (top.next < edges(top.node)) {
                const std::size_t target = edge(top.node, top.next++);
                // Meeting a node still on the path closes a cycle. A finished node is not entered
                // again and its depth is reused, so each node is finished only once.
                if (state[target] == kOnPath) {
                    fail(model, target, "the model's tree contains a cycle");
                }
                if (state[target] == kUnseen) {
                    state[target] = kOnPath;
                    stack.push_back({target, 0});
                }
                continue;
            }
            // By now every target is finished, since an on-path target would have failed, so each
            // depth read here is final.
            std::size_t deepest = 0;
            for (std::size_t k = 0; k < edges(top.node); ++k) {
                deepest = std::max(deepest, depth[edge(top.node, k)]);
            }
            depth[top.node] = deepest + 1;
            if (depth[top.node] > kMaxModelDepth) {
                fail(model, top.node, "the model's tree is nested more than " +
                                          std::to_string(kMaxModelDepth) + " levels deep");
            }
            state[top.node] = kDone;
            stack.pop_back();
        }
    }
}

// Two passes. The first is an iterative depth-first walk from the root that records each node's
// post-order position; unreachable nodes keep kUnseen. The second walks reverse post-order and
// pushes path counts forward, so paths[n] is the number of root-to-n paths. Example: with root ->
// X, root -> Y, X -> P and Y -> P all placed, P gets 2 and out.nodes is 1 + 1 + 1 + 2 = 5. Counts
// are doubles, so very large trees lose precision instead of wrapping.
Placements countPlacements(const PlacementGraph& graph, std::size_t root,
                           const std::function<CarriedText(std::size_t node)>& textOf, double textLimit) {
    Placements out;
    const std::size_t count = graph.placed.size();
    // A root out of range answers an empty Placements.
    if (root >= count) return out;
    // The nodes reached, in post-order, each once.
    constexpr std::size_t kUnseen = static_cast<std::size_t>(-1);
    constexpr std::size_t kOnPath = kUnseen - 1;
    std::vector<std::size_t> position(count, kUnseen);
    std::vector<std::size_t> postOrder;
    struct Visit {
        std::size_t node;
        std::size_t next;  // next edge, as an index into targets
    };
    std::vector<Visit> stack{{root, graph.offsets[root]}};
    position[root] = kOnPath;
    while (!stack.empty()) {
        Visit& top = stack.back();
        if (top.next < graph.offsets[top.node + 1]) {
            const std::size_t next = graph.targets[top.next++];
            if (position[next] == kUnseen) {
                position[next] = kOnPath;
                stack.push_back({next, graph.offsets[next]});
            }
            continue;
        }
        position[top.node] = postOrder.size();
        postOrder.push_back(top.node);
        stack.pop_back();
    }
    // Reverse post-order is a topological order; an edge to a node at or after its
    // source in post-order goes back up the path.
    std::vector<double> paths(count, 0.0);
    paths[root] = 1.0;
    double distinct = 0;   // placed nodes, each once
    double rootName = 0;
    double rootText = 0;  // what the root's one placement carries
    auto carry = [&out](std::size_t node, double uses, double carried) {
        out.text += carried;
        if (carried > out.heaviestText) {
            out.heaviest = node;
            out.heaviestUses = uses;
            out.heaviestText = carried;
        }
    };
    for (auto it = postOrder.rbegin(); it != postOrder.rend(); ++it) {
        const std::size_t node = *it;
        const double here = paths[node];
        if (graph.placed[node]) {
            out.nodes += here;
            ++distinct;
            // Once the running text exceeds the limit, textOf is not called again, so the total is
            // only a lower bound from then on.
            if (textOf && out.text <= textLimit) {
                const CarriedText text = textOf(node);
                if (node == root) {
                    rootName = text.name;
                    rootText = text.name + text.properties;
                }
                carry(node, here, here * (text.name + text.properties));
            }
        }
        for (std::size_t e = graph.offsets[node]; e < graph.offsets[node + 1]; ++e) {
            const std::size_t next = graph.targets[e];
            // Only edges to nodes earlier in post-order carry counts. An edge back to a node still
            // on the path would point later and is skipped, so a cycle adds nothing.
            if (position[next] < position[node]) paths[next] += here;
        }
    }
    // Every other node may be written once, under the root's name, for its uses.
    if (distinct > 1 && rootName > 0 && out.text <= textLimit) {
        const double copies = rootName * (distinct - 1);
        out.text += copies;
        if (rootText + copies > out.heaviestText) {
            out.heaviest = root;
            out.heaviestUses = 1;
            out.heaviestText = rootText + copies;
        }
    }
    return out;
}

// Without a text function, text stays 0, so the 0 limit has no effect and only the node count
// matters.
double countPlacedNodes(const PlacementGraph& graph, std::size_t root) {
    return countPlacements(graph, root, nullptr, 0).nodes;
}

namespace {

// Only assemblies' children and instances' originals become edges, and out-of-range indices are
// dropped, so this can run on a model that has not been validated. placed marks assemblies, parts
// and instances.
PlacementGraph placementGraph(const Model& model) {
    const std::size_t count = model.nodes.size();
    PlacementGraph graph;
    graph.offsets.reserve(count + 1);
    graph.placed.reserve(count);
    for (const Node& node : model.nodes) {
        if (node.type == kAssemblyType) {
            for (std::size_t child : node.children) {
                if (child < count) graph.targets.push_back(child);
            }
        } else if (node.type == kInstanceType && node.original < count) {
            graph.targets.push_back(node.original);
        }
        graph.offsets.push_back(graph.targets.size());
        graph.placed.push_back(node.type == kAssemblyType || node.type == kPartType || node.type == kInstanceType);
    }
    return graph;
}

}  // namespace

double countPlacedNodes(const Model& model) {
    return countPlacedNodes(placementGraph(model), model.root);
}

// The limit is worked out from the file size and the placed-node count, so text gathering can stop
// as soon as the total surely exceeds it.
Placements countPlacements(const Model& model, std::size_t fileBytes) {
    auto textOf = [&model](std::size_t index) {
        const Node& node = model.nodes[index];
        CarriedText text;
        // A node carries its name, every property key, and the value of text properties only;
        // other kinds add just their key.
        text.name = writtenTextBytes(node.name);
        for (const Property& property : node.properties) {
            text.properties += writtenTextBytes(property.key);
            if (property.kind == kTextProperty) text.properties += writtenTextBytes(property.text);
        }
        return text;
    };
    const PlacementGraph graph = placementGraph(model);
    const double limit = textLimit(fileBytes, countPlacedNodes(graph, model.root));
    return countPlacements(graph, model.root, textOf, limit);
}

// The limit grows linearly with the file's bytes and the placed nodes, plus a constant allowed for
// any file.
double textLimit(std::size_t fileBytes, double placedNodes) {
    return static_cast<double>(fileBytes) * kTextBytesPerFileByte + placedNodes * kTextBytesPerPlacedNode +
           kTextBytesAnyFile;
}

// Answers empty within the limit. Otherwise the message names the heaviest node's uses and text,
// the total, and the limit.
std::string placedTextFault(const Placements& placements, std::size_t fileBytes) {
    const double limit = textLimit(fileBytes, placements.nodes);
    if (placements.text <= limit) return std::string();
    auto whole = [](double value) {
        char text[64];
        // Values below 1e18 print as whole numbers; larger ones use %.3g, e.g. 2.5e20 prints as
        // "2.5e+20".
        std::snprintf(text, sizeof text, value < 1e18 ? "%.0f" : "%.3g", value);
        return std::string(text);
    };
    return "placed " + whole(placements.heaviestUses) + (placements.heaviestUses == 1 ? " time" : " times") +
           ", it carries " + whole(placements.heaviestText) +
           " bytes of names and properties into the import; the placed nodes would carry at least " +
           whole(placements.text) + ", more than the " + whole(limit) + " a file of " +
           std::to_string(fileBytes) + " bytes placing " + whole(placements.nodes) + " nodes may carry";
}

}  // namespace jtk
