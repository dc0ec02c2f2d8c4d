#pragma once
// DWFManifest: the table of contents of a package ("manifest.xml").
#include <map>
#include <vector>

#include "dwf/package/PropertyContainer.h"
#include "dwf/package/XMLSerializable.h"
#include "dwf/package/reader/ManifestReader.h"
#include "ostrel/Iterator.h"
#include "ostrel/String.h"

namespace Parvane {

class DWFContentManager;
class DWFManifestPresentations;

// The package's document interfaces, properties, content manager and sections (global ones
// listed first), written as one document.
class DWFManifest : public DWFManifestReader, public DWFXMLSerializable, public DWFPropertyContainer {
public:
    // A snapshot of sections; the caller deletes it.
    class SectionIterator : public Ostrel::DWFIterator<DWFSection*> {
    public:
        explicit SectionIterator(std::vector<DWFSection*> oSections) : _oSections(oSections), _iCurrent(0) {}
        void reset() override { _iCurrent = 0; }
        bool valid() override { return _iCurrent < _oSections.size(); }
        bool next() override {
            if (valid()) {
                ++_iCurrent;
            }
            return valid();
        }
        // DWFDoesNotExistException "No more elements" past the end.
        DWFSection*& get() override;

    private:
        std::vector<DWFSection*> _oSections;
        std::size_t _iCurrent;
    };

    // Reading: version 0, no object id, a content manager of its own on the same package.
    explicit DWFManifest(DWFPackageReader* pPackageReader);
    // Writing: version 6.0, the given object id, a content manager of its own.
    explicit DWFManifest(const Ostrel::DWFString& zObjectID);
    // Deletes the interfaces, the sections and the content manager it owns. Never throws.
    ~DWFManifest() override;

    DWFManifest(const DWFManifest&) = delete;
    DWFManifest& operator=(const DWFManifest&) = delete;

    double provideVersion(double nVersion) override;
    const char* provideObjectID(const char* zObjectID) override;
    // Not kept: deleted, null returned.
    DWFDependency* provideDependency(DWFDependency* pDependency) override;
    // One interface per object id: a repeat is deleted and the held one returned.
    DWFInterface* provideInterface(DWFInterface* pInterface) override;
    DWFProperty* provideProperty(DWFProperty* pProperty) override;
    // Files the section (global ones apart), owning it when it had no owner, and gives it the
    // manifest's content manager.
    DWFSection* provideSection(DWFSection* pSection) override;
    // Files the content with the content manager; a content under an id already filed is
    // deleted and the filed one returned.
    DWFContent* provideContent(DWFContent* pContent) override;
    // Keeps the package presentations (owned; a former set is deleted) and asks them to load their
    // document (a no-op for presentations made for writing). Null is ignored.
    DWFManifestPresentations* providePresentations(DWFManifestPresentations* pPresentations) override;
    DWFManifestPresentations* getPresentations() const { return _pPresentations; }

    SectionIterator* getSections() const { return new SectionIterator(_oSections); }
    SectionIterator* getGlobalSections() const { return new SectionIterator(_oGlobalSections); }
    DWFSection* findSectionByName(const Ostrel::DWFString& zName) const;
    // Ordinary and global sections of the type, in the order provided.
    SectionIterator* findSectionsByType(const Ostrel::DWFString& zType) const;

    // Makes pManager the content manager (owned with bManifestOwns). The old one is deleted
    // only when the manifest owned it and bDeleteOld is set; held sections that used the
    // deleted one get the new one.
    void attachContentManager(DWFContentManager* pManager, bool bManifestOwns = true, bool bDeleteOld = true);
    DWFContentManager* getContentManager() const { return _pContentManager; }
    double version() const { return _nVersion; }
    const Ostrel::DWFString& objectID() const { return _zObjectID; }

    // The manifest document (eManifest). DWFDoesNotExistException "There must be at least one
    // document interface" when none is held.
    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

    void onOwnershipLost(Ostrel::DWFOwnable* pOwnable) override;
    void onOwnableDeleted(Ostrel::DWFOwnable* pOwnable) override;

private:
    void _forgetSection(DWFSection* pSection);
    void _releaseSection(DWFSection* pSection);

    double _nVersion;
    Ostrel::DWFString _zObjectID;
    std::vector<DWFSection*> _oSections;
    std::vector<DWFSection*> _oGlobalSections;
    std::map<Ostrel::DWFString, DWFSection*> _oSectionNames;
    std::vector<DWFSection*> _oProvidedOrder;
    std::map<Ostrel::DWFString, DWFInterface*> _oInterfaces;
    DWFContentManager* _pContentManager;
    bool _bOwnsContentManager;
    DWFManifestPresentations* _pPresentations;
};

}  // namespace Parvane
