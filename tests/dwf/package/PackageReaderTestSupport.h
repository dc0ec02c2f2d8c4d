#pragma once
// What the package reader tests share: a fixture whose temporary files go to a folder of its
// own, DWF 6 packages made by zip, OPC and DWFx files made by Python's zipfile.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "dwf/package/PackageTestSupport.h"
#include "dwf/package/reader/PackageReader.h"
#include "ostrel/Exception.h"
#include "support/TestSupport.h"

namespace packagereadertest {

using Parvane::DWFPackageReader;
using packagetest::ReadAll;
using packagetest::Utf8;
typedef DWFPackageReader::PackageInfo Info;

// The message of the DWFException a call raises ("" when it raises none).
template <class F>
std::string messageOf(F&& call) {
    try {
        call();
    } catch (const Ostrel::DWFException& e) {
        return Utf8(Ostrel::DWFString(e.message()));
    }
    return std::string();
}

// Reads exactly n bytes (fewer at the end of the stream).
inline std::string readSome(Ostrel::DWFInputStream& rStream, std::size_t n) {
    std::string z(n, '\0');
    std::size_t nGot = 0;
    while (nGot < n) {
        const std::size_t nRead = rStream.read(&z[nGot], n - nGot);
        if (nRead == 0) break;
        nGot += nRead;
    }
    z.resize(nGot);
    return z;
}

inline std::string text(std::size_t n, const std::string& zSeed) {
    std::string z;
    while (z.size() < n) z += zSeed + " " + std::to_string(z.size()) + "\n";
    return z;
}

// Writes the fixtures of OPC files made by Python's zipfile: a word-processing document, a
// zip without relationships, and signed documents with an XPS and with a DWF signature.
inline const char* const kOPCFixtures = R"PY(
import sys, os, zipfile
out = sys.argv[1]
R = 'http://schemas.openxmlformats.org/package/2006/relationships'
def rels(*items):
    body = ''.join('<Relationship Id="r%d" Type="%s" Target="%s"/>' % (i, t, g) for i, (t, g) in enumerate(items))
    return '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="%s">%s</Relationships>' % (R, body)
CORE = 'http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties'
DOC = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument'
core = ('<?xml version="1.0" encoding="UTF-8"?><cp:coreProperties '
        'xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" '
        'xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>Report</dc:title>'
        '<dc:creator>Ada</dc:creator></cp:coreProperties>')
docx = [('[Content_Types].xml', '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>'),
        ('_rels/.rels', rels((DOC, 'word/document.xml'), (CORE, 'docProps/core.xml'))),
        ('word/document.xml', '<w:document xmlns:w="urn:w"><w:body/></w:document>'),
        ('docProps/core.xml', core)]
def write(name, members):
    with zipfile.ZipFile(os.path.join(out, name), 'w', zipfile.ZIP_DEFLATED) as z:
        for n, data in members:
            z.writestr(n, data)
write('report.docx', docx)
write('plain.zip', [('a.txt', 'just a zip')])
SIG = 'http://schemas.openxmlformats.org/package/2006/relationships/digital-signature/signature'
def signed(name, signature):
    write(name, docx + [
        ('package/services/digital-signature/origin.psdsor', ''),
        ('package/services/digital-signature/_rels/origin.psdsor.rels',
         rels((SIG, 'notes.txt'), (SIG, '/package/services/digital-signature/xml-signature/s1.psdsxs'))),
        ('package/services/digital-signature/xml-signature/s1.psdsxs', signature)])
signed('xps-signed.docx', '<Signature xmlns="http://www.w3.org/2000/09/xmldsig#"><Object>'
       '<SignatureProperties xmlns:x="http://schemas.microsoft.com/xps/2005/06/signature-definitions"/>'
       '</Object></Signature>')
signed('dwf-signed.docx', '<Signature xmlns="http://www.w3.org/2000/09/xmldsig#"><Object/></Signature>')
write('empty-signature.docx', docx + [
    ('package/services/digital-signature/origin.psdsor', ''),
    ('package/services/digital-signature/_rels/origin.psdsor.rels', rels())])
)PY";

