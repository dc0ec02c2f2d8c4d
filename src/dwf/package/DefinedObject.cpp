/*
 * Models defined objects, their placements at graphics nodes (instances), and two containers that
 * own them and write them as "Objects" and "Instances" lists. Objects keep non-owning indexes of
 * their instances by node and of their children by integer key; instances add links to their
 * object and parent, the raw "children" id text read from the document, and resolved children
 * keyed by id. Reading fills each record through parseAttributeList and gives id-less instances a
 * process-wide counter number. Writing gives any still id-less object, child or instance a
 * serializer UUID, stores it and emits it; children and list entries come out in the key order of
 * their multimaps.
 */
#include "dwf/package/DefinedObject.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <new>

#include "dwf/package/XMLVocabulary.h"
#include "dwf/package/utility/AttributeList.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

namespace {

// Numbers for instances read without an id. A counter rather than an address: an address cut
// to 32 bits can repeat among live instances on a 64-bit machine.
std::atomic<unsigned int> g_nNextInstanceNumber(1);

// Each call takes a fresh value from the shared atomic counter, so concurrent callers get distinct
// values, and prints it in decimal. Masking to 31 bits keeps it a non-negative int, so the first
// calls give "1", "2", "3".
DWFString NextInstanceNumber() {
    char zText[32];
    std::snprintf(zText, sizeof zText, "%d",
                  static_cast<int>(g_nNextInstanceNumber.fetch_add(1) & 0x7fffffffu));
    return DWFString(zText);
}

void RequireAttributes(const char** ppAttributeList, const char* zFunction) {
    if (ppAttributeList == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No attributes provided", zFunction);
    }
}

void RequireNode(const DWFString& zNode, const char* zFunction) {
    if (zNode.empty()) {
        OSTREL_THROW(DWFInvalidArgumentException, u"Instance node must be specified", zFunction);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// DWFDefinedObject

DWFDefinedObject::DWFDefinedObject(const DWFString& zId) : DWFPropertyContainer(zId) {}

DWFDefinedObject::~DWFDefinedObject() {}

DWFDefinedObjectInstance* DWFDefinedObject::instance(const DWFString& zNode) {
    RequireNode(zNode, "Parvane::DWFDefinedObject::instance");
    // Nothrow allocation lets a failure surface as this library's memory exception rather than
    // bad_alloc.
    DWFDefinedObjectInstance* pInstance = new (std::nothrow) DWFDefinedObjectInstance(this, zNode);
    if (pInstance == nullptr) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate instance", "Parvane::DWFDefinedObject::instance");
    }
    // If filing the instance throws, the new instance is deleted before rethrowing, because no
    // caller holds it yet.
    try {
        _oInstancesByNode.insert(zNode, pInstance);
    } catch (...) {
        delete pInstance;
        throw;
    }
    return pInstance;
}

DWFDefinedObjectInstance* DWFDefinedObject::getInstance(const DWFString& zNode) {
    RequireNode(zNode, "Parvane::DWFDefinedObject::getInstance");
    return _oInstancesByNode.find(zNode);
}

void DWFDefinedObject::removeInstance(const DWFString& zNode) { _oInstancesByNode.erase(zNode); }

void DWFDefinedObject::addChild(DWFDefinedObject* pChild, unsigned int nKey) {
    if (pChild != nullptr) {
        // A multimap: several children may share a key, and they keep insertion order within it.
        _oChildren.emplace(nKey, pChild);
    }
}

void DWFDefinedObject::addPropertySetReference(const DWFString& zId) {
    if (!zId.empty()) {
        _oPropertySetReferences.push_back(zId);
    }
}

DWFIterator<DWFString>* DWFDefinedObject::getPropertySetReferences() {
    return new DWFStringVectorIterator<>(&_oPropertySetReferences);
}

void DWFDefinedObject::parseAttributeList(const char** ppAttributeList) {
    RequireAttributes(ppAttributeList, "Parvane::DWFDefinedObject::parseAttributeList");
    const DWFAttributeList oAttributes(ppAttributeList, DWFAttributeList::ePackagePrefixes);
    if (const char* zId = oAttributes.find(DWFXMLVocabulary::Attribute::id)) {
        setId(DWFAttributeList::Text(zId));
    }
}

DWFString DWFDefinedObject::_prefix(unsigned int nFlags) const {
    return (nFlags & eDescriptor) != 0 ? namespaceXML(nFlags) : DWFString();
}

template <class Map>
void DWFDefinedObject::_serializeChildren(DWFXMLSerializer& rSerializer, const Map& rChildren) {
    // Example: children with ids "a" and "b" give "a b ", trailing blank included; an empty map
    // still writes the attribute, with empty text.
    DWFString zChildren;
    for (const auto& rEntry : rChildren) {
        // The id is set on the child itself, so the same id later heads that child's own element.
        if (rEntry.second->id().empty()) {
            rEntry.second->setId(rSerializer.nextUUID(true));
        }
        zChildren.append(rEntry.second->id());
        zChildren.append(" ");
    }
    rSerializer.addAttribute(DWFString(DWFXMLVocabulary::Attribute::children), zChildren);
}

void DWFDefinedObject::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    // The output order is fixed: id, then children, then properties, all inside this element.
    rSerializer.startElement(DWFString(DWFXMLVocabulary::Element::Object), _prefix(nFlags));
    rSerializer.addAttribute(DWFString(DWFXMLVocabulary::Attribute::id), id());
    _serializeChildren(rSerializer, _oChildren);
    DWFPropertyContainer::_serializeXML(rSerializer, nFlags);
    rSerializer.endElement();
}

// ---------------------------------------------------------------------------------------------
// DWFDefinedObjectInstance

DWFDefinedObjectInstance::DWFDefinedObjectInstance(unsigned long nSequence)
    : _nSequence(nSequence), _pObject(nullptr), _pParent(nullptr) {}

DWFDefinedObjectInstance::DWFDefinedObjectInstance(DWFDefinedObject* pObject, const DWFString& zNode)
    : _nSequence(0), _zNode(zNode), _pObject(pObject), _pParent(nullptr) {}

DWFDefinedObjectInstance::~DWFDefinedObjectInstance() {}

void DWFDefinedObjectInstance::addChild(DWFDefinedObjectInstance* pChild, unsigned int nKey) {
    if (pChild != nullptr) {
        _oChildren.emplace(nKey, pChild);
    }
}

namespace {

// Walks the blank-separated ids of a text (kept by the caller), one id at a time.
class WordIterator : public DWFIterator<DWFString> {
public:
    // Only a reference to the text is kept, and construction already positions the iterator on the
    // first word.
    explicit WordIterator(const std::string& zText) : _zText(zText) { reset(); }
    void reset() override {
        _nNext = 0;
        next();
    }
    bool valid() override { return _bValid; }
    bool next() override {
        // Skips blanks, tabs and line breaks to the start of the next word; if none is left, the
        // walk is over.
        const std::size_t nStart = _zText.find_first_not_of(" \t\n\r", _nNext);
        _bValid = nStart != std::string::npos;
        if (_bValid) {
            // The word ends at the next blank or at the end of the text. Example: " a  b" yields
            // "a" (start 1, end 2), then "b" (start 4, end 5), then the walk ends.
            _nNext = std::min(_zText.find_first_of(" \t\n\r", nStart), _zText.size());
            _zWord = DWFString(_zText.data() + nStart, _nNext - nStart);
        } else {
            _nNext = _zText.size();
            _zWord = DWFString();
        }
        return _bValid;
    }
    DWFString& get() override {
        // Reading past the end throws instead of returning an empty id.
        if (!_bValid) {
            OSTREL_THROW(DWFDoesNotExistException, u"No more elements", "Parvane::DWFDefinedObjectInstance");
        }
        return _zWord;
    }

private:
    const std::string& _zText;
    std::size_t _nNext = 0;
    bool _bValid = false;
    DWFString _zWord;
};

}  // namespace

DWFIterator<DWFString>* DWFDefinedObjectInstance::getChildReferences() {
    return new WordIterator(_zChildReferences);
}

void DWFDefinedObjectInstance::addResolvedChild(DWFDefinedObjectInstance* pChild) {
    if (pChild != nullptr) {
        // Filed by the child's id, so the resolved children iterate in id order rather than in the
        // order they were added.
        _oResolvedChildren.insert(pChild->id(), pChild);
    }
}

DWFSTDMap<DWFDefinedObjectInstance>::Iterator* DWFDefinedObjectInstance::getResolvedChildren() {
    return _oResolvedChildren.iterator();
}

void DWFDefinedObjectInstance::parseAttributeList(const char** ppAttributeList) {
    // The base parse rejects a null list, so the list is known to be non-null for the lookups
    // below.
    DWFDefinedObject::parseAttributeList(ppAttributeList);
    const DWFAttributeList oAttributes(ppAttributeList, DWFAttributeList::ePackagePrefixes);
    if (const char* zObject = oAttributes.find(DWFXMLVocabulary::Attribute::object)) {
        _zObject = DWFAttributeList::Text(zObject);
    }
    if (const char* zNodes = oAttributes.find(DWFXMLVocabulary::Attribute::nodes)) {
        _zNode = DWFAttributeList::Text(zNodes);
    }
    if (const char* zChildren = oAttributes.find(DWFXMLVocabulary::Attribute::children)) {
        // Repeated "children" readings accumulate, joined by one blank; WordIterator splits them
        // only when walked.
        _zChildReferences.append(_zChildReferences.empty() ? "" : " ").append(zChildren);
    }
    // Taken after the base parse, so an id given in the attributes is never marked generated.
    _bGeneratedID = id().empty();
    if (_bGeneratedID) {
        setId(NextInstanceNumber());
    }
}

void DWFDefinedObjectInstance::takeNextGeneratedID() {
    setId(NextInstanceNumber());
    _bGeneratedID = true;
}

void DWFDefinedObjectInstance::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    rSerializer.startElement(DWFString(DWFXMLVocabulary::Element::Instance), _prefix(nFlags));
    // An instance written without an id, for example one made by instance() and never read, gets a
    // UUID that is then kept.
    if (id().empty()) {
        setId(rSerializer.nextUUID(true));
    }
    rSerializer.addAttribute(DWFString(DWFXMLVocabulary::Attribute::id), id());
    // The object's id is copied only when no "object" text was read, and it is stored, so later
    // writes repeat it.
    if (_zObject.empty() && _pObject != nullptr) {
        _zObject = _pObject->id();
    }
    rSerializer.addAttribute(DWFString(DWFXMLVocabulary::Attribute::object), _zObject);
    rSerializer.addAttribute(DWFString(DWFXMLVocabulary::Attribute::nodes), _zNode);
    _serializeChildren(rSerializer, _oChildren);
    DWFPropertyContainer::_serializeXML(rSerializer, nFlags);
    rSerializer.endElement();
}

