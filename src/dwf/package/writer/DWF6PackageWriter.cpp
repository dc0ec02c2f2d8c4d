/*
 * Writes a version 6 DWF package as a zip archive behind a version header. Sections, global
 * sections and properties are collected first; write() then picks a version extension, opens a
 * replacement file beside the target, and writes the members in a fixed order: an optional type
 * marker, the manifest, contents, the presentations document, global sections, sections, and
 * finally the caller's undeclared members. The descriptor, serializer, extension and digest
 * streams are owned by the writer and shared by every member step. A successful write commits the
 * file over the target; any failure abandons it, so the target keeps its old bytes. A writer can
 * write only once.
 */
#include "dwf/package/writer/DWF6PackageWriter.h"

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <set>
#include <string>

#include "dwf/package/Content.h"
#include "dwf/package/ContentManager.h"
#include "dwf/package/Manifest.h"
#include "dwf/package/ManifestPresentations.h"
#include "dwf/package/Property.h"
#include "dwf/package/PropertySet.h"
#include "dwf/package/Resource.h"
#include "dwf/package/Section.h"
#include "dwf/package/writer/PackageFileDescriptor.h"
#include "dwf/package/writer/extensions/PackageVersionExtensions.h"
#include "dwf/presentation/PackageContentPresentations.h"
#include "ostrel/Exception.h"
#include "ostrel/MIME.h"
#include "ostrel/XMLSerializer.h"
#include "ostrel/posix/ReplacedFile.h"
#include "ostrel/zip/ZippingOutputStream.h"

using namespace Ostrel;

