/*
 * Turns shape sets into records on a segment. TranslateShape gathers a tessellated set, and
 * writeShapeSet writes its polylines and its shell. TranslatePrimitiveShape tessellates each
 * primitive and writes its circles, shells and spheres in that order. ChildSegment opens an
 * unnamed child only when a material or colour needs one, and closes it after the writes. Each
 * shell written is counted in ImportState by its triangles. Any exception ends the set with false,
 * pushing kShapeTranslationFailed unless the import was asked to stop.
 */
#include "importer/ShapeTranslation.h"

#include <cstddef>
#include <cstdlib>
#include <memory>

#include "dwf/mirrax/ColourRecords.h"
#include "dwf/mirrax/GeometryRecords.h"
#include "dwf/mirrax/PrimitiveRecords.h"
#include "dwf/mirrax/RenderingOptions.h"
#include "dwf/mirrax/Shell.h"
#include "dwf/publisher/model/Segment.h"
#include "importer/ImportProgress.h"
#include "importer/ImportState.h"
#include "importer/NodeAttributes.h"
#include "ostrel/Exception.h"
#include "platform/jtk/JtkToolkit.h"

using Parvane::DWFSegment;

namespace {

// Geometry masks for colour records: faces for shell and primitive colours, lines for a polyline's
// colour.
constexpr int kFaces = 1;
constexpr int kLines = 4;

// An unnamed child segment, opened on demand and closed when done. Left open
// when a failure ends the import: nothing of it is published then.
class ChildSegment {
public:
    DWFSegment& open(DWFSegment& parent) {
        _segment = std::make_unique<DWFSegment>(parent.openSegment());
        _segment->open(nullptr, false);
        return *_segment;
    }
    // Does nothing when nothing was opened, so callers close it whichever target they chose.
    void close() {
        if (_segment) _segment->close();
        _segment.reset();
    }
    DWFSegment* get() const { return _segment.get(); }

private:
    std::unique_ptr<DWFSegment> _segment;
};

// Reads three floats from rgb, so rgb must hold at least r, g and b.
void writeColorRGB(DWFSegment& segment, int geometry, const float* rgb) {
    TK_Color_RGB* color = segment.getColorRGBHandler();
    color->geometry_mask = geometry;
    for (int i = 0; i < 3; ++i) color->RGB[i] = rgb[i];
    color->serialize(0);
}

// The triangles a shell holds, for the import's figures, counted as any reader of the
// stream counts them: n - 2 for each strip or face of n corners, those with a repeated
// corner (a polygon's closing corner, strips stitched together) included.
long ShellTriangles(const ShellGeometry& geometry) {
    // The walk goes by each entry's count. For faces {3, 0,1,2, 4, 3,4,5,6} it adds 1 and then 2,
    // giving 3. A negative count is skipped by its magnitude and adds nothing. An entry running
    // past the end adds nothing and ends the walk.
    const std::vector<int>& f = geometry.faces;
    long count = 0;
    for (std::size_t at = 0; at < f.size();) {
        const int n = f[at];
        const std::size_t end = at + 1 + static_cast<std::size_t>(std::abs(n));
        if (n >= 3 && end <= f.size()) count += n - 2;
        at = end;
    }
    return count;
}

void writeShell(DWFSegment& segment, const ShellGeometry& geometry) {
    // The strip flag reaches the handler before FillShell, which derives the face count from it.
    // Triangles are counted only after serialize returns.
    TK_Shell* shell = segment.getShellHandler(geometry.triangleStrips, true);
    FillShell(*shell, geometry);
    shell->serialize(0);
    ImportState::CountShell(ShellTriangles(geometry));
}

void writeShapeSet(const ShapeSetGeometry& g, DWFSegment& target, const TextureState& texture) {
    // With polylineSegments set, each polyline gets a fresh child holding the polyline and then
    // its colour; otherwise all of them go into target. A refused point array becomes bad_alloc,
    // which the caller turns into a failed set.
    for (const PolylineGeometry& line : g.polylines) {
        ChildSegment child;
        DWFSegment& into = g.polylineSegments ? child.open(target) : target;
        TK_Polypoint* polyline = into.getPolylineHandler();
        if (!polyline->SetPoints(static_cast<int>(line.points.size() / 3), line.points.data()))
            throw std::bad_alloc();
        polyline->serialize(0);
        if (line.hasColor) writeColorRGB(into, kLines, line.color.data());
        child.close();
    }
    if (!g.hasShell) return;
    if (g.textured) {
        // The faces take the part's texture, named by its identifier.
        TK_Color* color = target.getColorHandler();
        color->SetGeometryMask(kFaces);
        if (!color->set_channel_name(color->diffuse, std::to_string(texture.textureId).c_str(), 0))
            throw std::bad_alloc();
        color->serialize(0);
    }
    // The handler is filled first. When colours are bound, a faces colour record with zero
    // transmission is serialized ahead of the shell record itself.
    TK_Shell* shell = target.getShellHandler(g.shell.triangleStrips, true);
    FillShell(*shell, g.shell);
    if (g.clearTransmission) {
        TK_Color* color = target.getColorHandler();
        color->SetGeometryMask(kFaces);
        color->channels |= TK_Color::Transmission;
        for (float& c : color->transmission.RGB) c = 0.0f;
        color->serialize(0);
    }
    shell->serialize(0);
    ImportState::CountShell(ShellTriangles(g.shell));
}

}  // namespace

