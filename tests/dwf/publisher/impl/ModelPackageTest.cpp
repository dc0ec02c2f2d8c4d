// A model published into a DWF 6 package with the DWF 6 package publisher, checked by outside
// tools (head, unzip, 7z, Python's zipfile, zlib and ElementTree, xmllint, pngcheck), and the
// model's W3D member read back through the toolkit's own reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "dwf/mirrax/MatrixRecords.h"
#include "dwf/mirrax/W3DCamera.h"
#include "dwf/package/ContentManager.h"
#include "dwf/package/FontResource.h"
#include "dwf/package/Paper.h"
#include "dwf/package/writer/PackageCheck.h"
#include "dwf/publisher/EmbeddedFont.h"
#include "dwf/publisher/Image.h"
#include "dwf/publisher/impl/DWF6PackagePublisher.h"
#include "dwf/publisher/impl/ImplTestSupport.h"
#include "dwf/publisher/model/IncludeSegment.h"
#include "dwf/publisher/model/Model.h"
#include "dwf/publisher/model/ModelTestSupport.h"
#include "dwf/publisher/model/Segment.h"
#include "dwf/publisher/plot/Plot.h"
#include "ostrel/BufferInputStream.h"
#include "support/TestSupport.h"

using namespace Parvane;
using Ostrel::DWFString;

namespace {

// Points compare lexicographically, x first; that order picks each triangle's starting point and
// sorts the list.
typedef std::array<float, 3> Point;
typedef std::array<Point, 3> Triangle;

// A shell as triangles of points, each turned to start at its smallest point (orientation
// kept) and the list sorted: two shells with the same oriented triangles compare equal
// whatever order their points and faces were stored in.
std::vector<Triangle> triangles(const float* pPoints, int nPoints, const int* pFaces, int nFaces) {
    std::vector<Triangle> oOut;
    // Faces are read as a count followed by that many point indices, and only triangles are
    // accepted. A wrong count, or a list too short for three more indices, stops the walk and
    // returns the triangles so far, unsorted.
    for (int i = 0; i < nFaces;) {
        const int nCount = pFaces[i];
        EXPECT_EQ(3, nCount);
        if (nCount != 3 || i + 3 >= nFaces) {
            return oOut;
        }
        Triangle t;
        for (int k = 0; k < 3; ++k) {
            const int n = pFaces[i + 1 + k];
            EXPECT_LT(n, nPoints);
            t[k] = Point{pPoints[3 * n], pPoints[3 * n + 1], pPoints[3 * n + 2]};
        }
        // Rotating rather than sorting keeps the winding. For example, with scale s, face 1 2 3
        // gives (s,0,0),(0,s,0),(0,0,s). The smallest point is (0,0,s), so the triangle becomes
        // (0,0,s),(s,0,0),(0,s,0).
        std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
        oOut.push_back(t);
        // Skips the count and its three indices.
        i += 4;
    }
    // Sorting makes the result independent of the order in which faces were stored.
    std::sort(oOut.begin(), oOut.end());
    return oOut;
}

// Writes a tetrahedron scaled by fScale through the segment's shell handler; answers its
// triangles.
std::vector<Triangle> writeTetrahedron(DWFSegment& rSegment, float fScale) {
    // Point 0 is at the origin, and points 1 to 3 lie at fScale on the x, y and z axes.
    const float afPoints[12] = {0, 0, 0, fScale, 0, 0, 0, fScale, 0, 0, 0, fScale};
    // Four faces, each a count of 3 followed by three point indices, for 16 ints in all.
    const int anFaces[16] = {3, 0, 2, 1, 3, 0, 1, 3, 3, 0, 3, 2, 3, 1, 2, 3};
    TK_Shell* pShell = rSegment.getShellHandler();
    pShell->set_points(4, afPoints);
    pShell->set_faces(16, anFaces);
    // The expected triangles come from the same arrays written here, so the read-back comparison
    // checks the stored geometry against exactly what was sent.
    pShell->serialize(0);
    return triangles(afPoints, 4, anFaces, 16);
}

void writeTranslation(DWFSegment& rSegment, float fX, float fY, float fZ) {
    // An identity matrix with the translation in entries 12 to 14.
    float afMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, fX, fY, fZ, 1};
    // Serializing through the segment's handler writes one modelling matrix record; the read-back
    // counts these.
    TK_Matrix* pMatrix = rSegment.getModellingMatrixHandler();
    pMatrix->SetMatrix(afMatrix);
    pMatrix->serialize(0);
}

}  // namespace

