#pragma once
// DWFPackageWriter: what every package writer collects before it writes.
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "ostrel/Core.h"
#include "ostrel/File.h"
#include "ostrel/InputStream.h"
#include "ostrel/String.h"
#include "ostrel/UUID.h"

namespace Parvane {

class DWFContent;
class DWFContentManager;
class DWFContentPresentation;
class DWFInterface;
class DWFManifest;
class DWFPackageContentPresentations;
class DWFPropertyContainer;
class DWFPropertySet;
class DWFResource;
class DWFSection;

// Collects the sections and global sections of a package (each given its descriptor resource
// and registered in the manifest), the document interfaces, the package presentations, the
// content manager and the provider of undeclared members, and counts what the DWF 6 writer
// needs to choose the package version. It can also gather or merge the contents that sections
// of other packages bring along.
class DWFPackageWriter : virtual public Ostrel::OstrelMemory {
public:
    // Extra members that a caller stores beside the declared ones.
    class UndeclaredResource {
    public:
        // Takes each extra member.
        class Receiver {
        public:
            virtual ~Receiver() {}
            // Stores rStream's bytes (none when null) as the member zName at nLevel.
            virtual void receive(const Ostrel::DWFString& zName, Ostrel::DWFInputStream* pStream, int nLevel) = 0;
        };
        virtual ~UndeclaredResource() {}
        // Called once by write: hands every extra member to rReceiver.
        virtual void provide(Receiver& rReceiver) = 0;
    };

    // The package file to write.
    explicit DWFPackageWriter(const Ostrel::DWFFile& rFile);
    // Deletes the manifest (and what it owns) and the package presentations unless the
    // manifest took them. Never throws.
    virtual ~DWFPackageWriter();

    DWFPackageWriter(const DWFPackageWriter&) = delete;
    DWFPackageWriter& operator=(const DWFPackageWriter&) = delete;

    // True stores members with the package-specific password scheme.
    virtual void setPackageSpecificEncryption(bool bPackageSpecific) { _bStandardZipScheme = !bPackageSpecific; }
    // Renames the section when its flags ask for it, gives it the next plot order and a
    // descriptor resource when it publishes a descriptor, and registers it and its interface
    // (pInterface, else the one it builds) in the manifest. A global section goes to
    // addGlobalSection. DWFInvalidArgumentException "No section provided".
    virtual void addSection(DWFSection* pSection, DWFInterface* pInterface = nullptr);
    // Gives the section a descriptor resource and registers it. DWFInvalidArgumentException
    // "No section provided"; DWFUnexpectedException "Global section already exists [<type>]"
    // for a second global section of the ePlot or eModel kind.
    virtual void addGlobalSection(DWFSection* pSection);
    // The interface the manifest keeps (a repeat is deleted and the held one returned).
    // DWFInvalidArgumentException "Interface must be specified".
    virtual DWFInterface* addInterface(DWFInterface* pInterface);
    // Makes pManager the manifest's content manager (owned by the manifest with bManifestOwns).
    virtual void attachContentManager(DWFContentManager* pManager, bool bManifestOwns = true);
    virtual DWFContentManager* getContentManager();
    // Adds a presentation to the package presentations (owned with bOwn).
    virtual void addPresentation(DWFContentPresentation* pPresentation, bool bOwn = true);
    // The provider of extra members (not owned); null for none.
    virtual void setUndeclaredResourceProvider(UndeclaredResource* pProvider) { _pUndeclaredProvider = pProvider; }
    // Two values kept for callers that want to attach something to a writer; the writer
    // never reads them.
    virtual void setUserData(void* pData) { _pUserData = pData; }
    virtual void setUserContext(void* pContext) { _pUserContext = pContext; }
    // The manifest's properties.
    virtual DWFPropertyContainer& getManifestProperties();
    virtual void setCoreProperties(DWFPropertySet* pPropertySet) = 0;
    virtual void setDWFProperties(DWFPropertySet* pPropertySet) = 0;
    virtual void setOtherProperties(DWFPropertyContainer* pPropertyContainer) = 0;
    // Switches content merging on: 0 gathers the sections' contents into the writer's
    // manager, 1 merges them into the primary content keeping what it holds, any other value
    // merges them. Sections already added are recorded with the writer's manager.
    virtual void setContentMergeMode(int nMode);
    virtual void write(const Ostrel::DWFString& zSourceProductVendor, const Ostrel::DWFString& zSourceProductName,
                       const Ostrel::DWFString& zSourceProductVersion, const Ostrel::DWFString& zDWFProductVendor,
                       const Ostrel::DWFString& zDWFProductVersion, int nLevel) = 0;

    // Makes the manifest when there is none, its object id the current identifier.
    virtual void _ensureManifest();
    // Gathers or merges the recorded sections' contents (write calls it first when merging).
    virtual void _mergeContent();
    // Gives gathered contents back to the managers they came from and switches merging off.
    virtual void _restoreContent();

    const Ostrel::DWFFile& file() const { return _oFile; }
    DWFManifest* manifest() const { return _pManifest; }
    double nextPlotOrder() const { return _nPlotOrder; }
    bool standardZipScheme() const { return _bStandardZipScheme; }
    void* userData() const { return _pUserData; }
    void* userContext() const { return _pUserContext; }

protected:
    Ostrel::DWFUUID& _identifiers() { return _oIdentifiers; }
    const std::vector<DWFSection*>& _sections() const { return _oSections; }
    const std::vector<DWFSection*>& _globalSections() const { return _oGlobalSections; }
    std::uint32_t _ePlotCount() const { return _nEPlotSections; }
    std::uint32_t _eModelCount() const { return _nEModelSections; }
    bool _merging() const { return _bMerging; }
    UndeclaredResource* _undeclaredProvider() const { return _pUndeclaredProvider; }
    // The package presentations while the writer still holds them.
    DWFPackageContentPresentations* _presentations() const { return _pPresentations; }
    // Hands the package presentations to the manifest, which owns them from then on.
    void _givePresentationsToManifest();
    void _setStandardZipScheme(bool bStandard) { _bStandardZipScheme = bStandard; }
    // The sections (or global sections) in the order added that the manifest still holds:
    // one deleted by its owner since is left out.
    std::vector<DWFSection*> _liveSections(bool bGlobal) const;

private:
    // Every (resource, content id) of the section, resources in role order.
    static std::vector<std::pair<DWFResource*, Ostrel::DWFString> > _resourceContentIDs(const DWFSection& rSection);
    // Removes the section's "descriptor" resources and files a new one named after it.
    void _addDescriptorResource(DWFSection& rSection);

    Ostrel::DWFFile _oFile;
    Ostrel::DWFUUID _oIdentifiers;
    DWFManifest* _pManifest;
    double _nPlotOrder;
    bool _bEPlotGlobal;
    bool _bEModelGlobal;
    std::uint32_t _nEPlotSections;
    std::uint32_t _nEModelSections;
    std::vector<DWFSection*> _oSections;
    std::vector<DWFSection*> _oGlobalSections;
    bool _bMerging;
    int _nMergeMode;
    bool _bStandardZipScheme;
    std::map<DWFSection*, DWFContentManager*> _oSectionContents;
    std::map<DWFContent*, DWFContentManager*> _oBorrowedContents;
    UndeclaredResource* _pUndeclaredProvider;
    void* _pUserData;
    void* _pUserContext;
    DWFPackageContentPresentations* _pPresentations;
};

}  // namespace Parvane