namespace Parvane {

namespace {

// Interface IDs chosen between in write to form the package type ID; the eModel one also feeds the
// type info extension.
const char16_t kEPlotInterfaceID[] = u"715941D4-1AC2-4545-8185-BC40E053B551";
const char16_t kEModelInterfaceID[] = u"75E513A9-6C41-4C91-BAA6-81E593FAAC10";
// Compared with each section's type to tell model sections apart when choosing the version
// extension.
const char16_t kEModelType[] = u"com.velmora.dwf.eModel";
// The schema IDs setCoreProperties and setDWFProperties require of the set they are given, and
// stamp on each copied property.
const char16_t kCoreSchemaID[] = u"6B241FB3-E174-4B01-9685-60381F320DA7";
const char16_t kDWFSchemaID[] = u"6B241FB6-E174-4B01-9685-60381F320DA7";
// Written as the ParvaneVersion property into every manifest, whatever the caller passes.
const char kParvaneVersion[] = "7.7.1.15";

// Copy buffer sizes: _copy allocates kCopyBlock on the heap for each member, while the undeclared
// receiver keeps its smaller block on the stack.
const std::size_t kCopyBlock = 16384;
const std::size_t kUndeclaredBlock = 8192;

// Turns a string into UTF-8 bytes for the file path. An empty string returns at once without
// calling getUTF8; otherwise the buffer getUTF8 fills is copied into the result and released with
// delete[].
std::string utf8(const DWFString& zText) {
    if (zText.empty()) {
        return std::string();
    }
    char* pBytes = nullptr;
    const std::size_t nBytes = zText.getUTF8(&pBytes);
    std::string zResult(pBytes, nBytes);
    delete[] pBytes;
    return zResult;
}

// How a partial package begins: the version header, then the archive's first local header.
const char kPackageSignature[] = "(DWF V##.##)PK\x03\x04";

// The copies of the known property names of a schema, the first met under each name.
void copySchemaProperties(DWFPropertySet& rSet, DWFManifest& rManifest, const char16_t* zSchemaID,
                          const std::set<DWFString>& rNames) {
    // Goes through the set in its iterator's order. oTaken makes the first property met under each
    // name the one copied, so a later duplicate is skipped instead of added twice.
    std::unique_ptr<DWFProperty::tMap::Iterator> pProperties(rSet.getProperties());
    std::set<DWFString> oTaken;
    for (; pProperties && pProperties->valid(); pProperties->next()) {
        DWFProperty* pProperty = pProperties->value();
        // Skips null entries, names outside the known list, and names already copied.
        if (pProperty == nullptr || rNames.count(pProperty->name()) == 0 || oTaken.count(pProperty->name()) != 0) {
            continue;
        }
        oTaken.insert(pProperty->name());
        // The copy keeps name and value but takes the schema ID passed in, so every manifest entry
        // carries the schema of the setter that added it.
        DWFProperty* pCopy = new (std::nothrow) DWFProperty(pProperty->name(), pProperty->value(), DWFString(zSchemaID));
        if (pCopy == nullptr) {
            OSTREL_THROW(DWFMemoryException, u"Failed to allocate property",
                         "Parvane::DWF6PackageWriter::setCoreProperties");
        }
        rManifest.addProperty(pCopy, true);
    }
}

}  // namespace

// Stores one caller-provided member. When zip returns no stream nothing is stored. When there is
// no input stream, the member is opened and closed with no bytes written to it.
void DWF6PackageWriter::DWF6UndeclaredResourceReceiver::receive(const DWFString& zName, DWFInputStream* pStream,
                                                                int nLevel) {
    std::unique_ptr<DWFZippingOutputStream> pMember(_rDescriptor.zip(zName, nLevel, _zPassword, _bStandardScheme));
    if (!pMember) {
        return;
    }
    if (pStream != nullptr) {
        unsigned char aBlock[kUndeclaredBlock];
        // Read to the end: a stream's available count is only a hint.
        for (;;) {
            // Reads until the stream returns 0 rather than trusting a count given in advance.
            const std::size_t nRead = pStream->read(aBlock, sizeof(aBlock));
            if (nRead == 0) {
                break;
            }
            pMember->write(aBlock, nRead);
        }
        pMember->flush();
    }
}

// An extension passed here is owned by the writer and deleted in the destructor; a null one lets
// write choose it from the collected sections.
DWF6PackageWriter::DWF6PackageWriter(const DWFFile& rFile, const DWFString& zPassword,
                                     DWF6PackageVersionExtension* pExtension, bool bStandardZipScheme)
    : DWFPackageWriter(rFile), _zPassword(zPassword), _pPackageDescriptor(nullptr), _pSerializer(nullptr),
      _pExtension(pExtension), _bWritten(false) {
    _setStandardZipScheme(bStandardZipScheme);
}

// Releases everything the writer owns and swallows any exception, so destruction never throws. The
// digest stream list may already be empty, because each write path clears it after deleting.
DWF6PackageWriter::~DWF6PackageWriter() {
    try {
        delete _pPackageDescriptor;
        _pPackageDescriptor = nullptr;
        delete _pExtension;
        _pExtension = nullptr;
        delete _pSerializer;
        _pSerializer = nullptr;
        for (DWFOutputStream* pStream : _oDigestStreams) {
            delete pStream;
        }
        _oDigestStreams.clear();
    } catch (...) {
    }
}

// Throws on a null section. An extension can refuse a section, and a refused section is silently
// dropped and never reaches the base writer.
void DWF6PackageWriter::addSection(DWFSection* pSection, DWFInterface* pInterface) {
    if (pSection == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No section provided", "Parvane::DWF6PackageWriter::addSection");
    }
    if (_pExtension != nullptr && !_pExtension->acceptSection(pSection, pInterface)) {
        return;
    }
    DWFPackageWriter::addSection(pSection, pInterface);
}

void DWF6PackageWriter::addGlobalSection(DWFSection* pSection) {
    if (pSection == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No section provided",
                     "Parvane::DWF6PackageWriter::addGlobalSection");
    }
    if (_pExtension != nullptr && !_pExtension->acceptGlobalSection(pSection)) {
        return;
    }
    DWFPackageWriter::addGlobalSection(pSection);
}

// The manifest is made before the argument is checked, so it exists even when this call throws.
// Only the sixteen names listed are copied, each under the core schema ID.
void DWF6PackageWriter::setCoreProperties(DWFPropertySet* pPropertySet) {
    _ensureManifest();
    if (pPropertySet == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No property set provided",
                     "Parvane::DWF6PackageWriter::setCoreProperties");
    }
    if (pPropertySet->getSchemaID() != kCoreSchemaID) {
        OSTREL_THROW(DWFUnexpectedException, u"The PropertySet does not have the CoreProperties SchemaID",
                     "Parvane::DWF6PackageWriter::setCoreProperties");
    }
    static const char* const kNames[] = {"keywords", "contentType", "category",   "version",
                                         "revision", "lastModifiedBy", "lastPrinted", "contentStatus",
                                         "creator",  "identifier",  "title",      "subject",
                                         "description", "language", "created",    "modified"};
    std::set<DWFString> oNames;
    for (const char* zName : kNames) oNames.insert(DWFString(zName));
    copySchemaProperties(*pPropertySet, *manifest(), kCoreSchemaID, oNames);
}

