/*
 * Reads and writes the core-properties part. The reader gets parser callbacks: a start tag naming
 * one of sixteen properties opens it, character data collects its text, and the matching end tag
 * hands that text to a filter, if one is set, and then to this object's provide operations.
 * OPCCoreProperties overrides those to store each value in one of three maps, keeping the first
 * value per property. Iterators copy the pairs out, and serializeXML writes each map under its own
 * prefix.
 */
#include "dwf/opc/CoreProperties.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "dwf/opc/Constants.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLParser.h"

using namespace Ostrel;

namespace Parvane {

namespace {

// The sixteen properties in reading order: element name and the map it belongs to.
enum teMap { eCore, eDublinCore, eTerms };
struct tProperty {
    const char* zName;
    teMap eMap;
};
// A property's index in this table is its case number in _provide. For example, index 10, "title",
// reaches provideTitle.
const tProperty kProperties[] = {
    {"keywords", eCore},         {"contentType", eCore},    {"category", eCore},      {"version", eCore},
    {"revision", eCore},         {"lastModifiedBy", eCore}, {"lastPrinted", eCore},   {"contentStatus", eCore},
    {"creator", eDublinCore},    {"identifier", eDublinCore}, {"title", eDublinCore}, {"subject", eDublinCore},
    {"description", eDublinCore}, {"language", eDublinCore}, {"created", eTerms},      {"modified", eTerms},
};
const int kPropertyCount = static_cast<int>(sizeof kProperties / sizeof kProperties[0]);

// Walks a list of (name, value) pairs of its own.
class PropertyIterator : public OPCPropertyIterator, virtual public OstrelMemory {
public:
    // Owns its own copy of the pairs and starts at the first one.
    explicit PropertyIterator(std::vector<std::pair<DWFString, DWFString> >&& rPairs)
        : _oPairs(std::move(rPairs)), _i(0) {}
    void reset() override { _i = 0; }
    bool valid() override { return _i < _oPairs.size(); }
    // Advances only while valid. At the end it stays there and keeps returning false.
    bool next() override {
        if (valid()) ++_i;
        return valid();
    }
    DWFString& key() override { return _current().first; }
    DWFString& value() override { return _current().second; }

private:
    // key() and value() throw DWFDoesNotExistException once the pairs are exhausted.
    std::pair<DWFString, DWFString>& _current() {
        if (!valid()) {
            OSTREL_THROW(DWFDoesNotExistException, u"No more elements", "Parvane::OPCCoreProperties::iterator");
        }
        return _oPairs[_i];
    }
    std::vector<std::pair<DWFString, DWFString> > _oPairs;
    std::size_t _i;
};

// Copies the maps' pairs in the order they are given, each map in key order. The result is null
// when every map is empty.
OPCPropertyIterator* iterate(std::initializer_list<const std::map<DWFString, DWFString>*> oMaps) {
    std::vector<std::pair<DWFString, DWFString> > oPairs;
    for (const auto* pMap : oMaps) {
        for (const auto& r : *pMap) oPairs.push_back(r);
    }
    if (oPairs.empty()) {
        return nullptr;
    }
    return new PropertyIterator(std::move(oPairs));
}

}  // namespace

OPCCorePropertiesReader::OPCCorePropertiesReader(unsigned char nProviderFlags, OPCCorePropertiesReader* pFilter)
    : _nProviderFlags(nProviderFlags), _pFilter(pFilter), _iOpenProperty(-1) {}

// The text after the last ':' is compared. "dc:title" gives 10, "keywords" gives 0, and
// "coreProperties" gives -1.
int OPCCorePropertiesReader::_propertyIndex(const char* zName) {
    // Matched on the local name: the prefix a document binds to a namespace is its own choice.
    const char* zColon = std::strrchr(zName, ':');
    const char* zLocal = zColon != nullptr ? zColon + 1 : zName;
    for (int i = 0; i < kPropertyCount; ++i) {
        if (std::strcmp(zLocal, kProperties[i].zName) == 0) return i;
    }
    return -1;
}

void OPCCorePropertiesReader::notifyStartElement(const char* zName, const char** /*ppAttributeList*/) {
    // Without the eProvideProperties bit no property is ever opened, so character data and end
    // tags are ignored as well.
    if ((_nProviderFlags & eProvideProperties) == 0) {
        return;
    }
    const int i = _propertyIndex(zName);
    if (i >= 0) {
        // A later property start tag replaces the open one and drops any text collected so far.
        _iOpenProperty = i;
        _sText.clear();
    }
}

void OPCCorePropertiesReader::notifyCharacterData(const char* zData, int nLength) {
    if (_iOpenProperty >= 0 && nLength > 0) {
        // The text of one element may arrive over several calls, so each piece is appended.
        _sText.append(zData, static_cast<std::size_t>(nLength));
    }
}

void OPCCorePropertiesReader::notifyEndElement(const char* zName) {
    if (_iOpenProperty < 0) {
        return;
    }
    // Only property end tags close the open property. Other end tags inside it are skipped. The
    // text goes to the property named by this end tag.
    const int i = _propertyIndex(zName);
    if (i < 0) {
        return;
    }
    // The state is reset before the provide calls run.
    const DWFString zText(_sText.data(), _sText.size());
    _sText.clear();
    _iOpenProperty = -1;
    // The filter sees each value first, and its return value is not used.
    if (_pFilter != nullptr) {
        _provide(*_pFilter, i, zText);
    }
    _provide(*this, i, zText);
}

// Every index past 14 reaches provideModified.
void OPCCorePropertiesReader::_provide(OPCCorePropertiesReader& r, int i, const DWFString& z) {
    switch (i) {
        case 0: r.provideKeywords(z); break;
        case 1: r.provideContentType(z); break;
        case 2: r.provideCategory(z); break;
        case 3: r.provideVersion(z); break;
        case 4: r.provideRevision(z); break;
        case 5: r.provideLastModifiedBy(z); break;
        case 6: r.provideLastPrinted(z); break;
        case 7: r.provideContentStatus(z); break;
        case 8: r.provideCreator(z); break;
        case 9: r.provideIdentifier(z); break;
        case 10: r.provideTitle(z); break;
        case 11: r.provideSubject(z); break;
        case 12: r.provideDescription(z); break;
        case 13: r.provideLanguage(z); break;
        case 14: r.provideCreated(z); break;
        default: r.provideModified(z); break;
    }
}

// 0xFF includes eProvideProperties, so loadProperties stores what it reads. No filter is set.
OPCCoreProperties::OPCCoreProperties() : OPCCorePropertiesReader(0xFF) {
    setPath(DWFString("/"));
    setName(DWFString("CoreProperties.xml"));
}

void OPCCoreProperties::_set(tMap& rMap, const char* zName, const DWFString& zValue) {
    // The first value stays.
    rMap.emplace(DWFString(zName), zValue);
}

DWFString OPCCoreProperties::_get(const tMap& rMap, const char* zName) {
    auto it = rMap.find(DWFString(zName));
    return it == rMap.end() ? DWFString() : it->second;
}

// For each property this defines a setter and a getter on the chosen map, plus a provide override
// that stores and returns its argument. The map chosen decides the prefix serializeXML writes.
#define OPC_CORE_PROPERTY(Setter, Getter, Provider, Map, zName)                                  \
    void OPCCoreProperties::Setter(const DWFString& z) { _set(Map, zName, z); }                \
    DWFString OPCCoreProperties::Getter() const { return _get(Map, zName); }                    \
    const DWFString& OPCCoreProperties::Provider(const DWFString& z) {                           \
        Setter(z);                                                                              \
        return z;                                                                               \
    }
OPC_CORE_PROPERTY(setKeywords, keywords, provideKeywords, _oCore, "keywords")
OPC_CORE_PROPERTY(setContentType, contentType, provideContentType, _oCore, "contentType")
OPC_CORE_PROPERTY(setCategory, category, provideCategory, _oCore, "category")
OPC_CORE_PROPERTY(setVersion, version, provideVersion, _oCore, "version")
OPC_CORE_PROPERTY(setRevision, revision, provideRevision, _oCore, "revision")
OPC_CORE_PROPERTY(setLastModifiedBy, lastModifiedBy, provideLastModifiedBy, _oCore, "lastModifiedBy")
OPC_CORE_PROPERTY(setLastPrinted, lastPrinted, provideLastPrinted, _oCore, "lastPrinted")
OPC_CORE_PROPERTY(setContentStatus, contentStatus, provideContentStatus, _oCore, "contentStatus")
OPC_CORE_PROPERTY(setCreator, creator, provideCreator, _oDublinCore, "creator")
OPC_CORE_PROPERTY(setIdentifier, identifier, provideIdentifier, _oDublinCore, "identifier")
OPC_CORE_PROPERTY(setTitle, title, provideTitle, _oDublinCore, "title")
OPC_CORE_PROPERTY(setSubject, subject, provideSubject, _oDublinCore, "subject")
OPC_CORE_PROPERTY(setDescription, description, provideDescription, _oDublinCore, "description")
OPC_CORE_PROPERTY(setLanguage, language, provideLanguage, _oDublinCore, "language")
OPC_CORE_PROPERTY(setCreated, created, provideCreated, _oTerms, "created")
OPC_CORE_PROPERTY(setModified, modified, provideModified, _oTerms, "modified")
#undef OPC_CORE_PROPERTY

void OPCCoreProperties::setCreated(int nYear, int nMonth, int nDay) { setCreated(_getDateString(nYear, nMonth, nDay)); }
void OPCCoreProperties::setModified(int nYear, int nMonth, int nDay) { setModified(_getDateString(nYear, nMonth, nDay)); }

// Checks the month (1 to 12) and the day (1 to 31), allows at most 29 in February and 30 in April,
// June, September and November, and pads the year to four digits. For example, (7, 3, 5) gives
// "0007-03-05T00:00:00".
DWFString OPCCoreProperties::_getDateString(int nYear, int nMonth, int nDay) {
    if (nMonth < 1 || nMonth > 12 || nDay < 1 || nDay > 31) {
        OSTREL_THROW(DWFInvalidArgumentException, u"Invalid value for month or day.",
                     "Parvane::OPCCoreProperties::_getDateString");
    }
    if (nMonth == 2 && nDay > 29) {
        OSTREL_THROW(DWFInvalidArgumentException, u"Invalid value for day in February.",
                     "Parvane::OPCCoreProperties::_getDateString");
    }
    if (nDay == 31 && (nMonth == 4 || nMonth == 6 || nMonth == 9 || nMonth == 11)) {
        OSTREL_THROW(DWFInvalidArgumentException, u"Invalid value for day.",
                     "Parvane::OPCCoreProperties::_getDateString");
    }
    char aText[48];
    std::snprintf(aText, sizeof aText, "%04d-%02d-%02dT00:00:00", nYear, nMonth, nDay);
    return DWFString(aText);
}

// Each call builds a new iterator from the maps as they stand, which the caller deletes.
OPCPropertyIterator* OPCCoreProperties::properties() const { return iterate({&_oCore, &_oDublinCore, &_oTerms}); }
OPCPropertyIterator* OPCCoreProperties::coreProperties() const { return iterate({&_oCore}); }
OPCPropertyIterator* OPCCoreProperties::dublinCoreProperties() const { return iterate({&_oDublinCore}); }
OPCPropertyIterator* OPCCoreProperties::dublinCoreTermProperties() const { return iterate({&_oTerms}); }

void OPCCoreProperties::loadProperties(DWFInputStream& rStream) {
    // The parser calls back into this object, so values are stored through the provide overrides.
    // Properties already set keep their values.
    DWFXMLParser oParser(this);
    oParser.parseDocument(rStream);
}

void OPCCoreProperties::serializeXML(DWFXMLSerializer& rSerializer) {
    rSerializer.emitXMLHeader();
    rSerializer.startElement(DWFString("coreProperties"));
    rSerializer.addAttribute(DWFString("xmlns"), DWFString(OPCXML::kCorePropertiesNamespace));
    // Each namespace is declared only when its map has entries. xsi is declared with the terms
    // because each term element carries an xsi:type attribute.
    if (!_oDublinCore.empty()) {
        rSerializer.addAttribute(DWFString("xmlns:dc"), DWFString(OPCXML::kDublinCoreNamespace));
    }
    if (!_oTerms.empty()) {
        rSerializer.addAttribute(DWFString("xmlns:dcterms"), DWFString(OPCXML::kDublinCoreTermsNamespace));
        rSerializer.addAttribute(DWFString("xmlns:xsi"), DWFString(OPCXML::kSchemaInstanceNamespace));
    }
    // Core elements carry no prefix and so fall in the root's default namespace.
    for (const auto& r : _oCore) {
        rSerializer.startElement(r.first);
        rSerializer.addCData(r.second);
        rSerializer.endElement();
    }
    for (const auto& r : _oDublinCore) {
        rSerializer.startElement(r.first, DWFString("dc:"));
        rSerializer.addCData(r.second);
        rSerializer.endElement();
    }
    for (const auto& r : _oTerms) {
        rSerializer.startElement(r.first, DWFString("dcterms:"));
        rSerializer.addAttribute(DWFString("xsi:type"), DWFString("dcterms:W3CDTF"));
        rSerializer.addCData(r.second);
        rSerializer.endElement();
    }
    rSerializer.endElement();
}

}  // namespace Parvane
