/*
 * Implements a package section that holds shared resources, shared properties and one owned
 * bookmark tree, plus its two kinds, which write the descriptor as a "Global" element. When
 * reading, the section is its own element builder, and it is also the default XML callback, so the
 * descriptor reader hands each parsed name, version, property, resource and bookmark to the
 * provide methods, which store them on the section. When writing, the plain class throws on the
 * descriptor form. Each kind narrows the section flags to its own kind and calls _serializeGlobal
 * with its prefix, and passes every other form to the base section.
 */
#include "dwf/package/GlobalSection.h"

#include <new>

#include "dwf/package/Bookmark.h"
#include "dwf/package/FontResource.h"
#include "dwf/package/GraphicResource.h"
#include "dwf/package/ImageResource.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

// The package reader goes to both bases, so the section and its descriptor reader read from the
// same package; the bookmark starts null.
DWFGlobalSection::DWFGlobalSection(const DWFString& zType, const DWFString& zName, const DWFString& zTitle,
                                   DWFPackageReader* pPackageReader)
    : DWFSection(zType, zName, zTitle, pPackageReader), DWFGlobalSectionDescriptorReader(pPackageReader),
      _pBookmark(nullptr) {
    // The descriptor's resources are built by the section, so that its builder rules apply.
    setElementBuilder(this);
}

// The base receives zTitle and an empty string rather than zName, with plot order -1.0; the name
// is set afterwards, once the base exists.
DWFGlobalSection::DWFGlobalSection(const DWFString& zType, const DWFString& zName, const DWFString& zTitle,
                                   double nVersion, const DWFSource& rSource)
    : DWFSection(zType, zTitle, DWFString(), nVersion, -1.0, rSource), _pBookmark(nullptr) {
    // As in the reading form, descriptor resources built later pass through this section's builder
    // rules.
    setElementBuilder(this);
    _setName(zName);
}

// The bookmark tree is owned, so it goes with the section; deleting a null tree does nothing.
DWFGlobalSection::~DWFGlobalSection() { delete _pBookmark; }

void DWFGlobalSection::setBookmark(DWFBookmark* pBookmark) {
    // The identity check stops a repeated call with the current tree from deleting the object it
    // would then keep. Passing null deletes the tree and clears it.
    if (pBookmark != _pBookmark) {
        delete _pBookmark;
        _pBookmark = pBookmark;
    }
}

DWFResource* DWFGlobalSection::readDescriptor(DWFXMLCallback* pCallback) {
    // With no callback given, the parsed descriptor events come back to this section and land in
    // the provide methods below.
    return DWFSection::readDescriptor(pCallback != nullptr ? pCallback : static_cast<DWFXMLCallback*>(this));
}

void DWFGlobalSection::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    // Both kinds override this method and send non-descriptor forms straight to DWFSection, so the
    // throw is reached only for the plain class.
    if (nFlags & eDescriptor) {
        OSTREL_THROW(DWFIllegalStateException, u"A global section needs a kind to write its descriptor",
                     "Parvane::DWFGlobalSection::serializeXML");
    }
    DWFSection::serializeXML(rSerializer, nFlags);
}

void DWFGlobalSection::_serializeGlobal(DWFXMLSerializer& rSerializer, unsigned int nOwnFlags,
                                        const char* zPrefixName) {
    // The version text is computed once and used twice, in the namespace value and in the version
    // attribute. For prefix "ePlot" the namespace value is "DWF-ePlot:" followed by that text.
    const DWFString zVersion(_versionText(version()));
    DWFString zNamespace("DWF-");
    zNamespace.append(zPrefixName);
    zNamespace.append(":");
    zNamespace.append(zVersion);
    // All attributes are added first; the shared descriptor content and the bookmark tree are then
    // written inside this element.
    rSerializer.startElement(DWFString("Global"), namespaceXML(nOwnFlags));
    // The "xmlns:" third argument makes this a namespace declaration of zPrefixName on the Global
    // element.
    rSerializer.addAttribute(DWFString(zPrefixName), zNamespace, DWFString("xmlns:"));
    rSerializer.addAttribute(DWFString("version"), zVersion);
    rSerializer.addAttribute(DWFString("objectId"), objectID());
    rSerializer.addAttribute(DWFString("name"), name());
    _serializeDescriptorCommon(rSerializer, nOwnFlags);
    // The bookmark is optional and is written under the same narrowed flags as the rest of the
    // descriptor.
    if (_pBookmark != nullptr) {
        _pBookmark->serializeXML(rSerializer, nOwnFlags);
    }
    rSerializer.endElement();
}

