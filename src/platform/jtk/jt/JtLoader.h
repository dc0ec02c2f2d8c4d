#pragma once
// Loader of binary JT files (versions 8, 9 and 10): the file header, the table
// of contents, the segments (zlib or xz compressed where the writer compressed
// them), the logical scene graph with its attributes and properties, and the
// shape data of the finest level of detail referred to from it.
#include <cstddef>

#include "platform/jtk/ModelLoader.h"

namespace jtk {

// Most (node, placement) pairs the shape walks inside the parts of one file may
// keep, over all its parts: a part's walk keeps each node once per placement
// and material it is met at, which groups shared inside a part can double at
// every level. The parts of the real samples keep 2 or 3 each (132 over the
// whole of the largest); a part that would take the parts past this (each
// pair costs about 200 bytes and 3 microseconds) is not walked: its shapes are
// left out with a warning.
constexpr double kMaxPartPlacements = 1000000;

// What decoding one file may cost, in decoded values (packet values, inflated
// vertex data, mesh slots, and every float of the vertices its shapes expand
// to, a primitive counting jt::kValuesPerPrimitive more): so many per byte of
// the file plus a constant. Real files take 4.6 values per byte (conrod.jt,
// JT 8), 4.1 (CoffeeMaker.jt, JT 9.5) and 0.8 (a JT 9.5 plate of 31 KB, well
// inside the constant). A value costs the rest of the import about 55 bytes and
// 0.75 microseconds (a tri-strip index and its three coordinates, four values:
// about 220 bytes and 3 microseconds), so a 200 KB file costs at most about
// 250 MB and a few seconds. A shape that would pass it is left out with a
// warning naming the part, the segment and the count.
constexpr std::size_t kJtValuesPerFileByte = 16;
constexpr std::size_t kJtValuesAnyFile = std::size_t{1} << 20;

// Most property entries a file may hold: kMaxPropertiesPerByte per byte of the
// file (one per 16 bytes) and kMaxPropertiesFloor besides. Entries are the pairs
// of the scene graph's property table (repeats included), the properties of meta
// data segments, and each meta data property offered to a node that refers to its
// segment. The real samples hold 0.003 to 0.008 per byte (CoffeeMaker.jt, 4,927
// in 591 KB); the table's pairs and meta data deflate to almost nothing, so
// without a bound an 80 KB file could give one node millions of them. Each entry
// a node keeps costs the rest of the import 15 to 25 microseconds and 1 KB (its
// property in the package's containers, paged to disk, and written out; see
// bench/property_import_bench.cpp), so a 200 KB file may cost about 110,000 of
// them: about two seconds. The floor takes a small file whose one meta data
// segment gives a few nodes 20,000 properties. A file beyond is refused, naming
// the node and the count.
constexpr double kMaxPropertiesPerByte = 1.0 / 16;
constexpr std::size_t kMaxPropertiesFloor = 98304;

// Most bytes a file's compressed segments may inflate to, over all of them:
// kMaxInflatedPerByte per byte of the file and kMaxInflatedFloor besides. The
// real samples inflate to less than their own size (their shape segments are not
// compressed), and a segment is only inflated as far as its elements are read.
constexpr std::size_t kMaxInflatedPerByte = 64;
constexpr std::size_t kMaxInflatedFloor = std::size_t{16} << 20;

// What one load did, for checks that bound a loader's work.
struct JtLoadCounts {
    std::size_t inflatedBytes = 0;   // segment bytes inflated, over every segment
    std::size_t propertyEntries = 0;  // property entries, as kMaxPropertiesPerByte counts them
    std::size_t propertyPairsKept = 0;  // scene graph property pairs the nodes keep, repeats merged
    std::size_t keyChecks = 0;        // keys looked up while merging meta data properties into nodes
    std::size_t warningChecks = 0;    // warnings made (a load outside any sink looks each up among those kept)
    double placedText = 0;            // bytes of text the placed nodes carry (see kTextBytesPerFileByte)
};

class JtModelLoader : public ModelLoader {
public:
    const char* formatName() const override { return "JT"; }
    // "Version " followed by a digit.
    bool recognises(const unsigned char* data, std::size_t size) const override;
    // Reads the file header and the table of contents, checking every entry against
    // the file's size, then each segment from the source as it decodes it.
    using ModelLoader::load;
    Model load(const ModelSource& source, const LoadProgress& progress,
               const PlacementCheck& placements) const override;
    // The end of the last of the header, the table of contents and the segments it names.
    std::size_t boundBytes(const ModelSource& source) const override;
    // The same load, telling what it did (also when it throws).
    Model load(const ModelSource& source, const LoadProgress& progress, const PlacementCheck& placements,
               JtLoadCounts& counts) const;
    Model load(const unsigned char* data, std::size_t size, const LoadProgress& progress,
               const PlacementCheck& placements, JtLoadCounts& counts) const;
};

}  // namespace jtk
