// A whole DWFx package: written by our parts through the OPC package, checked by outside
// readers, read back into fresh objects, and hostile variants of it read without harm.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DWFXTestUtil.h"
#include "dwf/dwfx/Constants.h"
#include "dwf/dwfx/CustomProperties.h"
#include "dwf/dwfx/DWFProperties.h"
#include "dwf/dwfx/DocumentSequence.h"
#include "dwf/dwfx/FixedPageResourceExtractor.h"
#include "dwf/opc/Constants.h"
#include "dwf/opc/Package.h"
#include "dwf/opc/PhysicalLayer.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/BufferOutputStream.h"
#include "ostrel/Exception.h"
#include "ostrel/UUID.h"
#include "ostrel/XMLSerializer.h"
#include "support/TestSupport.h"

using namespace Ostrel;
using namespace Parvane;

namespace {

// A part whose content is bytes held by the test.
class BytesPart : public OPCPart {
public:
    // The initializer list copies sBytes into _sBytes before the body runs, and the stream reads
    // from _sBytes. Callers may therefore pass temporaries, such as the string fixedPage()
    // returns.
    BytesPart(const char* zPath, const char* zName, const std::string& sBytes) : _sBytes(sBytes) {
        setPath(DWFString(zPath));
        setName(DWFString(zName));
        setInputStream(new DWFBufferInputStream(_sBytes.data(), _sBytes.size()), 0, true);
    }

private:
    // Backing bytes of the part's input stream. Changing this string after construction could move
    // the buffer that the stream points into.
    std::string _sBytes;
};

// A fixed page with two resources carried inline and some page content around them.
std::string fixedPage() {
    // Builds the page with the library's own serializer into a memory buffer, and every
    // startElement is closed by a matching endElement. The two Canvas elements named dwfresource_*
    // are the resources that the walker's _page asks the extractor for. The Path before them is
    // page content, and kExpected shows it in neither resource.
    DWFUUID oIds;
    DWFXMLSerializer oSerializer(oIds);
    DWFBufferOutputStream oBuffer;
    oSerializer.attach(oBuffer);
    oSerializer.emitXMLHeader();
    oSerializer.startElement(DWFString("FixedPage"));
    oSerializer.addAttribute(DWFString("Width"), 100);
    oSerializer.addAttribute(DWFString("Height"), 200);
    oSerializer.startElement(DWFString("Path"));
    oSerializer.addAttribute(DWFString("Data"), DWFString("M 0,0 L 10,10"));
    oSerializer.endElement();
    oSerializer.startElement(DWFString("Canvas"));
    oSerializer.addAttribute(DWFString("Name"), DWFString("dwfresource_Objects"));
    oSerializer.startElement(DWFString("ObjectDefinition"));
    oSerializer.addAttribute(DWFString("version"), DWFString("1.0"));
    oSerializer.startElement(DWFString("Property"));
    oSerializer.addAttribute(DWFString("name"), DWFString("Part"));
    // The ampersand is written escaped, and kExpected expects "&amp;" to come through extraction
    // unchanged.
    oSerializer.addAttribute(DWFString("value"), DWFString("Bolt & nut"));
    oSerializer.endElement();
    oSerializer.endElement();
    oSerializer.endElement();
    oSerializer.startElement(DWFString("Canvas"));
    oSerializer.addAttribute(DWFString("Name"), DWFString("dwfresource_Presentation"));
    // A nameless Canvas nested inside a resource canvas counts as content. The presentation
    // resource read back is this whole inner Canvas with its View.
    oSerializer.startElement(DWFString("Canvas"));
    oSerializer.startElement(DWFString("View"));
    oSerializer.addAttribute(DWFString("label"), DWFString("Front"));
    oSerializer.endElement();
    oSerializer.endElement();
    oSerializer.endElement();
    oSerializer.endElement();
    oSerializer.detach();
    // The byte count is passed explicitly, so the text is copied exactly as written.
    return std::string(static_cast<const char*>(oBuffer.rawBuffer()), oBuffer.bytes());
}

// Writes the package every test here reads: a sequence of two documents, the first with its
// properties, resources of three roles and a fixed page.
void writePackage(const std::string& sPath) {
    // Every part is handed to the package, which serializes the parts and their relationships into
    // a zip archive at sPath. Both tests write this package and then read it only through Walker
    // and outside tools.
    OPCPackage oPackage;
    oPackage.coreProperties()->setTitle(DWFString("Two documents"));
    oPackage.coreProperties()->setCreator(DWFString("dwfx tests"));
    OPCContentTypes* pTypes = oPackage.contentTypes();
    // The parts added below use these five extensions. The Python check fails for any member whose
    // extension has no default and whose name has no override.
    pTypes->addDefault(DWFString("xml"), DWFString("application/xml"));
    pTypes->addDefault(DWFString("dwfseq"), DWFString("application/xml"));
    pTypes->addDefault(DWFString("fpage"), DWFString("application/xml"));
    pTypes->addDefault(DWFString("w3d"), DWFString("application/octet-stream"));
    pTypes->addDefault(DWFString("png"), DWFString("image/png"));

    DWFXDWFDocumentSequence* pSequence = new DWFXDWFDocumentSequence;
    DWFXDWFDocument* pFirst = new DWFXDWFDocument;
    pFirst->setPath(DWFString("/dwf/documents/A"));
    pFirst->setName(DWFString("manifest.xml"));
    // The stream reads this text in place, so it is static and stays valid for as long as the
    // stream can be read.
    static const std::string kManifest = "<?xml version=\"1.0\" encoding=\"utf-8\" ?><Manifest name=\"A\"/>";
    pFirst->setInputStream(new DWFBufferInputStream(kManifest.data(), kManifest.size()), 0, true);
    DWFXDWFDocument* pSecond = new DWFXDWFDocument;
    pSecond->setPath(DWFString("/dwf/documents/B"));
    pSecond->setName(DWFString("manifest.xml"));
    static const std::string kManifestB = "<?xml version=\"1.0\" encoding=\"utf-8\" ?><Manifest name=\"B\"/>";
    pSecond->setInputStream(new DWFBufferInputStream(kManifestB.data(), kManifestB.size()), 0, true);
    // The sequence observes its documents: the package's part list owns them.
    pSequence->addDocument(pFirst, false);
    pSequence->addDocument(pSecond, false);

    DWFXDWFProperties* pProperties = new DWFXDWFProperties;
    pProperties->setPath(DWFString("/dwf"));
    pProperties->setName(DWFString("DWFProperties.xml"));
    pProperties->setSourceProductName(DWFString("dwfx tests"));
    // Read back by Walker as "format 7.25", and checked by name in the Python output.
    pProperties->setDWFFormatVersion(DWFString("7.25"));
    // Stored as a text and written under the property name _PasswordEncryptedDocument, as the
    // Python check shows.
    pProperties->setPasswordEncryptedDocument(DWFString("false"));
    DWFXCustomProperties* pCustom = new DWFXCustomProperties;
    pCustom->setPath(DWFString("/dwf"));
    pCustom->setName(DWFString("CustomProperties.xml"));
    // The arguments run name, value, category. The walker prints category/name=value units, so
    // this property has no units and its line ends in a space in kExpected.
    pCustom->addProperty(DWFString("Project"), DWFString("Bridge"), DWFString("General"));
    // The two extra arguments are type and units; only the units, "m", reach the walker's line.
    pCustom->addProperty(DWFString("Span"), DWFString("120"), DWFString("Size"), DWFString("int"), DWFString("m"));

    // Four parts share one section folder. The walker reports the descriptor, model and thumbnail
    // as 20, 7 and 6 bytes.
    OPCPart* pDescriptor = new BytesPart("/dwf/documents/A/sections/S1", "descriptor.xml", "<Section name=\"S1\"/>");
    // The length 7 is given because the bytes contain a NUL, where the literal alone would end
    // after three bytes.
    OPCPart* pModel = new BytesPart("/dwf/documents/A/sections/S1", "model.w3d", std::string("W3D\0\x01\x02\xFF", 7));
    OPCPart* pThumbnail = new BytesPart("/dwf/documents/A/sections/S1", "thumb.png", "\x89PNG\r\n");
    OPCPart* pPage = new BytesPart("/dwf/documents/A/sections/S1", "page.fpage", fixedPage());

    // Passing true leaves every part owned by the package, which is why the sequence above only
    // observes its documents.
    for (OPCPart* p : std::vector<OPCPart*>{pSequence, pFirst, pSecond, pProperties, pCustom, pDescriptor, pModel,
                                            pThumbnail, pPage}) {
        oPackage.addPart(p, true);
    }
    // Root relationships: these three plus the core properties relationship that the walker meets
    // first, so the root relationships part holds four.
    oPackage.addRelationship(pSequence, DWFString(DWFXXML::kDocumentSequenceRelationshipType));
    oPackage.addRelationship(pProperties, DWFString(DWFXXML::kDWFPropertiesRelationshipType));
    oPackage.addRelationship(pCustom, DWFString(DWFXXML::kCustomPropertiesRelationshipType));
    // Document A gets six relationships. Document B gets none, so the walker prints only B's own
    // line.
    pFirst->addRelationship(pProperties, DWFString(DWFXXML::kDWFPropertiesRelationshipType));
    pFirst->addRelationship(pCustom, DWFString(DWFXXML::kCustomPropertiesRelationshipType));
    // lookup maps a role name to its relationship type. The walker calls it with the type to print
    // the role again.
    pFirst->addRelationship(pDescriptor, *DWFXXML::lookup(DWFString("descriptor")));
    pFirst->addRelationship(pModel, *DWFXXML::lookup(DWFString("3d streaming graphics")));
    pFirst->addRelationship(pThumbnail, *DWFXXML::lookup(DWFString("thumbnail")));
    // The fixed page hangs on the section relationship type, which the walker sends to _page
    // rather than treating it as a plain resource.
    pFirst->addRelationship(pPage, DWFString(DWFXXML::kSectionRelationshipType));

    DWFZipFileDescriptor oZip(DWFFile(sPath.c_str()), 6);
    // The zip is opened before the writer is built over it, and closed only after serialize has
    // written every part.
    oZip.open();
    OPCZipFileWriter oWriter(oZip);
    oPackage.serialize(oWriter);
    oZip.close();
}

// The archive entry of a part name.
DWFString entryOf(const DWFString& zPartName) { return zPartName.substring(1); }

// Puts the part name's folder and file name into the part.
void name(OPCPart& rPart, const DWFString& zPartName) {
    const long iSlash = zPartName.findLast(u'/');
    rPart.setPath(zPartName.substring(0, static_cast<std::size_t>(iSlash)));
    rPart.setName(zPartName.substring(static_cast<std::size_t>(iSlash) + 1));
}

// Reads a DWFx package the way its relationships lead, into fresh objects, and describes
// what it found one line at a time. Every target is resolved as a part name first; a
// target that names no part is reported and never looked up. Parts that fail to parse are
// reported and the walk goes on.
class Walker {
public:
    // Only the reader is built here and the archive is opened in walk(), so a file that is not a
    // readable zip raises from walk().
    explicit Walker(const std::string& sPath) {
        _pReader = new OPCZipFileReader(new DWFZipFileDescriptor(DWFFile(sPath.c_str()), DWFZipFileDescriptor::kModeRead));
    }
    // The reader is created with new in the constructor and deleted only here.
    ~Walker() { delete _pReader; }