// Same as setCoreProperties, but for the DWF product schema and its six names.
void DWF6PackageWriter::setDWFProperties(DWFPropertySet* pPropertySet) {
    _ensureManifest();
    if (pPropertySet == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No property set provided",
                     "Parvane::DWF6PackageWriter::setDWFProperties");
    }
    if (pPropertySet->getSchemaID() != kDWFSchemaID) {
        OSTREL_THROW(DWFUnexpectedException, u"The PropertySet does not have the DWFProperties SchemaID",
                     "Parvane::DWF6PackageWriter::setDWFProperties");
    }
    static const char* const kNames[] = {"SourceProductVendor", "SourceProductName", "SourceProductVersion",
                                         "DWFProductVendor",    "DWFProductVersion", "ParvaneVersion"};
    std::set<DWFString> oNames;
    for (const char* zName : kNames) oNames.insert(DWFString(zName));
    copySchemaProperties(*pPropertySet, *manifest(), kDWFSchemaID, oNames);
}

// A null container does nothing beyond making the manifest. Each property is passed on in the
// container's order with false as the second argument, unlike the copies made by the schema
// setters.
void DWF6PackageWriter::setOtherProperties(DWFPropertyContainer* pPropertyContainer) {
    _ensureManifest();
    if (pPropertyContainer == nullptr) {
        return;
    }
    std::unique_ptr<DWFIterator<DWFProperty*> > pProperties(pPropertyContainer->getPropertiesInOrder());
    for (; pProperties && pProperties->valid(); pProperties->next()) {
        manifest()->addProperty(pProperties->get(), false);
    }
}

// Every request is refused: a null one with an invalid argument error, any other with a
// not-implemented error.
void DWF6PackageWriter::addSignatureRequest(DWFSignatureRequest* pRequest) {
    if (pRequest == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"Signature request must be specified",
                     "Parvane::DWF6PackageWriter::addSignatureRequest");
    }
    // Without a digest engine the signature could hold no digest value; refusing here keeps
    // a package from passing as signed when it is not.
    OSTREL_THROW(DWFNotImplementedException, u"No digest engine is available to sign the package",
                 "Parvane::DWF6PackageWriter::addSignatureRequest");
}

// Adds one manifest property for each product text that is not empty, then always adds
// ParvaneVersion. For example, an empty vendor name leaves out SourceProductVendor while the other
// four are still written.
void DWF6PackageWriter::_addPropertiesToManifest(const DWFString& zSourceProductVendor,
                                                 const DWFString& zSourceProductName,
                                                 const DWFString& zSourceProductVersion,
                                                 const DWFString& zDWFProductVendor,
                                                 const DWFString& zDWFProductVersion) {
    _ensureManifest();
    const std::pair<const char*, const DWFString*> aProperties[] = {
        {"SourceProductVendor", &zSourceProductVendor}, {"SourceProductName", &zSourceProductName},
        {"SourceProductVersion", &zSourceProductVersion}, {"DWFProductVendor", &zDWFProductVendor},
        {"DWFProductVersion", &zDWFProductVersion}};
    const DWFString zParvaneVersion(kParvaneVersion);
    for (const auto& rEntry : aProperties) {
        if (rEntry.second->empty()) {
            continue;
        }
        DWFProperty* pProperty = new (std::nothrow) DWFProperty(DWFString(rEntry.first), *rEntry.second);
        if (pProperty == nullptr) {
            OSTREL_THROW(DWFMemoryException, u"Failed to allocate property",
                         "Parvane::DWF6PackageWriter::_addPropertiesToManifest");
        }
        manifest()->addProperty(pProperty, true);
    }
    DWFProperty* pVersion = new (std::nothrow) DWFProperty(DWFString(u"ParvaneVersion"), zParvaneVersion);
    if (pVersion == nullptr) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate property",
                     "Parvane::DWF6PackageWriter::_addPropertiesToManifest");
    }
    manifest()->addProperty(pVersion, true);
}