// Builds a model with a view, a texture, an include segment used twice and a nested segment tree.
// It then checks the package layout, the XML documents and the W3D records.
TEST(DWF6PackagePublisher, PublishedModelPassesTheOutsideCheckAndReadsBack) {
    modeltest::ScopedTempFolder oModelFiles;
    testsupport::TempDir oOut;
    const std::string zPath = oOut.file("model.dwf");

    // These are filled inside the block with the triangles each tetrahedron was written with, and
    // later compared with the shells read back.
    std::vector<Triangle> oPartTriangles, oBoltTriangles;
    {
        // As the importer holds them: the manager outlives the publisher, which outlives the model.
        DWFContentManager oManager;
        DWF6PackagePublisher oPublisher{Ostrel::DWFFile(DWFString(zPath.c_str()))};
        DWFModel oModel(DWFString("Assembly"));
        oModel.open(oManager.getContent(), 2, 0, nullptr, true, false, true, 0, 0);
        W3DCamera oCamera;
        oCamera.setPosition(0, 0, 10);
        oCamera.setUpVector(0, 1, 0);
        oCamera.setField(4, 3);
        // The view's name must come back as the only ModelViewNode label of the views
        // presentation.
        oModel.createView(DWFModel::eDefaultView, DWFString("default"), oCamera);

        // Title "1", colour depth 24 and the 2 by 2 size are checked in the descriptor's texture
        // resource.
        DWFTexture* pTexture = new DWFTexture(DWFString("1"), DWFString("image/png"), 24, 2, 2);
        pTexture->attach(new Ostrel::DWFBufferInputStream(impltest::kPNG, sizeof impltest::kPNG), true);
        oModel.addResource(pTexture);

        // The bolt is written once, before the root tree, so its shell is the first one read back
        // and its segment the first one opened.
        DWFIncludeSegment oBolt = oModel.openIncludeSegment();
        oBolt.open(DWFString("Bolt"));
        oBoltTriangles = writeTetrahedron(oBolt, 0.5f);
        oBolt.close();

        DWFSegment oRoot = oModel.openSegment();
        oRoot.open(DWFString("Root"));
        // Its value "test", together with "steel" on PartA, must appear among the content
        // document's property values.
        oRoot.addProperty(DWFString("Source"), DWFString("test"), DWFString("Origin"));
        {
            DWFSegment oSub = oRoot.openSegment();
            oSub.open(DWFString("Sub"));
            // Sub carries a translation, and PartA inside it holds the larger tetrahedron, of
            // scale 2.
            writeTranslation(oSub, 1, 0, 0);
            DWFSegment oPart = oSub.openSegment();
            oPart.open(DWFString("PartA"));
            oPart.addProperty(DWFString("Material"), DWFString("steel"), DWFString("Physical"));
            oPartTriangles = writeTetrahedron(oPart, 2.0f);
            oPart.close();
            oSub.close();
        }
        const char* const azUsers[] = {"PartB", "PartC"};
        float fOffset = 5;
        // PartB and PartC each get a translation along y (5, then 10) and a reference to the bolt,
        // with no shell of their own.
        for (const char* zUser : azUsers) {
            DWFSegment oUser = oRoot.openSegment();
            oUser.open(DWFString(zUser));
            writeTranslation(oUser, 0, fOffset, 0);
            oUser.include(oBolt);
            oUser.close();
            fOffset += 5;
        }
        oRoot.close();
        oModel.close();

        // As with plots, the model is published into the publisher before the publisher writes the
        // file. Both happen inside the block, so the checks below see a finished file.
        oModel.publish(oPublisher);
        oPublisher.publish();
    }

    // A model section gives version 6.20, against 6.00 for a plot alone.
    EXPECT_EQ("(DWF V06.20)", packagecheck::header(zPath));
    packagecheck::expectZipToolsAccept(zPath);
    packagecheck::expectWellFormedAndConsistent(zPath);

    // Members in the road order; each stored with deflate (images at level 0).
    const std::vector<packagecheck::Member> oMembers = packagecheck::members(zPath);
    // The eight members are the type marker, the manifest, the content document, the descriptor,
    // then the W3D graphics, the texture and two XML resources.
    ASSERT_EQ(8u, oMembers.size());
    const std::regex kSection(R"(com\.velmora\.dwf\.eModel_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})");
    // The text before the first backslash of the descriptor's name is the section name, which
    // prefixes every member after it.
    const std::string zSection = oMembers[3].zName.substr(0, oMembers[3].zName.find('\\'));
    EXPECT_TRUE(std::regex_match(zSection, kSection)) << zSection;
    EXPECT_EQ("75E513A9-6C41-4C91-BAA6-81E593FAAC10.TYPEINFO", oMembers[0].zName);
    // The type marker member must be empty.
    EXPECT_EQ(0, oMembers[0].nSize);
    EXPECT_EQ("manifest.xml", oMembers[1].zName);
    EXPECT_TRUE(std::regex_match(oMembers[2].zName, std::regex(R"(([0-9A-Za-z+_]{22}|[0-9A-F-]{36})\.content\.xml)")))
        << oMembers[2].zName;
    EXPECT_EQ(zSection + "\\descriptor.xml", oMembers[3].zName);
    const std::string zPlain = "[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}";
    // The four backslashes in this string make the regex match one literal backslash between the
    // section and the member name.
    const std::string zFolder = zSection + "\\\\";
    EXPECT_TRUE(std::regex_match(oMembers[4].zName, std::regex(zFolder + zPlain + R"(\.w3d)"))) << oMembers[4].zName;
    EXPECT_TRUE(std::regex_match(oMembers[5].zName, std::regex(zFolder + zPlain + R"(\.png)"))) << oMembers[5].zName;
    EXPECT_TRUE(std::regex_match(oMembers[6].zName, std::regex(zFolder + zPlain + R"(\.xml)"))) << oMembers[6].zName;
    EXPECT_TRUE(std::regex_match(oMembers[7].zName, std::regex(zFolder + zPlain + R"(\.xml)"))) << oMembers[7].zName;
    for (const packagecheck::Member& rMember : oMembers) {
        // Method 8 is deflate, and no member may carry a local extra field.
        EXPECT_EQ(8, rMember.nMethod) << rMember.zName;
        EXPECT_EQ(0, rMember.nLocalExtra) << rMember.zName;
        const bool bImage = rMember.zName.size() > 4 && rMember.zName.substr(rMember.zName.size() - 4) == ".png";
        EXPECT_EQ(bImage ? 0 : 2, rMember.nFlagLevel) << rMember.zName;
    }

    // The texture member is the PNG that was attached.
    const std::string zPNG = packagecheck::member(zPath, oMembers[5].zName);
    // The texture member must be the attached PNG, byte for byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(impltest::kPNG), sizeof impltest::kPNG), zPNG);
    // pngcheck runs only where it is installed, on a copy of the member written to the temporary
    // folder.
    if (testsupport::haveTool("pngcheck")) {
        testsupport::writeFile(oOut.file("texture.png"), zPNG);
        std::string zOut;
        EXPECT_EQ(0, testsupport::run("pngcheck -q '" + oOut.file("texture.png") + "'", &zOut)) << zOut;
    }

    // The descriptor, the content document and the presentations, as a reader sees them.
    impltest::expectPackage(zPath, R"PY(
names = [i.filename for i in z.infolist()]
sec = names[3].split('\\')[0]
desc = ET.fromstring(z.read(names[3]))
E = '{DWF-eModel:1.0}'
if desc.tag != E + 'Space' or desc.get('name') != 'Assembly' or desc.get('plotOrder') != '1':
    problems.append('descriptor root %r %r' % (desc.tag, desc.attrib))
res = dict((r.get('role'), r) for r in desc.iter() if r.get('role'))
g = res.get('3d streaming graphics')
if g is None or g.get('mime') != 'application/x-w3d' or g.get('title') != 'Assembly':
    problems.append('graphic resource %r' % (g.attrib if g is not None else None))
else:
    if g.get('transform') != '1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1' or g.get('extents') is not None:
        problems.append('graphic placement %r %r' % (g.get('transform'), g.get('extents')))
    hidden = dict((p.get('name'), p.get('value')) for p in g.iter(E + 'Property') if p.get('category') == 'hidden')
    if hidden != {'_UseDefaultLighting': '1', '_PolygonHandedness': 'none', '_UseSilhouetteEdges': '1'}:
        problems.append('hidden properties %r' % hidden)
t = res.get('texture')
if t is None or t.get('title') != '1' or t.get('extents') != '0 0 2 2' or t.get('colorDepth') != '24':
    problems.append('texture %r' % (t.attrib if t is not None else None))
for role in ('content definition', 'content presentation'):
    if role not in res:
        problems.append('no %s resource' % role)

content = ET.fromstring(z.read(names[2]))
objects = {}
for o in content.iter():
    if ln(o) == 'Object':
        objects[o.get('id')] = o
labels = sorted(o.get('name') or o.get('label') or '' for o in objects.values())
if labels != ['PartA', 'PartB', 'PartC', 'Root', 'Sub']:
    problems.append('content objects %r' % labels)
values = [p.get('value') for p in content.iter() if ln(p) == 'Property']
for v in ('steel', 'test'):
    if v not in values:
        problems.append('property %r missing from the content' % v)

sc = ET.fromstring(z.read(names[6]))
nodes = [i.get('nodes') or i.get('node') for i in sc.iter() if ln(i) == 'Instance']
if len(nodes) != 5:
    problems.append('section content instances %r' % nodes)

pres = ET.fromstring(z.read(names[7]))
ids = [p.get('id') for p in pres.iter() if ln(p) == 'Presentation']
if sorted(ids) != ['m3bIKdssFUOrLj3K7vZWHg', 'mnbIKdssFUOrLj3K7vZWHg']:
    problems.append('presentations %r' % ids)
def tree(node):
    kids = [c for c in node if ln(c) == 'Nodes']
    inner = [tree(n) for k in kids for n in k]
    return (node.get('label') or '') + ('(' + ','.join(inner) + ')' if inner else '')
for p in pres.iter():
    if ln(p) == 'Presentation' and p.get('id') == 'mnbIKdssFUOrLj3K7vZWHg':
        views = [v for v in p.iter() if ln(v) == 'View']
        shape = ','.join(tree(n) for v in views for k in v if ln(k) == 'Nodes' for n in k)
        if shape != 'Root(Sub(PartA),PartB,PartC)':
            problems.append('navigation tree %r' % shape)
    if p.get('id') == 'm3bIKdssFUOrLj3K7vZWHg':
        views = [n.get('label') for n in p.iter() if ln(n) == 'ModelViewNode']
        if views != ['default']:
            problems.append('views presentation %r' % views)
)PY");

    // The W3D member: framing and zlib tail, then the records through the toolkit's reader.
    const std::string zW3D = packagecheck::member(zPath, oMembers[4].zName);
    // The first 38 bytes are plain framing. The rest must be one zlib stream whose inflated body
    // ends in 'z' and which is followed by exactly one zero byte.
    impltest::expectPackage(zPath, R"PY(
import zlib
b = z.read([n for n in z.namelist() if n.endswith('.w3d')][0])
if not (b[0] == 0x3B and b[1:8] == b'; HSF V' and re.fullmatch(rb'\d\d\.\d\d ', b[8:14]) and b[14] == 0x0A
        and b[15] == 0x49 and b[16:20] == b'\x06\x9a\x00\x00' and b[20] == 0x3B and b[21:31] == b'W3D V01.00'
        and b[31] == 0x0A and b[32] == 0x49 and b[33:37] == b'\0\0\0\0' and b[37] == 0x5A):
    problems.append('W3D opening %r' % b[:38])
d = zlib.decompressobj()
body = d.decompress(b[38:])
if not (d.eof and body.endswith(b'z') and d.unused_data == b'\x00'):
    problems.append('W3D compressed part: eof %r tail %r unused %r' % (d.eof, body[-1:], d.unused_data))
)PY");
    // Each shell read back is reduced with triangles, so it compares with what writeTetrahedron
    // returned whatever the stored point and face order.
    std::vector<std::vector<Triangle> > oShells;
    std::vector<std::string> oSegments;
    int nMatrices = 0;
    const modeltest::Recorder::Inspect oInspect = [&](const modeltest::SeenRecord& rSeen) {
        if (rSeen.opcode == TKE_Shell) {
            const TK_Shell* pShell = static_cast<const TK_Shell*>(rSeen.handler);
            oShells.push_back(triangles(pShell->GetPoints(), pShell->GetPointCount(), pShell->GetFaceList(),
                                        pShell->GetFaceListLength()));
        } else if (rSeen.opcode == TKE_Open_Segment) {
            oSegments.push_back(rSeen.name);
        } else if (rSeen.opcode == TKE_Modelling_Matrix) {
            ++nMatrices;
        }
    };
    const modeltest::Bytes oBytes(zW3D.begin(), zW3D.end());
    const std::vector<modeltest::SeenRecord> oRecords = modeltest::read_back(oBytes, oInspect);
    // The reader meets two shells: the bolt's once, although PartB and PartC both include it, and
    // PartA's.
    ASSERT_EQ(2u, oShells.size());
    EXPECT_EQ(oBoltTriangles, oShells[0]);
    EXPECT_EQ(oPartTriangles, oShells[1]);
    // One matrix each for Sub, PartB and PartC.
    EXPECT_EQ(3, nMatrices);
    // The six are Bolt's segment, Root, Sub, PartA, PartB and PartC. The bolt's segment is opened
    // under a path beginning "?Include Library/".
    ASSERT_EQ(6u, oSegments.size());
    EXPECT_EQ(0u, oSegments[0].find("?Include Library/"));
}


