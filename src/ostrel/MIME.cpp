/*
 * Maps MIME types of package parts to file extensions and tells which types are worth compressing.
 * The type-to-extension table is built once, on the first lookup, from the static rows, and kept
 * for the rest of the program; the compressibility test compares directly against three fixed
 * types.
 */
#include "ostrel/MIME.h"

#include "ostrel/Exception.h"
#include "ostrel/Pointer.h"
#include "ostrel/SkipList.h"

namespace Ostrel {

namespace {

// One table row: a MIME type and the extension registered for it; both are static texts.
struct tMIMERow {
    const DWFWChar* zType;
    const DWFWChar* zExtension;
};

// The base types first, then the "-s" twins of those that have one, in the same order.
const tMIMERow kRows[] = {
    {u"model/vnd.dwf", u"dwf"},
    {u"application/x-dwf", u"dwf"},
    {u"drawing/x-dwf", u"dwf"},
    {u"application/x-w2d", u"w2d"},
    {u"application/x-w3d", u"w3d"},
    {u"application/x-dsd", u"dsd"},
    {u"application/x-dwg-state", u"pia"},
    {u"image/bmp", u"bmp"},
    {u"image/cals", u"cals"},
    {u"image/flic", u"flc"},
    {u"image/gif", u"gif"},
    {u"image/ig4", u"ig4"},
    {u"image/jpeg", u"jpg"},
    {u"image/pcx", u"pcx"},
    {u"image/pict", u"pct"},
    {u"image/png", u"png"},
    {u"image/rlc", u"rlc"},
    {u"image/targa", u"tga"},
    {u"image/tiff", u"tif"},
    {u"text/plain", u"txt"},
    {u"text/xml", u"xml"},
    {u"application/x-font", u"ef_"},
    {u"application/vnd.openxmlformats-package.relationships+xml", u"rels"},
    {u"application/vnd.vlmr-package.dwfx-dwfdocumentsequence+xml", u"dwfseq"},
    {u"application/vnd.ms-package.xps-fixeddocumentsequence+xml", u"fdseq"},
    {u"application/vnd.ms-package.xps-fixeddocument+xml", u"fdoc"},
    {u"application/vnd.ms-package.xps-fixedpage+xml", u"fpage"},
    {u"application/vnd.ms-opentype", u"ttf"},
    {u"application/vnd.ms-package.xps-resourcedictionary+xml", u"xml"},
    {u"application/vnd.ms-package.obfuscated-opentype", u"odttf"},
    {u"application/x-w2d-s", u"w2d_s"},
    {u"application/x-w3d-s", u"w3d_s"},
    {u"application/x-dsd-s", u"dsd_s"},
    {u"application/x-dwg-state-s", u"pia_s"},
    {u"image/bmp-s", u"bmp_s"},
    {u"image/cals-s", u"cals_s"},
    {u"image/flic-s", u"flc_s"},
    {u"image/gif-s", u"gif_s"},
    {u"image/ig4-s", u"ig4_s"},
    {u"image/jpeg-s", u"jpg_s"},
    {u"image/pcx-s", u"pcx_s"},
    {u"image/pict-s", u"pct_s"},
    {u"image/png-s", u"png_s"},
    {u"image/rlc-s", u"rlc_s"},
    {u"image/targa-s", u"tga_s"},
    {u"image/tiff-s", u"tif_s"},
    {u"text/plain-s", u"txt_s"},
    {u"text/xml-s", u"xml_s"},
    {u"application/x-font-s", u"ef__s"},
    {u"application/vnd.ms-package.xps-fixedpage+xml-s", u"fpage_s"},
    {u"application/vnd.ms-opentype-s", u"ttf_s"},
    {u"application/vnd.ms-package.xps-resourcedictionary+xml-s", u"xml_s"},
    {u"application/vnd.ms-package.obfuscated-opentype-s", u"odttf_s"},
};

typedef DWFWCharKeySkipList<const DWFWChar*> tExtensionTable;

// Keys and values point at the static texts above; nothing is copied.
tExtensionTable* BuildExtensionTable() {
    // A nothrow allocation turns a null result into DWFMemoryException.
    tExtensionTable* pTable = new (std::nothrow) tExtensionTable;
    if (pTable == nullptr) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate object", "Ostrel::DWFMIME::_Build");
    }
    try {
        for (const tMIMERow& rRow : kRows) {
            pTable->insert(rRow.zType, rRow.zExtension, true);
        }
    } catch (...) {
        delete pTable;
        throw;
    }
    return pTable;
}

// Exact, case-sensitive comparison of two non-null terminated texts: the walk stops at the end of
// zLeft or the first differing unit, and the texts match only when both end there; "image/png"
// against "image/pngx" stops at the end of the left and compares 0 with 'x', so false.
bool SameText(const DWFWChar* zLeft, const DWFWChar* zRight) {
    while (*zLeft != 0 && *zLeft == *zRight) {
        ++zLeft;
        ++zRight;
    }
    return *zLeft == *zRight;
}

}  // namespace

const DWFWChar* DWFMIME::LookupExtension(const DWFWChar* zMIMEType) {
    // Built by the first lookup; a function-local static makes that first build
    // safe even when two threads race to it. Read-only afterwards.
    static DWFPointer<tExtensionTable> apTable(BuildExtensionTable());
    // The table is built before this test, so even a first call with null builds it.
    if (zMIMEType == nullptr) {
        return nullptr;
    }
    // find yields the stored extension's address or null; several types share an extension, e.g.
    // text/xml and the resource dictionary type both give "xml".
    const DWFWChar* const* pzExtension = apTable->find(zMIMEType);
    return pzExtension ? *pzExtension : nullptr;
}

bool DWFMIME::IsCompressible(const DWFWChar* zMIMEType) {
    if (zMIMEType == nullptr) {
        return true;
    }
    // Already compressed data gains nothing from deflating.
    return !(SameText(zMIMEType, u"application/x-dwf") || SameText(zMIMEType, u"image/jpeg") ||
             SameText(zMIMEType, u"image/png"));
}

}  // namespace Ostrel
