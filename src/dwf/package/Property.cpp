/*
 * Implements a property whose five texts (name, category, type, units and value) are stored as
 * pointers to interned strings, along with extra attributes grouped by namespace prefix, an owner
 * and observers. All of this lives in a content block reached through _read and _write, which the
 * file's own comments treat as able to page it. The archive flattens a block into a little-endian
 * byte image saved through an adapter under a key, and rebuilds the block from it. Texts, owner
 * and observers go out as raw addresses, so a loaded image only names objects of the process that
 * saved it. Destroying a property tells each observer except the owner.
 */
#include "dwf/package/Property.h"

#include <cstring>

#include "dwf/package/XMLVocabulary.h"
#include "ostrel/Exception.h"
#include "ostrel/StringPool.h"
#include "ostrel/XMLSerializer.h"

using namespace Ostrel;

namespace Parvane {

namespace {

// The initial value of every text: the process-wide empty string, not a pool entry.
const DWFString& emptyText() { return DWFString::Empty(); }

// Maps empty text to the shared empty string and sends any other text through the pool, so the
// content stores only a pointer.
const DWFString* intern(const DWFString& zText) {
    return zText.empty() ? &emptyText() : DWFStringPool::instance().insert(zText);
}

// Stored image: little-endian numbers, addresses as 8 bytes, texts as a byte count and
// UTF-16LE units.
class ImageWriter {
public:
    // Pointers are widened to 8 bytes, so the image layout is the same whatever the pointer size.
    void address(const void* p) { number(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p)), 8); }
    void count(std::size_t n) {
        // A count must fit in 4 bytes; anything larger throws instead of being cut short.
        if (n > UINT32_MAX) {
            OSTREL_THROW(DWFOverflowException, u"Property data is too large to page",
                         "Parvane::DWFProperty::tPropertyArchive::save");
        }
        number(n, 4);
    }
    void text(const DWFString& zText) {
        const std::size_t nChars = zText.chars();
        const DWFWChar* zUnits = zText;  // raises for a fixed-ASCII text
        // The byte count comes first: "ab" is written as 4, then 61 00 62 00.
        count(2 * nChars);
        for (std::size_t i = 0; i < nChars; ++i) {
            number(static_cast<std::uint16_t>(zUnits[i]), 2);
        }
    }
    const std::vector<unsigned char>& bytes() const { return _oBytes; }

private:
    // Writes the low nBytes bytes of n, least significant first.
    void number(std::uint64_t n, int nBytes) {
        for (int i = 0; i < nBytes; ++i) {
            _oBytes.push_back(static_cast<unsigned char>(n >> (8 * i)));
        }
    }
    std::vector<unsigned char> _oBytes;
};

// Reads an image back in the writer's order. Every read first checks that enough bytes remain and
// throws the damaged-data exception when they do not.
class ImageReader {
public:
    explicit ImageReader(const std::vector<unsigned char>& rBytes) : _rBytes(rBytes), _nAt(0) {}

    template <class T>
    T* address() {
        return reinterpret_cast<T*>(static_cast<std::uintptr_t>(number(8)));
    }
    std::uint32_t count() { return static_cast<std::uint32_t>(number(4)); }
    DWFString text() {
        const std::uint32_t nBytes = count();
        _need(nBytes);
        // An odd count holds one byte that belongs to no unit; it is skipped.
        std::vector<DWFWChar> oUnits(nBytes / 2);
        for (std::size_t i = 0; i < oUnits.size(); ++i) {
            oUnits[i] = static_cast<DWFWChar>(_rBytes[_nAt + 2 * i] | (_rBytes[_nAt + 2 * i + 1] << 8));
        }
        _nAt += nBytes;
        return oUnits.empty() ? DWFString() : DWFString(oUnits.data(), 2 * oUnits.size());
    }
    // Whether n more items of nBytes each could still be in the image.
    bool canHold(std::uint64_t n, std::size_t nBytes) const { return n <= (_rBytes.size() - _nAt) / nBytes; }

private:
    std::uint64_t number(int nBytes) {
        _need(static_cast<std::size_t>(nBytes));
        std::uint64_t n = 0;
        for (int i = 0; i < nBytes; ++i) {
            n |= static_cast<std::uint64_t>(_rBytes[_nAt + i]) << (8 * i);
        }
        _nAt += static_cast<std::size_t>(nBytes);
        return n;
    }
    void _need(std::size_t nBytes) const {
        // The request is compared with what is left rather than added to _nAt, so a huge count
        // cannot wrap around.
        if (nBytes > _rBytes.size() - _nAt) {
            damaged();
        }
    }

public:
    [[noreturn]] static void damaged() {
        OSTREL_THROW(DWFUnexpectedException, u"The Adapter returned invalid data, data source may be damaged",
                     "Parvane::DWFProperty::tPropertyArchive::load");
    }

private:
    const std::vector<unsigned char>& _rBytes;
    std::size_t _nAt;
};

