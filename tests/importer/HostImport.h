/*
 * Drives the host program as a shell command for importer tests and reads back the package it
 * writes. HostImport builds the command with a per-test registry file and temporary folder, runs
 * the host on a model, and keeps the exit code and captured output; imports write out.dwf in the
 * test's folder. modelTriangles counts the source model's triangles through the toolkit loader.
 * readStream and placeShells walk the W3D stream's records with the project's reader: the first
 * tallies records and a canonical opcode-and-name sequence, and the second rebuilds the segment
 * tree and places each shell through matrices and include references. The member helpers pick
 * package members by path ending and join the XML ones.
 */
#pragma once
// Importing through the host program kestrin-host as a user does, and reading the
// package it writes back: the W3D stream's shells placed through the tree, the
// XML members, and the triangles the toolkit's model holds for comparison.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dwf/mirrax/MatrixRecords.h"
#include "dwf/mirrax/TextureRecords.h"
#include "dwf/publisher/model/ModelTestSupport.h"
#include "importer/ImportTestSupport.h"
#include "importer/ShapeGeometry.h"
#include "platform/jtk/ModelLoader.h"
#include "support/TestSupport.h"

namespace hostimport {

using importtest::kBin;
using importtest::kComponent;
using importtest::kHost;

struct HostRun {
    int exit;
    std::string output;
};

using testsupport::linesStartingWith;

class HostImport : public ::testing::Test {
protected:
    // Runs the host with its registry, temporary folder and toolkit faults of the test.
    HostRun host(const std::string& arguments, const std::string& environment = std::string()) {
        HostRun run;
        // Prefixing assignments puts them into the host's environment for this one command only;
        // JTK_STANDIN_FAULTS is set empty, and the caller's extra assignments follow it on the
        // line.
        const std::string env = "KESTRIN_REGISTRY='" + dir.file("reg.ini") + "' TMP='" + tmp.path() +
                                "' JTK_STANDIN_FAULTS= " + environment;
        // --verbose is always passed, so the captured output carries the host's reports that tests
        // pick lines from.
        run.exit = testsupport::run(env + " '" + kHost + "' --verbose " + arguments, &run.output);
        return run;
    }
    HostRun import(const std::string& model, const std::string& options = std::string(),
                   const std::string& environment = std::string()) {
        // Argument order is the caller's options, then the module, the input model and the output;
        // every import in one test writes the same out.dwf.
        return host(options + " --module '" + kComponent + "' '" + model + "' '" + dir.file("out.dwf") + "'",
                    environment);
    }
    // As import, through the tests' copy of the component, whose work meter asks the host at
    // every reading of the clock: the host's reports count the same on any machine.
    HostRun importAskingEveryClockRead(const std::string& model, const std::string& options) {
        // KESTRIN_TEST_BIN_DIR is a macro supplied from outside this file, naming where the tests'
        // copy of the component is built.
        const std::string component = std::string(KESTRIN_TEST_BIN_DIR) + "/libkestrin.so";
        return host(options + " --module '" + component + "' '" + model + "' '" + dir.file("out.dwf") + "'",
                    "KESTRIN_TEST_ASK_INTERVAL_MS=0");
    }
    std::string write(const std::string& name, const std::string& text) {
        testsupport::writeFile(dir.file(name), text);
        // The full path is returned so it can be passed straight on as a model or option argument.
        return dir.file(name);
    }