const char* DWFGlobalSection::provideName(const char* zName) {
    // The descriptor's name becomes the section's title, not its name; the string is returned
    // unchanged to the reader.
    setTitle(DWFString(zName));
    return zName;
}

double DWFGlobalSection::provideVersion(double nVersion) {
    _setVersion(nVersion);
    return nVersion;
}

DWFProperty* DWFGlobalSection::provideProperty(DWFProperty* pProperty) {
    // Unlike the typed providers below, this returns whatever the keep helper yields.
    return _keepDescriptorProperty(pProperty, false);
}

// This returns the helper's result, while the typed providers return the pointer they were given.
DWFResource* DWFGlobalSection::provideResource(DWFResource* pResource) { return _keepDescriptorResource(pResource); }

DWFFontResource* DWFGlobalSection::provideFontResource(DWFFontResource* pResource) {
    // The typed resource is kept like any other, and the helper's result is ignored.
    _keepDescriptorResource(pResource);
    return pResource;
}

DWFGraphicResource* DWFGlobalSection::provideGraphicResource(DWFGraphicResource* pResource) {
    _keepDescriptorResource(pResource);
    return pResource;
}

DWFImageResource* DWFGlobalSection::provideImageResource(DWFImageResource* pResource) {
    _keepDescriptorResource(pResource);
    return pResource;
}

DWFBookmark* DWFGlobalSection::provideBookmark(DWFBookmark* pBookmark) {
    // setBookmark takes ownership, so a second bookmark in one descriptor deletes and replaces the
    // first.
    setBookmark(pBookmark);
    return pBookmark;
}

DWFSection* DWFEPlotGlobalSection::Factory::build(const DWFString& zName, const DWFString& zTitle,
                                                  DWFPackageReader* pPackageReader) {
    // The nothrow form of new yields null on allocation failure instead of throwing; that result
    // and the method name go to _allocated.
    return _allocated(new (std::nothrow) DWFEPlotGlobalSection(zName, zTitle, pPackageReader),
                      "Parvane::DWFEPlotGlobalSection::Factory::build");
}

DWFEPlotGlobalSection::DWFEPlotGlobalSection(const DWFString& zName, const DWFString& zTitle,
                                             DWFPackageReader* pPackageReader)
    : DWFGlobalSection(DWFString(kType), zName, zTitle, pPackageReader) {}

DWFEPlotGlobalSection::DWFEPlotGlobalSection(const DWFString& zName, const DWFString& zTitle, const DWFSource& rSource)
    : DWFGlobalSection(DWFString(kType), zName, zTitle, 1.0, rSource) {}

void DWFEPlotGlobalSection::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    if (nFlags & eDescriptor) {
        // The kind bits are narrowed before writing. With eDescriptor and eEModelSection set,
        // eEModelSection is cleared and eEPlotSection set, so nested content is written only as
        // ePlot.
        _serializeGlobal(rSerializer, (nFlags & ~(eEModelSection | eDataSection)) | eEPlotSection, "ePlot");
    } else {
        DWFSection::serializeXML(rSerializer, nFlags);
    }
}

DWFSection* DWFEModelGlobalSection::Factory::build(const DWFString& zName, const DWFString& zTitle,
                                                   DWFPackageReader* pPackageReader) {
    return _allocated(new (std::nothrow) DWFEModelGlobalSection(zName, zTitle, pPackageReader),
                      "Parvane::DWFEModelGlobalSection::Factory::build");
}

DWFEModelGlobalSection::DWFEModelGlobalSection(const DWFString& zName, const DWFString& zTitle,
                                               DWFPackageReader* pPackageReader)
    : DWFGlobalSection(DWFString(kType), zName, zTitle, pPackageReader) {}

DWFEModelGlobalSection::DWFEModelGlobalSection(const DWFString& zName, const DWFString& zTitle,
                                               const DWFSource& rSource)
    : DWFGlobalSection(DWFString(kType), zName, zTitle, 1.0, rSource) {}

void DWFEModelGlobalSection::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    if (nFlags & eDescriptor) {
        // This mirrors the ePlot kind: the ePlot and data bits are cleared and eEModelSection is
        // set before writing under "eModel".
        _serializeGlobal(rSerializer, (nFlags & ~(eEPlotSection | eDataSection)) | eEModelSection, "eModel");
    } else {
        DWFSection::serializeXML(rSerializer, nFlags);
    }
}

}  // namespace Parvane
