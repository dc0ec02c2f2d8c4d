#pragma once
// Helpers of the package publisher tests: a small PNG, a font with fixed bytes, the roles of a
// section's resources and a Python check of a written package.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dwf/package/FontResource.h"
#include "dwf/package/PackageTestSupport.h"
#include "dwf/package/ResourceContainer.h"
#include "dwf/package/Section.h"
#include "dwf/publisher/EmbeddedFont.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/String.h"
#include "support/TestSupport.h"

namespace impltest {

// A 2x2 RGB PNG (made with Python's zlib and struct).
inline const unsigned char kPNG[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xFD, 0xD4, 0x9A, 0x73, 0x00, 0x00, 0x00, 0x11, 0x49,
    0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xC0, 0xF0, 0x1F, 0x8C, 0x80, 0x18, 0x00, 0x1D, 0xF0, 0x03,
    0xFD, 0xD3, 0xD0, 0x7D, 0x26, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// A font whose embedded bytes are fixed; it notes whether it was asked to embed them.
class FixedFont : public Parvane::DWFEmbeddedFontImpl {
public:
    explicit FixedFont(bool& rEmbedded) : _rEmbedded(rEmbedded) {}
    void addCharacters(const Ostrel::DWFString&) override {}
    void embed() override { _rEmbedded = true; }
    Ostrel::DWFInputStream* getInputStream() override { return new Ostrel::DWFBufferInputStream("FONTDATA", 8); }
    Ostrel::DWFString getFaceName() override { return Ostrel::DWFString("Sans"); }
    Ostrel::DWFString getLogfontName() override { return Ostrel::DWFString("Sans Regular"); }
    std::int32_t getRequest() override { return 2; }
    int getPrivilege() override { return Parvane::DWFFontResource::ePreviewPrint; }
    int getCharacterCode() override { return Parvane::DWFFontResource::eUnicode; }
    void load() override {}
    Ostrel::DWFString loadedFontName() override { return Ostrel::DWFString("Sans"); }
    void unload() override {}

private:
    bool& _rEmbedded;
};

// The roles of a section's resources, in role order.
inline std::vector<std::string> roles(Parvane::DWFSection& rSection) {
    std::vector<std::string> oRoles;
    std::unique_ptr<Parvane::DWFResourceContainer::ResourceKVIterator> pAll(rSection.getResourcesByRole());
    for (; pAll->valid(); pAll->next()) oRoles.push_back(packagetest::utf8(pAll->key()));
    return oRoles;
}

// Runs a Python check over the package (argv[1]): `z` is its ZipFile, `ln` gives an element's
// local name, and the script appends what is wrong to `problems`.
inline void expectPackage(const std::string& zPath, const std::string& zScript) {
    std::string zOut;
    EXPECT_EQ(0, testsupport::runPython("import sys, zipfile, re\nimport xml.etree.ElementTree as ET\n"
                                        "z = zipfile.ZipFile(sys.argv[1])\nproblems = []\n"
                                        "def ln(e): return e.tag.split('}')[-1]\n" +
                                            zScript + "\nfor p in problems: print(p)\nsys.exit(1 if problems else 0)\n",
                                        {zPath}, &zOut))
        << zOut;
}

}  // namespace impltest
