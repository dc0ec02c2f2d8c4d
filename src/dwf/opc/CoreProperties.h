#pragma once
// OPCCoreProperties and its reader: the "CoreProperties.xml" part of a package.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dwf/opc/Part.h"
#include "ostrel/Iterator.h"
#include "ostrel/String.h"
#include "ostrel/XMLCallback.h"

namespace Parvane {

// Iterator over (property name, value) pairs; the caller deletes it.
typedef Ostrel::DWFKVIterator<Ostrel::DWFString, Ostrel::DWFString> OPCPropertyIterator;

// Reads a core-properties document: the text of each of the sixteen property elements goes
// to its provide operation. Elements are matched on their local name, so the prefixed
// names a writer puts under "dc:" and "dcterms:" read back; others are ignored.
class OPCCorePropertiesReader : public Ostrel::DWFXMLCallback {
public:
    // Provider bit that enables reading.
    static const unsigned char eProvideProperties = 0x01;

    explicit OPCCorePropertiesReader(unsigned char nProviderFlags = 0xFF, OPCCorePropertiesReader* pFilter = nullptr);
    ~OPCCorePropertiesReader() override {}

    void notifyStartElement(const char* zName, const char** ppAttributeList) override;
    void notifyEndElement(const char* zName) override;
    void notifyStartNamespace(const char*, const char*) override {}
    void notifyEndNamespace(const char*) override {}
    void notifyCharacterData(const char* zData, int nLength) override;

    // Each receives an element's text and returns it; the part overrides them to store it.
    virtual const Ostrel::DWFString& provideKeywords(const Ostrel::DWFString& z) { return z; }
    virtual const Ostrel::DWFString& provideContentType(const Ostrel::DWFString& z) { return z; }
    virtual const Ostrel::DWFString& provideCategory(const Ostrel::DWFString& z) { return z; }
    virtual const Ostrel::DWFString& provideVersion(const Ostrel::DWFString& z) { return z; }
    virtual const Ostrel::DWFString& provideRevision(const Ostrel::DWFString& z) { return z; }
    virtual const Ostrel::DWFString& provideLastModifiedBy(const Ostrel::DWFString& z) { return z; }
    virtual const Ostrel::DWFString& provideLastPrinted(const Ostrel::DWFString& z) { return z; }
    virtual const Ostrel::DWFString& provideContentStatus(const Ostrel::DWFString& z) { return z; }
    virtual const Ostrel::DWFString& provideCreator(const Ostrel::DWFString& z) { return z; }
    virtual const Ostrel::DWFString& provideIdentifier(const Ostrel::DWFString& z) { return z; }
    virtual const Ostrel::DWFString& provideTitle(const Ostrel::DWFString& z) { return z; }
    virtual const Ostrel::DWFString& provideSubject(const Ostrel::DWFString& z) { return z; }
    virtual const Ostrel::DWFString& provideDescription(const Ostrel::DWFString& z) { return z; }
    virtual const Ostrel::DWFString& provideLanguage(const Ostrel::DWFString& z) { return z; }
    virtual const Ostrel::DWFString& provideCreated(const Ostrel::DWFString& z) { return z; }
    virtual const Ostrel::DWFString& provideModified(const Ostrel::DWFString& z) { return z; }

    void setFilter(OPCCorePropertiesReader* pFilter) { _pFilter = pFilter; }

private:
    // Index of the property an element name stands for, or -1.
    static int _propertyIndex(const char* zName);
    void _provide(OPCCorePropertiesReader& rReader, int iProperty, const Ostrel::DWFString& zText);

    unsigned char _nProviderFlags;
    OPCCorePropertiesReader* _pFilter;
    int _iOpenProperty;
    std::string _sText;
};

// The package's descriptive properties, in three maps by namespace: core (written without
// prefix), Dublin Core elements ("dc:") and terms ("dcterms:"). The first value given to a
// property stays.
class OPCCoreProperties : public OPCXMLPart, public OPCCorePropertiesReader {
public:
    // Path "/", name "CoreProperties.xml".
    OPCCoreProperties();
    ~OPCCoreProperties() override {}

