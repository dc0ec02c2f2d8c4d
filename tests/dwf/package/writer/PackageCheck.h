/*
 * Inspects a finished package file from outside with head, embedded Python, xmllint, unzip and 7z,
 * and reports the results through gtest EXPECT macros. Each function takes the package path and
 * reopens the file, so no state passes between calls and they can run in any order. members() and
 * member() return data for a test to assert on. The two expect functions assert by themselves, and
 * the Python pass prints one line per problem so that a failing expectation shows every problem.
 */
#pragma once
// The outside check of a written package: version header, zip tools, member order and
// compression, every XML member through ElementTree and xmllint, and the cross-references.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace packagecheck {

// One member as Python's zipfile sees it.
struct Member {
    std::string zName;
    // Holds zipfile's compress_type for the member. The value -1 stays only on a Member that was
    // never filled, because members() sets every field.
    int nMethod = -1;
    int nFlagLevel = -1;  // flag_bits & 6
    long nSize = -1;
    long nCompressed = -1;
    // Holds the extra-field length from the member's local header, not from the central directory,
    // so the two headers can be compared.
    int nLocalExtra = -1;
};

// Returns the first 12 bytes as head prints them. The exit status is not checked here.
inline std::string header(const std::string& zPath) {
    std::string zOut;
    testsupport::run("head -c 12 '" + zPath + "'", &zOut);
    return zOut;
}

// The members in archive order (names as UTF-8).
inline std::vector<Member> members(const std::string& zPath) {
    std::string zOut;
    // The local header keeps its 16-bit extra length at byte 28 after header_offset, right behind
    // the name length at 26. Names without the UTF-8 flag 0x800 come back from zipfile decoded as
    // cp437. They are re-encoded to their raw bytes and decoded as UTF-8, so the test sees the
    // same name either way.
    const int nStatus = testsupport::runPython(
        "import sys, zipfile, struct\n"
        "path = sys.argv[1]; raw = open(path, 'rb').read(); z = zipfile.ZipFile(path)\n"
        "for i in z.infolist():\n"
        "    extra = struct.unpack_from('<H', raw, i.header_offset + 28)[0]\n"
        "    n = i.filename if i.flag_bits & 0x800 else i.filename.encode('cp437').decode('utf-8', 'replace')\n"
        "    sys.stdout.buffer.write(('%s\\t%d\\t%d\\t%d\\t%d\\t%d\\n' % (n, i.compress_type, i.flag_bits & 6,"
        " i.file_size, i.compress_size, extra)).encode('utf-8'))\n",
        {zPath}, &zOut);
    EXPECT_EQ(0, nStatus) << zOut;
    std::vector<Member> oMembers;
    std::size_t nAt = 0;
    // The loop cuts the output into lines. The last line is taken even without a trailing newline.
    while (nAt < zOut.size()) {
        std::size_t nEnd = zOut.find('\n', nAt);
        if (nEnd == std::string::npos) nEnd = zOut.size();
        const std::string zLine = zOut.substr(nAt, nEnd - nAt);
        nAt = nEnd + 1;
        std::vector<std::string> oFields;
        std::size_t nField = 0;
        for (;;) {
            const std::size_t nTab = zLine.find('\t', nField);
            oFields.push_back(zLine.substr(nField, nTab == std::string::npos ? std::string::npos : nTab - nField));
            if (nTab == std::string::npos) break;
            nField = nTab + 1;
        }
        // A line that does not split into exactly six tab-separated fields is dropped. For
        // example, a member name that holds a tab would give seven fields and would not appear in
        // the result.
        if (oFields.size() != 6) continue;
        Member oMember;
        oMember.zName = oFields[0];
        // std::stoi and std::stol throw on a field that is not numeric, which aborts the test
        // instead of failing it softly.
        oMember.nMethod = std::stoi(oFields[1]);
        oMember.nFlagLevel = std::stoi(oFields[2]);
        oMember.nSize = std::stol(oFields[3]);
        oMember.nCompressed = std::stol(oFields[4]);
        oMember.nLocalExtra = std::stoi(oFields[5]);
        oMembers.push_back(oMember);
    }
    return oMembers;
}

// The bytes of one member.
inline std::string member(const std::string& zPath, const std::string& zName) {
    std::string zOut;
    // If the read fails in Python, the status is nonzero and the expectation fails. The function
    // still returns whatever the script wrote.
    EXPECT_EQ(0, testsupport::runPython(
                     "import sys, zipfile\n"
                     "sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))\n",
                     {zPath, zName}, &zOut));
    return zOut;
}

