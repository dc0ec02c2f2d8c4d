#pragma once
// DWF6PackageVersionExtension and its four kinds: the version numbers of a DWF 6 package.
#include <cstdint>

#include "ostrel/Core.h"
#include "ostrel/String.h"

namespace Ostrel {
class DWFXMLSerializer;
}

namespace Parvane {

class DWFInterface;
class DWFPackageFileDescriptor;
class DWFPackageWriter;
class DWFSection;

// Fixes the version a DWF 6 package is written with and may add members around the manifest
// and the sections. The writer owns its extension.
class DWF6PackageVersionExtension : virtual public Ostrel::OstrelMemory {
public:
    virtual ~DWF6PackageVersionExtension() {}

    virtual std::uint16_t majorVersion() const = 0;
    virtual std::uint16_t minorVersion() const = 0;
    // False makes the writer ignore the section.
    virtual bool acceptSection(DWFSection* pSection, DWFInterface* pInterface) = 0;
    virtual bool acceptGlobalSection(DWFSection* pSection) = 0;
    // False makes write return before anything is written.
    virtual bool prewrite(const Ostrel::DWFString& zSourceProductVendor, const Ostrel::DWFString& zSourceProductName,
                          const Ostrel::DWFString& zSourceProductVersion, const Ostrel::DWFString& zDWFProductVendor,
                          const Ostrel::DWFString& zDWFProductVersion, int nLevel) = 0;
    // Called just before "manifest.xml" is stored.
    virtual void prewriteManifest(DWFPackageWriter& rWriter, DWFPackageFileDescriptor& rDescriptor,
                                  Ostrel::DWFXMLSerializer& rSerializer, const Ostrel::DWFString& zPassword) = 0;
    // Called just after "manifest.xml" is stored.
    virtual void postwriteManifest(DWFPackageWriter& rWriter, DWFPackageFileDescriptor& rDescriptor,
                                   Ostrel::DWFXMLSerializer& rSerializer, const Ostrel::DWFString& zPassword) = 0;
    // Called after the last section member.
    virtual void postwriteSections(DWFPackageWriter& rWriter, DWFPackageFileDescriptor& rDescriptor,
                                   Ostrel::DWFXMLSerializer& rSerializer, const Ostrel::DWFString& zPassword) = 0;
};

// What the built-in kinds share: every section accepted, nothing added after the manifest or
// the sections.
class DWFPackageVersionExtensionBase : public DWF6PackageVersionExtension {
public:
    bool acceptSection(DWFSection*, DWFInterface*) override { return true; }
    bool acceptGlobalSection(DWFSection*) override { return true; }
    bool prewrite(const Ostrel::DWFString&, const Ostrel::DWFString&, const Ostrel::DWFString&,
                  const Ostrel::DWFString&, const Ostrel::DWFString&, int) override {
        return true;
    }
    void prewriteManifest(DWFPackageWriter&, DWFPackageFileDescriptor&, Ostrel::DWFXMLSerializer&,
                          const Ostrel::DWFString&) override {}
    void postwriteManifest(DWFPackageWriter&, DWFPackageFileDescriptor&, Ostrel::DWFXMLSerializer&,
                           const Ostrel::DWFString&) override {}
    void postwriteSections(DWFPackageWriter&, DWFPackageFileDescriptor&, Ostrel::DWFXMLSerializer&,
                           const Ostrel::DWFString&) override {}

    // Stores the empty member "<zDocumentType>.TYPEINFO" at the descriptor's level, always
    // with the standard zip scheme.
    static void WriteTypeInfo(DWFPackageFileDescriptor& rDescriptor, const Ostrel::DWFString& zDocumentType,
                              const Ostrel::DWFString& zPassword);
};

// Version 6.00: no document type.
class DWFPackageVersion60Extension : public DWFPackageVersionExtensionBase {
public:
    std::uint16_t majorVersion() const override { return 6; }
    std::uint16_t minorVersion() const override { return 0; }
};

// Version 6.01 with its document type marker. An empty type raises DWFInvalidTypeException
// "A document type must be specified" when the manifest is about to be written.
class DWFPackageVersionTypeInfoExtension : public DWFPackageVersionExtensionBase {
public:
    explicit DWFPackageVersionTypeInfoExtension(const Ostrel::DWFString& zDocumentType) : _zType(zDocumentType) {}
    std::uint16_t majorVersion() const override { return 6; }
    std::uint16_t minorVersion() const override { return 1; }
    void prewriteManifest(DWFPackageWriter& rWriter, DWFPackageFileDescriptor& rDescriptor,
                          Ostrel::DWFXMLSerializer& rSerializer, const Ostrel::DWFString& zPassword) override;
    const Ostrel::DWFString& documentType() const { return _zType; }

private:
    Ostrel::DWFString _zType;
};

// Version 6.11, with the marker as 6.01.
class DWFPackageVersion611Extension : public DWFPackageVersionTypeInfoExtension {
public:
    explicit DWFPackageVersion611Extension(const Ostrel::DWFString& zDocumentType)
        : DWFPackageVersionTypeInfoExtension(zDocumentType) {}
    std::uint16_t minorVersion() const override { return 11; }
};

// Version 6.20; the marker only for a non-empty type.
class DWFPackageVersion620Extension : public DWFPackageVersionExtensionBase {
public:
    explicit DWFPackageVersion620Extension(const Ostrel::DWFString& zDocumentType) : _zType(zDocumentType) {}
    std::uint16_t majorVersion() const override { return 6; }
    std::uint16_t minorVersion() const override { return 20; }
    void prewriteManifest(DWFPackageWriter& rWriter, DWFPackageFileDescriptor& rDescriptor,
                          Ostrel::DWFXMLSerializer& rSerializer, const Ostrel::DWFString& zPassword) override;
    const Ostrel::DWFString& documentType() const { return _zType; }

private:
    Ostrel::DWFString _zType;
};

}  // namespace Parvane
