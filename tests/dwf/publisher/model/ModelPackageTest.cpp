// A model's settings on their way into a DWF 6 package: the stream carries the bounds and
// the view written before the first segment; the section's descriptor carries the units, the
// display mode, the edge and view-cube settings and the cameras. Checked with Python's
// zipfile, zlib and ElementTree.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dwf/mirrax/CameraRecords.h"
#include "dwf/mirrax/GeometryRecords.h"
#include "dwf/mirrax/Shell.h"
#include "dwf/package/Content.h"
#include "dwf/package/ContentManager.h"
#include "dwf/publisher/impl/DWF6PackagePublisher.h"
#include "dwf/publisher/model/Model.h"
#include "dwf/publisher/model/ModelTestSupport.h"
#include "dwf/publisher/model/Segment.h"
#include "ostrel/File.h"

using namespace modeltest;
using Parvane::DWFModel;

namespace {

// argv: the package, the W3D member's bytes are checked as the model's stream; the
// descriptor's hidden properties and units are printed one per line.
const char* const k_script = R"(
import sys, zipfile, zlib
import xml.etree.ElementTree as ET
z = zipfile.ZipFile(sys.argv[1])
names = [i.filename for i in z.infolist()]
w3d = [n for n in names if n.endswith(".w3d")]
assert len(w3d) == 1, names
b = z.read(w3d[0])
assert b[1:8] == b"; HSF V" and b[14] == 0x0A and b[37] == 0x5A, b[:40]
d = zlib.decompressobj(); body = d.decompress(b[38:])
assert d.eof and body.endswith(b"z") and d.unused_data == b"\x00"
open(sys.argv[2], "wb").write(b)
desc = [n for n in names if n.endswith("descriptor.xml")]
assert len(desc) == 1, names
root = ET.fromstring(z.read(desc[0]))
def ln(e): return e.tag.split('}')[-1]
for e in root.iter():
    if ln(e) == "Units":
        print("Units", e.get("type"))
    if ln(e) == "Property" and e.get("category") == "hidden":
        print(e.get("name"), e.get("value"))
)";

W3DCamera camera(float fBase, int nProjection) {
    return W3DCamera(fBase, fBase + 1, fBase + 2, 0, 0, 0, 0, 0, 1, 10, 20, nProjection);
}

TEST(PublisherModelPackage, SettingsReachTheStreamAndTheDescriptor) {
    if (!testsupport::haveTool("python3")) GTEST_SKIP() << "python3 not available";
    ScopedTempFolder folder;
    Parvane::DWFContentManager manager;
    const std::string zPackage = folder.path() + "/settings.dwf";
    const std::string zStream = folder.path() + "/stream.w3d";
    {
        DWFModel model(u"Settings");
        model.open(manager.getContent(), 1, 3);  // right-handed, inches
        model.setBoundingCube(-1, -2, -3, 4, 5, 6);
        model.createView(u"start", camera(1, 0));
        model.setDisplayMode(2);
        model.setEdgeColor(0.5f, 1.0f, 0.0f);
        model.setViewCubeShowCompass(0);
        model.setViewCubeAngleOfNorth(45.0f);
        model.createView(DWFModel::eViewCubeHomeView, u"home", camera(7, 1));
        {
            Parvane::DWFSegment part = model.openSegment();
            part.open(Ostrel::DWFString(u"Part"));
            TK_Shell* pShell = part.getShellHandler(false, true);
            const float afPoints[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
            const int anFaces[4] = {3, 0, 1, 2};
            pShell->set_points(3, afPoints);
            pShell->set_faces(4, anFaces);
            pShell->serialize(0);
            part.close();
        }
        // Inside the segment tree the view becomes the model's camera.
        model.createView(u"later", camera(4, 1));
        model.close();

        Parvane::DWF6PackagePublisher publisher{Ostrel::DWFFile(zPackage.c_str())};
        model.publish(publisher);
        publisher.publish();
    }

    std::string zOut;
    ASSERT_EQ(testsupport::runPython(k_script, {zPackage, zStream}, &zOut), 0) << zOut;
    for (const char* zLine :
         {"Units in\n", "_UseDefaultLighting 1\n", "_PolygonHandedness right\n", "_UseSilhouetteEdges 1\n",
          "_EdgeColor 0.5 1 0\n", "_ViewCubeShowCompass off\n", "_ViewCubeAngleOfNorth 45\n",
          "_ViewCubeHomeCameraProjection 1\n", "_ViewCubeHomeCameraPosition 7 8 9\n", "_DisplayMode 2\n",
          "_CameraProjection 1\n", "_CameraPosition 4 5 6\n", "_CameraTarget 0 0 0\n"}) {
        EXPECT_NE(zOut.find(zLine), std::string::npos) << zLine << " in\n" << zOut;
    }
    // No front view was kept.
    EXPECT_EQ(zOut.find("_FrontView"), std::string::npos) << zOut;

    // The stream: the bounds and the first view before the first segment, none after it.
    std::vector<float> bounds;
    std::string views;
    auto seen = read_back(testsupport::readFile(zStream), [&](const SeenRecord& r) {
        if (r.opcode == TKE_Bounding_Info) {
            auto& b = static_cast<TK_Bounding&>(*r.handler);
            bounds.assign(b.Values, b.Values + 6);
        } else if (r.opcode == TKE_View) {
            views += static_cast<TK_Camera&>(*r.handler).GetName();
        }
    });
    const std::string order = opcodes(seen);
    EXPECT_EQ(order.substr(0, 8), ";I;IZB}(") << order;
    EXPECT_EQ(bounds, (std::vector<float>{-1, -2, -3, 4, 5, 6}));
    EXPECT_EQ(views, "start");
}

}  // namespace