    void setKeywords(const Ostrel::DWFString& z);
    void setContentType(const Ostrel::DWFString& z);
    void setCategory(const Ostrel::DWFString& z);
    void setVersion(const Ostrel::DWFString& z);
    void setRevision(const Ostrel::DWFString& z);
    void setLastModifiedBy(const Ostrel::DWFString& z);
    void setLastPrinted(const Ostrel::DWFString& z);
    void setContentStatus(const Ostrel::DWFString& z);
    void setCreator(const Ostrel::DWFString& z);
    void setIdentifier(const Ostrel::DWFString& z);
    void setTitle(const Ostrel::DWFString& z);
    void setSubject(const Ostrel::DWFString& z);
    void setDescription(const Ostrel::DWFString& z);
    void setLanguage(const Ostrel::DWFString& z);
    void setCreated(const Ostrel::DWFString& z);
    void setModified(const Ostrel::DWFString& z);
    // The date as "YYYY-MM-DDT00:00:00"; raises as _getDateString.
    void setCreated(int nYear, int nMonth, int nDay);
    void setModified(int nYear, int nMonth, int nDay);

    Ostrel::DWFString keywords() const;
    Ostrel::DWFString contentType() const;
    Ostrel::DWFString category() const;
    Ostrel::DWFString version() const;
    Ostrel::DWFString revision() const;
    Ostrel::DWFString lastModifiedBy() const;
    Ostrel::DWFString lastPrinted() const;
    Ostrel::DWFString contentStatus() const;
    Ostrel::DWFString creator() const;
    Ostrel::DWFString identifier() const;
    Ostrel::DWFString title() const;
    Ostrel::DWFString subject() const;
    Ostrel::DWFString description() const;
    Ostrel::DWFString language() const;
    Ostrel::DWFString created() const;
    Ostrel::DWFString modified() const;

    // All properties (core, then Dublin Core elements, then terms), or null when there are none.
    OPCPropertyIterator* properties() const;
    // One map's properties, or null when it is empty.
    OPCPropertyIterator* coreProperties() const;
    OPCPropertyIterator* dublinCoreProperties() const;
    OPCPropertyIterator* dublinCoreTermProperties() const;

    // Reads a core-properties document into this part.
    void loadProperties(Ostrel::DWFInputStream& rStream);

    void serializeXML(Ostrel::DWFXMLSerializer& rSerializer) override;

    const Ostrel::DWFString& provideKeywords(const Ostrel::DWFString& z) override;
    const Ostrel::DWFString& provideContentType(const Ostrel::DWFString& z) override;
    const Ostrel::DWFString& provideCategory(const Ostrel::DWFString& z) override;
    const Ostrel::DWFString& provideVersion(const Ostrel::DWFString& z) override;
    const Ostrel::DWFString& provideRevision(const Ostrel::DWFString& z) override;
    const Ostrel::DWFString& provideLastModifiedBy(const Ostrel::DWFString& z) override;
    const Ostrel::DWFString& provideLastPrinted(const Ostrel::DWFString& z) override;
    const Ostrel::DWFString& provideContentStatus(const Ostrel::DWFString& z) override;
    const Ostrel::DWFString& provideCreator(const Ostrel::DWFString& z) override;
    const Ostrel::DWFString& provideIdentifier(const Ostrel::DWFString& z) override;
    const Ostrel::DWFString& provideTitle(const Ostrel::DWFString& z) override;
    const Ostrel::DWFString& provideSubject(const Ostrel::DWFString& z) override;
    const Ostrel::DWFString& provideDescription(const Ostrel::DWFString& z) override;
    const Ostrel::DWFString& provideLanguage(const Ostrel::DWFString& z) override;
    const Ostrel::DWFString& provideCreated(const Ostrel::DWFString& z) override;
    const Ostrel::DWFString& provideModified(const Ostrel::DWFString& z) override;

protected:
    // "Invalid value for month or day.", "Invalid value for day in February.", "Invalid value
    // for day." (DWFInvalidArgumentException); any year.
    static Ostrel::DWFString _getDateString(int nYear, int nMonth, int nDay);

private:
    typedef std::map<Ostrel::DWFString, Ostrel::DWFString> tMap;
    static void _set(tMap& rMap, const char* zName, const Ostrel::DWFString& zValue);
    static Ostrel::DWFString _get(const tMap& rMap, const char* zName);

    tMap _oCore;
    tMap _oDublinCore;
    tMap _oTerms;
};

}  // namespace Parvane