    // Starts at the root relationships and dispatches each one by type: sequences lead to
    // documents, and documents lead to their own relationships. Nothing reached from a document
    // leads back to _sequence or _document, so a package whose parts point at themselves ends
    // after a bounded number of reads.
    std::string walk() {
        _pReader->open();
        OPCPackage oPackage;
        oPackage.readRelationships(_pReader);
        // relationships() may give no iterator, so the loop tests the pointer before each use.
        std::unique_ptr<OPCRelationshipIterator> pIt(oPackage.relationships());
        for (; pIt && pIt->valid(); pIt->next()) {
            OPCRelationship* pRel = pIt->get();
            // Targets resolve against the root. An empty result means the target names no part in
            // the package, and it is reported by its raw URI.
            const DWFString zName = pRel->targetPartName(DWFString("/"));
            const std::string sType = dwfxtest::utf8(pRel->type());
            if (zName.empty()) {
                _line("root: no part for " + dwfxtest::utf8(pRel->targetUri()));
            } else if (sType == DWFXXML::kDocumentSequenceRelationshipType) {
                _sequence(zName);
            } else if (sType == OPCXML::kCorePropertiesRelationshipType) {
                OPCCoreProperties oCore;
                if (_load(zName, [&](DWFInputStream& r) { oCore.loadProperties(r); })) {
                    _line("core title=" + dwfxtest::utf8(oCore.title()));
                }
            } else {
                // The type is shortened to its last path segment, so a type ending in
                // "/dwfproperties" prints as "root dwfproperties".
                _line("root " + _shortType(sType) + " " + dwfxtest::utf8(zName));
            }
        }
        return _sOut;
    }

private:
    // Returns the text after the last slash, or the whole text when it has none: "a/b/c" gives
    // "c".
    static std::string _shortType(const std::string& s) {
        const std::size_t i = s.rfind('/');
        return i == std::string::npos ? s : s.substr(i + 1);
    }

