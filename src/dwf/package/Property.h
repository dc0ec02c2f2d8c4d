#pragma once
// DWFProperty: one named, categorised value of a package, interned and paged.
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "dwf/package/XMLNamespace.h"
#include "dwf/package/XMLSerializable.h"
#include "ostrel/Ownable.h"
#include "ostrel/SkipList.h"
#include "ostrel/String.h"
#include "ostrel/XMLBuildable.h"
#include "ostrel/paging/InputAdapter.h"
#include "ostrel/paging/OutputAdapter.h"
#include "ostrel/paging/Proxy.h"

namespace Ostrel {
class DWFXMLSerializer;
}

namespace Parvane {

// A name, value, category, type and units (all text) plus extra XML attributes grouped by
// namespace prefix, written as one "Property" element.
//
// The five texts are interned in the process-wide string pool, so equal texts are held once.
// Everything variable about the property (the five texts, its owner and observers, its extra
// attributes) lives in a separate content that the memory manager may page out to its store
// and read back on the next access; the property object itself stays small.
//
// A property is an ownable: the container that takes it becomes its owner and other
// containers that index it observe it. Its owner and observers are kept in the paged content
// (the DWFOwnable base's own fields are not used); the base is there because ownership
// notices name a DWFOwnable.
class DWFProperty : public Ostrel::DWFXMLBuildable,
                    public DWFXMLSerializable,
                    public Ostrel::DWFOwnable {
public:
    // (attribute name, attribute value) pairs in the order they were added.
    typedef std::vector<std::pair<Ostrel::DWFString, Ostrel::DWFString> > tAttributeList;
    // Extra attributes by namespace prefix (without colon), prefixes in text order.
    typedef std::map<Ostrel::DWFString, tAttributeList> tAttributeMap;
    // Properties by category, then name: the index property containers keep.
    typedef Ostrel::DWFStringKeyChainedSkipList<DWFProperty*> tMap;

    // The paged part of a property.
    struct tPropertyContent {
        // A fresh content: all five texts empty, no owner, no observers, no extra attributes.
        tPropertyContent();
        // Takes the five texts and the extra attributes; no owner and no observers.
        tPropertyContent(const tPropertyContent& rOther);
        // Replaces the five texts and the extra attributes; owner and observers stay.
        tPropertyContent& operator=(const tPropertyContent& rOther);

        const Ostrel::DWFString* pName;  // each points at a pooled text or the shared empty text
        const Ostrel::DWFString* pCategory;
        const Ostrel::DWFString* pType;
        const Ostrel::DWFString* pUnits;
        const Ostrel::DWFString* pValue;
        Ostrel::DWFOwner* pOwner;
        std::set<Ostrel::DWFOwner*> oObservers;  // by address; the owner is among them
        tAttributeMap oAttributes;
    };

    // Turns a content into its stored image and back. The image holds the addresses of the
    // pooled texts, the owner and the observers: it means something only inside the process
    // that wrote it, which the private paging store guarantees.
    class tPropertyArchive {
    public:
        // Writes rContent under nKey (0: a new key); returns the key used.
        std::uint32_t save(Ostrel::DWFOutputAdapter& rAdapter, const tPropertyContent& rContent,
                           std::uint32_t nKey);
        // Fills the fresh rContent from the image under nKey. An empty or cut image raises
        // DWFUnexpectedException "The Adapter returned invalid data, data source may be damaged".
        void load(Ostrel::DWFInputAdapter& rAdapter, std::uint32_t nKey, tPropertyContent& rContent);
    };

    typedef Ostrel::DWFProxy<tPropertyContent, Ostrel::DWFProxyAllocator<tPropertyContent>, tPropertyArchive>
        tProxy;

    // An empty property; its content is made on first access (the form XML readers fill).
    DWFProperty();
    DWFProperty(const Ostrel::DWFString& zName, const Ostrel::DWFString& zValue,
                const Ostrel::DWFString& zCategory = Ostrel::DWFString(),
                const Ostrel::DWFString& zType = Ostrel::DWFString(),
                const Ostrel::DWFString& zUnits = Ostrel::DWFString());
    // Same texts and extra attributes; no owner, no observers, no namespace of its own.
    DWFProperty(const DWFProperty& rOther);
    // Takes the other's texts and extra attributes; keeps this property's owner, observers
    // and namespace.
    DWFProperty& operator=(const DWFProperty& rOther);
    // Tells every observer other than the owner that the property is going; never throws.
    ~DWFProperty() override;

    // The texts; reading does not mark the content changed.
    const Ostrel::DWFString& name() const;
    const Ostrel::DWFString& category() const;
    const Ostrel::DWFString& type() const;
    const Ostrel::DWFString& units() const;
    const Ostrel::DWFString& value() const;

    void setName(const Ostrel::DWFString& zName);
    void setCategory(const Ostrel::DWFString& zCategory);
    void setType(const Ostrel::DWFString& zType);
    void setUnits(const Ostrel::DWFString& zUnits);
    void setValue(const Ostrel::DWFString& zValue);

    // The extra attributes, modifiable. The reference is valid until another property's
    // content is touched (which may page this one out).
    tAttributeMap& xmlAttributes();

    // Appends (name, value) to the list of rNamespace's prefix (the URI is not kept). An
    // existing attribute of that name stays as well. Empty name or value: DWFInvalidArgumentException
    // "Attribute name and value parameters must be provided.".
    void addXMLAttribute(const DWFXMLNamespace& rNamespace, const Ostrel::DWFString& zName,
                         const Ostrel::DWFString& zValue);

    // Reads "name", "value", "type", "units" and "category" (first occurrence each, after
    // skipping one "dwf:", "eCommon:", "ePlot:" or "eModel:" prefix); every other attribute
    // becomes an extra attribute under the prefix before its first colon, or "unknown".
    using Ostrel::DWFXMLBuildable::parseAttributeList;
    void parseAttributeList(const char** ppAttributeList) override;

    // One empty "Property" element: "name", "value", "category", "type", "units", then the
    // extra attributes by prefix. Each (prefix, name) is written once, the first added, so the
    // element never repeats an attribute.
    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer, unsigned int nFlags) override;

    void setOwner(Ostrel::DWFOwner* pOwner) override;
    bool releaseOwner(Ostrel::DWFOwner* pOwner, bool bDropFromObservers) override;
    Ostrel::DWFOwner* getOwner() override;
    void addObserver(Ostrel::DWFOwner* pObserver) override;
    bool removeObserver(Ostrel::DWFOwner* pObserver) override;

    // Store key of the content's last saved image; 0 when it was never saved.
    std::uint32_t pageId() const { return _oContent.pageId(); }
    // True while the content is in memory.
    bool isResident() const { return _oContent.isResident(); }

private:
    const tPropertyContent* _read() const { return _oContent.readContent(); }
    tPropertyContent* _write() const { return _oContent.writeContent(); }

    // The holder pages in on access, which const readers do too.
    mutable tProxy::tInfoHolderImp _oContent;
};

}  // namespace Parvane
