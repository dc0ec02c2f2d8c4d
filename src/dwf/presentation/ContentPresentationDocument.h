#pragma once
// DWFContentPresentationDocument: a stored "ContentPresentation" document and its presentations.
#include "dwf/package/XMLSerializable.h"
#include "dwf/presentation/ContentPresentationContainer.h"

namespace Parvane {

class DWFPackageReader;

// The presentations of one presentation document (owned when added with ownership) and the
// writer of its root element. The document's version is 1.0 and is always written so.
class DWFContentPresentationDocument : public DWFContentPresentationContainer {
public:
    // pPackageReader: the package a document being read comes from (not owned; null when
    // writing).
    explicit DWFContentPresentationDocument(DWFPackageReader* pPackageReader = nullptr);
    ~DWFContentPresentationDocument() override {}

    float version() const { return _fVersion; }
    DWFPackageReader* packageReader() const { return _pPackageReader; }

protected:
    // Writes the root in the presentation form only: "ContentPresentation" (prefixed only
    // with the descriptor form as well) with "version", then "Presentations". No XML
    // declaration and no namespace declarations.
    class _Serializer : public DWFXMLSerializable {
    public:
        explicit _Serializer(DWFContentPresentationDocument& rDocument) : _rDocument(rDocument) {}
        void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

    private:
        DWFContentPresentationDocument& _rDocument;
    };

    DWFXMLSerializable& _documentSerializer() { return _oDocumentSerializer; }

    // The version as the document writes it ("%#0.2g", whatever the user's locale).
    static Ostrel::DWFString _versionText(float fVersion);

private:
    _Serializer _oDocumentSerializer;
    float _fVersion;
    DWFPackageReader* _pPackageReader;
};

}  // namespace Parvane
