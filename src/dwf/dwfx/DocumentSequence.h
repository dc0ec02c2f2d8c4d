#pragma once
// DWFXDWFDocumentSequence and its reader: the part that names the manifests of a DWFx
// package's documents.
#include <cstddef>
#include <vector>

#include "dwf/dwfx/Document.h"
#include "dwf/opc/Part.h"
#include "ostrel/Iterator.h"
#include "ostrel/Owner.h"
#include "ostrel/String.h"
#include "ostrel/XMLCallback.h"

namespace Parvane {

// Iterator over texts; the caller deletes it.
typedef Ostrel::DWFIterator<Ostrel::DWFString> DWFXStringIterator;

// Reads a document sequence: the Source of every "ManifestReference" element goes first to
// the filter (when there is one), then to provideManifestURI.
class DWFXDWFDocumentSequenceReader : public Ostrel::DWFXMLCallback {
public:
    // Provider bit that enables reading.
    static const unsigned char eProvideManifestURI = 0x01;

    explicit DWFXDWFDocumentSequenceReader(unsigned char nProviderFlags = 0xFF,
                                           DWFXDWFDocumentSequenceReader* pFilter = nullptr);
    ~DWFXDWFDocumentSequenceReader() override {}

    void notifyStartElement(const char* zName, const char** ppAttributeList) override;
    void notifyEndElement(const char* zName) override;
    void notifyStartNamespace(const char*, const char*) override {}
    void notifyEndNamespace(const char*) override {}
    void notifyCharacterData(const char*, int) override {}

    // Takes one manifest reference's Source (empty when it has none) and returns it; a
    // filter may return another text.
    virtual Ostrel::DWFString provideManifestURI(const Ostrel::DWFString& zURI) { return zURI; }

    void setFilter(DWFXDWFDocumentSequenceReader* pFilter) { _pFilter = pFilter; }
    DWFXDWFDocumentSequenceReader* filter() const { return _pFilter; }

private:
    unsigned char _nProviderFlags;
    DWFXDWFDocumentSequenceReader* _pFilter;
    bool _bInReference;
    Ostrel::DWFString _zSource;
};

// The "DWFDocumentSequence.dwfseq" part: the package's documents in order, written as
// manifest references, and the manifest references read from a package.
class DWFXDWFDocumentSequence : public OPCXMLPart,
                                public DWFXDWFDocumentSequenceReader,
                                public Ostrel::DWFOwner {
public:
    // Name "DWFDocumentSequence.dwfseq", empty path.
    DWFXDWFDocumentSequence();
    // Deletes the documents it owns and stops observing the others.
    ~DWFXDWFDocumentSequence() override;

    // Appends pDocument, owning (bOwn) or observing it, with a "document" relationship to it;
    // false when it is null or in the sequence already.
    bool addDocument(DWFXDWFDocument* pDocument, bool bOwn);
    // As addDocument, right after pAfter (at the front for null); false when pAfter is absent.
    bool insertDocument(DWFXDWFDocument* pDocument, DWFXDWFDocument* pAfter, bool bOwn);
    // Takes pDocument out (released, never deleted) with the relationships aimed at it;
    // false when absent.
    bool removeDocument(DWFXDWFDocument* pDocument);
    // A new iterator over the documents in order.
    Ostrel::DWFIterator<DWFXDWFDocument*>* documents();

    // A new iterator over the manifest references read, as their Source texts, in document
    // order (empty when none were read).
    DWFXStringIterator* manifestURIs();
    // The same references as part names, each resolved against this part's uri; a reference
    // that names no part of the package (it leaves the package, or is malformed or empty)
    // gives empty text, so it can never be taken for a part or a file.
    DWFXStringIterator* manifestPartNames();

    // Reads a document sequence into this part.
    void loadSequence(Ostrel::DWFInputStream& rStream);

    // The XML declaration, then "DWFDocumentSequence" with a "ManifestReference" per document.
    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer) override;

    // Keeps the reference read.
    Ostrel::DWFString provideManifestURI(const Ostrel::DWFString& zURI) override;

    // An observed document deleted elsewhere leaves the sequence with its relationships,
    // which would otherwise point at a dead part.
    void onOwnableDeleted(Ostrel::DWFOwnable* pOwnable) override;

private:
    bool _insert(DWFXDWFDocument* pDocument, std::size_t iAt, bool bOwn);

    std::vector<DWFXDWFDocument*> _oDocuments;
    std::vector<Ostrel::DWFString> _oManifestURIs;
};

}  // namespace Parvane
