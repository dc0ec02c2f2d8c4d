/*
 * Keeps the ordered documents of a DWFx package and the manifest references read from a sequence
 * document. A ManifestReference start records its Source. The matching end hands that Source to
 * the filter, then to provideManifestURI, which appends it to _oManifestURIs. Each added document
 * gets a "document" relationship and is either owned, so it is deleted with the sequence, or
 * observed, so onOwnableDeleted drops it when it is deleted elsewhere. serializeXML writes the
 * document list, never the references read.
 */
#include "dwf/dwfx/DocumentSequence.h"

#include <algorithm>
#include <cstring>

#include "dwf/dwfx/Constants.h"
#include "dwf/opc/PartName.h"
#include "ostrel/Exception.h"
#include "ostrel/VectorIterator.h"
#include "ostrel/XMLParser.h"

using namespace Ostrel;

namespace Parvane {

DWFXDWFDocumentSequenceReader::DWFXDWFDocumentSequenceReader(unsigned char nProviderFlags,
                                                             DWFXDWFDocumentSequenceReader* pFilter)
    : _nProviderFlags(nProviderFlags), _pFilter(pFilter), _bInReference(false) {}

void DWFXDWFDocumentSequenceReader::notifyStartElement(const char* zName, const char** ppAttributeList) {
    if ((_nProviderFlags & eProvideManifestURI) == 0 || std::strcmp(zName, DWFXXML::kManifestReference) != 0) {
        return;
    }
    _bInReference = true;
    // Cleared first, so a reference without a Source provides empty text instead of the previous
    // Source.
    _zSource.clear();
    for (const char** pp = ppAttributeList; pp != nullptr && pp[0] != nullptr; pp += 2) {
        if (std::strcmp(pp[0], DWFXXML::kSource) == 0) {
            _zSource = DWFString(pp[1]);
            // Only the first Source attribute counts.
            break;
        }
    }
}

void DWFXDWFDocumentSequenceReader::notifyEndElement(const char* zName) {
    // _bInReference stops an end without a start from providing anything. A nested
    // ManifestReference start resets _zSource, so a nested pair still gives one URI, the inner
    // one.
    if (!_bInReference || std::strcmp(zName, DWFXXML::kManifestReference) != 0) {
        return;
    }
    _bInReference = false;
    DWFString zURI(_zSource);
    _zSource.clear();
    if (_pFilter != nullptr) {
        zURI = _pFilter->provideManifestURI(zURI);
    }
    provideManifestURI(zURI);
}

DWFXDWFDocumentSequence::DWFXDWFDocumentSequence() : DWFXDWFDocumentSequenceReader(0xFF) {
    setName(DWFString("DWFDocumentSequence.dwfseq"));
}

DWFXDWFDocumentSequence::~DWFXDWFDocumentSequence() {
    std::vector<DWFXDWFDocument*> oDocuments;
    // Swapping the list out leaves _oDocuments empty while parts are deleted, so an
    // onOwnableDeleted reached during the loop finds nothing to erase.
    oDocuments.swap(_oDocuments);
    for (DWFXDWFDocument* p : oDocuments) {
        if (p->getOwner() == this) {
            delete p;
        } else {
            p->removeObserver(this);
        }
    }
}

bool DWFXDWFDocumentSequence::_insert(DWFXDWFDocument* pDocument, std::size_t iAt, bool bOwn) {
    // Room first, so that nothing after the relationship can fail.
    _oDocuments.reserve(_oDocuments.size() + 1);
    addRelationship(pDocument, DWFString(DWFXXML::kDocumentRelationshipType));
    // iAt never exceeds size(): callers pass size() or a found position plus one.
    _oDocuments.insert(_oDocuments.begin() + static_cast<std::ptrdiff_t>(iAt), pDocument);
    if (bOwn) {
        pDocument->setOwner(this);
    } else {
        pDocument->addObserver(this);
    }
    return true;
}

bool DWFXDWFDocumentSequence::addDocument(DWFXDWFDocument* pDocument, bool bOwn) {
    // A duplicate is refused before anything changes, so a document never gets a second entry or a
    // second relationship from here.
    if (pDocument == nullptr || std::find(_oDocuments.begin(), _oDocuments.end(), pDocument) != _oDocuments.end()) {
        return false;
    }
    return _insert(pDocument, _oDocuments.size(), bOwn);
}

bool DWFXDWFDocumentSequence::insertDocument(DWFXDWFDocument* pDocument, DWFXDWFDocument* pAfter, bool bOwn) {
    if (pDocument == nullptr || std::find(_oDocuments.begin(), _oDocuments.end(), pDocument) != _oDocuments.end()) {
        return false;
    }
    std::size_t iAt = 0;
    if (pAfter != nullptr) {
        auto it = std::find(_oDocuments.begin(), _oDocuments.end(), pAfter);
        if (it == _oDocuments.end()) {
            return false;
        }
        // Inserting after the element at index 1 puts the new document at index 2; a null pAfter
        // puts it at index 0.
        iAt = static_cast<std::size_t>(it - _oDocuments.begin()) + 1;
    }
    return _insert(pDocument, iAt, bOwn);
}

bool DWFXDWFDocumentSequence::removeDocument(DWFXDWFDocument* pDocument) {
    auto it = std::find(_oDocuments.begin(), _oDocuments.end(), pDocument);
    if (it == _oDocuments.end()) {
        return false;
    }
    _oDocuments.erase(it);
    if (pDocument->getOwner() == this) {
        pDocument->releaseOwner(this, true);
    } else {
        pDocument->removeObserver(this);
    }
    // Every relationship aimed at the document goes, not just the "document" one added by _insert.
    deleteRelationshipsByTarget(pDocument);
    return true;
}

DWFIterator<DWFXDWFDocument*>* DWFXDWFDocumentSequence::documents() {
    return new DWFVectorIterator<DWFXDWFDocument*>(_oDocuments);
}

DWFXStringIterator* DWFXDWFDocumentSequence::manifestURIs() {
    return new DWFVectorIterator<DWFString>(_oManifestURIs);
}

DWFXStringIterator* DWFXDWFDocumentSequence::manifestPartNames() {
    std::vector<DWFString> oNames;
    oNames.reserve(_oManifestURIs.size());
    // A part without a name resolves references against the root "/", otherwise against its own
    // uri.
    const DWFString zSource = name().empty() ? DWFString("/") : uri();
    for (const DWFString& zURI : _oManifestURIs) {
        oNames.push_back(OPCPartName::resolve(zSource, zURI));
    }
    return new DWFVectorIterator<DWFString>(oNames);
}

void DWFXDWFDocumentSequence::loadSequence(DWFInputStream& rStream) {
    DWFXMLParser oParser(this);
    oParser.parseDocument(rStream);
}

void DWFXDWFDocumentSequence::serializeXML(DWFXMLSerializer& rSerializer) {
    rSerializer.emitXMLHeader();
    rSerializer.startElement(DWFString(DWFXXML::kDWFDocumentSequence));
    // Puts the root and its ManifestReference children in the document namespace.
    rSerializer.addAttribute(DWFString("xmlns"), DWFString(DWFXXML::kDocumentNamespace));
    for (DWFXDWFDocument* pDocument : _oDocuments) {
        rSerializer.startElement(DWFString(DWFXXML::kManifestReference));
        // Each reference is written as the document's full uri.
        rSerializer.addAttribute(DWFString(DWFXXML::kSource), pDocument->uri());
        rSerializer.endElement();
    }
    rSerializer.endElement();
}

DWFString DWFXDWFDocumentSequence::provideManifestURI(const DWFString& zURI) {
    _oManifestURIs.push_back(zURI);
    return zURI;
}

void DWFXDWFDocumentSequence::onOwnableDeleted(DWFOwnable* pOwnable) {
    auto it = std::find_if(_oDocuments.begin(), _oDocuments.end(),
                           [pOwnable](DWFXDWFDocument* p) { return static_cast<DWFOwnable*>(p) == pOwnable; });
    if (it != _oDocuments.end()) {
        DWFXDWFDocument* pDocument = *it;
        _oDocuments.erase(it);
        // The entry goes first, then the relationships, mirroring removeDocument except that
        // ownership is left alone.
        deleteRelationshipsByTarget(pDocument);
    }
}

}  // namespace Parvane