// ---------------------------------------------------------------------------------------------
// DWFDefinedObjectContainer

DWFDefinedObjectContainer::DWFDefinedObjectContainer() : _oSerializer(*this) {}

DWFDefinedObjectContainer::~DWFDefinedObjectContainer() {
    // This container owns each object; the id index and every child map only point into these.
    for (tObjectMap::value_type& rEntry : _oObjects) {
        delete rEntry.second;
    }
}

void DWFDefinedObjectContainer::addObject(DWFDefinedObject* pObject, unsigned int nKey) {
    if (pObject == nullptr) {
        return;
    }
    // Ownership passes on the call itself: if filing fails, the object is deleted and the
    // exception rethrown, so the caller must not use the pointer again.
    try {
        _oObjects.emplace(nKey, pObject);
    } catch (...) {
        delete pObject;
        throw;
    }
    // An object without an id is filed by key only, so findObject cannot find it.
    if (!pObject->id().empty()) {
        _oObjectsByID.insert(pObject->id(), pObject);
    }
}

void DWFDefinedObjectContainer::removeObject(DWFDefinedObject* pObject) {
    // A linear scan that erases only the first entry holding the pointer; the object is not
    // deleted.
    for (tObjectMap::iterator iAt = _oObjects.begin(); iAt != _oObjects.end(); ++iAt) {
        if (iAt->second == pObject) {
            _oObjects.erase(iAt);
            break;
        }
    }
    if (pObject != nullptr && !pObject->id().empty()) {
        _oObjectsByID.erase(pObject->id());
    }
}