const char* const kUnknownPrefix = "unknown";

}  // namespace

// ---------------------------------------------------------------------------------------------
// Content and archive

DWFProperty::tPropertyContent::tPropertyContent()
    : pName(&emptyText()),
      pCategory(&emptyText()),
      pType(&emptyText()),
      pUnits(&emptyText()),
      pValue(&emptyText()),
      pOwner(nullptr) {}

// The copy shares the interned pointers and copies the attributes, but it starts with no owner and
// an empty observer set.
DWFProperty::tPropertyContent::tPropertyContent(const tPropertyContent& rOther)
    : pName(rOther.pName),
      pCategory(rOther.pCategory),
      pType(rOther.pType),
      pUnits(rOther.pUnits),
      pValue(rOther.pValue),
      pOwner(nullptr),
      oAttributes(rOther.oAttributes) {}

// Assignment keeps this content's owner and observers and takes only the texts and attributes.
DWFProperty::tPropertyContent& DWFProperty::tPropertyContent::operator=(const tPropertyContent& rOther) {
    if (this != &rOther) {
        oAttributes = rOther.oAttributes;
        pName = rOther.pName;
        pCategory = rOther.pCategory;
        pType = rOther.pType;
        pUnits = rOther.pUnits;
        pValue = rOther.pValue;
    }
    return *this;
}

// Image layout: six addresses (the five texts, then the owner), the observer count and their
// addresses, the namespace count, then for each namespace its prefix text, its pair count and each
// name and value text. Returns whatever the adapter returns.
std::uint32_t DWFProperty::tPropertyArchive::save(DWFOutputAdapter& rAdapter, const tPropertyContent& rContent,
                                                  std::uint32_t nKey) {
    ImageWriter oImage;
    oImage.address(rContent.pName);
    oImage.address(rContent.pCategory);
    oImage.address(rContent.pType);
    oImage.address(rContent.pUnits);
    oImage.address(rContent.pValue);
    oImage.address(rContent.pOwner);
    oImage.count(rContent.oObservers.size());
    for (DWFOwner* pObserver : rContent.oObservers) {
        oImage.address(pObserver);
    }
    oImage.count(rContent.oAttributes.size());
    for (const tAttributeMap::value_type& rEntry : rContent.oAttributes) {
        oImage.text(rEntry.first);
        oImage.count(rEntry.second.size());
        for (const tAttributeList::value_type& rPair : rEntry.second) {
            oImage.text(rPair.first);
            oImage.text(rPair.second);
        }
    }
    return rAdapter.save(oImage.bytes().data(), oImage.bytes().size(), nKey);
}

