#pragma once
// A package in memory for the package readers' fuzz targets: members by name, a section
// builder that knows every section kind, and a manifest that files one content ("C1"), so
// that content definitions found in a descriptor can be bound.
#include <map>
#include <memory>
#include <string>

#include "dwf/package/DataSection.h"
#include "dwf/package/EModelSection.h"
#include "dwf/package/EPlotSection.h"
#include "dwf/package/GlobalSection.h"
#include "dwf/package/Manifest.h"
#include "dwf/package/SectionBuilder.h"
#include "dwf/package/reader/PackageReader.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/BufferOutputStream.h"
#include "ostrel/Exception.h"
#include "ostrel/XMLParser.h"
#include "ostrel/XMLSerializer.h"

namespace fuzzsupport {

class MemoryPackage : public Parvane::DWFPackageReader {
public:
    std::map<std::string, std::string> members;
    // The bytes of every member not in the map (none when empty).
    std::string zAnyOther;

    MemoryPackage() {
        _oBuilder.addFactory(new Parvane::DWFDataSection::Factory);
        _oBuilder.addFactory(new Parvane::DWFEPlotSection::Factory);
        _oBuilder.addFactory(new Parvane::DWFEModelSection::Factory);
        _oBuilder.addFactory(new Parvane::DWFEPlotGlobalSection::Factory);
        _oBuilder.addFactory(new Parvane::DWFEModelGlobalSection::Factory);
        members["manifest.xml"] =
            "<dwf:Manifest xmlns:dwf=\"DWF-Manifest:6.0\" version=\"6.0\" objectId=\"M\"><dwf:Contents>"
            "<dwf:Content href=\"C1.content.xml\" contentId=\"C1\"/></dwf:Contents></dwf:Manifest>";
    }

    Ostrel::DWFInputStream* extract(const Ostrel::DWFString& zHRef, bool) override {
        char* pName = nullptr;
        zHRef.getUTF8(&pName);
        const std::string zName = pName != nullptr ? pName : "";
        delete[] pName;
        const auto it = members.find(zName);
        const std::string& zBytes = it != members.end() ? it->second : zAnyOther;
        if (it == members.end() && zAnyOther.empty()) return nullptr;
        return new Ostrel::DWFBufferInputStream(zBytes.data(), zBytes.size(), false);
    }
    std::size_t getPackagePassword(Ostrel::DWFString&) override { return 0; }
    Parvane::DWFSectionBuilder* getSectionBuilder() override { return &_oBuilder; }
    Parvane::DWFManifest* getManifest(Parvane::DWFManifestReader* = nullptr) override {
        if (!_pManifest) {
            _pManifest.reset(new Parvane::DWFManifest(this));
            parse(*_pManifest, members["manifest.xml"]);
        }
        return _pManifest.get();
    }

    // Parses zBytes with rCallback; what the document does wrong ends in an exception.
    static void parse(Ostrel::DWFXMLCallback& rCallback, const std::string& zBytes) {
        Ostrel::DWFBufferInputStream oInput(zBytes.data(), zBytes.size(), false);
        Ostrel::DWFXMLParser oParser(&rCallback);
        oParser.parseDocument(oInput);
    }

private:
    Parvane::DWFSectionBuilder _oBuilder;
    std::unique_ptr<Parvane::DWFManifest> _pManifest;
};

// What rObject writes in the form nFlags, as text.
inline std::string written(Parvane::DWFXMLSerializable& rObject, unsigned int nFlags) {
    Ostrel::DWFUUID oIds;
    Ostrel::DWFBufferOutputStream oMemory(1024, -1);
    Ostrel::DWFXMLSerializer oSerializer(oIds);
    oSerializer.attach(oMemory);
    rObject.serializeXML(oSerializer, nFlags);
    oSerializer.detach();
    return std::string(static_cast<const char*>(oMemory.rawBuffer()), oMemory.bytes());
}

}  // namespace fuzzsupport