// Chooses the extension from what was collected. A "3D markup" role in a model section returns
// with no extension, which means the newest version. Otherwise: contents, presentations or a
// raster overlay select 6.20; no model section selects 6.0; exactly one model section and no plot
// section select a type info extension; anything else selects 6.11. Example: two model sections
// with nothing else select 6.11.
void DWF6PackageWriter::_determinePackageVersionExtension(const DWFString& zTypeID) {
    if (manifest() == nullptr) {
        OSTREL_THROW(DWFNullPointerException, u"Cannot write package - no manifest exists",
                     "Parvane::DWF6PackageWriter::_determinePackageVersionExtension");
    }
    bool bPresentations = false;
    bool bRasterOverlay = false;
    for (DWFSection* pSection : _liveSections(false)) {
        const bool bModel = pSection->type() == kEModelType;
        std::unique_ptr<DWFResourceContainer::ResourceKVIterator> pResources(pSection->getResourcesByRole());
        for (; pResources && pResources->valid(); pResources->next()) {
            const DWFString& zRole = pResources->key();
            if (bModel && zRole == u"3D markup") {
                // Markup in a model needs the newest version: no extension.
                return;
            }
            // The break ends only this section's role scan once a flag is set; the other sections
            // are still scanned.
            if (zRole == u"content presentation" || zRole == u"markup content presentation") {
                bPresentations = true;
                break;
            }
            if (zRole == u"raster overlay") {
                bRasterOverlay = true;
                break;
            }
        }
    }
    DWFContentManager* pManager = manifest()->getContentManager();
    const bool bContents = pManager != nullptr && !pManager->getContents().empty();
    DWF6PackageVersionExtension* pExtension = nullptr;
    if (bContents || bPresentations || bRasterOverlay) {
        pExtension = new (std::nothrow) DWFPackageVersion620Extension(zTypeID);
    } else if (_eModelCount() == 0) {
        pExtension = new (std::nothrow) DWFPackageVersion60Extension();
    } else if (_ePlotCount() == 0 && _eModelCount() == 1) {
        pExtension = new (std::nothrow) DWFPackageVersionTypeInfoExtension(DWFString(kEModelInterfaceID));
    } else {
        pExtension = new (std::nothrow) DWFPackageVersion611Extension(zTypeID);
    }
    if (pExtension == nullptr) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate version extension",
                     "Parvane::DWF6PackageWriter::_determinePackageVersionExtension");
    }
    _pExtension = pExtension;
}

// Checks only that the stream is there and always returns null, so every caller writes straight to
// the zip member.
DWFOutputStream* DWF6PackageWriter::_wrapOutputStreamForReferences(DWFOutputStream* pStream, const void*,
                                                                   const DWFString&) {
    if (pStream == nullptr) {
        OSTREL_THROW(DWFInvalidArgumentException, u"No initial output stream provided",
                     "Parvane::DWF6PackageWriter::_wrapOutputStreamForReferences");
    }
    // Signature requests are refused (no digest engine), so no member is covered.
    return nullptr;
}

// Copies until the source returns 0 and returns the total number of bytes. The limit is checked
// before each block is written, so a member that would pass UINT32_MAX, for example 4294967290
// bytes copied plus a block of 16, throws with the earlier bytes already written. The target is
// flushed only when the copy succeeds.
std::uint64_t DWF6PackageWriter::_copy(DWFInputStream& rSource, DWFOutputStream& rTarget, const char* zFunction) {
    std::unique_ptr<unsigned char[]> pBlock(new unsigned char[kCopyBlock]);
    std::uint64_t nCopied = 0;
    // Read to the end: a stream's available count is only a hint, and stopping on it could
    // store a short member without a word.
    for (;;) {
        const std::size_t nRead = rSource.read(pBlock.get(), kCopyBlock);
        if (nRead == 0) {
            break;
        }
        if (nCopied + nRead > UINT32_MAX) {
            throw DWFOverflowException(u"A package member does not fit in 32 bits", zFunction, u"" __FILE__,
                                       __LINE__);
        }
        rTarget.write(pBlock.get(), nRead);
        nCopied += nRead;
    }
    rTarget.flush();
    return nCopied;
}