void DWFProperty::tPropertyArchive::load(DWFInputAdapter& rAdapter, std::uint32_t nKey, tPropertyContent& rContent) {
    std::vector<unsigned char> oBytes;
    rAdapter.load(nKey, oBytes);
    if (oBytes.empty()) {
        ImageReader::damaged();
    }
    ImageReader oImage(oBytes);
    // Everything is read into scratch content and moved into rContent only at the end, so a throw
    // part way through leaves rContent untouched.
    tPropertyContent oLoaded;
    oLoaded.pName = oImage.address<const DWFString>();
    oLoaded.pCategory = oImage.address<const DWFString>();
    oLoaded.pType = oImage.address<const DWFString>();
    oLoaded.pUnits = oImage.address<const DWFString>();
    oLoaded.pValue = oImage.address<const DWFString>();
    oLoaded.pOwner = oImage.address<DWFOwner>();
    const std::uint32_t nObservers = oImage.count();
    // An observer count the remaining bytes could not hold, at 8 each, is rejected before the
    // loop, so a damaged count cannot drive a long loop.
    if (!oImage.canHold(nObservers, 8)) {
        ImageReader::damaged();
    }
    for (std::uint32_t i = 0; i < nObservers; ++i) {
        oLoaded.oObservers.insert(oImage.address<DWFOwner>());
    }
    const std::uint32_t nNamespaces = oImage.count();
    for (std::uint32_t i = 0; i < nNamespaces; ++i) {
        DWFString zPrefix = oImage.text();
        const std::uint32_t nPairs = oImage.count();
        // Every pair takes at least its two counts.
        if (!oImage.canHold(nPairs, 8)) {
            ImageReader::damaged();
        }
        // A prefix that appears twice in the image appends to the same list.
        tAttributeList& rList = oLoaded.oAttributes[zPrefix];
        rList.reserve(nPairs);
        for (std::uint32_t j = 0; j < nPairs; ++j) {
            DWFString zName = oImage.text();
            DWFString zValue = oImage.text();
            rList.emplace_back(zName, zValue);
        }
    }
    rContent.oAttributes.swap(oLoaded.oAttributes);
    rContent.oObservers.swap(oLoaded.oObservers);
    rContent.pName = oLoaded.pName;
    rContent.pCategory = oLoaded.pCategory;
    rContent.pType = oLoaded.pType;
    rContent.pUnits = oLoaded.pUnits;
    rContent.pValue = oLoaded.pValue;
    rContent.pOwner = oLoaded.pOwner;
}

// ---------------------------------------------------------------------------------------------
// Property

DWFProperty::DWFProperty() {}

DWFProperty::DWFProperty(const DWFString& zName, const DWFString& zValue, const DWFString& zCategory,
                         const DWFString& zType, const DWFString& zUnits) {
    // Interned before the content is taken: interning touches no paged content, but keeping
    // the content pointer across as little as possible is the rule.
    const DWFString* pName = intern(zName);
    const DWFString* pCategory = intern(zCategory);
    const DWFString* pType = intern(zType);
    const DWFString* pUnits = intern(zUnits);
    const DWFString* pValue = intern(zValue);
    tPropertyContent* pContent = _write();
    pContent->pName = pName;
    pContent->pCategory = pCategory;
    pContent->pType = pType;
    pContent->pUnits = pUnits;
    pContent->pValue = pValue;
}

DWFProperty::DWFProperty(const DWFProperty& rOther)
    : DWFXMLBuildable(), DWFXMLSerializable(), DWFOwnable(), _oContent(rOther._oContent) {}

DWFProperty& DWFProperty::operator=(const DWFProperty& rOther) {
    if (this != &rOther) {
        // Copied out first: touching this content may page the other one out.
        const tPropertyContent oCopy(*rOther._read());
        *_write() = oCopy;
    }
    return *this;
}

// Only observers other than the owner are told of the deletion. The set is copied before any call
// goes out, because an observer may change it while it is being told.
DWFProperty::~DWFProperty() {
    try {
        // A property whose content was never made has nobody to tell.
        if (_oContent.isResident() || _oContent.pageId() != 0) {
            const tPropertyContent* pContent = _read();
            const std::vector<DWFOwner*> oToTell(pContent->oObservers.begin(), pContent->oObservers.end());
            for (DWFOwner* pObserver : oToTell) {
                // Re-read each time: an observer may page this content out or stop observing.
                pContent = _read();
                if (pObserver != pContent->pOwner && pContent->oObservers.count(pObserver) != 0) {
                    pObserver->onOwnableDeleted(this);
                }
            }
        }
    } catch (...) {
    }
    // Release is in a try of its own, so a throw while telling observers still lets the content
    // go.
    try {
        _oContent.releaseContent();
    } catch (...) {
    }
}

// Each getter returns the interned string itself, not a reference into the content block.
const DWFString& DWFProperty::name() const { return *_read()->pName; }
const DWFString& DWFProperty::category() const { return *_read()->pCategory; }
const DWFString& DWFProperty::type() const { return *_read()->pType; }
const DWFString& DWFProperty::units() const { return *_read()->pUnits; }
const DWFString& DWFProperty::value() const { return *_read()->pValue; }