bool TranslateShape(JtkShape* set, DWFSegment& segment, const TextureState& texture) {
    try {
        JtkMaterial* material = nullptr;
        // A material counts only when getMaterial answers 1 with a non-null pointer. A texture
        // binding alone opens a child only for sets other than polyline sets.
        const bool hasMaterial = set->getMaterial(material) == 1 && material != nullptr;
        const int type = set->typeID();
        const int colorBinding = set->getColorBinding();
        const bool ownSegment = hasMaterial || colorBinding != 0 ||
                                (type != kPolylineSetType && set->getTextureBinding() != 0);
        ChildSegment child;
        DWFSegment& target = ownSegment ? child.open(segment) : segment;
        // With colours bound, the child still opens but takes no material.
        if (hasMaterial && colorBinding == 0) ApplyMaterial(material, target);
        writeShapeSet(GatherShapeSet(*set, texture), target, texture);
        child.close();
        return true;
    } catch (...) {
        // A stop asked for while a shell was written is a cancel: nothing to explain.
        if (ImportState::Continue()) ErrorCodeList::Push(kShapeTranslationFailed);
        return false;
    }
}

bool TranslatePrimitiveShape(JtkPrimShape* set, DWFSegment& segment) {
    try {
        JtkMaterial* material = nullptr;
        const bool hasMaterial = set->getMaterial(material) == 1 && material != nullptr;
        const int type = set->typeID();
        ChildSegment materialSegment;
        DWFSegment& target = hasMaterial ? materialSegment.open(segment) : segment;
        if (hasMaterial) ApplyMaterial(material, target);
        // Written once, before any primitive, into the set's target: the mask is set and every
        // value is cleared.
        if (PrimitiveTypeTakesRenderingOptions(type)) {
            TK_Rendering_Options* options = target.getRenderingOptionsHandler();
            options->Mask = 0x0F00;
            options->Extended_Mask = 0;
            options->Value = 0;
            options->Extended_Value = 0;
            options->serialize(0);
        }
        const int count = set->numOfSets();
        for (int i = 0; i < count; ++i) {
            float* p = nullptr;
            float* par = nullptr;
            float* c = nullptr;
            int pointCount = 0, parameterCount = 0, colorCount = 0;
            set->getInternal(i, p, pointCount, par, parameterCount, c, colorCount);
            // The three arrays from getInternal are released with delete[] when the iteration
            // ends, also when a write throws.
            std::unique_ptr<float[]> points(p), parameters(par), colors(c);
            const PrimitiveGeometry g = TessellatePrimitive(type, points.get(), pointCount,
                                                            parameters.get(), parameterCount);
            ChildSegment colored;
            // Only the first colour, three floats, is written, with the faces mask, into a child
            // of its own. A primitive with colours gets that child even when tessellation gives
            // nothing.
            DWFSegment& into = (colors && colorCount > 0) ? colored.open(target) : target;
            if (colored.get() != nullptr) writeColorRGB(into, kFaces, colors.get());
            for (const CircleGeometry& circle : g.circles) {
                TK_Circle* record = into.getCircleHandler();
                for (int k = 0; k < 3; ++k) {
                    record->Start[k] = circle.start[k];
                    record->Middle[k] = circle.middle[k];
                    record->End[k] = circle.end[k];
                }
                record->Flags = 0;  // no centre
                record->serialize(0);
            }
            for (const ShellGeometry& shell : g.shells) writeShell(into, shell);
            for (const SphereGeometry& sphere : g.spheres) {
                TK_Sphere* record = into.getSphereHandler();
                for (int k = 0; k < 3; ++k) record->Center[k] = sphere.centre[k];
                record->Radius = sphere.radius;
                const float axis[3] = {0, 1, 0}, ortho[3] = {1, 0, 0};
                for (int k = 0; k < 3; ++k) {
                    record->Axis[k] = axis[k];
                    record->Ortho[k] = ortho[k];
                }
                record->serialize(0);
            }
            // Closed per primitive, so each colour stays in its own child; the material segment
            // closes only after every primitive.
            colored.close();
        }
        materialSegment.close();
        return true;
    } catch (...) {
        // A stop asked for while a shell was written is a cancel: nothing to explain.
        if (ImportState::Continue()) ErrorCodeList::Push(kShapeTranslationFailed);
        return false;
    }
}
