#pragma once
// The outside check of a written DWF 6 package, with Python's zipfile and ElementTree,
// unzip and xmllint: the version header, absolute zip offsets, every XML member well formed,
// the manifest's table of contents and the descriptors' resources (names and sizes) against
// the members, textures parented to the graphic resource and stored without deflating them
// again. Members are extracted into a folder for further checks (image decoders, the
// stream reader).
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

inline const char* kPackageCheck = R"PY(
import sys, os, zipfile, subprocess, xml.etree.ElementTree as ET
path, out = sys.argv[1], sys.argv[2]
raw = open(path, 'rb').read()
assert raw[:12] == b'(DWF V06.20)', 'header %r' % raw[:12]
z = zipfile.ZipFile(path)
assert z.testzip() is None, 'crc'
names = [i.filename for i in z.infolist()]
for i, info in enumerate(z.infolist()):
    data = z.read(info.filename)
    target = os.path.join(out, 'm%d' % i)
    open(target, 'wb').write(data)
    print('member', i, info.filename)
    if info.filename.endswith('.xml'):
        ET.fromstring(data)
        lint = subprocess.run(['xmllint', '--noout', '--nonet', target], capture_output=True, text=True)
        assert lint.returncode == 0, lint.stderr
        errors = [l for l in lint.stderr.splitlines() if 'namespace error' in l and 'schemaLocation' not in l]
        assert not errors, lint.stderr
manifest = ET.fromstring(z.read('manifest.xml'))
hrefs = set()
for element in manifest.iter():
    if element.tag.endswith('Resource') and element.get('href'):
        hrefs.add(element.get('href'))
for href in hrefs:
    assert href in names, 'manifest names a missing member ' + href
for name in names:
    if not name.endswith('descriptor.xml'):
        continue
    graphic, textures = None, []
    for element in ET.fromstring(z.read(name)).iter():
        href = element.get('href')
        if href:
            assert href in names, 'descriptor names a missing member ' + href
            assert int(element.get('size')) == z.getinfo(href).file_size, 'size of ' + href
        if element.get('role') == '3d streaming graphics':
            graphic = element.get('objectId')
        if element.get('role') == 'texture':
            textures.append(element)
    for texture in textures:
        assert texture.get('parentObjectId') == graphic, 'texture parent'
        # Images are stored, not deflated again.
        assert z.getinfo(texture.get('href')).flag_bits & 6 == 0, 'texture level'
        print('texture', texture.get('title'), texture.get('mime'), texture.get('colorDepth'),
              texture.get('extents'))
print('ok')
)PY";

// Checks the package at path and extracts its members into folder; answers member name ->
// extracted file path (empty when the check failed).
// The texture resources of the descriptors go to textures, one line each: title, MIME
// type, colour depth and extents.
inline std::map<std::string, std::string> checkPackage(const std::string& path,
                                                       const std::string& folder,
                                                       std::vector<std::string>* textures = nullptr) {
    std::map<std::string, std::string> members;
    std::string output;
    int status = testsupport::runPython(kPackageCheck, {path, folder}, &output);
    EXPECT_EQ(status, 0) << output;
    if (status != 0) return members;
    EXPECT_NE(output.find("\nok"), std::string::npos) << output;
    if (testsupport::haveTool("unzip")) {
        std::string unzip;
        EXPECT_EQ(testsupport::run("unzip -tq '" + path + "'", &unzip), 0) << unzip;
    }
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string word, index, name;
        fields >> word;
        if (word == "texture" && textures != nullptr) textures->push_back(line.substr(8));
        fields >> index;
        if (word != "member") continue;
        std::getline(fields, name);
        if (!name.empty() && name[0] == ' ') name.erase(0, 1);
        members[name] = folder + "/m" + index;
    }
    return members;
}