void DWFProperty::setName(const DWFString& zName) {
    const DWFString* p = intern(zName);
    _write()->pName = p;
}
void DWFProperty::setCategory(const DWFString& zCategory) {
    const DWFString* p = intern(zCategory);
    _write()->pCategory = p;
}
void DWFProperty::setType(const DWFString& zType) {
    const DWFString* p = intern(zType);
    _write()->pType = p;
}
void DWFProperty::setUnits(const DWFString& zUnits) {
    const DWFString* p = intern(zUnits);
    _write()->pUnits = p;
}
void DWFProperty::setValue(const DWFString& zValue) {
    const DWFString* p = intern(zValue);
    _write()->pValue = p;
}

DWFProperty::tAttributeMap& DWFProperty::xmlAttributes() { return _write()->oAttributes; }

// The pair is appended to the list for the namespace's prefix. Repeated names are all kept, but
// serializeXML writes only the first of each.
void DWFProperty::addXMLAttribute(const DWFXMLNamespace& rNamespace, const DWFString& zName,
                                  const DWFString& zValue) {
    if (zName.empty() || zValue.empty()) {
        OSTREL_THROW(DWFInvalidArgumentException, u"Attribute name and value parameters must be provided.",
                     "Parvane::DWFProperty::addXMLAttribute");
    }
    _write()->oAttributes[rNamespace.prefix()].emplace_back(zName, zValue);
}

// Each of the five known attributes is taken only at its first occurrence. A repeated "name" falls
// through to the last branch, has no colon, and is stored as an extra attribute under the unknown
// prefix.
void DWFProperty::parseAttributeList(const char** ppAttributeList) {
    _write();
    if (ppAttributeList == nullptr) {
        return;
    }
    static const char* const kSkipped[] = {DWFXMLVocabulary::Prefix::dwf, DWFXMLVocabulary::Prefix::eCommon,
                                           DWFXMLVocabulary::Prefix::ePlot, DWFXMLVocabulary::Prefix::eModel};
    bool bName = false, bValue = false, bType = false, bUnits = false, bCategory = false;
    // The loop stops at the first null name or at a name with no value after it.
    for (std::size_t i = 0; ppAttributeList[i] != nullptr && ppAttributeList[i + 1] != nullptr; i += 2) {
        const char* zName = ppAttributeList[i];
        const char* zValue = ppAttributeList[i + 1];
        // At most one leading prefix is stripped: the first entry of kSkipped whose characters
        // begin the name.
        for (const char* zPrefix : kSkipped) {
            const std::size_t nPrefix = std::strlen(zPrefix);
            if (std::strncmp(zName, zPrefix, nPrefix) == 0) {
                zName += nPrefix;
                break;
            }
        }
        if (!bName && std::strcmp(zName, DWFXMLVocabulary::Attribute::name) == 0) {
            bName = true;
            setName(DWFString(zValue));
        } else if (!bValue && std::strcmp(zName, DWFXMLVocabulary::Attribute::value) == 0) {
            bValue = true;
            setValue(DWFString(zValue));
        } else if (!bType && std::strcmp(zName, DWFXMLVocabulary::Attribute::type) == 0) {
            bType = true;
            setType(DWFString(zValue));
        } else if (!bUnits && std::strcmp(zName, DWFXMLVocabulary::Attribute::units) == 0) {
            bUnits = true;
            setUnits(DWFString(zValue));
        } else if (!bCategory && std::strcmp(zName, DWFXMLVocabulary::Attribute::category) == 0) {
            bCategory = true;
            setCategory(DWFString(zValue));
        } else {
            // A colon after the first character splits a prefix off the name.
            const char* zColon = (zName[0] != '\0') ? std::strchr(zName + 1, ':') : nullptr;
            // For example, "ns:x" becomes name "x" under prefix "ns", using the prefix as the
            // namespace URI as well. ":x" has its colon at the first character, so it is not split
            // and is stored whole under the unknown prefix.
            if (zColon != nullptr) {
                const DWFString zPrefix(zName, static_cast<std::size_t>(zColon - zName));
                addXMLAttribute(DWFXMLNamespace(zPrefix, zPrefix), DWFString(zColon + 1), DWFString(zValue));
            } else {
                addXMLAttribute(DWFXMLNamespace(DWFString(kUnknownPrefix), DWFString(kUnknownPrefix)),
                                DWFString(zName), DWFString(zValue));
            }
        }
    }
}