    // Every report ends with a newline, so the output compares line by line with kExpected and
    // with the substrings of the altered cases.
    void _line(const std::string& s) { _sOut += s + "\n"; }

    // Parses the part through fLoad; false (with a line) when it is missing or malformed.
    template <class F>
    bool _load(const DWFString& zName, F fLoad) {
        // A null stream from read means the entry is not in the archive.
        std::unique_ptr<DWFInputStream> pStream(_pReader->read(entryOf(zName)));
        if (!pStream) {
            _line("missing " + dwfxtest::utf8(zName));
            return false;
        }
        // Only DWFException is turned into a "malformed" line; any other exception leaves the
        // walk. Whatever fLoad stored before failing stays in the caller's object.
        try {
            fLoad(*pStream);
        } catch (const DWFException&) {
            _line("malformed " + dwfxtest::utf8(zName));
            return false;
        }
        return true;
    }

    void _sequence(const DWFString& zName) {
        DWFXDWFDocumentSequence oSequence;
        // Giving the sequence its path makes relative references resolve against the sequence's
        // own folder.
        name(oSequence, zName);
        _line("sequence " + dwfxtest::utf8(zName));
        // The result of _load is not checked. References read before a parse failure are still
        // walked, and a missing part leaves both lists empty.
        _load(zName, [&](DWFInputStream& r) { oSequence.loadSequence(r); });
        std::unique_ptr<DWFXStringIterator> pNames(oSequence.manifestPartNames());
        std::unique_ptr<DWFXStringIterator> pURIs(oSequence.manifestURIs());
        // Both iterators advance together, and each part name is the resolution of the URI at the
        // same position. An empty name is reported by its URI and never opened.
        for (; pNames->valid(); pNames->next(), pURIs->next()) {
            if (pNames->get().empty()) {
                _line("document: no part for " + dwfxtest::utf8(pURIs->get()));
            } else {
                _document(pNames->get());
            }
        }
    }