// Names the member from the resource's package path or, when that is empty, as folder, backslash
// and href, for example "sec1\a.png". An explicit zip mode sets the level; otherwise a MIME type
// that is not compressible is stored at level 0; otherwise the descriptor's default level is used.
void DWF6PackageWriter::_serializeResource(const DWFString& zFolder, DWFResource* pResource) {
    if (_pPackageDescriptor == nullptr) {
        OSTREL_THROW(DWFNullPointerException, u"No package descriptor exists",
                     "Parvane::DWF6PackageWriter::_serializeResource");
    }
    std::unique_ptr<DWFInputStream> pInput(pResource->getInputStream(false));
    if (!pInput) {
        OSTREL_THROW(DWFUnexpectedException, u"Error acquiring streams", "Parvane::DWF6PackageWriter::_serializeResource");
    }
    DWFString zName(pResource->packagePath());
    if (zName.empty()) {
        zName = zFolder;
        zName.append(u"\\");
        zName.append(pResource->href());
    }
    int nLevel = _pPackageDescriptor->defaultLevel();
    if (pResource->zipModeSet()) {
        nLevel = pResource->zipMode();
    } else if (!DWFMIME::IsCompressible(pResource->mime())) {
        nLevel = 0;
    }
    std::unique_ptr<DWFZippingOutputStream> pMember(
        _pPackageDescriptor->zip(zName, nLevel, _zPassword, standardZipScheme()));
    DWFOutputStream* pWrapped = _wrapOutputStreamForReferences(pMember.get(), pResource, DWFString());
    const std::uint64_t nCopied =
        _copy(*pInput, pWrapped != nullptr ? *pWrapped : *pMember, "Parvane::DWF6PackageWriter::_serializeResource");
    // The bytes are added to the running total before the size check, so a member that fails the
    // check is still counted.
    _nMemberBytes += nCopied;
    // The descriptor already gave the size; a member of another length would contradict it.
    if (pResource->size() != 0 && std::uint64_t(pResource->size()) != nCopied) {
        OSTREL_THROW(DWFIOException, u"The bytes of the resource differ from its recorded size",
                     "Parvane::DWF6PackageWriter::_serializeResource");
    }
}

// Copies an unloaded content's raw stream into a member named by its href. zip is called here
// without a level, as it is for XML members.
void DWF6PackageWriter::_serializeContent(DWFContent* pContent) {
    if (_pPackageDescriptor == nullptr) {
        OSTREL_THROW(DWFNullPointerException, u"No package descriptor exists",
                     "Parvane::DWF6PackageWriter::_serializeContent");
    }
    std::unique_ptr<DWFInputStream> pInput(pContent->getInputStream());
    if (!pInput) {
        OSTREL_THROW(DWFUnexpectedException, u"Error acquiring streams", "Parvane::DWF6PackageWriter::_serializeContent");
    }
    const DWFString zName(pContent->getHRef());
    std::unique_ptr<DWFZippingOutputStream> pMember(_pPackageDescriptor->zip(zName, _zPassword, standardZipScheme()));
    DWFOutputStream* pWrapped = _wrapOutputStreamForReferences(pMember.get(), pContent, zName);
    _nMemberBytes +=
        _copy(*pInput, pWrapped != nullptr ? *pWrapped : *pMember, "Parvane::DWF6PackageWriter::_serializeContent");
}

// Needs the descriptor and serializer that write sets up. The serializer is attached only for this
// member and is detached on both the normal and the failing path, always before pMember goes out
// of scope and closes the member. An exception from detach during a failure is swallowed so the
// original one is rethrown. Bytes of XML members are not added to _nMemberBytes.
void DWF6PackageWriter::_writeXMLMember(const DWFString& zName, DWFXMLSerializable& rObject, unsigned int nFlags) {
    std::unique_ptr<DWFZippingOutputStream> pMember(_pPackageDescriptor->zip(zName, _zPassword, standardZipScheme()));
    DWFOutputStream* pWrapped = _wrapOutputStreamForReferences(pMember.get(), &rObject, zName);
    _pSerializer->attach(pWrapped != nullptr ? *pWrapped : *pMember);
    try {
        rObject.serializeXML(*_pSerializer, nFlags);
    } catch (...) {
        try {
            _pSerializer->detach();
        } catch (...) {
        }
        throw;
    }
    _pSerializer->detach();
}

