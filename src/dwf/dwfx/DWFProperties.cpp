/*
 * Reads and holds the eight DWF properties of a DWFx package, each addressed by its index in
 * kNames. notifyStartElement takes the name and value of each Property element and finds the
 * name's index. Through _provide, it passes the value to the filter's provide operation for that
 * index, then to its own. DWFXDWFProperties stores each non-empty provided value in its set, and
 * its setters and getters reach the same entries by name with an empty category.
 */
#include "dwf/dwfx/DWFProperties.h"

#include <cstring>

#include "dwf/dwfx/Constants.h"
#include "dwf/package/XMLSerializable.h"
#include "ostrel/XMLParser.h"

using namespace Ostrel;

namespace Parvane {

namespace {

// The eight property names, in the order of the provide operations.
const char* const kNames[] = {
    "SourceProductVendor", "SourceProductName", "SourceProductVersion", "DWFProductVendor",
    "DWFProductVersion",   "ParvaneVersion",    "DWFFormatVersion",     "_PasswordEncryptedDocument",
};
// 8, the number of entries of kNames; _provide relies on indices staying below it.
const int kNameCount = static_cast<int>(sizeof kNames / sizeof kNames[0]);

}  // namespace

DWFXDWFPropertiesReader::DWFXDWFPropertiesReader(unsigned char nProviderFlags, DWFXDWFPropertiesReader* pFilter)
    : _nProviderFlags(nProviderFlags), _pFilter(pFilter) {}

void DWFXDWFPropertiesReader::notifyStartElement(const char* zName, const char** ppAttributeList) {
    // With the eProvideProperties bit clear, every element is ignored.
    if ((_nProviderFlags & eProvideProperties) == 0 || std::strcmp(zName, DWFXXML::kProperty) != 0) {
        return;
    }
    const char* zPropertyName = nullptr;
    const char* zValue = nullptr;
    // Attributes arrive as name and value pairs ending at a null name. The first "name" and the
    // first "value" win, so a repeated attribute is ignored.
    for (const char** pp = ppAttributeList; pp != nullptr && pp[0] != nullptr; pp += 2) {
        if (zPropertyName == nullptr && std::strcmp(pp[0], "name") == 0) {
            zPropertyName = pp[1];
        } else if (zValue == nullptr && std::strcmp(pp[0], "value") == 0) {
            zValue = pp[1];
        }
    }
    // An element lacking either attribute gives nothing, but an empty value still reaches the
    // provide operations.
    if (zPropertyName == nullptr || zValue == nullptr) {
        return;
    }
    for (int i = 0; i < kNameCount; ++i) {
        if (std::strcmp(zPropertyName, kNames[i]) == 0) {
            DWFString z(zValue);
            if (_pFilter != nullptr) {
                z = _provide(*_pFilter, i, z);
            }
            // This object gets the filter's answer, not the text read. A filter returning empty
            // text therefore leaves DWFXDWFProperties unchanged.
            _provide(*this, i, z);
            return;
        }
    }
}

DWFString DWFXDWFPropertiesReader::_provide(DWFXDWFPropertiesReader& r, int i, const DWFString& z) {
    switch (i) {
        case 0: return r.provideSourceProductVendor(z);
        case 1: return r.provideSourceProductName(z);
        case 2: return r.provideSourceProductVersion(z);
        case 3: return r.provideDWFProductVendor(z);
        case 4: return r.provideDWFProductVersion(z);
        case 5: return r.provideParvaneVersion(z);
        case 6: return r.provideDWFFormatVersion(z);
        // Only index 7 falls here, since callers pass indices 0 to 7.
        default: return r.providePasswordEncryptedDocument(z);
    }
}

// 0xFF has the eProvideProperties bit set, so reading is on.
DWFXDWFProperties::DWFXDWFProperties() : DWFXDWFPropertiesReader(0xFF), DWFPropertySet(DWFString()) {
    setSetID(DWFString(DWFXXML::kDWFPropertySetID));
}

void DWFXDWFProperties::_set(const char* zName, const DWFString& zValue) {
    addProperty(DWFString(zName), zValue, DWFString(), DWFString(), DWFString());
}

DWFString DWFXDWFProperties::_get(const char* zName) {
    DWFProperty* p = findProperty(DWFString(zName), DWFString());
    // A missing property reads as empty text, the same as one stored empty.
    return p == nullptr ? DWFString() : p->value();
}

// Each use defines a setter, a getter and a provide operation for kNames[iName]. The provide
// operation stores only non-empty values but returns its argument either way.
#define DWFX_DWF_PROPERTY(Setter, Getter, Provider, iName)                 \
    void DWFXDWFProperties::Setter(const DWFString& z) { _set(kNames[iName], z); } \
    DWFString DWFXDWFProperties::Getter() { return _get(kNames[iName]); }   \
    DWFString DWFXDWFProperties::Provider(const DWFString& z) {            \
        if (!z.empty()) Setter(z);                                          \
        return z;                                                           \
    }
DWFX_DWF_PROPERTY(setSourceProductVendor, sourceProductVendor, provideSourceProductVendor, 0)
DWFX_DWF_PROPERTY(setSourceProductName, sourceProductName, provideSourceProductName, 1)
DWFX_DWF_PROPERTY(setSourceProductVersion, sourceProductVersion, provideSourceProductVersion, 2)
DWFX_DWF_PROPERTY(setDWFProductVendor, dwfProductVendor, provideDWFProductVendor, 3)
DWFX_DWF_PROPERTY(setDWFProductVersion, dwfProductVersion, provideDWFProductVersion, 4)
DWFX_DWF_PROPERTY(setParvaneVersion, parvaneVersion, provideParvaneVersion, 5)
DWFX_DWF_PROPERTY(setDWFFormatVersion, dwfFormatVersion, provideDWFFormatVersion, 6)
DWFX_DWF_PROPERTY(setPasswordEncryptedDocument, passwordEncryptedDocument, providePasswordEncryptedDocument, 7)
#undef DWFX_DWF_PROPERTY

void DWFXDWFProperties::loadProperties(DWFInputStream& rStream) {
    DWFXMLParser oParser(this);
    oParser.parseDocument(rStream);
}

void DWFXDWFProperties::serializeXML(DWFXMLSerializer& rSerializer) {
    rSerializer.emitXMLHeader();
    rSerializer.startElement(DWFString(DWFXXML::kDWFProperties));
    getSerializable().serializeXML(rSerializer, DWFXMLSerializable::eElementOpen);
    rSerializer.endElement();
}

}  // namespace Parvane