// Every XML member through ElementTree and xmllint; xmllint may only report the one
// schemaLocation namespace message of the content documents (with its two context lines).
// Then the cross-references between manifest, descriptors, contents and members.
inline void expectWellFormedAndConsistent(const std::string& zPath) {
    std::string zOut;
    // A member counts as XML when its bytes begin with '<' after leading whitespace. If
    // ElementTree rejects a member, xmllint is not run on it. xmllint lines that hold "error" are
    // allowed only when they mention xmlns:schemaLocation. Checks on the manifest: its objectId
    // must be an uppercase GUID, and ParvaneVersion must be exactly 7.7.1.15. Every Content and
    // Presentations href must name a member. Section Toc hrefs must lie under "section\".
    // Descriptor resources must exist with a matching size and must use only known contentIds.
    // Texture and content definition resources must point their parentObjectId at the last 3d
    // streaming graphics resource.
    const int nStatus = testsupport::runPython(R"PY(
import sys, zipfile, subprocess, re
import xml.etree.ElementTree as ET
path = sys.argv[1]
z = zipfile.ZipFile(path)
names = [i.filename for i in z.infolist()]
sizes = dict((i.filename, i.file_size) for i in z.infolist())
problems = []
docs = {}
for n in names:
    data = z.read(n)
    if not data.lstrip().startswith(b'<'):
        continue
    try:
        docs[n] = ET.fromstring(data)
    except ET.ParseError as e:
        problems.append('ElementTree rejects %s: %s' % (n, e))
        continue
    r = subprocess.run(['xmllint', '--noout', '--nonet', '-'], input=data, capture_output=True)
    if r.returncode != 0:
        problems.append('xmllint exit %d on %s: %s' % (r.returncode, n, r.stderr.decode('utf-8', 'replace')))
    lines = [l for l in r.stderr.decode('utf-8', 'replace').splitlines() if 'error' in l]
    for l in lines:
        if 'xmlns:schemaLocation' not in l:
            problems.append('xmllint on %s: %s' % (n, l))
DWF = '{DWF-Manifest:6.0}'
m = docs.get('manifest.xml')
if m is None:
    problems.append('no manifest')
else:
    if not re.fullmatch(r'[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}', m.get('objectId') or ''):
        problems.append('manifest objectId %r' % m.get('objectId'))
    props = dict((p.get('name'), p.get('value')) for p in m.iter(DWF + 'Property'))
    if props.get('ParvaneVersion') != '7.7.1.15':
        problems.append('ParvaneVersion %r' % props.get('ParvaneVersion'))
    content_ids = [c.get('contentId') or c.get('id') for c in m.iter(DWF + 'Content')]
    for c in m.iter(DWF + 'Content'):
        if c.get('href') not in sizes:
            problems.append('content href %r is no member' % c.get('href'))
    for p in m.iter(DWF + 'Presentations'):
        if p.get('href') not in sizes:
            problems.append('presentations href %r is no member' % p.get('href'))
    for s in m.iter(DWF + 'Section'):
        sec = s.get('name')
        for r in s.iter(DWF + 'Resource'):
            h = r.get('href')
            if h not in sizes:
                problems.append('Toc href %r is no member' % h)
            elif not h.startswith(sec + '\\'):
                problems.append('Toc href %r outside the section folder' % h)
        d = sec + '\\descriptor.xml'
        if d in docs:
            desc = docs[d]
            graphic = None
            for r in desc.iter():
                if r.tag.split('}')[-1].endswith('Resource') and r.get('href'):
                    h = r.get('href')
                    if h not in sizes:
                        problems.append('descriptor href %r is no member' % h)
                    elif r.get('size') is not None and int(r.get('size')) != sizes[h]:
                        problems.append('size of %r is %s, member holds %d' % (h, r.get('size'), sizes[h]))
                    if r.get('role') == '3d streaming graphics':
                        graphic = r
                    for cid in (r.get('contentIds') or '').split():
                        if cid not in content_ids:
                            problems.append('contentIds %r of %r unknown' % (cid, h))
            if graphic is not None:
                for r in desc.iter():
                    if r.get('role') in ('texture', 'content definition') and r.get('parentObjectId') != graphic.get('objectId'):
                        problems.append('parentObjectId of %r is %r' % (r.get('href'), r.get('parentObjectId')))
for p in problems:
    print(p)
sys.exit(1 if problems else 0)
)PY",
                                               {zPath}, &zOut);
    // The failure message carries every problem line that the script printed.
    EXPECT_EQ(0, nStatus) << zOut;
}

// unzip -tq (offsets absolute behind the header) and, when installed, 7z t.
inline void expectZipToolsAccept(const std::string& zPath) {
    std::string zOut;
    // unzip -tq reads every member and checks its CRC. A nonzero exit fails the expectation and
    // shows unzip's output.
    EXPECT_EQ(0, testsupport::run("unzip -tq '" + zPath + "'", &zOut)) << zOut;
    // The 7z test runs only when haveTool finds 7z. It reuses zOut, so its message replaces
    // unzip's output.
    if (testsupport::haveTool("7z")) {
        EXPECT_EQ(0, testsupport::run("7z t '" + zPath + "'", &zOut)) << zOut;
    }
}

}  // namespace packagecheck