void DWF6PackageWriter::write(const DWFString& zSourceProductVendor, const DWFString& zSourceProductName,
                              const DWFString& zSourceProductVersion, const DWFString& zDWFProductVendor,
                              const DWFString& zDWFProductVersion, int nLevel) {
    // A writer writes once. The flag is set only after the file is created, so an extension
    // refusal or a failed create leaves the writer free to try again.
    if (_bWritten) {
        OSTREL_THROW(DWFIllegalStateException, u"The package was already written", "Parvane::DWF6PackageWriter::write");
    }
    if (nLevel < -1 || nLevel > 9) {
        OSTREL_THROW(DWFInvalidArgumentException, u"The compression level must lie between -1 and 9",
                     "Parvane::DWF6PackageWriter::write");
    }
    DWFString zTypeID;
    // A plot section wins over a model section for the type ID; with neither the ID stays empty.
    if (_ePlotCount() > 0) {
        zTypeID = DWFString(kEPlotInterfaceID);
    } else if (_eModelCount() > 0) {
        zTypeID = DWFString(kEModelInterfaceID);
    }
    try {
        // Merging happens before the extension is chosen, so the choice sees the merged content.
        // Every path out of write, including the early return and each failure, restores the
        // content.
        if (_merging()) {
            _mergeContent();
        }
        if (_pExtension == nullptr) {
            _determinePackageVersionExtension(zTypeID);
        }
        // An extension that declines in prewrite ends the call with nothing written and no error.
        if (_pExtension != nullptr && !_pExtension->prewrite(zSourceProductVendor, zSourceProductName,
                                                             zSourceProductVersion, zDWFProductVendor,
                                                             zDWFProductVersion, nLevel)) {
            if (_merging()) {
                _restoreContent();
            }
            return;
        }
        if (manifest() == nullptr) {
            OSTREL_THROW(DWFNullPointerException, u"Cannot write package - no manifest exists",
                         "Parvane::DWF6PackageWriter::write");
        }
        if (_pSerializer == nullptr) {
            // Created on first use and kept for later member writes.
            _pSerializer = new (std::nothrow) DWFXMLSerializer(_identifiers());
            if (_pSerializer == nullptr) {
                OSTREL_THROW(DWFMemoryException, u"Failed to allocate serializer", "Parvane::DWF6PackageWriter::write");
            }
        }
    } catch (...) {
        if (_merging()) {
            try {
                _restoreContent();
            } catch (...) {
            }
        }
        throw;
    }

    // The package goes over the file the target names, through the links the kernel follows.
    DWFReplacedFile oFile(utf8(file().name()), kPackageSignature);
    // A kept file is handed to the replacement file before it is created.
    if (_bKeptFile) {
        oFile.keep(_oKeptFile);
    }
    if (!oFile.create()) {
        if (_merging()) {
            _restoreContent();
        }
        OSTREL_THROW(DWFIOException, u"Failed to open DWF package for writing", "Parvane::DWF6PackageWriter::write");
    }
    // Set before any member is written, so even a failed write cannot be repeated.
    _bWritten = true;
    try {
        // Lets the caller see the partial file before anything is written into it.
        if (_fPartialFileMade) {
            _fPartialFileMade(oFile);
        }
        // The order of these pointers is the one _writeMembers passes on to
        // _addPropertiesToManifest.
        const DWFString* aProductTexts[] = {&zSourceProductVendor, &zSourceProductName, &zSourceProductVersion,
                                            &zDWFProductVendor, &zDWFProductVersion};
        _writeMembers(zTypeID, nLevel, DWFString(oFile.partialPath().c_str()), oFile.descriptor(), aProductTexts);
        // The central directory: only a cleanly closed archive is a package.
        _pPackageDescriptor->close();
        // The final member check runs after the archive is closed and before the commit, so a
        // check that throws there still abandons a finished archive.
        _checkMember(true);
        if (!oFile.commit()) {
            OSTREL_THROW(DWFIOException, u"Failed to move the written package into place",
                         "Parvane::DWF6PackageWriter::write");
        }
    } catch (...) {
        // Nothing of a failed write may stay behind: the archive is abandoned and its file
        // removed, and the target keeps whatever it held before.
        for (DWFOutputStream* pStream : _oDigestStreams) {
            // Deleting and clearing here keeps the destructor from deleting these streams a second
            // time.
            delete pStream;
        }
        _oDigestStreams.clear();
        try {
            if (_pPackageDescriptor != nullptr) {
                _pPackageDescriptor->close();
            }
        } catch (...) {
        }
        // Removes the partial file and leaves the target as it was.
        oFile.abandon();
        if (_merging()) {
            try {
                _restoreContent();
            } catch (...) {
            }
        }
        throw;
    }
    if (_merging()) {
        _restoreContent();
    }
}