    // dir holds the registry, the output and written inputs; tmp is handed to the host as TMP, so
    // a test can check what is left there.
    testsupport::TempDir dir, tmp;
};

// Triangles the model's geometry makes: strips one per corner after the second,
// polygons a fan (their repeated first corner adds none), primitives as tessellated.
inline long modelTriangles(const std::string& path) {
    const std::vector<unsigned char> bytes = testsupport::readFile(path);
    // The int callback given to the loader always answers true.
    jtk::Model model = jtk::loadModel(bytes.data(), bytes.size(), [](int) { return true; });
    long count = 0;
    auto sets = [&](const std::vector<jtk::ShapeSet>& shapes) {
        for (const jtk::ShapeSet& set : shapes) {
            // Only strip and polygon sets count; sets of any other type add nothing.
            if (set.type != kStripSetType && set.type != kPolygonSetType) continue;
            for (const jtk::Primitive& p : set.primitives) {
                // Vertices are flat xyz triples, so n is the corner count: a strip of 5 corners
                // adds 3 triangles, a polygon of 4 adds 2, and fewer than 3 corners add none.
                const long n = static_cast<long>(p.vertices.size() / 3);
                if (n >= 3) count += n - 2;
            }
        }
    };
    for (const jtk::Node& node : model.nodes) {
        sets(node.shapes);
        sets(node.exactShapes);
        for (const jtk::PrimitiveShapeSet& set : node.primitiveShapes) {
            for (const jtk::PrimitiveShape& p : set.primitives) {
                // Primitive shapes hold parameters rather than faces, so they are tessellated here
                // and counted from the resulting shells.
                PrimitiveGeometry g = TessellatePrimitive(set.type, p.points.data(),
                                                          static_cast<int>(p.points.size() / 3),
                                                          p.parameters.data(),
                                                          static_cast<int>(p.parameters.size()));
                for (const ShellGeometry& shell : g.shells) {
                    // Face lists are count-prefixed: each face is its corner count then that many
                    // indices, so the step is count + 1; the list 3,0,1,2,4,2,3,4,5 gives 1 + 2
                    // triangles.
                    for (size_t at = 0; at < shell.faces.size(); at += shell.faces[at] + 1) {
                        count += shell.faces[at] - 2;
                    }
                }
            }
        }
    }
    return count;
}

// What the W3D stream of a package holds, read back with the project's reader.
struct StreamContent {
    // Names of opened library segments and of include references, each in stream order.
    std::vector<std::string> includeSegments, includeReferences;
    long shells = 0, triangles = 0, textures = 0;
    long heldTriangles = 0;  // n - 2 for each strip or face of n corners, repeated corners included
    std::vector<std::string> shape;  // opcodes and names, identifiers replaced by their order
};

inline StreamContent readStream(const modeltest::Bytes& stream) {
    StreamContent out;
    std::vector<std::string> keys;
    auto canonical = [&keys](const std::string& name) {
        // Everything from the first digit on is taken as an identifier and replaced by its order
        // of first appearance across all names: "seg12", "part7", "x12" become "seg#0", "part#1",
        // "x#0". Names without digits stay as they are.
        const size_t digits = name.find_first_of("0123456789");
        if (digits == std::string::npos) return name;
        const std::string number = name.substr(digits);
        auto at = std::find(keys.begin(), keys.end(), number);
        if (at == keys.end()) at = keys.insert(keys.end(), number);
        return name.substr(0, digits) + "#" + std::to_string(at - keys.begin());
    };
    modeltest::Recorder::Inspect inspect = [&](const modeltest::SeenRecord& r) {
        // rfind at position 0 is a prefix test.
        if (r.opcode == TKE_Open_Segment && r.name.rfind("?Include Library/", 0) == 0)
            out.includeSegments.push_back(r.name);
        if (r.opcode == TKE_Include_Segment) out.includeReferences.push_back(r.name);
        if (r.opcode == TKE_Texture) ++out.textures;
        if (r.opcode == TKE_Shell) {
            auto* shell = static_cast<TK_Shell*>(r.handler);
            ++out.shells;
            const int* f = shell->GetFaceList();
            // With the tristrips subop each entry is a strip; otherwise it is a face fanned from
            // its first corner.
            const bool strips = (shell->GetSubop() & TK_Polyhedron::TKSH_TRISTRIPS) != 0;
            // The step uses the absolute count so a negative entry is skipped by its length; such
            // an entry adds nothing, since n < 3 and the inner loop does not run.
            for (int at = 0; at < shell->GetFaceListLength(); at += std::abs(f[at]) + 1) {
                const int n = f[at];
                if (n >= 3) out.heldTriangles += n - 2;
                for (int k = 0; k + 2 < n; ++k) {
                    // Indices are compared, not points: the strip 0,1,1,2 adds 2 to heldTriangles
                    // but none to triangles, since both of its triangles repeat index 1.
                    const int a = strips ? f[at + 1 + k] : f[at + 1], b = f[at + 2 + k], c = f[at + 3 + k];
                    if (a != b && b != c && a != c) ++out.triangles;
                }
            }
        }
        // Tag records are left out of shape so that the sequence ignores them.
        if (r.opcode != TKE_Tag) out.shape.push_back(std::string(1, static_cast<char>(r.opcode)) + canonical(r.name));
    };
    modeltest::read_back(stream, inspect);
    return out;
}

// What a viewer of the stream shows: each shell at each place the tree puts it,
// through nested segments, their modelling matrices and the include references.
struct Placed {
    long shellUses = 0, triangles = 0, zeroArea = 0;  // over every use
    long shells = 0, shellTriangles = 0, shellZeroArea = 0;  // each shell once
    // The box starts inverted so the first placed point sets it; with no shells placed it stays at
    // ±1e30.
    float box[6] = {1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f};
    long partUses = 0;     // include references that place shells
    long inPlaceUses = 0;  // shells placed outside any include segment
};

inline Placed placeShells(const modeltest::Bytes& stream) {
    struct Shell {
        std::vector<float> points;
        long triangles = 0, zeroArea = 0;
    };
    struct Segment {
        std::string name;
        std::vector<float> matrix;  // empty when the segment has none
        std::vector<int> children, shells;
        std::vector<std::string> includes;
    };
    std::vector<Segment> segments;
    std::vector<Shell> shells;
    std::vector<int> open, roots;
    Placed out;
    modeltest::Recorder::Inspect inspect = [&](const modeltest::SeenRecord& r) {
        if (r.opcode == TKE_Open_Segment) {
            (open.empty() ? roots : segments[open.back()].children).push_back(static_cast<int>(segments.size()));
            open.push_back(static_cast<int>(segments.size()));
            segments.push_back({r.name, {}, {}, {}, {}});
        } else if (r.opcode == TKE_Close_Segment) {
            // An unmatched close is ignored rather than popping an empty stack.
            if (!open.empty()) open.pop_back();
        } else if (open.empty()) {
            return;
        } else if (r.opcode == TKE_Modelling_Matrix) {
            const float* m = static_cast<TK_Matrix*>(r.handler)->Matrix;
            // A later matrix in the same segment replaces the earlier one.
            segments[open.back()].matrix.assign(m, m + 16);
        } else if (r.opcode == TKE_Include_Segment) {
            segments[open.back()].includes.push_back(r.name);
        } else if (r.opcode == TKE_Shell) {
            auto* handler = static_cast<TK_Shell*>(r.handler);
            Shell shell;
            shell.points.assign(handler->GetPoints(), handler->GetPoints() + 3 * handler->GetPointCount());
            const int* f = handler->GetFaceList();
            const bool strips = (handler->GetSubop() & TK_Polyhedron::TKSH_TRISTRIPS) != 0;
            const int count = handler->GetPointCount();
            // Corners are compared by coordinates, so distinct indices at equal points make a
            // zero-area triangle; an out-of-range index never counts as the same.
            auto same = [&shell, count](int a, int b) {
                if (a < 0 || b < 0 || a >= count || b >= count) return false;
                return std::equal(&shell.points[3 * a], &shell.points[3 * a + 3], &shell.points[3 * b]);
            };
            for (int at = 0; at < handler->GetFaceListLength(); at += std::abs(f[at]) + 1) {
                for (int k = 0; k + 2 < f[at]; ++k) {
                    const int a = strips ? f[at + 1 + k] : f[at + 1], b = f[at + 2 + k], c = f[at + 3 + k];
                    // Unlike readStream, every triangle is counted here, degenerate ones included,
                    // and zeroArea counts those among them.
                    ++shell.triangles;
                    if (same(a, b) || same(b, c) || same(a, c)) ++shell.zeroArea;
                }
            }
            ++out.shells;
            out.shellTriangles += shell.triangles;
            out.shellZeroArea += shell.zeroArea;
            segments[open.back()].shells.push_back(static_cast<int>(shells.size()));
            shells.push_back(std::move(shell));
        }
    };
    modeltest::read_back(stream, inspect);

    std::map<std::string, int> includeSegments;
    for (int root : roots)
        if (segments[root].name.rfind("?Include Library/", 0) == 0) includeSegments[segments[root].name] = root;
    // Row vectors: a point is p * M, and a segment's matrix comes before its parent's.
    auto multiply = [](const std::vector<float>& a, const std::vector<float>& b) {
        std::vector<float> m(16, 0.0f);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                for (int k = 0; k < 4; ++k) m[4 * i + j] += a[4 * i + k] * b[4 * k + j];
        return m;
    };
    const std::vector<float> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::function<void(int, const std::vector<float>&, int, bool)> place = [&](int index,
                                                                               const std::vector<float>& outer,
                                                                               int depth, bool included) {
        // The depth limit ends include cycles; segments deeper than 64 levels place nothing.
        if (depth > 64) return;
        const Segment& segment = segments[index];
        // The segment's matrix comes before the accumulated outer one: a child translating by
        // (1,0,0) inside a parent scaling by 2 puts the origin at (2,0,0).
        const std::vector<float> m = segment.matrix.empty() ? outer : multiply(segment.matrix, outer);
        for (int s : segment.shells) {
            const Shell& shell = shells[s];
            ++out.shellUses;
            if (!included) ++out.inPlaceUses;
            out.triangles += shell.triangles;
            out.zeroArea += shell.zeroArea;
            for (size_t p = 0; p + 2 < shell.points.size(); p += 3) {
                for (int axis = 0; axis < 3; ++axis) {
                    // Row-vector transform: column axis of the upper three rows plus the
                    // translation in elements 12 to 14, with no divide by w.
                    const float v = shell.points[p] * m[axis] + shell.points[p + 1] * m[4 + axis] +
                                    shell.points[p + 2] * m[8 + axis] + m[12 + axis];
                    out.box[axis] = std::min(out.box[axis], v);
                    out.box[3 + axis] = std::max(out.box[3 + axis], v);
                }
            }
        }
        for (int child : segment.children) place(child, m, depth + 1, included);
        for (const std::string& name : segment.includes) {
            auto found = includeSegments.find(name);
            if (found == includeSegments.end()) continue;
            const long before = out.shellUses;
            // Passing true marks every shell below, nested includes too, as not in place.
            place(found->second, m, depth + 1, true);
            // An include counts as a part use only if it placed at least one shell, however
            // deeply.
            if (out.shellUses > before) ++out.partUses;
        }
    };
    for (int root : roots)
        if (includeSegments.count(segments[root].name) == 0) place(root, identity, 0, false);
    return out;
}

inline std::string memberPathEndingWith(const std::map<std::string, std::string>& members,
                                        const std::string& end) {
    for (const auto& m : members)
        if (m.first.size() >= end.size() && m.first.compare(m.first.size() - end.size(), end.size(), end) == 0)
            return m.second;
    // No match gives an empty string, which memberEndingWith turns into empty bytes.
    return std::string();
}

inline modeltest::Bytes memberEndingWith(const std::map<std::string, std::string>& members, const std::string& end) {
    const std::string path = memberPathEndingWith(members, end);
    if (path.empty()) return {};
    return testsupport::readFile(path);
}

// Every XML member of a package, one after another.
inline std::string xmlMembers(const std::map<std::string, std::string>& members) {
    std::string xml;
    for (const auto& m : members) {
        // Keys longer than four characters ending in ".xml" qualify; their contents are joined in
        // key order with no separator.
        if (m.first.size() > 4 && m.first.compare(m.first.size() - 4, 4, ".xml") == 0) {
            const modeltest::Bytes b = testsupport::readFile(m.second);
            xml.append(b.begin(), b.end());
        }
    }
    return xml;
}

}  // namespace hostimport