DWFDefinedObject* DWFDefinedObjectContainer::findObject(const DWFString& zId) const {
    return _oObjectsByID.find(zId);
}

void DWFDefinedObjectContainer::_Serializer::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    // The shared sets are written whenever there are any, even without objects: instances
    // may reference them, and dropping them would leave those references pointing nowhere.
    _rContainer._oSharedSets.getSerializable().serializeXML(rSerializer, nFlags);
    // An empty container writes no "Objects" element at all, not even an empty one.
    if (_rContainer._oObjects.empty()) {
        return;
    }
    // Descriptor passes prefix the element with the namespace; other passes write it unprefixed.
    const DWFString zPrefix = (nFlags & eDescriptor) != 0 ? namespaceXML(nFlags) : DWFString();
    rSerializer.startElement(DWFString(DWFXMLVocabulary::Element::Objects), zPrefix);
    for (tObjectMap::value_type& rEntry : _rContainer._oObjects) {
        // The id is fixed before each object writes itself, so its element carries the assigned
        // UUID.
        if (rEntry.second->id().empty()) {
            rEntry.second->setId(rSerializer.nextUUID(true));
        }
        rEntry.second->serializeXML(rSerializer, nFlags);
    }
    rSerializer.endElement();
}

// ---------------------------------------------------------------------------------------------
// DWFDefinedObjectInstanceContainer

