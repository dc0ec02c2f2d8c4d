/*
 * Two XML callback readers turn parser events into built package elements and hand each finished
 * one to virtual hooks, first to an optional filter reader whose return value goes on to this
 * reader's own hook. Both count element depth to tell apart the root (0), its lists (1), list
 * items (2) and nested elements (3 and up), and the start and end handlers of one element see the
 * same depth. DWFContentReader keeps a stack of containers under construction, with a parallel
 * stack of unresolved-reference lists. Both stacks are pushed on start and popped on end, and
 * properties are filed into the top container. DWFContentResourceReader holds at most one instance
 * at a time, with its renderable id and the resource object id, which must be set before an
 * instance ends. Any exception out of a callback resets the reader, deleting what it still holds,
 * and is rethrown.
 */
#include "dwf/package/reader/ContentReader.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "dwf/package/Class.h"
#include "dwf/package/Entity.h"
#include "dwf/package/Feature.h"
#include "dwf/package/Group.h"
#include "dwf/package/Instance.h"
#include "dwf/package/Object.h"
#include "dwf/package/Property.h"
#include "dwf/package/PropertySet.h"
#include "ostrel/Exception.h"

using namespace Ostrel;

namespace Parvane {

namespace {

// Element names are matched without one leading "dwf:".
const char* stripDWF(const char* zName) { return std::strncmp(zName, "dwf:", 4) == 0 ? zName + 4 : zName; }

// Exact, case-sensitive match; callers strip the dwf: prefix first where they need to.
bool is(const char* zName, const char* zExpected) { return std::strcmp(zName, zExpected) == 0; }

// Marked noreturn so callers can use a checked pointer after the raise without a null path.
[[noreturn]] void raiseUnexpected(const char16_t* zMessage, const char* zFunction) {
    OSTREL_THROW(DWFUnexpectedException, zMessage, zFunction);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// DWFContentReader

DWFContentReader::DWFContentReader(unsigned int nProviderFlags)
    : _nCurrentList(0), _nProviderFlags(nProviderFlags), _pFilter(nullptr) {}

// Runs the same cleanup as a failed parse, so containers left on the stack by an unfinished
// document are freed.
DWFContentReader::~DWFContentReader() { resetReader(); }

void DWFContentReader::resetReader() noexcept {
    // Every container on the stack still belongs to the reader: a child object or nested set
    // goes to its parent only when it ends. Children already handed to a parent on the stack
    // (and filed by the hook) must not keep pointing at it.
    while (!_oContainerStack.empty()) {
        // The deepest container goes first, and each is off the stack before it is deleted, so the
        // stack never holds a freed pointer.
        DWFPropertyContainer* pContainer = _oContainerStack.back();
        _oContainerStack.pop_back();
        if (DWFObject* pObject = dynamic_cast<DWFObject*>(pContainer)) {
            pObject->removeAllChildren();
        }
        delete pContainer;
    }
    // The unresolved lists have no other owner and are dropped with their containers.
    _oUnresolvedStack.clear();
    _nCurrentList = 0;
    // Flags and filter go back to their defaults, so a caller that wants other settings sets them
    // again before the next document.
    _nProviderFlags = kProvideAll;
    _pFilter = nullptr;
    _nElementDepth = 0;
}

const unsigned int DWFContentReader::kMaxElementDepth;

void DWFContentReader::notifyStartElement(const char* zName, const char** ppAttributeList) {
    try {
        // Checked before building: with the limit at 4096, elements at depths 0 to 4095 are
        // handled and the next nested start throws, which keeps recursive walks over filed
        // children bounded.
        if (_nElementDepth >= kMaxElementDepth) {
            OSTREL_THROW(DWFOverflowException, u"The content document nests its elements too deeply",
                         "Parvane::DWFContentReader::notifyStartElement");
        }
        _startElement(zName, ppAttributeList);
    } catch (...) {
        resetReader();
        throw;
    }
    // Depth grows only after a successful start, so _startElement saw the element's own level (0
    // for the root) and a failed start is never counted.
    ++_nElementDepth;
}

void DWFContentReader::notifyEndElement(const char* zName) {
    // An end with no counted start, as after a reset, is ignored instead of wrapping the unsigned
    // counter below zero.
    if (_nElementDepth == 0) {
        return;
    }
    // Decrementing first lets the end handler see the same depth as the matching start.
    --_nElementDepth;
    try {
        _endElement(zName);
    } catch (...) {
        resetReader();
        throw;
    }
}

// The unique_ptr frees the container if push_back throws, so a built element never leaks between
// builder and stack. The swap then moves the builder's unresolved list into the slot the caller
// emplaced, keeping both stacks the same height.
void DWFContentReader::_push(DWFPropertyContainer* pContainer, tUnresolvedList& rUnresolved) {
    std::unique_ptr<DWFPropertyContainer> pOwned(pContainer);
    _oContainerStack.push_back(pContainer);
    pOwned.release();
    _oUnresolvedStack.back().swap(rUnresolved);
}

void DWFContentReader::_startElement(const char* zName, const char** ppAttributeList) {
    const char* zLocal = stripDWF(zName);
    // At the root, any name but Content sets all flags to 0, so every later element of the
    // document is skipped.
    if (_nElementDepth == 0) {
        if (!is(zLocal, "Content")) {
            _nProviderFlags = 0;
            return;
        }
        // kProvideVersion lies inside the 0xF00 mask. The attribute name may carry the dwf:
        // prefix.
        if ((_nProviderFlags & 0xF00) != 0 && ppAttributeList != nullptr) {
            for (const char** ppAt = ppAttributeList; *ppAt != nullptr; ppAt += 2) {
                if (is(stripDWF(ppAt[0]), "version") && (_nProviderFlags & kProvideVersion) != 0) {
                    _provideVersion(ppAt[1]);
                }
            }
        }
        return;
    }
    if (_nElementDepth == 1) {
        static const struct {
            unsigned int nFlag;
            const char* zName;
        } kLists[] = {{kProvideClasses, "Classes"},   {kProvideFeatures, "Features"}, {kProvideEntities, "Entities"},
                      {kProvideObjects, "Objects"},   {kProvideGroups, "Groups"},
                      {kProvideSharedProperties, "SharedProperties"}};
        // A list opens only when its name matches and its flag is set. Otherwise _nCurrentList
        // stays 0 and the whole subtree is ignored at the check below.
        _nCurrentList = 0;
        for (const auto& rList : kLists) {
            if ((_nProviderFlags & rList.nFlag) != 0 && is(zLocal, rList.zName)) {
                _nCurrentList = rList.nFlag;
                break;
            }
        }
        return;
    }
    if (_nCurrentList == 0) {
        return;
    }
    // The builder fills this list, and it ends on the unresolved stack paired with the container
    // it belongs to.
    tUnresolvedList oUnresolved;
    // For a list item, only the element name that belongs to the open list is built; a mismatched
    // name builds nothing.
    if (_nElementDepth == 2) {
        DWFPropertyContainer* pElement = nullptr;
        // The unresolved list is stacked before building, so that it is there even when the
        // builder raises; the reset drops it.
        switch (_nCurrentList) {
            case kProvideClasses:
                if (is(zLocal, "Class")) pElement = _oElementBuilder.buildClass(ppAttributeList, oUnresolved);
                break;
            case kProvideFeatures:
                if (is(zLocal, "Feature")) pElement = _oElementBuilder.buildFeature(ppAttributeList, oUnresolved);
                break;
            case kProvideEntities:
                if (is(zLocal, "Entity")) pElement = _oElementBuilder.buildEntity(ppAttributeList, oUnresolved);
                break;
            case kProvideObjects:
                if (is(zLocal, "Object")) pElement = _oElementBuilder.buildObject(ppAttributeList, oUnresolved);
                break;
            case kProvideGroups:
                if (is(zLocal, "Group")) pElement = _oElementBuilder.buildGroup(ppAttributeList, oUnresolved);
                break;
            case kProvideSharedProperties:
                if (is(zLocal, "Properties"))
                    pElement = _oElementBuilder.buildPropertySet(ppAttributeList, oUnresolved);
                break;
            default:
                break;
        }
        if (pElement != nullptr) {
            _oUnresolvedStack.emplace_back();
            _push(pElement, oUnresolved);
        }
        return;
    }
    // Deeper down, a nested Object is stacked only inside Objects and a Properties set inside any
    // open list. A Property goes straight into the top container.
    if (_nCurrentList == kProvideObjects && is(zLocal, "Object")) {
        DWFObject* pObject = _oElementBuilder.buildObject(ppAttributeList, oUnresolved);
        _oUnresolvedStack.emplace_back();
        _push(pObject, oUnresolved);
    } else if (is(zLocal, "Properties")) {
        DWFPropertySet* pSet = _oElementBuilder.buildPropertySet(ppAttributeList, oUnresolved);
        _oUnresolvedStack.emplace_back();
        _push(pSet, oUnresolved);
    } else if (!_oContainerStack.empty() && is(zLocal, "Property")) {
        DWFProperty* pProperty = _oElementBuilder.buildProperty(ppAttributeList);
        // If addProperty throws, the property is still the reader's and is deleted here; after
        // success the container holds it.
        try {
            _oContainerStack.back()->addProperty(pProperty, true);
        } catch (...) {
            delete pProperty;
            throw;
        }
    }
}

void DWFContentReader::_endElement(const char* zName) {
    const char* zLocal = stripDWF(zName);
    // The root has ended: the shared-property resolve hook runs, then the reset drops flags,
    // filter and any leftovers.
    if (_nElementDepth == 0) {
        resolvePropertySets();
        resetReader();
        return;
    }
    if (_nElementDepth == 1) {
        // The list is closed before its resolve hook runs, so a throwing hook leaves no list open.
        // Shared property sets have no per-list resolve, only resolvePropertySets at the root's
        // end.
        unsigned int nList = _nCurrentList;
        _nCurrentList = 0;
        switch (nList) {
            case kProvideClasses: resolveClasses(); break;
            case kProvideFeatures: resolveFeatures(); break;
            case kProvideEntities: resolveEntities(); break;
            case kProvideObjects: resolveObjects(); break;
            case kProvideGroups: resolveGroups(); break;
            default: break;
        }
        return;
    }
    // A list item closing here is expected on top of the stack with the list's type; the checks in
    // _provideListItem raise otherwise.
    if (_nElementDepth == 2) {
        switch (_nCurrentList) {
            case kProvideClasses: _provideListItem<DWFClass>(&DWFContentReader::provideClass); break;
            case kProvideFeatures: _provideListItem<DWFFeature>(&DWFContentReader::provideFeature); break;
            case kProvideEntities: _provideListItem<DWFEntity>(&DWFContentReader::provideEntity); break;
            case kProvideObjects: _provideListItem<DWFObject>(&DWFContentReader::provideObject); break;
            case kProvideGroups: _provideListItem<DWFGroup>(&DWFContentReader::provideGroup); break;
            case kProvideSharedProperties:
                _provideListItem<DWFPropertySet>(&DWFContentReader::provideSharedProperty);
                break;
            default: break;
        }
        return;
    }
    // Nested ends mirror the starts: a closing Object goes to its parent object and a closing
    // Properties set to its owner. A Property was filed when it started.
    if (_nCurrentList == kProvideObjects && is(zLocal, "Object")) {
        _provideChildObject();
    } else if (_nCurrentList != 0 && is(zLocal, "Properties")) {
        _providePropertySet();
    }
}

template <class T>
void DWFContentReader::_provideListItem(T* (DWFContentReader::*fHook)(T*, tUnresolvedList&)) {
    if (_oContainerStack.empty() || _oUnresolvedStack.empty()) {
        raiseUnexpected(u"The PropertyContainer stack and UnresolvedList stack should not be empty.",
                        "Parvane::DWFContentReader::_provideListItem");
    }
    // dynamic_cast confirms the top container has the open list's type before ownership moves.
    T* pElement = dynamic_cast<T*>(_oContainerStack.back());
    if (pElement == nullptr) {
        raiseUnexpected(u"Incorrect element type on property container stack.",
                        "Parvane::DWFContentReader::_provideListItem");
    }
    // Off the stacks before the hooks run: from here on the element is theirs.
    _oContainerStack.pop_back();
    tUnresolvedList oUnresolved;
    oUnresolved.swap(_oUnresolvedStack.back());
    _oUnresolvedStack.pop_back();
    // The pointer to member calls the filter's override of the same hook. Its return, which may be
    // a different element, is what this reader's hook receives.
    if (_pFilter != nullptr) {
        pElement = (_pFilter->*fHook)(pElement, oUnresolved);
    }
    (this->*fHook)(pElement, oUnresolved);
}

void DWFContentReader::_provideChildObject() {
    if (_oContainerStack.empty() || _oUnresolvedStack.empty()) {
        raiseUnexpected(u"The stacks of propertycontainers and unresolved references should not be empty.",
                        "Parvane::DWFContentReader::_provideChildObject");
    }
    DWFObject* pChild = dynamic_cast<DWFObject*>(_oContainerStack.back());
    if (pChild == nullptr) {
        raiseUnexpected(u"Incorrect element type on property container stack.",
                        "Parvane::DWFContentReader::_provideChildObject");
    }
    // For Objects/Object/Object the stack is [outer, inner] and the parent is the outer object;
    // with a single entry the parent stays null.
    DWFObject* pParent = nullptr;
    if (_oContainerStack.size() > 1) {
        pParent = dynamic_cast<DWFObject*>(_oContainerStack[_oContainerStack.size() - 2]);
        // A child Object opened inside a Properties set finds a set below it, not an object, and
        // raises.
        if (pParent == nullptr) {
            raiseUnexpected(u"The container at the top of the stack should be a DWFObject.",
                            "Parvane::DWFContentReader::_provideChildObject");
        }
    }
    _oContainerStack.pop_back();
    tUnresolvedList oUnresolved;
    oUnresolved.swap(_oUnresolvedStack.back());
    _oUnresolvedStack.pop_back();
    if (_pFilter != nullptr) {
        pChild = _pFilter->provideChildObject(pChild, pParent, oUnresolved);
    }
    provideChildObject(pChild, pParent, oUnresolved);
}

void DWFContentReader::_providePropertySet() {
    if (_oContainerStack.empty() || _oUnresolvedStack.empty()) {
        raiseUnexpected(u"The stacks of propertycontainers and unresolved references should not be empty.",
                        "Parvane::DWFContentReader::_providePropertySet");
    }
    DWFPropertySet* pSet = dynamic_cast<DWFPropertySet*>(_oContainerStack.back());
    if (pSet == nullptr) {
        raiseUnexpected(u"Incorrect element type on property container stack.",
                        "Parvane::DWFContentReader::_providePropertySet");
    }
    // A set needs an owner below it: the list item, an object or an enclosing set.
    if (_oContainerStack.size() < 2) {
        raiseUnexpected(u"The property container stack should have owner container for the current property set.",
                        "Parvane::DWFContentReader::_providePropertySet");
    }
    // Taken before the pop, while the owner is still one below the top.
    DWFPropertyContainer* pOwner = _oContainerStack[_oContainerStack.size() - 2];
    _oContainerStack.pop_back();
    tUnresolvedList oUnresolved;
    oUnresolved.swap(_oUnresolvedStack.back());
    _oUnresolvedStack.pop_back();
    if (_pFilter != nullptr) {
        pSet = _pFilter->providePropertySet(pSet, pOwner, oUnresolved);
    }
    providePropertySet(pSet, pOwner, oUnresolved);
}

void DWFContentReader::_provideVersion(const char* zVersion) {
    // The filter sees the version first, and its return is what this reader reports.
    if (_pFilter != nullptr) {
        zVersion = _pFilter->provideVersion(zVersion);
    }
    provideVersion(zVersion);
}

// ---------------------------------------------------------------------------------------------
// DWFContentResourceReader

DWFContentResourceReader::DWFContentResourceReader(unsigned int nProviderFlags)
    : _nCurrentList(0), _nProviderFlags(nProviderFlags), _pCurrentInstance(nullptr), _pFilter(nullptr) {}

// Deletes an instance left unhanded by an unfinished document.
DWFContentResourceReader::~DWFContentResourceReader() { resetReader(); }

void DWFContentResourceReader::resetReader() noexcept {
    delete _pCurrentInstance;
    _pCurrentInstance = nullptr;
    _nCurrentList = 0;
    _nProviderFlags = kProvideAll;
    // The resource object id is cleared too, so setResourceObjectID is needed again before the
    // next document; the filter pointer is left as it is.
    _zRenderableID = DWFString();
    _zResourceObjectID = DWFString();
    _nElementDepth = 0;
}

void DWFContentResourceReader::setResourceObjectID(const DWFString& zID) {
    // A chain that loops back on itself is walked once.
    std::vector<DWFContentResourceReader*> oSeen;
    // Example: with this reader A filtering through B and B back through A, the walk sets A and B,
    // then finds A among those seen and stops.
    for (DWFContentResourceReader* pReader = this; pReader != nullptr; pReader = pReader->_pFilter) {
        if (std::find(oSeen.begin(), oSeen.end(), pReader) != oSeen.end()) {
            break;
        }
        oSeen.push_back(pReader);
        pReader->_zResourceObjectID = zID;
    }
}

void DWFContentResourceReader::setFilter(DWFContentResourceReader* pFilter) {
    _pFilter = pFilter;
    if (pFilter != nullptr) {
        // Setting the current id again walks the new chain from this reader, so every reader down
        // the filter gets it.
        setResourceObjectID(_zResourceObjectID);
    }
}

void DWFContentResourceReader::notifyStartElement(const char* zName, const char** ppAttributeList) {
    try {
        _startElement(zName, ppAttributeList);
    } catch (...) {
        resetReader();
        throw;
    }
    // Unlike DWFContentReader, no depth limit is checked; the depth still counts only starts that
    // succeeded.
    ++_nElementDepth;
}

void DWFContentResourceReader::notifyEndElement(const char* zName) {
    if (_nElementDepth == 0) {
        return;
    }
    --_nElementDepth;
    try {
        _endElement(zName);
    } catch (...) {
        resetReader();
        throw;
    }
}

void DWFContentResourceReader::_startElement(const char* zName, const char** ppAttributeList) {
    const char* zLocal = stripDWF(zName);
    if (_nElementDepth == 0) {
        // Either root name is accepted; any other zeroes the flags, which stops version reporting.
        if (!is(zLocal, "SectionContent") && !is(zLocal, "ContentResource")) {
            _nProviderFlags = 0;
            return;
        }
        // kProvideVersion lies inside the 0x0F mask, so the version test decides. The attribute
        // name is compared as given, without dropping dwf:, and only the first version attribute
        // is reported, filter first.
        if ((_nProviderFlags & 0x0F) != 0 && (_nProviderFlags & kProvideVersion) != 0 && ppAttributeList != nullptr) {
            for (const char** ppAt = ppAttributeList; *ppAt != nullptr; ppAt += 2) {
                if (is(ppAt[0], "version")) {
                    const char* zVersion = ppAt[1];
                    if (_pFilter != nullptr) {
                        zVersion = _pFilter->provideVersion(zVersion);
                    }
                    provideVersion(zVersion);
                    break;
                }
            }
        }
        return;
    }
    if (_nElementDepth == 1) {
        if (is(zLocal, "Instances")) {
            // Records the open Instances list; it is cleared again when the list ends.
            _nCurrentList = kProvideInstances;
        }
        return;
    }
    if (_nElementDepth == 2 && is(zLocal, "Instance")) {
        // One instance per element; an earlier one not handed over (malformed nesting) goes.
        delete _pCurrentInstance;
        _pCurrentInstance = nullptr;
        // Cleared before building, so an instance without renderableRef never carries the previous
        // one's id.
        _zRenderableID = DWFString();
        _pCurrentInstance = _oElementBuilder.buildInstance(ppAttributeList);
        if (ppAttributeList != nullptr) {
            for (const char** ppAt = ppAttributeList; *ppAt != nullptr; ppAt += 2) {
                // The first renderableRef is kept verbatim; later ones are ignored.
                if (is(ppAt[0], "renderableRef")) {
                    _zRenderableID = DWFString(ppAt[1]);
                    break;
                }
            }
        }
    }
}

void DWFContentResourceReader::_endElement(const char* zName) {
    if (_nElementDepth == 0) {
        // The filter is saved around the reset. The flags, depth and resource id still go back to
        // their defaults.
        DWFContentResourceReader* pFilter = _pFilter;
        resetReader();
        _pFilter = pFilter;
        return;
    }
    if (_nElementDepth == 1) {
        // resolveInstances runs only when an Instances list closes; any other list name just
        // clears _nCurrentList.
        if (is(stripDWF(zName), "Instances")) {
            resolveInstances();
        }
        _nCurrentList = 0;
        return;
    }
    // Any element closing at depth 2 while an instance is held hands that instance over.
    if (_nElementDepth == 2 && _pCurrentInstance != nullptr) {
        // Raised while the instance is still held, so the catch in notifyEndElement deletes it.
        if (_zResourceObjectID.empty()) {
            raiseUnexpected(u"The object ID of the resource needs to be set on the reader before using it.",
                            "Parvane::DWFContentResourceReader::_provideInstance");
        }
        DWFInstance* pInstance = _pCurrentInstance;
        // Released from the reader before the hooks run, so a reset after a throwing hook never
        // deletes an instance a hook already owns.
        _pCurrentInstance = nullptr;
        _provideInstance(pInstance);
    }
}

void DWFContentResourceReader::_provideInstance(DWFInstance* pInstance) {
    // The hooks take the ids by non-const reference. Working copies let the filter change them for
    // the next hook while the reader's own fields stay as read.
    DWFString zRenderableID(_zRenderableID);
    DWFString zResourceID(_zResourceObjectID);
    if (_pFilter != nullptr) {
        pInstance = _pFilter->provideInstance(pInstance, zRenderableID, zResourceID);
    }
    provideInstance(pInstance, zRenderableID, zResourceID);
}

}  // namespace Parvane