// Builds the archive on the partial file's handle, one member after another, with _checkMember
// called before each so the caller can stop between members. The archive version comes from the
// extension, or 6.21 when there is none.
void DWF6PackageWriter::_writeMembers(const DWFString& zTypeID, int nLevel, const DWFString& zPath, int hFile,
                                      const DWFString* const* aProductTexts) {
    // The archive behind the version header.
    const std::uint16_t nMajor = _pExtension != nullptr ? _pExtension->majorVersion() : 6;
    const std::uint16_t nMinor = _pExtension != nullptr ? _pExtension->minorVersion() : 21;
    _pPackageDescriptor = new (std::nothrow) DWFPackageFileDescriptor(DWFFile(zPath), hFile, nLevel, nMajor, nMinor);
    if (_pPackageDescriptor == nullptr) {
        OSTREL_THROW(DWFMemoryException, u"Failed to allocate file descriptor", "Parvane::DWF6PackageWriter::write");
    }
    _pPackageDescriptor->open();

    // The newest version marks its document type itself.
    if (_pExtension == nullptr && !zTypeID.empty()) {
        DWFString zName(zTypeID);
        zName.append(u".TYPEINFO");
        std::unique_ptr<DWFZippingOutputStream> pMember(_pPackageDescriptor->zip(zName, _zPassword, standardZipScheme()));
    }

    // The manifest, which lists the package presentations.
    if (_pExtension != nullptr) {
        // The extension hooks surround the manifest: prewriteManifest runs before the product
        // properties and presentations are added and before the manifest is serialized,
        // postwriteManifest runs after it is stored.
        _pExtension->prewriteManifest(*this, *_pPackageDescriptor, *_pSerializer, _zPassword);
    }
    _addPropertiesToManifest(*aProductTexts[0], *aProductTexts[1], *aProductTexts[2], *aProductTexts[3],
                             *aProductTexts[4]);
    // The presentations are handed to the manifest before serializing, so the manifest lists them.
    _givePresentationsToManifest();
    _checkMember();
    _writeXMLMember(DWFString(u"manifest.xml"), *manifest(), DWFXMLSerializable::eManifest);
    if (_pExtension != nullptr) {
        _pExtension->postwriteManifest(*this, *_pPackageDescriptor, *_pSerializer, _zPassword);
    }

    // The contents.
    if (DWFContentManager* pManager = manifest()->getContentManager()) {
        // Loaded content is written from memory as XML; other content is copied from its stored
        // stream.
        for (DWFContent* pContent : pManager->getContents()) {
            _checkMember();
            if (pContent->isLoaded()) {
                _writeXMLMember(pContent->getHRef(), *pContent, DWFXMLSerializable::eContent);
            } else {
                _serializeContent(pContent);
            }
        }
    }

    // The package presentations document.
    if (DWFManifestPresentations* pPresentations = manifest()->getPresentations()) {
        // The presentations document is written only when the manifest holds at least one
        // presentation.
        if (pPresentations->heldPresentationCount() > 0) {
            _checkMember();
            _PresentationsDocument oDocument(*pPresentations);
            _writeXMLMember(pPresentations->href(), oDocument, DWFXMLSerializable::ePresentation);
        }
    }

    // Global sections: descriptor, then every resource in role order.
    // A section that writes no descriptor of its own keeps the one it holds (read back from a
    // package, say) as an ordinary member, so its table of contents names a member stored.
    for (DWFSection* pSection : _liveSections(true)) {
        _checkMember();
        _writeDescriptor(*pSection);
        // When the section writes its own descriptor, a resource in the "descriptor" role is
        // skipped so the package does not store a second descriptor; otherwise that resource is
        // stored like any other.
        const bool bOwnDescriptor = pSection->publishesDescriptor();
        std::unique_ptr<DWFResourceContainer::ResourceKVIterator> pResources(pSection->getResourcesByRole());
        for (; pResources && pResources->valid(); pResources->next()) {
            if (!bOwnDescriptor || pResources->key() != u"descriptor") {
                _checkMember();
                _serializeResource(pSection->name(), pResources->value());
            }
        }
    }

    // Sections: descriptor, the streamed roles in their order, then the rest in role order.
    static const char16_t* const kLeadingRoles[] = {u"thumbnail", u"font", u"2d streaming graphics",
                                                    u"3d streaming graphics", u"texture"};
    // For each section: its descriptor, then the leading roles in the fixed order above, then
    // every remaining role. oLeading records what was already written so the second pass skips it.
    // Example: a section that writes its own descriptor and holds roles "2d streaming graphics",
    // "metadata", "thumbnail" and "descriptor" stores descriptor.xml, the thumbnail, the streaming
    // graphics, then the metadata.
    for (DWFSection* pSection : _liveSections(false)) {
        _checkMember();
        _writeDescriptor(*pSection);
        std::set<DWFString> oLeading;
        for (const char16_t* zRole : kLeadingRoles) {
            oLeading.insert(DWFString(zRole));
            std::unique_ptr<DWFResourceContainer::ResourceIterator> pResources(
                pSection->findResourcesByRole(DWFString(zRole)));
            for (; pResources && pResources->valid(); pResources->next()) {
                _checkMember();
                _serializeResource(pSection->name(), pResources->get());
            }
        }
        // The "descriptor" role is skipped only when the section wrote descriptor.xml itself, so a
        // section that does not keeps its held descriptor as an ordinary member.
        if (pSection->publishesDescriptor()) {
            oLeading.insert(DWFString(u"descriptor"));
        }
        std::unique_ptr<DWFResourceContainer::ResourceKVIterator> pResources(pSection->getResourcesByRole());
        for (; pResources && pResources->valid(); pResources->next()) {
            if (oLeading.count(pResources->key()) == 0) {
                _checkMember();
                _serializeResource(pSection->name(), pResources->value());
            }
        }
    }
    if (_pExtension != nullptr) {
        // Runs after every section member and before the undeclared members.
        _pExtension->postwriteSections(*this, *_pPackageDescriptor, *_pSerializer, _zPassword);
    }

    // Members the caller stores beside the declared ones.
    if (UndeclaredResource* pProvider = _undeclaredProvider()) {
        // The receiver writes into the same descriptor with the same password and zip scheme, so
        // caller members go after all declared ones.
        DWF6UndeclaredResourceReceiver oReceiver(*_pPackageDescriptor, _zPassword, standardZipScheme());
        pProvider->provide(oReceiver);
    }

    // The digest streams are done with.
    for (DWFOutputStream* pStream : _oDigestStreams) {
        delete pStream;
    }
    _oDigestStreams.clear();
}

// Does nothing without a callback; otherwise passes the bytes copied so far for resources and
// stream contents, and whether this is the last call.
void DWF6PackageWriter::_checkMember(bool bLast) {
    if (_fMemberCheck) {
        _fMemberCheck(_nMemberBytes, bLast);
    }
}

// A section that does not write its own descriptor gets nothing here; otherwise the member is the
// section name followed by "\descriptor.xml".
void DWF6PackageWriter::_writeDescriptor(DWFSection& rSection) {
    if (!rSection.publishesDescriptor()) {
        return;
    }
    DWFString zName(rSection.name());
    zName.append(u"\\descriptor.xml");
    _writeXMLMember(zName, rSection, DWFXMLSerializable::eDescriptor);
}

}  // namespace Parvane