DWFDefinedObjectInstanceContainer::DWFDefinedObjectInstanceContainer() : _oSerializer(*this) {}

DWFDefinedObjectInstanceContainer::~DWFDefinedObjectInstanceContainer() {
    for (tInstanceMap::value_type& rEntry : _oInstances) {
        delete rEntry.second;
    }
}

void DWFDefinedObjectInstanceContainer::addInstance(DWFDefinedObjectInstance* pInstance, unsigned int nKey) {
    if (pInstance == nullptr) {
        return;
    }
    // Same ownership rule as addObject: a failed insert deletes the instance and rethrows.
    try {
        _oInstances.emplace(nKey, pInstance);
    } catch (...) {
        delete pInstance;
        throw;
    }
}

void DWFDefinedObjectInstanceContainer::removeInstance(DWFDefinedObjectInstance* pInstance) {
    for (tInstanceMap::iterator iAt = _oInstances.begin(); iAt != _oInstances.end(); ++iAt) {
        if (iAt->second == pInstance) {
            _oInstances.erase(iAt);
            return;
        }
    }
}

void DWFDefinedObjectInstanceContainer::_Serializer::serializeXML(DWFXMLSerializer& rSerializer,
                                                                 unsigned int nFlags) {
    // An empty container writes nothing; each instance assigns its own missing id while writing,
    // so none is assigned here.
    if (_rContainer._oInstances.empty()) {
        return;
    }
    const DWFString zPrefix = (nFlags & eDescriptor) != 0 ? namespaceXML(nFlags) : DWFString();
    rSerializer.startElement(DWFString(DWFXMLVocabulary::Element::Instances), zPrefix);
    for (tInstanceMap::value_type& rEntry : _rContainer._oInstances) {
        rEntry.second->serializeXML(rSerializer, nFlags);
    }
    rSerializer.endElement();
}

}  // namespace Parvane
