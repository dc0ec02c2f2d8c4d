#pragma once
// A package read back in memory: the members of a written package file (loaded with the
// library's own unzipper) and the manifest read from "manifest.xml" on the first request, as
// the package reader of package files does; the section builder is the package reader's.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dwf/package/DataSection.h"
#include "dwf/package/EModelSection.h"
#include "dwf/package/EPlotSection.h"
#include "dwf/package/GlobalSection.h"
#include "dwf/package/Manifest.h"
#include "dwf/package/PackageTestSupport.h"
#include "dwf/package/SectionBuilder.h"
#include "ostrel/BufferInputStream.h"
#include "ostrel/File.h"
#include "ostrel/XMLParser.h"
#include "ostrel/zip/UnzippingInputStream.h"
#include "ostrel/zip/ZipFileDescriptor.h"

namespace packagetest {

class ReadBackPackage : public MemoryPackageReader {
public:
    // Every member of the package file at zPath.
    void load(const std::string& zPath) {
        Ostrel::DWFZipFileDescriptor oArchive(Ostrel::DWFFile(zPath.c_str()), Ostrel::DWFZipFileDescriptor::kModeRead);
        Ostrel::ZipEntryIndex oIndex;
        oArchive.openIndexed(&oIndex);
        for (const Ostrel::ZipIndexRecord& rRecord : oIndex.records) {
            members[rRecord.name] = ReadAll(oArchive.unzip(Ostrel::DWFString(rRecord.name.c_str()), password));
        }
        oArchive.close();
    }

    Parvane::DWFManifest* getManifest(Parvane::DWFManifestReader* pFilter = nullptr) override {
        if (!_pManifest) {
            std::unique_ptr<Parvane::DWFManifest> pManifest(new Parvane::DWFManifest(this));
            if (pFilter != nullptr) {
                pManifest->setFilter(pFilter);
            }
            const std::string& zBytes = members["manifest.xml"];
            Ostrel::DWFBufferInputStream oInput(zBytes.data(), zBytes.size(), false);
            Ostrel::DWFXMLParser oParser(pManifest.get());
            oParser.parseDocument(oInput);
            _pManifest = std::move(pManifest);
        }
        return _pManifest.get();
    }

private:
    std::unique_ptr<Parvane::DWFManifest> _pManifest;  // goes before the members
};

}  // namespace packagetest