    // Naming the document gives it the uri its relationships resolve against and the relationships
    // part to read. For "/dwf/documents/A/manifest.xml" that part is entry
    // "dwf/documents/A/_rels/manifest.xml.rels". The manifest itself is never read, so a deleted
    // manifest still gets its line, and a document without a relationships part yields only that
    // line.
    void _document(const DWFString& zName) {
        DWFXDWFDocument oDocument;
        name(oDocument, zName);
        _line("document " + dwfxtest::utf8(zName));
        std::unique_ptr<DWFInputStream> pRels(_pReader->read(entryOf(oDocument.relationshipUri())));
        if (!pRels) {
            return;
        }
        try {
            // After a parse failure, the relationships loaded before it are still walked.
            oDocument.loadRelationships(*pRels);
        } catch (const DWFException&) {
            _line("malformed relationships of " + dwfxtest::utf8(zName));
        }
        std::unique_ptr<OPCRelationshipIterator> pIt(oDocument.relationships());
        for (; pIt && pIt->valid(); pIt->next()) {
            OPCRelationship* pRel = pIt->get();
            // Relative targets resolve against the document's uri. An empty name means the target
            // is not a plain part name inside the package.
            const DWFString zTarget = pRel->targetPartName(oDocument.uri());
            const std::string sType = dwfxtest::utf8(pRel->type());
            if (zTarget.empty()) {
                _line("  no part for " + dwfxtest::utf8(pRel->targetUri()));
            } else if (sType == DWFXXML::kDWFPropertiesRelationshipType) {
                DWFXDWFProperties oProperties;
                // Values missing from the part print as empty texts, as in "format , source ,
                // encrypted ".
                if (_load(zTarget, [&](DWFInputStream& r) { oProperties.loadProperties(r); })) {
                    _line("  dwf properties: format " + dwfxtest::utf8(oProperties.dwfFormatVersion()) + ", source " +
                          dwfxtest::utf8(oProperties.sourceProductName()) + ", encrypted " +
                          dwfxtest::utf8(oProperties.passwordEncryptedDocument()));
                }
            } else if (sType == DWFXXML::kCustomPropertiesRelationshipType) {
                DWFXCustomProperties oCustom;
                if (_load(zTarget, [&](DWFInputStream& r) { oCustom.loadProperties(r); })) {
                    // Properties come back in the order the written package holds them, so
                    // General/Project prints before Size/Span.
                    std::unique_ptr<DWFIterator<DWFProperty*> > p(oCustom.getPropertiesInOrder());
                    for (; p->valid(); p->next()) {
                        DWFProperty* q = p->get();
                        _line("  custom " + dwfxtest::utf8(q->category()) + "/" + dwfxtest::utf8(q->name()) + "=" +
                              dwfxtest::utf8(q->value()) + " " + dwfxtest::utf8(q->units()));
                    }
                }
            } else if (sType == DWFXXML::kSectionRelationshipType) {
                _page(zTarget);
            } else if (const DWFString* pRole = DWFXXML::lookup(pRel->type())) {
                std::unique_ptr<DWFInputStream> p(_pReader->read(entryOf(zTarget)));
                _line("  resource " + dwfxtest::utf8(*pRole) + " " + dwfxtest::utf8(zTarget) + " " +
                      (p ? std::to_string(dwfxtest::readAll(*p).size()) + " bytes" : std::string("missing")));
            } else {
                // Unknown types print with the shortened type and are not opened.
                _line("  other " + _shortType(sType) + " " + dwfxtest::utf8(zTarget));
            }
        }
    }

