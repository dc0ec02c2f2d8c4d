// A plot with an embedded font and a thumbnail published into a DWF 6 package with the DWF 6
// package publisher, checked by outside tools (head, unzip, 7z, Python's zipfile and
// ElementTree, xmllint).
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

// The plot carries a W2D stream, an embedded font, a PNG thumbnail and one property. The block
// writes the package, and the checks after it read the finished file from disk.
TEST(DWF6PackagePublisher, PlotWithEmbeddedFontPassesTheOutsideCheck) {
    testsupport::TempDir oOut;
    const std::string zPath = oOut.file("plot.dwf");
    static const char kW2D[] = "(W2D V06.00)(Viewport 0 0 100 100)";
    // FixedFont::embed sets this flag, so it stays false if publishing never asked the font to
    // embed its bytes.
    bool bEmbedded = false;
    {
        DWF6PackagePublisher oPublisher{Ostrel::DWFFile(DWFString(zPath.c_str()))};
        // The fifth argument, "First sheet", comes back in the descriptor as the _Label property.
        DWFPlot oPlot(DWFString("Sheet 1"), DWFString("CAD"), DWFString("sheet-1"), DWFString("sheet1.dwg"),
                      DWFString("First sheet"));
        // The descriptor must report these as the graphic's extents "0 0 100 100" and its clip as
        // "10 10 90 90".
        const double adExtents[4] = {0, 0, 100, 100};
        const double adClip[4] = {10, 10, 90, 90};
        // Of the paper, only the 297 by 210 width and height are checked, in the descriptor's
        // Paper element.
        const DWFPaper oPaper(297, 210, 0, 0x00FFFFFFu, nullptr, true);
        oPlot.configure(oPaper, nullptr, adExtents, adClip);
        oPlot.attach(new Ostrel::DWFBufferInputStream(kW2D, sizeof kW2D - 1), true);
        oPlot.embedFont(new DWFEmbeddedFont(new impltest::FixedFont(bEmbedded)));
        // Colour depth 24 and a 2 by 2 size. The descriptor must give the thumbnail extents "0 0 2
        // 2" and point its parentObjectId at the graphic's objectId.
        DWFImage* pThumbnail = new DWFImage(DWFString("image/png"), DWFImage::eThumbnail, 24, 2, 2);
        pThumbnail->attach(new Ostrel::DWFBufferInputStream(impltest::kPNG, sizeof impltest::kPNG), true);
        oPlot.addResource(pThumbnail);
        oPlot.addProperty(DWFString("Scale"), DWFString("1:50"), DWFString("Plot"));

        // The plot is published into the publisher first, and then the publisher's own publish
        // writes the file.
        oPlot.publish(oPublisher);
        oPublisher.publish();
    }
    EXPECT_TRUE(bEmbedded);

    // A plot alone, with no content, is a version 6.00 package without a type marker.
    EXPECT_EQ("(DWF V06.00)", packagecheck::header(zPath));
    packagecheck::expectZipToolsAccept(zPath);
    packagecheck::expectWellFormedAndConsistent(zPath);
    const std::vector<packagecheck::Member> oMembers = packagecheck::members(zPath);
    // The five members are the manifest, the descriptor and three resources. The Python check
    // fixes the resource order as thumbnail, font, graphics, so the last member is the W2D stream.
    ASSERT_EQ(5u, oMembers.size());
    EXPECT_EQ("manifest.xml", oMembers[0].zName);
    // Members of a section are named section\member, so the text before the first backslash is the
    // section name.
    const std::string zSection = oMembers[1].zName.substr(0, oMembers[1].zName.find('\\'));
    EXPECT_TRUE(std::regex_match(zSection, std::regex(R"(com\.velmora\.dwf\.ePlot_[0-9A-F-]{36})"))) << zSection;
    EXPECT_EQ(zSection + "\\descriptor.xml", oMembers[1].zName);
    EXPECT_EQ(std::string(kW2D), packagecheck::member(zPath, oMembers[4].zName));

    // The script takes names[1] as the descriptor and maps each role to its element, so a role
    // that appears twice keeps only its last element.
    impltest::expectPackage(zPath, R"PY(
names = [i.filename for i in z.infolist()]
desc = ET.fromstring(z.read(names[1]))
P = '{DWF-ePlot:1.2}'
if desc.tag != P + 'Page' or desc.get('name') != 'Sheet 1' or desc.get('version') != '1.2':
    problems.append('descriptor root %r %r' % (desc.tag, desc.attrib))
paper = desc.find(P + 'Paper')
if paper is None or paper.get('width') != '297' or paper.get('height') != '210':
    problems.append('paper %r' % (paper.attrib if paper is not None else None))
res = dict((r.get('role'), r) for r in desc.iter() if r.get('role'))
g = res.get('2d streaming graphics')
if g is None or g.get('mime') != 'application/x-w2d' or g.get('extents') != '0 0 100 100' or g.get('clip') != '10 10 90 90':
    problems.append('graphic resource %r' % (g.attrib if g is not None else None))
f = res.get('font')
if f is None or f.get('canonicalName') != 'Sans' or f.get('logfontName') != 'Sans Regular' or f.get('request') != '2':
    problems.append('font resource %r' % (f.attrib if f is not None else None))
elif z.read(f.get('href')) != b'FONTDATA':
    problems.append('font bytes %r' % z.read(f.get('href')))
t = res.get('thumbnail')
if t is None or g is None or t.get('parentObjectId') != g.get('objectId') or t.get('extents') != '0 0 2 2':
    problems.append('thumbnail %r' % (t.attrib if t is not None else None))
props = dict((p.get('name'), p.get('value')) for p in desc.iter(P + 'Property'))
if props.get('Scale') != '1:50' or props.get('_Label') != 'First sheet':
    problems.append('section properties %r' % props)
order = [next(r.get('role') for r in desc.iter() if r.get('href') == n) for n in names[2:]]
if order != ['thumbnail', 'font', '2d streaming graphics']:
    problems.append('member order %r' % order)
)PY");
}