// Writes DWFx packages made by Python's zipfile. Each argument after the folder is
// "file|format version|password marker|variant": the root relationships lead to a document
// sequence, which names the manifest, whose relationships lead to the DWF properties (an
// absolute target) and the custom properties (a relative one); a fixed page holds two
// resources inline; the core properties hang from the root. Variants take a piece away or
// change it: "noseq" (no sequence relationship), "norefs" (a sequence without references),
// "escape" (a reference above the package root), "noprops" (no property relationships).
// The variants "probe3d", "probexml" and "probenone" give the manifest a section whose
// resources are encrypted (traditional zip encryption over raw deflate) with "pw": a 3D
// stream, an object definition beside a rights document, and nothing the password check
// looks for.
inline const char* const kDWFXFixtures = R"PY(
import sys, os, zipfile
out = sys.argv[1]
R = 'http://schemas.openxmlformats.org/package/2006/relationships'
DX = 'http://schemas.kestrin.invalid/dwfx/2007/relationships/'
CORE = 'http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties'
def rels(*items):
    body = ''.join('<Relationship Id="r%d" Type="%s" Target="%s"/>' % (i, t, g) for i, (t, g) in enumerate(items))
    return '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="%s">%s</Relationships>' % (R, body)
MANIFEST = ('<?xml version="1.0" encoding="UTF-8"?><dwf:Manifest xmlns:dwf="DWF-Manifest:7.0" '
            'dwf:version="7.0" objectId="M1"><dwf:Interfaces/></dwf:Manifest>')
PAGE = ('<FixedPage xmlns="http://schemas.microsoft.com/xps/2005/06" Width="10" Height="10">'
        '<Canvas Name="dwfresource_A"><Path Data="M 0,0 L 1,1" Fill="#FF000000"/></Canvas>'
        '<Canvas Name="other"><Path Data="M 2,2"/></Canvas>'
        '<Canvas Name="dwfresource_B"><Canvas><Glyphs UnicodeString="x"/></Canvas></Canvas>'
        '</FixedPage>')
import zlib
def zipcrypto(data, password):
    def crc(value, byte):
        return ~zlib.crc32(bytes([byte]), ~value & 0xffffffff) & 0xffffffff
    keys = [0x12345678, 0x23456789, 0x34567890]
    def update(byte):
        keys[0] = crc(keys[0], byte)
        keys[1] = ((keys[1] + (keys[0] & 0xff)) * 134775813 + 1) & 0xffffffff
        keys[2] = crc(keys[2], keys[1] >> 24)
    for c in password.encode():
        update(c)
    out = bytearray()
    for byte in data:
        t = (keys[2] | 2) & 0xffff
        out.append(byte ^ (((t * (t ^ 1)) >> 8) & 0xff))
        update(byte)
    return bytes(out)
def sealed(text):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return zipcrypto(c.compress(text.encode()) + c.flush(), 'pw')
PROBES = {
    'probe3d': [('3d streaming graphics', 'application/x-w3d-p', 'g.w3d', sealed('HSF V95.00 ' + 'x' * 3000))],
    'probexml': [('Rights Document', 'text/xml', 'rights.xml', b'<rights/>'),
                 ('3d streaming graphics', 'application/x-w3d-p', 'g.w3d', sealed('no marker here')),
                 ('object definition', 'text/xml-p', 'od.xml', sealed('<ObjectDefinition><a/></ObjectDefinition>'))],
    'probenone': [('thumbnail', 'image/png-p', 't.png', sealed('not an image'))],
}
for spec in sys.argv[2:]:
    name, version, marker, variant = spec.split('|')
    props = ['<Property name="SourceProductName" value="Kestrin tests"/>']
    if version != '-':
        props.append('<Property name="DWFFormatVersion" value="%s"/>' % version)
    if marker != '-':
        props.append('<Property name="_PasswordEncryptedDocument" value="%s"/>' % marker)
    refs = {'norefs': [], 'escape': ['../../outside/manifest.xml']}.get(
        variant, ['/dwf/documents/D1/manifest.xml', '/dwf/documents/D2/manifest.xml'])
    root = [(CORE, '/docProps/core.xml')]
    if variant != 'noseq':
        root.insert(0, (DX + 'documentsequence', '/DWFDocumentSequence.dwfseq'))
    manifest_rels = [] if variant == 'noprops' else [
        (DX + 'dwfproperties', '/DWFProperties.xml'), (DX + 'customproperties', '../../../Custom/props.xml')]
    members = [
        ('[Content_Types].xml', '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>'),
        ('_rels/.rels', rels(*root)),
        ('DWFDocumentSequence.dwfseq', '<DWFDocumentSequence xmlns="http://schemas.kestrin.invalid/dwfx/2006/11">' +
         ''.join('<ManifestReference Source="%s"/>' % r for r in refs) + '</DWFDocumentSequence>'),
        ('dwf/documents/D1/manifest.xml', MANIFEST),
        ('dwf/documents/D1/_rels/manifest.xml.rels', rels(*manifest_rels)),
        ('dwf/documents/D2/manifest.xml', MANIFEST.replace('M1', 'M2')),
        ('DWFProperties.xml', '<DWFProperties><Properties>' + ''.join(props) + '</Properties></DWFProperties>'),
        ('Custom/props.xml', '<Properties><Property name="Client" value="Acme" category="Job"/>'
                             '<Property name="Site" value="North" category="Job"/></Properties>'),
        ('dwf/documents/D1/page.fpage', PAGE),
        ('docProps/core.xml', '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" '
                              'xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>Bridge</dc:title></cp:coreProperties>'),
    ]
    if variant in PROBES:
        entries = ''.join('<dwf:Resource role="%s" mime="%s" href="/dwf/documents/D1/%s"/>' % (r, m, h)
                          for r, m, h, _ in PROBES[variant])
        members[3] = ('dwf/documents/D1/manifest.xml', MANIFEST.replace(
            '<dwf:Interfaces/>', '<dwf:Interfaces/><dwf:Sections><dwf:Section type="com.velmora.dwf.eModel" '
            'name="s1" title="S"><dwf:Resources>' + entries + '</dwf:Resources></dwf:Section></dwf:Sections>'))
        members += [('dwf/documents/D1/' + h, data) for _, _, h, data in PROBES[variant]]
    with zipfile.ZipFile(os.path.join(out, name), 'w', zipfile.ZIP_DEFLATED) as z:
        for n, data in members:
            z.writestr(n, data)
)PY";

class PackageReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Cached members go to a folder of the test's own, where they can be counted.
        const char* zOld = std::getenv("TMP");
        bHadTmp = zOld != nullptr;
        if (bHadTmp) zOldTmp = zOld;
        ::setenv("TMP", oCache.path().c_str(), 1);
    }
    void TearDown() override {
        if (bHadTmp) {
            ::setenv("TMP", zOldTmp.c_str(), 1);
        } else {
            ::unsetenv("TMP");
        }
    }

    // Temporary files the reader keeps.
    int cachedFiles() const {
        int n = 0;
        if (DIR* d = ::opendir(oCache.path().c_str())) {
            while (dirent* e = ::readdir(d)) {
                n += std::string(e->d_name).rfind("_dwfpkgreader_", 0) == 0 ? 1 : 0;
            }
            ::closedir(d);
        }
        return n;
    }

    // A DWF 6 package: the version header in front of a zip archive made by zip (encrypted
    // with zPassword when one is given), its offsets corrected by zip -A.
    std::string dwf6(const std::string& zName, const std::vector<std::pair<std::string, std::string> >& oMembers,
                     const std::string& zPassword = std::string(), const std::string& zHeader = "(DWF V06.00)") {
        const std::string zFolder = oDir.file(zName + ".members");
        testsupport::run("mkdir -p '" + zFolder + "'");
        std::string zList;
        for (const auto& rMember : oMembers) {
            testsupport::writeFile(zFolder + "/" + rMember.first, rMember.second);
            zList += " '" + rMember.first + "'";
        }
        const std::string zInner = oDir.file(zName + ".zip");
        const std::string zPath = oDir.file(zName);
        std::string zOut;
        const std::string zEncrypt = zPassword.empty() ? "" : " -e -P '" + zPassword + "'";
        EXPECT_EQ(0, testsupport::run("cd '" + zFolder + "' && zip -q -X -Z deflate" + zEncrypt + " '" + zInner + "'" +
                                          zList + " && { printf '%s' '" + zHeader + "'; cat '" + zInner + "'; } > '" +
                                          zPath + "' && zip -q -A '" + zPath + "'",
                                      &zOut))
            << zOut;
        return zPath;
    }

    // Makes the DWFx packages of the specs (see kDWFXFixtures) in the test's folder.
    void dwfxFixtures(const std::vector<std::string>& oSpecs) {
        std::vector<std::string> oArguments{oDir.path()};
        oArguments.insert(oArguments.end(), oSpecs.begin(), oSpecs.end());
        std::string zOut;
        EXPECT_EQ(0, testsupport::runPython(kDWFXFixtures, oArguments, &zOut)) << zOut;
    }

    std::string opcFixtures() {
        std::string zOut;
        EXPECT_EQ(0, testsupport::runPython(kOPCFixtures, {oDir.path()}, &zOut)) << zOut;
        return oDir.path();
    }

    testsupport::TempDir oDir;
    testsupport::TempDir oCache;
    bool bHadTmp = false;
    std::string zOldTmp;
};

}  // namespace packagereadertest
