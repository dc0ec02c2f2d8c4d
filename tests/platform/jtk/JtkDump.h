/*
 * Walks a toolkit tree from a root through its public getters and writes each node as indented
 * text: a header line, then its box, transforms, material, properties and texture. Parts add their
 * shape sets, assemblies recurse into their children, and instances recurse into their originals.
 * Every array a getter hands back is freed here with delete[], and the texture description is
 * referenced only while it is read. The result is one string, so two dumps can be compared
 * directly.
 */
#pragma once
// Writes what the toolkit layer shows of a tree, through its public
// operations only, as indented text: two loads of the same model must dump alike.
#include <sstream>
#include <string>

#include "platform/jtk/JtkToolkit.h"

namespace jtktest {

// Goes through the JtkString stream operator, so names, keys and values print as the toolkit
// streams them.
inline std::string text(const JtkString& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// Writes each value after a space: count 3 over {1, 2, 3} gives " 1 2 3", and a count of 0 writes
// nothing.
inline void floats(std::ostream& out, const float* values, int count) {
    for (int i = 0; i < count; ++i) out << ' ' << values[i];
}

// Each colour getter hands back an array that the caller frees. Resetting c to nullptr after each
// delete[] means that if the next getter fails, the following delete[] frees a null pointer
// instead of freeing the same array twice.
inline void material(std::ostream& out, JtkMaterial* m) {
    float* c = nullptr;
    if (m->getDiffuseColor(c)) { out << " diffuse"; floats(out, c, 4); }
    delete[] c;
    c = nullptr;
    if (m->getSpecularColor(c)) { out << " specular"; floats(out, c, 3); }
    delete[] c;
    c = nullptr;
    if (m->getEmissionColor(c)) { out << " emission"; floats(out, c, 3); }
    delete[] c;
}

// The node line is indented two spaces per depth and its detail lines one space more. At depth 2,
// for example, that is four spaces and five spaces.
inline void dumpNode(std::ostream& out, JtkHierarchy* node, int depth) {
    const std::string pad(static_cast<std::size_t>(depth) * 2, ' ');
    JtkString name;
    node->getName(name);
    out << pad << node->typeID() << " \"" << text(name) << "\" users=" << node->numUsers()
        << " units=" << node->getUnits() << '\n';
    JtkPoint* lo = nullptr;
    JtkPoint* hi = nullptr;
    if (node->getBBox(lo, hi)) {
        out << pad << " bbox " << lo->x() << ' ' << lo->y() << ' ' << lo->z() << ' ' << hi->x()
            << ' ' << hi->y() << ' ' << hi->z() << '\n';
    }
    // Attributes counted under 30 are read as transforms, and each one's 16-value matrix is freed
    // after it is printed.
    for (int i = 0; i < node->numAttribs(30); ++i) {
        JtkTransform* t = nullptr;
        node->getAttrib(i, t, 30);
        float* m = nullptr;
        t->getTElements(m);
        out << pad << " transform";
        floats(out, m, 16);
        out << '\n';
        delete[] m;
    }
    JtkMaterial* mat = nullptr;
    if (node->getMaterial(mat)) {
        out << pad << " material";
        material(out, mat);
        out << '\n';
    }
    // Every overload of get is tried on each property, and each one that returns true appends its
    // value. The key it returns in key2 is not printed.
    for (int i = 0; i < node->numProperties(); ++i) {
        JtkString key, value, key2;
        JtkProperty* p = nullptr;
        node->getProperty(i, key, p);
        out << pad << " property " << p->valueKind() << " \"" << text(key) << "\"";
        int n = 0;
        float f = 0;
        short date[6] = {};
        if (p->get(key2, value)) out << " \"" << text(value) << "\"";
        if (p->get(key2, n)) out << ' ' << n;
        if (p->get(key2, f)) out << ' ' << f;
        if (p->get(key2, date)) {
            for (short d : date) out << ' ' << d;
        }
        out << '\n';
    }
    JtkTextureImage* texture = nullptr;
    if (node->getTexImage(texture)) {
        // The description is referenced before fillDescription and unreferenced at the end.
        // pixels=yes appears only when level 0 holds an image.
        JtkTexImageDescription* d = JtkEntityFactory::createTexImageDescription();
        d->ref();
        texture->fillDescription(d);
        JtkString file;
        texture->getFileName(file);
        out << pad << " texture file=\"" << text(file) << "\" format=" << d->getPixelFormat()
            << ' ' << d->getWidth() << 'x' << d->getHeight() << " pixels="
            << (d->getImage(0) != nullptr ? "yes" : "no");
        float* m = nullptr;
        texture->getTextureMatrix(m);
        out << " matrix";
        floats(out, m, 16);
        delete[] m;
        out << '\n';
        d->unref();
    }
    // A node whose typeID is 36 is cast to JtkPart. Its exact-body getters print as three
    // unseparated values.
    if (node->typeID() == 36) {
        auto* part = static_cast<JtkPart*>(node);
        JtkEntity* e = nullptr;
        out << pad << " exact " << part->getExactBody(e) << part->numExactFaces()
            << part->getExactWireframe(e) << '\n';
        for (int i = 0; i < part->numPolyShapes(0); ++i) {
            JtkShape* s = nullptr;
            part->getPolyShape(s, 0, i);
            out << pad << " shapes " << s->typeID() << " nb=" << s->getNormalBinding()
                << " cb=" << s->getColorBinding() << " tb=" << s->getTextureBinding();
            JtkMaterial* sm = nullptr;
            if (s->getMaterial(sm)) material(out, sm);
            out << '\n';
            for (int k = 0; k < s->numOfSets(); ++k) {
                // Each set gives four arrays for the caller to free. Vertices, normals and colours
                // print three values per count and texture coordinates print two.
                float *v, *n, *c, *t;
                int nv, nn, nc, nt;
                s->getInternal(k, v, nv, n, nn, c, nc, t, nt);
                out << pad << "  prim v";
                floats(out, v, nv * 3);
                out << " n";
                floats(out, n, nn * 3);
                out << " c";
                floats(out, c, nc * 3);
                out << " t";
                floats(out, t, nt * 2);
                out << '\n';
                delete[] v;
                delete[] n;
                delete[] c;
                delete[] t;
            }
        }
        for (int i = 0; i < part->numPrimShapes(); ++i) {
            JtkPrimShape* s = nullptr;
            part->getPrimShape(s, i);
            out << pad << " primset " << s->typeID() << " b1=" << s->getBinding1()
                << " b2=" << s->getBinding2();
            JtkMaterial* sm = nullptr;
            if (s->getMaterial(sm)) material(out, sm);
            out << '\n';
            for (int k = 0; k < s->numOfSets(); ++k) {
                // Points and colours print three values per count, and the parameter array prints
                // one value per count.
                float *p, *q, *c;
                int np, nq, nc;
                s->getInternal(k, p, np, q, nq, c, nc);
                out << pad << "  prim p";
                floats(out, p, np * 3);
                out << " par";
                floats(out, q, nq);
                out << " c";
                floats(out, c, nc * 3);
                out << '\n';
                delete[] p;
                delete[] q;
                delete[] c;
            }
        }
    }
    // A node of typeID 35 is cast to an assembly, and its children are dumped in index order one
    // level deeper.
    if (node->typeID() == 35) {
        auto* assembly = static_cast<JtkAssembly*>(node);
        for (int i = 0; i < assembly->numChildren(); ++i) {
            JtkHierarchy* child = nullptr;
            assembly->getChild(i, child);
            dumpNode(out, child, depth + 1);
        }
    }
    // A node of typeID 37 is cast to an instance, and its original is dumped two levels deeper
    // under an " of" line. An original reached from several instances is therefore dumped once for
    // each of them.
    if (node->typeID() == 37) {
        JtkHierarchy* original = nullptr;
        static_cast<JtkInstance*>(node)->getOriginal(original);
        out << pad << " of\n";
        dumpNode(out, original, depth + 2);
    }
}

// Starts at depth 0, so the root line has no indent.
inline std::string dump(JtkHierarchy* root) {
    std::ostringstream out;
    dumpNode(out, root, 0);
    return out.str();
}

}  // namespace jtktest