void DWFProperty::serializeXML(DWFXMLSerializer& rSerializer, unsigned int nFlags) {
    DWFString zPrefix;
    // The namespace's prefix is used for the descriptor, content and section content forms, the
    // dwf prefix for the manifest, and no prefix otherwise. The five core attributes are always
    // written, even when empty.
    if (nFlags & (eDescriptor | eContent | eSectionContent)) {
        zPrefix = namespaceXML(nFlags);
    } else if (nFlags & eManifest) {
        zPrefix = DWFXMLVocabulary::Prefix::dwf;
    }
    // Only the serializer runs while the content is held, so the pointer stays valid.
    const tPropertyContent* pContent = _write();
    rSerializer.startElement(DWFXMLVocabulary::Element::Property, zPrefix);
    rSerializer.addAttribute(DWFXMLVocabulary::Attribute::name, *pContent->pName);
    rSerializer.addAttribute(DWFXMLVocabulary::Attribute::value, *pContent->pValue);
    rSerializer.addAttribute(DWFXMLVocabulary::Attribute::category, *pContent->pCategory);
    rSerializer.addAttribute(DWFXMLVocabulary::Attribute::type, *pContent->pType);
    rSerializer.addAttribute(DWFXMLVocabulary::Attribute::units, *pContent->pUnits);
    for (const tAttributeMap::value_type& rEntry : pContent->oAttributes) {
        DWFString zAttributePrefix(rEntry.first);
        zAttributePrefix.append(u":");
        // Equal names can come from distinct parsed names ("foo" and "eModel:foo"); a repeated
        // attribute would make the element malformed, so the first one added is written.
        std::set<DWFString> oWritten;
        for (const tAttributeList::value_type& rPair : rEntry.second) {
            if (oWritten.insert(rPair.first).second) {
                rSerializer.addAttribute(rPair.first, rPair.second, zAttributePrefix);
            }
        }
    }
    rSerializer.endElement();
}

// Setting the same owner does nothing. Otherwise the previous owner is told first, then the new
// owner is stored and added to the observers; the previous owner stays an observer. The content is
// fetched again after the callback, as an outside call may page it.
void DWFProperty::setOwner(DWFOwner* pOwner) {
    DWFOwner* pPrevious = _write()->pOwner;
    if (pPrevious == pOwner) {
        return;
    }
    if (pPrevious != nullptr) {
        pPrevious->onOwnershipLost(this);
    }
    tPropertyContent* pContent = _write();
    pContent->pOwner = pOwner;
    if (pOwner != nullptr) {
        pContent->oObservers.insert(pOwner);
    }
}

// Only the current owner can release; null or any other owner returns false and changes nothing.
// bDropFromObservers also removes the owner from the observers, so the destructor will not tell
// it.
bool DWFProperty::releaseOwner(DWFOwner* pOwner, bool bDropFromObservers) {
    tPropertyContent* pContent = _write();
    if (pContent->pOwner == nullptr || pContent->pOwner != pOwner) {
        return false;
    }
    if (bDropFromObservers) {
        pContent->oObservers.erase(pOwner);
    }
    pOwner->onOwnershipLost(this);
    _write()->pOwner = nullptr;
    return true;
}

DWFOwner* DWFProperty::getOwner() { return _write()->pOwner; }

void DWFProperty::addObserver(DWFOwner* pObserver) {
    tPropertyContent* pContent = _write();
    // Null and the current owner are ignored; the destructor never tells the owner in any case.
    if (pObserver == nullptr || pObserver == pContent->pOwner) {
        return;
    }
    pContent->oObservers.insert(pObserver);
}

bool DWFProperty::removeObserver(DWFOwner* pObserver) {
    tPropertyContent* pContent = _write();
    // Removing the current owner is refused with false. Any other pointer returns true, even one
    // that was not observing.
    if (pObserver == pContent->pOwner) {
        return false;
    }
    pContent->oObservers.erase(pObserver);
    return true;
}

}  // namespace Parvane