    void _page(const DWFString& zName) {
        DWFInputStream* pStream = _pReader->read(entryOf(zName));
        // A missing page gets its own line and no extraction.
        if (pStream == nullptr) {
            _line("  missing page " + dwfxtest::utf8(zName));
            return;
        }
        DWFXFixedPageResourceExtractor oExtractor(pStream, true);
        try {
            // A parse failure is reported, but the resources found before it are still asked for
            // below. A page cut short keeps dwfresource_Objects and loses
            // dwfresource_Presentation.
            oExtractor.parse();
        } catch (const DWFException&) {
            _line("  malformed page " + dwfxtest::utf8(zName));
        }
        // dwfresource_None is never written, so asking for it checks that an unknown resource name
        // yields no stream and no line.
        for (const char* z : {"dwfresource_Objects", "dwfresource_Presentation", "dwfresource_None"}) {
            std::unique_ptr<DWFInputStream> p(oExtractor.getResourceStream(DWFString(z)));
            if (p) {
                _line("  page " + std::string(z) + " " + dwfxtest::readAll(*p));
            }
        }
    }

    // Owned by the walker and opened by walk().
    OPCZipFileReader* _pReader;
    std::string _sOut;
};

// The full walk of the written package, in root relationship order: core properties, then the
// sequence with both documents, then the two root property parts, which are only named. Only
// document A has relationships, so B stands alone.
const char* const kExpected =
    "core title=Two documents\n"
    "sequence /DWFDocumentSequence.dwfseq\n"
    "document /dwf/documents/A/manifest.xml\n"
    "  dwf properties: format 7.25, source dwfx tests, encrypted false\n"
    "  custom General/Project=Bridge \n"
    "  custom Size/Span=120 m\n"
    "  resource descriptor /dwf/documents/A/sections/S1/descriptor.xml 20 bytes\n"
    "  resource 3d streaming graphics /dwf/documents/A/sections/S1/model.w3d 7 bytes\n"
    "  resource thumbnail /dwf/documents/A/sections/S1/thumb.png 6 bytes\n"
    "  page dwfresource_Objects <ObjectDefinition version=\"1.0\"><Property name=\"Part\" value=\"Bolt &amp; nut\"/>"
    "</ObjectDefinition>\n"
    "  page dwfresource_Presentation <Canvas><View label=\"Front\"/></Canvas>\n"
    "document /dwf/documents/B/manifest.xml\n"
    "root dwfproperties /dwf/DWFProperties.xml\n"
    "root customproperties /dwf/CustomProperties.xml\n";

}  // namespace

