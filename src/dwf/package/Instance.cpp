/*
 * Implements a content instance that points to a renderable, with a node number, visibility and
 * transparency flags and a geometric variation. Parsed attributes set these fields, with integers
 * clamped to the 32-bit range. serializeXML writes an "Instance" element only for the
 * section-content form, leaving out the defaults: visible, not transparent, variation -1. When the
 * instance belongs to a content object, a new id is first passed to that content through setId.
 */
#include "dwf/package/Instance.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "dwf/package/Content.h"
#include "dwf/package/ContentElement.h"
#include "dwf/package/XMLVocabulary.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

namespace {

// A decimal integer as the C library reads one (leading blanks, a sign, the digits; none give
// 0), held to the 32-bit range instead of overflowing.
int readInteger(const char* zValue) {
    // strtol returns a long. Where long is 64 bits, "3000000000" exceeds INT_MAX and is held at
    // 2147483647. When long itself overflows, strtol yields LONG_MAX or LONG_MIN, which the same
    // checks clamp.
    const long nValue = std::strtol(zValue, nullptr, 10);
    if (nValue > INT_MAX) {
        return INT_MAX;
    }
    if (nValue < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(nValue);
}

}  // namespace

DWFInstance::DWFInstance()
    : _pRenderable(nullptr), _pContent(nullptr), _nNode(0), _nGraphicsFlags(eVisible), _nGeometricVariation(-1) {}

DWFInstance::DWFInstance(const DWFString& zId, DWFRenderable* pRenderable, int nNode, unsigned int nGraphicsFlags,
                         int nGeometricVariation)
    : _zId(zId),
      _pRenderable(pRenderable),
      _pContent(nullptr),
      _nNode(nNode),
      _nGraphicsFlags(nGraphicsFlags),
      _nGeometricVariation(nGeometricVariation) {
    // Any value of 4 or more is refused, so only the two lowest bits may be set.
    if (nGraphicsFlags >= 4) {
        OSTREL_THROW(DWFUnexpectedException, u"Unknown graphics attributes provided to the instance constructor",
                     "Parvane::DWFInstance::DWFInstance");
    }
}

void DWFInstance::setId(DWFString zId) {
    if (_pContent != nullptr) {
        // The content is told of the new id while this instance still carries the old one.
        _pContent->_renameInstance(this, zId);
    }
    _zId = std::move(zId);
}

void DWFInstance::parseAttributeList(const char** ppAttributeList) {
    if (ppAttributeList == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No attributes provided", "Parvane::DWFInstance::parseAttributeList");
    }
    // Each attribute counts only at its first occurrence; later duplicates are skipped.
    bool bId = false, bNode = false, bVisible = false, bTransparent = false, bVariation = false;
    // The list holds name/value pairs and ends with null; a final name that has no value also ends
    // the loop.
    for (std::size_t i = 0; ppAttributeList[i] != nullptr && ppAttributeList[i + 1] != nullptr; i += 2) {
        const char* zName = ppAttributeList[i];
        const char* zValue = ppAttributeList[i + 1];
        if (!bId && std::strcmp(zName, DWFXMLVocabulary::Attribute::id) == 0) {
            bId = true;
            // The id goes through setId, so a content object that owns this instance sees the
            // rename.
            setId(DWFString(zValue));
        } else if (!bNode && std::strcmp(zName, DWFXMLVocabulary::Attribute::node) == 0) {
            bNode = true;
            _nNode = readInteger(zValue);
        } else if (!bVisible && std::strcmp(zName, DWFXMLVocabulary::Attribute::visible) == 0) {
            bVisible = true;
            // Only the exact text "true" sets the flag; any other value, such as "1" or "True",
            // clears it.
            if (std::strcmp(zValue, "true") == 0) {
                _nGraphicsFlags |= eVisible;
            } else {
                _nGraphicsFlags &= ~static_cast<std::uint32_t>(eVisible);
            }
        } else if (!bTransparent && std::strcmp(zName, DWFXMLVocabulary::Attribute::transparent) == 0) {
            bTransparent = true;
            if (std::strcmp(zValue, "true") == 0) {
                _nGraphicsFlags |= eTransparent;
            } else {
                _nGraphicsFlags &= ~static_cast<std::uint32_t>(eTransparent);
            }
        } else if (!bVariation && std::strcmp(zName, DWFXMLVocabulary::Attribute::geometricVariation) == 0) {
            bVariation = true;
            _nGeometricVariation = readInteger(zValue);
        }
    }
}

void DWFInstance::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    // Forms other than section content write nothing.
    if ((nFlags & eSectionContent) == 0) {
        return;
    }
    rSerializer.startElement(DWFString(DWFXMLVocabulary::Element::Instance), DWFString(DWFXMLVocabulary::Prefix::dwf));
    rSerializer.addAttribute(DWFString(DWFXMLVocabulary::Attribute::id), _zId);
    if (_pRenderable == nullptr) {
        OSTREL_THROW(DWFNullPointerException, u"The renderable reference in object should not be NULL",
                     "Parvane::DWFInstance::serializeXML");
    }
    // A renderable is required, because its id is written as renderableRef.
    rSerializer.addAttribute(DWFString(DWFXMLVocabulary::Attribute::renderableRef), _pRenderable->id());
    // The node is always written, even when it is 0.
    rSerializer.addAttribute(DWFString(DWFXMLVocabulary::Attribute::node), static_cast<int>(_nNode));
    if ((_nGraphicsFlags & eVisible) == 0) {
        rSerializer.addAttribute(DWFString(DWFXMLVocabulary::Attribute::visible), DWFString("false"));
    }
    if (_nGraphicsFlags & eTransparent) {
        rSerializer.addAttribute(DWFString(DWFXMLVocabulary::Attribute::transparent), DWFString("true"));
    }
    // -1 means "no variation" and is not written.
    if (_nGeometricVariation != -1) {
        rSerializer.addAttribute(DWFString(DWFXMLVocabulary::Attribute::geometricVariation),
                                 static_cast<int>(_nGeometricVariation));
    }
    rSerializer.endElement();
}

}  // namespace Parvane