// Writes the package and checks it with Python's zipfile and ElementTree, and with xmllint when it
// is installed. Then reads it back through Walker.
TEST(DWFXPackageTest, WrittenPackageOpensOutsideAndReadsBackIntoFreshObjects) {
    testsupport::TempDir oDir;
    const std::string sPath = oDir.file("two.dwfx");
    writePackage(sPath);

    // Outside: every member is listed in the content types, every XML part parses, every
    // internal relationship target is a member.
    std::string sOut;
    // The script exits non-zero on any failed assert, and its printed lines are compared exactly
    // below. Relationship targets resolve from the folder above each _rels folder, or from the
    // archive root when they begin with a slash.
    ASSERT_EQ(testsupport::runPython(R"(
import posixpath, sys, zipfile, xml.etree.ElementTree as ET
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
names = set(z.namelist())
CT = '{http://schemas.openxmlformats.org/package/2006/content-types}'
R = '{http://schemas.openxmlformats.org/package/2006/relationships}'
types = ET.fromstring(z.read('[Content_Types].xml'))
defaults = {d.get('Extension').lower(): d.get('ContentType') for d in types.findall(CT + 'Default')}
overrides = {o.get('PartName'): o.get('ContentType') for o in types.findall(CT + 'Override')}
for n in sorted(names):
    if n == '[Content_Types].xml': continue
    ext = n.rsplit('.', 1)[-1].lower()
    assert '/' + n in overrides or ext in defaults, 'no content type for ' + n
    if ext in ('xml', 'rels', 'dwfseq', 'fpage'):
        ET.fromstring(z.read(n))
ours = [n for n in names if n.endswith('.rels')] + ['[Content_Types].xml', 'CoreProperties.xml',
        'DWFDocumentSequence.dwfseq', 'dwf/DWFProperties.xml', 'dwf/CustomProperties.xml']
for n in ours:
    assert z.read(n).startswith(b'<?xml version="1.0" encoding="utf-8" ?><'), 'no declaration in ' + n
count = 0
for n in sorted(names):
    if not n.endswith('.rels'): continue
    folder = posixpath.dirname(posixpath.dirname(n))
    for r in ET.fromstring(z.read(n)).findall(R + 'Relationship'):
        if r.get('TargetMode') == 'External': continue
        t = r.get('Target')
        target = posixpath.normpath(t[1:] if t.startswith('/') else posixpath.join(folder, t))
        assert target in names, n + ' -> ' + t
        count += 1
print(count, 'targets')
seq = ET.fromstring(z.read('DWFDocumentSequence.dwfseq'))
print(seq.tag)
print([m.get('Source') for m in seq])
props = ET.fromstring(z.read('dwf/DWFProperties.xml'))
print(props.tag, sorted((p.get('name'), p.get('value')) for p in props.iter('Property')))
custom = ET.fromstring(z.read('dwf/CustomProperties.xml'))
print(custom.tag, [(p.get('category'), p.get('name')) for p in custom.iter('Property')])
)", {sPath}, &sOut), 0) << sOut;
    // Twelve internal targets: four in the root relationships part, six from document A, and two
    // from the sequence, one document relationship per document.
    EXPECT_EQ(sOut,
              "12 targets\n"
              "{http://schemas.kestrin.invalid/dwfx/2006/11}DWFDocumentSequence\n"
              "['/dwf/documents/A/manifest.xml', '/dwf/documents/B/manifest.xml']\n"
              "DWFProperties [('DWFFormatVersion', '7.25'), ('SourceProductName', 'dwfx tests'), "
              "('_PasswordEncryptedDocument', 'false')]\n"
              "Properties [('General', 'Project'), ('Size', 'Span')]\n");
    // xmllint runs only where it is installed, on files unzipped into a fresh folder. --nonet
    // keeps it from fetching anything while parsing.
    if (testsupport::haveTool("xmllint")) {
        std::string sLint;
        EXPECT_EQ(testsupport::run("cd " + oDir.path() + " && mkdir x && cd x && unzip -q ../two.dwfx && "
                                   "xmllint --noout --nonet DWFDocumentSequence.dwfseq dwf/*.xml "
                                   "dwf/documents/A/sections/S1/page.fpage _rels/.rels dwf/documents/A/_rels/*.rels",
                                   &sLint),
                  0)
            << sLint;
    }

    // The read-back output must equal kExpected exactly.
    EXPECT_EQ(Walker(sPath).walk(), kExpected);
}

// Builds altered copies of the good package in Python and checks that the walker reports each
// problem as a line of output instead of failing. Then checks that two broken archives raise
// DWFException.
TEST(DWFXPackageTest, HostilePackagesAreReadWithoutHarm) {
    testsupport::TempDir oDir;
    const std::string sGood = oDir.file("good.dwfx");
    writePackage(sGood);

    // Each case names its change, the Python statements that make it, the texts the walk must
    // contain, and the texts it must not.
    struct tCase {
        const char* zName;
        std::string sChange;  // Python over `parts`, the entry -> bytes map of the good package
        std::vector<std::string> oPresent;
        std::vector<std::string> oAbsent;
    };
    // Document A's relationships part, as its name resolves in the archive.
    const std::string kDocRels = "dwf/documents/A/_rels/manifest.xml.rels";
    // The walker never reads the content types, so deleting them leaves kExpected whole. In the
    // cycle case the sequence points at itself and its relationships point at the sequence and at
    // relationships parts; the walk must finish in one pass with empty property values. Targets
    // that leave the package, are percent-encoded, use backslashes, double a slash, carry a query
    // or are external name no part, so no "missing" line appears. The nested entities would expand
    // to 16^6 characters and must be reported as malformed.
    const std::vector<tCase> kCases = {
        {"missing content types", "del parts['[Content_Types].xml']", {kExpected}, {}},
        {"dangling targets",
         "del parts['dwf/documents/B/manifest.xml']; del parts['dwf/DWFProperties.xml']; "
         "del parts['dwf/documents/A/sections/S1/model.w3d']; del parts['dwf/documents/A/sections/S1/page.fpage']",
         {"document /dwf/documents/B/manifest.xml\n", "missing /dwf/DWFProperties.xml\n",
          "  resource 3d streaming graphics /dwf/documents/A/sections/S1/model.w3d missing\n",
          "  missing page /dwf/documents/A/sections/S1/page.fpage\n"},
         {"dwf properties:"}},
        {"a missing sequence", "del parts['DWFDocumentSequence.dwfseq']",
         {"sequence /DWFDocumentSequence.dwfseq\nmissing /DWFDocumentSequence.dwfseq\n"}, {"document "}},
        {"cycles: the sequence lists itself, a document's relationships point at itself and at a relationships part",
         "parts['DWFDocumentSequence.dwfseq'] = b'<DWFDocumentSequence><ManifestReference Source=\"/DWFDocumentSequence.dwfseq\"/>"
         "<ManifestReference Source=\"DWFDocumentSequence.dwfseq\"/></DWFDocumentSequence>'; "
         "parts['_rels/DWFDocumentSequence.dwfseq.rels'] = b'<Relationships><Relationship Id=\"a\" Type=\"" +
             std::string(DWFXXML::kDWFPropertiesRelationshipType) +
             "\" Target=\"DWFDocumentSequence.dwfseq\"/><Relationship Id=\"b\" Type=\"" +
             DWFXXML::kCustomPropertiesRelationshipType +
             "\" Target=\"_rels/DWFDocumentSequence.dwfseq.rels\"/><Relationship Id=\"c\" Type=\"" +
             DWFXXML::kSectionRelationshipType + "\" Target=\"/_rels/.rels\"/></Relationships>'",
         {"document /DWFDocumentSequence.dwfseq\n  dwf properties: format , source , encrypted \n"},
         {"dwf/documents/A"}},
        {"targets and references leaving the package name no part",
         "parts['DWFDocumentSequence.dwfseq'] = b'<S><ManifestReference Source=\"../../etc/passwd\"/>"
         "<ManifestReference Source=\"/dwf/documents/A/manifest.xml\"/><ManifestReference Source=\"file:///etc/hosts\"/></S>'; "
         "parts['" + kDocRels + "'] = b'<Relationships>"
         "<Relationship Id=\"a\" Type=\"" + std::string(DWFXXML::kDWFPropertiesRelationshipType) +
             "\" Target=\"../../../../../etc/passwd\"/>"
             "<Relationship Id=\"b\" Type=\"x\" Target=\"%2e%2e/%2e%2e/%2e%2e/%2e%2e/etc/passwd\"/>"
             "<Relationship Id=\"c\" Type=\"x\" Target=\"C:\\\\Windows\\\\win.ini\"/>"
             "<Relationship Id=\"d\" Type=\"x\" Target=\"sections//S1/descriptor.xml\"/>"
             "<Relationship Id=\"e\" Type=\"x\" Target=\"https://example.com/x\" TargetMode=\"External\"/>"
             "<Relationship Id=\"f\" Type=\"x\" Target=\"sections/S1/descriptor.xml?x\"/>"
             "</Relationships>'; "
             "parts['_rels/.rels'] = parts['_rels/.rels'].replace(b'Target=\"/dwf/DWFProperties.xml\"', b'Target=\"/../x\"')",
         {"document: no part for ../../etc/passwd\n", "document: no part for file:///etc/hosts\n",
          "  no part for ../../../../../etc/passwd\n", "  no part for %2e%2e/%2e%2e/%2e%2e/%2e%2e/etc/passwd\n",
          "  no part for C:\\Windows\\win.ini\n", "  no part for sections//S1/descriptor.xml\n",
          "  no part for https://example.com/x\n", "  no part for sections/S1/descriptor.xml?x\n",
          "root: no part for /../x\n"},
         {"missing"}},
        {"wrong roots and foreign elements",
         "parts['DWFDocumentSequence.dwfseq'] = b'<html><body>no sequence</body></html>'; "
         "parts['dwf/DWFProperties.xml'] = b'<Relationships><Relationship Target=\"x\"/></Relationships>'",
         {"sequence /DWFDocumentSequence.dwfseq\nroot dwfproperties"}, {"document "}},
        {"properties under a wrong root are still properties",
         "parts['dwf/DWFProperties.xml'] = b'<Other><deep><Property name=\"DWFFormatVersion\" value=\"7.5\"/></deep></Other>'",
         {"  dwf properties: format 7.5, source , encrypted \n"}, {}},
        {"malformed parts",
         "parts['dwf/CustomProperties.xml'] = b'<Properties><Property name=\"a\"'; "
         "parts['dwf/documents/A/sections/S1/page.fpage'] = parts['dwf/documents/A/sections/S1/page.fpage'][:-30]; "
         "parts['dwf/documents/B/_rels/manifest.xml.rels'] = b'<Relationships><Relationship Target=\"x\" Target=\"y\"/>'",
         {"malformed /dwf/CustomProperties.xml\n", "  malformed page /dwf/documents/A/sections/S1/page.fpage\n",
          "  page dwfresource_Objects <ObjectDefinition", "malformed relationships of /dwf/documents/B/manifest.xml\n"},
         {"custom ", "dwfresource_Presentation"}},
        {"entity expansion in a part",
         "parts['dwf/DWFProperties.xml'] = b'<!DOCTYPE P [<!ENTITY a \"aaaaaaaaaaaaaaaa\">"
         "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
         "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
         "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">]><P><Property name=\"DWFFormatVersion\" value=\"&f;\"/></P>'",
         {"malformed /dwf/DWFProperties.xml\n"}, {"dwf properties:"}},
    };

    // All altered packages come from one Python run. argv[1] is the good package and argv[i + 2]
    // is the output of case i. Each case rebuilds parts from the good archive, so changes never
    // accumulate.
    std::string sScript = R"(
import sys, zipfile
good = zipfile.ZipFile(sys.argv[1])
cases = sys.argv[2:]
)";
    std::vector<std::string> oArgs{sGood};
    for (std::size_t i = 0; i < kCases.size(); ++i) {
        const std::string sOut = oDir.file("case" + std::to_string(i) + ".dwfx");
        oArgs.push_back(sOut);
        sScript += "parts = {n: good.read(n) for n in good.namelist()}\n" + kCases[i].sChange +
                   "\nwith zipfile.ZipFile(sys.argv[" + std::to_string(i + 2) +
                   "], 'w', zipfile.ZIP_DEFLATED) as z:\n    for n, b in parts.items(): z.writestr(n, b)\n";
    }
    std::string sPython;
    ASSERT_EQ(testsupport::runPython(sScript, oArgs, &sPython), 0) << sPython;

    // oArgs[i + 1] is the package written for case i, since oArgs[0] is the good one.
    for (std::size_t i = 0; i < kCases.size(); ++i) {
        const std::string sRead = Walker(oArgs[i + 1]).walk();
        for (const std::string& s : kCases[i].oPresent) {
            EXPECT_NE(sRead.find(s), std::string::npos) << kCases[i].zName << ": no\n" << s << "\nin\n" << sRead;
        }
        for (const std::string& s : kCases[i].oAbsent) {
            EXPECT_EQ(sRead.find(s), std::string::npos) << kCases[i].zName << ": unexpected " << s << " in\n" << sRead;
        }
    }

    // Not a zip archive at all, and one cut inside its central directory.
    const std::string sNotZip = oDir.file("not.dwfx"), sCut = oDir.file("cut.dwfx");
    // Neither file is a readable zip. One holds only text, and the other loses its last 40 bytes,
    // which removes the end record of its central directory.
    testsupport::writeFile(sNotZip, std::string("(DWF V06.00)PK not really"));
    std::vector<unsigned char> oBytes = testsupport::readFile(sGood);
    oBytes.resize(oBytes.size() - 40);
    testsupport::writeFile(sCut, oBytes);
    for (const std::string& s : {sNotZip, sCut}) {
        // Opening happens in walk(), so both files must raise DWFException there.
        EXPECT_THROW(Walker(s).walk(), DWFException) << s;
    }
}
