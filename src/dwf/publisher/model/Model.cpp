/*
 * Writes a model's graphics as a W3D stream, through a toolkit and a stream writer, either to a
 * caller's stream or to a temporary file. After construction and optional precision settings, open
 * writes the opening records and picks the published object factory by metadata version. Geometry
 * is then written through the shared toolkit handlers. close writes the end records, detaches and
 * deletes the writer, and for a temporary file may prepare a copy of the first bytes with a
 * rewritten version. getInputStream hands that stream out once. publish gives every published
 * object its stream index from the toolkit's key table, then lets the publisher's visitors walk
 * the objects and the embedded fonts.
 */
#include "dwf/publisher/model/Model.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <unordered_map>

#include "dwf/mirrax/ControlRecords.h"
#include "dwf/mirrax/SegmentRecords.h"
#include "dwf/mirrax/W3DStreamWriter.h"
#include "dwf/publisher/EmbeddedFont.h"
#include "dwf/package/PropertyVisitor.h"
#include "dwf/package/utility/WorkCheck.h"
#include "dwf/publisher/PublishedContentElement.h"
#include "dwf/publisher/PublishedDefinedObject.h"
#include "dwf/publisher/Publisher.h"
#include "ostrel/Exception.h"
#include "ostrel/OutputStream.h"
#include "ostrel/TempFile.h"

using Ostrel::DWFString;

namespace Parvane {

namespace {

// Write flags of every model stream: vertices and texture parameters at full resolution,
// shell connectivity compression, no triangle strips, no instance recording for meshes.
constexpr unsigned int k_model_write_flags = 0x9A06;
constexpr unsigned int k_flag_full_vertices = 0x0004;
constexpr unsigned int k_flag_full_normals = 0x0008;
constexpr unsigned int k_flag_connectivity = 0x0800;
constexpr unsigned int k_flag_global_quantisation = 0x4000;
// Bits of quantised normals in a model stream.
constexpr int k_model_normal_bits = 24;
// Bits of quantised vertices when a vertex precision was requested before open.
constexpr int k_requested_vertex_bits = 54;
// Most bits a precision setting takes.
constexpr int k_max_precision_bits = 72;
// The stream's first bytes, read back to rewrite the version ("; HSF V15.55 " and the
// File_Info after it); the version text lies at offsets 8 to 13.
constexpr size_t k_header_bytes = 16;
constexpr size_t k_version_offset = 8;

const char* const k_published_edges_style = "?Style Library/_dwfw3d_PublishedEdges";

// The model's published object factory as the kind publishing walks;
// DWFUnexpectedException when it is another kind.
template <class TFactory>
TFactory& factoryAs(DWFPublishedObject::Factory* pFactory) {
    // dynamic_cast answers null both for a null factory and for one of another kind, so both raise
    // the same exception.
    TFactory* pTyped = dynamic_cast<TFactory*>(pFactory);
    if (pTyped == nullptr) {
        OSTREL_THROW(Ostrel::DWFUnexpectedException, u"The published object factory type is incorrect",
                     "Parvane::DWFModel::publish");
    }
    return *pTyped;
}

}  // namespace

// ---------------------------------------------------------------- construction

DWFModel::DWFModel(const DWFString& zTitle, const DWFString& zSourceProvider, const DWFString& zSourceObjectID,
                   const DWFString& zSourceHRef, const DWFString& zLabel)
    : DWFPublishableSection(u"com.velmora.dwf.eModel", zTitle, zSourceProvider, zSourceObjectID, zSourceHRef,
                            zLabel),
      _pWriter(nullptr), _pPublishedObjectFactory(nullptr) {
    // _init already makes a content-element factory, so every model starts at metadata version 0
    // until open asks for another.
    _init();
}

DWFModel::DWFModel(Ostrel::DWFOutputStream& rStream, const DWFString& zTitle, const DWFString& zSourceProvider,
                   const DWFString& zSourceObjectID, const DWFString& zSourceHRef, const DWFString& zLabel)
    : DWFPublishableSection(u"com.velmora.dwf.eModel", zTitle, zSourceProvider, zSourceObjectID, zSourceHRef,
                            zLabel),
      _pWriter(nullptr), _pPublishedObjectFactory(nullptr) {
    _init();
    // With a writer already made, open creates no temporary file, so close never prepares a
    // rewritten header for a model built on a caller's stream.
    _pWriter = new (std::nothrow) W3DStreamWriter(rStream, _oToolkit);
    if (_pWriter == nullptr) {
        // No destructor runs for a constructor that throws.
        delete _pPublishedObjectFactory;
        _pPublishedObjectFactory = nullptr;
        OSTREL_THROW(Ostrel::DWFMemoryException, u"Failed to allocate W3D stream writer",
                      "Parvane::DWFModel::DWFModel");
    }
}

// _adTransform stays all zeros until open fills it. _oExtents starts as four zeros.
void DWFModel::_init() {
    _eStreamFormat = eBinaryW3D;
    _bOpen = false;
    _bOpened = false;
    _bW3DCompression = true;
    _bVertexPrecision = false;
    _bAtTopLevel = true;
    _bUseDefaultLighting = true;
    _bLightUsed = false;
    _bUseSilhouetteEdges = true;
    _bLocalLightOpen = false;
    _eUnits = 0;
    for (double& dValue : _adTransform) {
        dValue = 0.0;
    }
    _ePolygonHandedness = eHandednessNone;
    _pTempFile = nullptr;
    _pInputStream = nullptr;
    _pHeaderBuffer = nullptr;
    _nMetaDataVersion = 0;
    _pPublishedObjectFactory = new DWFPublishedContentElement::Factory();
    _pContent = nullptr;
    _nStyleSegmentCount = 0;
    _afEdgeColor[0] = _afEdgeColor[1] = _afEdgeColor[2] = 0.0f;
    _bEdgeColorSet = false;
    _nViewCubeShowCompass = 2;
    _fAngleOfNorth = 90.0f;
    _bAngleOfNorthSet = false;
    _nDisplayMode = 0;
    _oExtents.assign(4, 0.0);
}

// close errors are swallowed because a destructor must not throw. The model then deletes, in turn,
// the fonts and resources it took, the factory, the writer, any input stream and header copy not
// handed out, and the temporary file last.
DWFModel::~DWFModel() {
    if (_bOpen) {
        try {
            close();
        } catch (...) {
        }
    }
    for (DWFEmbeddedFont* pFont : _oEmbeddedFonts) {
        delete pFont;
    }
    _oEmbeddedFonts.clear();
    for (DWFPublishableResource* pResource : _oResources) {
        delete pResource;
    }
    _oResources.clear();
    delete _pPublishedObjectFactory;
    _pPublishedObjectFactory = nullptr;
    delete _pWriter;
    _pWriter = nullptr;
    delete _pInputStream;
    _pInputStream = nullptr;
    delete[] _pHeaderBuffer;
    _pHeaderBuffer = nullptr;
    // Removes the file; a stream handed out keeps reading it.
    delete _pTempFile;
    _pTempFile = nullptr;
}

const DWFString& DWFModel::getMIMEType() {
    static const DWFString k_mime(u"application/x-w3d");
    return k_mime;
}

void DWFModel::_requireOpen(const char* zFunction) const {
    // A model whose open failed before its writer existed has nowhere to write to.
    if (!_bOpen || _pWriter == nullptr) {
        OSTREL_THROW(Ostrel::DWFUnexpectedException, u"Model must be open", zFunction);
    }
}

void DWFModel::_write(int nOpcode, const char* zFunction) {
    // The toolkit shares one handler per opcode. Pointing it at the current writer before every
    // write matters because close detaches handlers from the writer it deletes.
    BBaseOpcodeHandler* pHandler = _oToolkit.GetOpcodeHandler(nOpcode);
    if (pHandler == nullptr || _pWriter == nullptr) {
        OSTREL_THROW(Ostrel::DWFUnexpectedException, u"Model must be open", zFunction);
    }
    pHandler->SetObserver(_pWriter);
    pHandler->serialize(0);
}

// ---------------------------------------------------------------- open and close

void DWFModel::open(DWFContent* pContent, int ePolygonHandedness, int eUnits, const double* pTransform,
                    bool bUseDefaultLighting, bool bPublishEdges, bool bUseSilhouetteEdges,
                    unsigned int nTargetVersion, int nMetaDataVersion) {
    // A second open would start a second stream over the first one's records.
    if (_bOpened) {
        OSTREL_THROW(Ostrel::DWFUnexpectedException, u"The model has already been opened",
                      "Parvane::DWFModel::open");
    }
    // Set before anything else can throw, so even an open that fails part-way cannot be tried
    // again.
    _bOpened = true;

    _ePolygonHandedness = ePolygonHandedness;
    _bOpen = true;
    _eUnits = eUnits;
    for (int i = 0; i < 16; ++i) {
        // Without a transform, i % 5 == 0 picks indices 0, 5, 10 and 15, giving the identity's
        // diagonal of 1.0 in the 4 by 4 matrix.
        _adTransform[i] = pTransform ? pTransform[i] : (i % 5 == 0 ? 1.0 : 0.0);
    }

    if (_pWriter == nullptr) {
        // Only a model built without a caller's stream gets a temporary file, made in whatever
        // _zTempFolder holds at this moment.
        _pTempFile = Ostrel::DWFTempFile::Create(u"model_w3d_", true, _zTempFolder);
        _pWriter = new (std::nothrow) W3DStreamWriter(_pTempFile->getOutputStream(), _oToolkit);
        if (_pWriter == nullptr) {
            OSTREL_THROW(Ostrel::DWFMemoryException, u"Failed to allocate W3D stream writer",
                          "Parvane::DWFModel::open");
        }
    }
    _pWriter->open(nTargetVersion);

    // This replaces any write flags and normal bits set before open. Only a vertex request
    // survives, through _bVertexPrecision below.
    _oToolkit.SetWriteFlags(k_model_write_flags);
    _oToolkit.SetNumNormalBits(k_model_normal_bits);

    // The stream's opening: the version comment and File_Info, the W3D stamp, a File_Info
    // of 0, and the start of the compressed part.
    TK_Header oHeader;
    _pWriter->notify(&oHeader, 0);

    TK_Comment* pStamp = static_cast<TK_Comment*>(_oToolkit.GetOpcodeHandler(TKE_Comment));
    pStamp->SetComment("W3D V01.00");
    pStamp->SetObserver(_pWriter);
    pStamp->serialize(0);

    TK_File_Info* pInfo = static_cast<TK_File_Info*>(_oToolkit.GetOpcodeHandler(TKE_File_Info));
    pInfo->SetFlags(0);
    pInfo->SetObserver(_pWriter);
    pInfo->serialize(0);

    // Compression starts after the stamp and File_Info, so those stay uncompressed. Before open
    // nothing can clear _bW3DCompression, because the calls that do so require an open model.
    if (_bW3DCompression) {
        _write(TKE_Start_Compression, "Parvane::DWFModel::open");
    }

    if (_bVertexPrecision) {
        // A requested precision always becomes 54 bits here, whatever was asked for.
        _oToolkit.SetWriteFlags(_oToolkit.GetWriteFlags() & ~k_flag_full_vertices);
        _oToolkit.SetNumVertexBits(k_requested_vertex_bits);
    }

    if (bPublishEdges) {
        // An empty segment that segments publishing their edges reference as a style.
        TK_Open_Segment* pOpen = getOpenSegmentHandler();
        pOpen->SetName(k_published_edges_style);
        pOpen->serialize(0);
        getCloseSegmentHandler()->serialize(0);
    }

    _bUseDefaultLighting = bUseDefaultLighting;
    _bUseSilhouetteEdges = bUseSilhouetteEdges;
    _pContent = pContent;

    // The factory is replaced only when the version changes. Values other than 0 and 1 are refused
    // before anything is replaced.
    if (nMetaDataVersion != _nMetaDataVersion) {
        if (nMetaDataVersion != 0 && nMetaDataVersion != 1) {
            OSTREL_THROW(Ostrel::DWFUnexpectedException, u"Unrecognized metadata version information",
                          "Parvane::DWFModel::open");
        }
        DWFPublishedObject::Factory* pFactory = nullptr;
        if (nMetaDataVersion == 0) {
            pFactory = new DWFPublishedContentElement::Factory();
        } else {
            pFactory = new DWFPublishedDefinedObject::Factory();
        }
        delete _pPublishedObjectFactory;
        _pPublishedObjectFactory = pFactory;
        _nMetaDataVersion = nMetaDataVersion;
    }
    // Checked after the factory choice: version 1 opens without content and version 0 needs it. By
    // now _bOpen is set and the opening records are written.
    if (_nMetaDataVersion == 0 && pContent == nullptr) {
        OSTREL_THROW(Ostrel::DWFNullPointerException, u"A valid content is required for content definition",
                      "Parvane::DWFModel::open");
    }
}

unsigned int DWFModel::close() {
    if (!_bOpen) {
        OSTREL_THROW(Ostrel::DWFUnexpectedException, u"Model must be open", "Parvane::DWFModel::close");
    }

    // Stays 0 when there is no writer to close, as after a close that failed after the writer was
    // deleted.
    unsigned int nVersion = 0;
    if (_pWriter != nullptr) {
        if (_bW3DCompression) {
            _write(TKE_Stop_Compression, "Parvane::DWFModel::close");
        }
        _write(TKE_Termination, "Parvane::DWFModel::close");

        // The writer goes on every path from here: a later close must not write the end of
        // the stream a second time.
        std::unique_ptr<W3DStreamWriter> pWriter(_pWriter);
        _pWriter = nullptr;
        // The handlers outlive the writer inside the toolkit, so each of the 256 opcode slots
        // still observing it is detached before the unique_ptr deletes it.
        for (int nOpcode = 0; nOpcode < 256; ++nOpcode) {
            BBaseOpcodeHandler* pHandler = _oToolkit.GetOpcodeHandler(nOpcode);
            if (pHandler != nullptr && pHandler->GetObserver() == pWriter.get()) {
                pHandler->SetObserver(nullptr);
            }
        }
        // The version answered here drives the rewrite below. A value of 0 means nothing is
        // rewritten.
        nVersion = pWriter->close();
    }

    if (_pTempFile != nullptr) {
        // The read stream is kept across calls, so a repeated close reuses it unless an earlier
        // failure dropped it.
        if (_pInputStream == nullptr) {
            _pInputStream = _pTempFile->getInputStream();
        }
        // The copy is made at most once, only for binary W3D and only when the writer answered a
        // version.
        if (_eStreamFormat == eBinaryW3D && nVersion != 0 && _pHeaderBuffer == nullptr) {
            // The records need a lower version than the opening announces: the first bytes
            // are served with that version instead.
            unsigned char* pBuffer = new (std::nothrow) unsigned char[k_header_bytes];
            if (pBuffer == nullptr) {
                OSTREL_THROW(Ostrel::DWFMemoryException, u"Failed to allocate read buffer",
                              "Parvane::DWFModel::close");
            }
            size_t nRead = 0;
            try {
                // Reads loop because a stream may return fewer bytes than asked. A zero-byte read
                // means the file ended early.
                while (nRead < k_header_bytes) {
                    size_t nGot = _pInputStream->read(pBuffer + nRead, k_header_bytes - nRead);
                    if (nGot == 0) {
                        break;
                    }
                    nRead += nGot;
                }
            } catch (...) {
                delete[] pBuffer;
                // A later close starts reading again from the first byte.
                delete _pInputStream;
                _pInputStream = nullptr;
                throw;
            }
            if (nRead < k_header_bytes) {
                delete[] pBuffer;
                delete _pInputStream;
                _pInputStream = nullptr;
                OSTREL_THROW(Ostrel::DWFIOException, u"Failed to read temporary file stream",
                              "Parvane::DWFModel::close");
            }
            char zVersion[16];
            // The version splits into two two-digit parts: 1550 gives "15.50 ". Those six bytes
            // replace the version text in the copy only, and the file itself is left unchanged.
            std::snprintf(zVersion, sizeof zVersion, "%02u.%02u ", nVersion / 100, nVersion % 100);
            std::memcpy(pBuffer + k_version_offset, zVersion, 6);
            _pHeaderBuffer = pBuffer;
        }
    }
    // Nothing rewritten (a text-form stream, a caller's stream, or records that need the
    // announced version): 0.
    if (_pHeaderBuffer == nullptr) {
        nVersion = 0;
    }

    // Reached only when nothing threw. A throw above leaves the model open, so the destructor
    // calls close again.
    _bOpen = false;
    return nVersion;
}

Ostrel::DWFInputStream* DWFModel::getInputStream() {
    // Ownership passes to the caller once. A call before close, or a second call, throws.
    if (_pInputStream == nullptr) {
        OSTREL_THROW(Ostrel::DWFIOException, u"No input stream available for the model",
                      "Parvane::DWFModel::getInputStream");
    }
    if (_pHeaderBuffer == nullptr) {
        Ostrel::DWFInputStream* pStream = _pInputStream;
        _pInputStream = nullptr;
        return pStream;
    }
    // The wrapper takes both the header copy and the file stream and deletes them itself, so the
    // model forgets both.
    _SpecialBufferedInputStream* pStream =
        new (std::nothrow) _SpecialBufferedInputStream(_pHeaderBuffer, k_header_bytes, _pInputStream);
    if (pStream == nullptr) {
        OSTREL_THROW(Ostrel::DWFMemoryException, u"Failed to allocate input stream",
                      "Parvane::DWFModel::getInputStream");
    }
    _pHeaderBuffer = nullptr;
    _pInputStream = nullptr;
    return pStream;
}

// ---------------------------------------------------------------- stream settings

int DWFModel::setStreamFormat(int eFormat) {
    // The format is stored even when it is neither known kind. close rewrites the header only for
    // eBinaryW3D.
    _eStreamFormat = eFormat;
    if (eFormat == eBinaryW3D) {
        _oToolkit.SetHSXMode(false);
        return 0;
    }
    if (eFormat == eHSX) {
        _oToolkit.SetHSXMode(true);
        return 0;
    }
    return eFormat - 1;
}

void DWFModel::enableW3DCompression(bool bZlib, bool bConnectivity, bool bGlobalQuantisation) {
    _requireOpen("Parvane::DWFModel::enableW3DCompression");
    // Start and stop records are written only on a change of state, at the stream's current point,
    // so compressed and uncompressed stretches can alternate.
    if (!_bW3DCompression && bZlib) {
        _bW3DCompression = true;
        _write(TKE_Start_Compression, "Parvane::DWFModel::enableW3DCompression");
    } else if (_bW3DCompression && !bZlib) {
        _bW3DCompression = false;
        _write(TKE_Stop_Compression, "Parvane::DWFModel::enableW3DCompression");
    }
    // The two flag bits are set or cleared independently of the zlib choice and apply to records
    // written after this call.
    unsigned int nFlags = _oToolkit.GetWriteFlags();
    nFlags = bConnectivity ? (nFlags | k_flag_connectivity) : (nFlags & ~k_flag_connectivity);
    nFlags = bGlobalQuantisation ? (nFlags | k_flag_global_quantisation) : (nFlags & ~k_flag_global_quantisation);
    _oToolkit.SetWriteFlags(nFlags);
}

void DWFModel::disableAllCompression() {
    _requireOpen("Parvane::DWFModel::disableAllCompression");
    if (_bW3DCompression) {
        _bW3DCompression = false;
        _write(TKE_Stop_Compression, "Parvane::DWFModel::disableAllCompression");
    }
    // Cleared so that setVertexPrecision's request no longer counts.
    _bVertexPrecision = false;
    // Full-resolution vertices, normals and parameters, no connectivity compression and no
    // global quantisation.
    _oToolkit.SetWriteFlags((_oToolkit.GetWriteFlags() & ~0x4800u) | 0x810Cu);
}

void DWFModel::setNormalPrecision(signed char nBits) {
    // -1 asks for full-resolution normals and leaves the bit count as it was. Any other value
    // clears that flag and is capped at 72, so 100 becomes 72.
    if (nBits == -1) {
        _oToolkit.SetWriteFlags(_oToolkit.GetWriteFlags() | k_flag_full_normals);
        return;
    }
    _oToolkit.SetWriteFlags(_oToolkit.GetWriteFlags() & ~k_flag_full_normals);
    _oToolkit.SetNumNormalBits(nBits > k_max_precision_bits ? k_max_precision_bits : nBits);
}

void DWFModel::setVertexPrecision(signed char nVertexBits, signed char nParameterBits) {
    // -1 restores full-resolution vertices and drops the request that open would turn into 54
    // bits. Parameter bits are left as they were.
    if (nVertexBits == -1) {
        _oToolkit.SetWriteFlags(_oToolkit.GetWriteFlags() | k_flag_full_vertices);
        _bVertexPrecision = false;
        return;
    }
    _oToolkit.SetWriteFlags(_oToolkit.GetWriteFlags() & ~k_flag_full_vertices);
    _oToolkit.SetNumVertexBits(nVertexBits > k_max_precision_bits ? k_max_precision_bits : nVertexBits);
    _bVertexPrecision = true;
    // -1 leaves the parameter bit count unchanged. Other values are capped at 72, like vertex
    // bits.
    if (nParameterBits != -1) {
        _oToolkit.SetNumParameterBits(nParameterBits > k_max_precision_bits ? k_max_precision_bits
                                                                            : nParameterBits);
    }
}

int DWFModel::keyToIndex(int nKey) const {
    int nIndex = -1;
    // Unlike _indexOf, a key the stream never tagged raises DWFDoesNotExistException instead of
    // answering -1.
    if (_oToolkit.KeyToIndex(nKey, nIndex) != StreamStatus::Ok) {
        OSTREL_THROW(Ostrel::DWFDoesNotExistException, u"No index found for this key",
                      "Parvane::DWFModel::keyToIndex");
    }
    return nIndex;
}

// ---------------------------------------------------------------- publishing

DWFPublishedObject* DWFModel::makePublishedObject(DWFPublishedObject::tKey nKey, const DWFString& zName) {
    // Made by the factory of the current metadata version. Before open, that is the
    // content-element factory from _init.
    return _pPublishedObjectFactory->makePublishedObject(nKey, zName);
}

DWFPublishedObject& DWFModel::findPublishedObject(DWFPublishedObject::tKey nKey) {
    return _pPublishedObjectFactory->findPublishedObject(nKey);
}

void DWFModel::embedFont(DWFEmbeddedFont* pFont) {
    // A null font is ignored. Kept fonts are deleted with the model, and publish only lends them
    // to the font visitor.
    if (pFont == nullptr) {
        return;
    }
    _oEmbeddedFonts.push_back(pFont);
}

void DWFModel::publish(DWFPublisher& rPublisher) {
    // The order matters for the package publisher: preprocess makes its current section, the
    // visits record objects into it, the fonts are gathered for it, and postprocess fills and
    // releases it.
    rPublisher.preprocess(this);
    if (_nMetaDataVersion == 0) {
        _visitPublishedContentElements(rPublisher);
    } else {
        _visitPublishedDefinedObjects(rPublisher);
    }
    // A publisher without a font visitor receives no fonts at all.
    if (DWFEmbeddedFontVisitor* pFontVisitor = rPublisher.getEmbeddedFontVisitor()) {
        for (DWFEmbeddedFont* pFont : _oEmbeddedFonts) {
            pFontVisitor->visitEmbeddedFont(*pFont);
        }
    }
    rPublisher.postprocess(this);
}

DWFModel::_KeyIndexes::_KeyIndexes(DWFModel& rModel) : _rModel(rModel) {
    // One pass over the stream's table: the toolkit's own lookup scans a bucket that grows
    // with the model, which made visiting every object cost the square of their number.
    const KeyIndexTable& rTable = rModel._oToolkit.GetKeyTable();
    _oIndexes.reserve(static_cast<std::size_t>(rTable.used()));
    for (int nIndex = 0; nIndex < rTable.used(); ++nIndex) {
        int nKey = -1;
        // Slots whose key cannot be read are skipped, so their keys later answer -1.
        if (rTable.key_of(nIndex, nKey) != StreamStatus::Ok) {
            continue;
        }
        // A key tagged twice is left to the toolkit, which decides which index it means.
        if (!_oIndexes.emplace(nKey, nIndex).second) {
            _oIndexes[nKey] = kAmbiguous;
        }
    }
}

std::int32_t DWFModel::_KeyIndexes::of(DWFPublishedObject::tKey nKey) const {
    // A key missing from the table answers -1, the same answer _indexOf gives.
    std::unordered_map<int, std::int32_t>::const_iterator iFound = _oIndexes.find(static_cast<int>(nKey));
    if (iFound == _oIndexes.end()) {
        return -1;
    }
    return iFound->second == kAmbiguous ? _rModel._indexOf(nKey) : iFound->second;
}

std::int32_t DWFModel::_indexOf(DWFPublishedObject::tKey nKey) const {
    int nIndex = -1;
    if (_oToolkit.KeyToIndex(static_cast<int>(nKey), nIndex) != StreamStatus::Ok) {
        return -1;
    }
    return nIndex;
}

void DWFModel::_visitPublishedContentElements(DWFPublisher& rPublisher) {
    auto& rFactory = factoryAs<DWFPublishedContentElement::Factory>(_pPublishedObjectFactory);
    DWFPublishedObject::Visitor* pVisitor = rPublisher.getPublishedObjectVisitor();

    // Each element's index, its own reference's and its references' (and those of the
    // definitions they name) come from the keys the stream tagged. Definitions reached twice
    // are indexed once, so definitions that name each other end the walk.
    std::set<const DWFPublishedObject*> oIndexed;
    std::vector<DWFPublishedContentElement*> oPending;
    const _KeyIndexes oIndexes(*this);
    DWFPublishedObject::tList oObjects;
    rFactory.getPublishedObjects(oObjects);
    // oIndexed spans all top objects, so a definition shared by several elements is indexed only
    // by the first walk that reaches it.
    for (DWFPublishedObject* pObject : oObjects) {
        DWFWorkCheck::tick();
        oPending.push_back(static_cast<DWFPublishedContentElement*>(pObject));
        // A stack rather than recursion, so long chains of definitions do not deepen the call
        // stack.
        while (!oPending.empty()) {
            DWFPublishedContentElement* pElement = oPending.back();
            oPending.pop_back();
            if (!oIndexed.insert(pElement).second) {
                continue;
            }
            pElement->setIndex(oIndexes.of(pElement->key()));
            if (DWFPublishedObject::tReference* pOwn = pElement->ownReference()) {
                pOwn->nIndex = oIndexes.of(pOwn->nKey);
            }
            for (DWFPublishedObject::tReference* pReference : pElement->references()) {
                pReference->nIndex = oIndexes.of(pReference->nKey);
                if (DWFPublishedContentElement* pDefinition =
                        dynamic_cast<DWFPublishedContentElement*>(pReference->pObj)) {
                    oPending.push_back(pDefinition);
                }
            }
        }
        // A top object is visited only after it and every definition it reaches have their
        // indexes. Definitions are visited only as members of the factory's own list.
        if (pVisitor != nullptr) {
            pObject->accept(*pVisitor);
        }
    }
    // The content now holds what they recorded (copies of their properties, the sets they
    // owned): published objects of a large model would otherwise take as much memory again
    // while the package is written.
    if (pVisitor != nullptr && _bReleasePublishedObjects) {
        rFactory.clear();
    }
}

void DWFModel::_visitPublishedDefinedObjects(DWFPublisher& rPublisher) {
    auto& rFactory = factoryAs<DWFPublishedDefinedObject::Factory>(_pPublishedObjectFactory);
    DWFPublishedObject::Visitor* pVisitor = rPublisher.getPublishedObjectVisitor();
    DWFPropertyVisitor* pPropertyVisitor = rPublisher.getPropertyVisitor();
    DWFPublishedObject::tList oObjects;
    rFactory.getPublishedObjects(oObjects);
    const _KeyIndexes oIndexes(*this);
    for (DWFPublishedObject* pObject : oObjects) {
        // Defined objects get their own index and their references' indexes, but referenced
        // objects are not followed. Each object goes to the object visitor first, then to the
        // property visitor.
        pObject->setIndex(oIndexes.of(pObject->key()));
        for (DWFPublishedObject::tReference* pReference : pObject->references()) {
            pReference->nIndex = oIndexes.of(pReference->nKey);
        }
        if (pVisitor != nullptr) {
            pObject->accept(*pVisitor);
        }
        if (pPropertyVisitor != nullptr) {
            pObject->accept(*pPropertyVisitor);
        }
    }
}

// ---------------------------------------------------------------- served stream

DWFModel::_SpecialBufferedInputStream::_SpecialBufferedInputStream(unsigned char* pBuffer, size_t nBufferBytes,
                                                                   Ostrel::DWFInputStream* pStream)
    : _pBuffer(pBuffer), _nBufferBytes(nBufferBytes), _nPosition(0), _pStream(pStream) {}

DWFModel::_SpecialBufferedInputStream::~_SpecialBufferedInputStream() {
    delete[] _pBuffer;
    delete _pStream;
}

size_t DWFModel::_SpecialBufferedInputStream::available() const {
    // Unread header bytes plus what the file reports. While the copy is unread, the file stands
    // right after it.
    return _pStream->available() + (_nBufferBytes - _nPosition);
}

size_t DWFModel::_SpecialBufferedInputStream::read(void* pBuffer, size_t nBytesToRead) {
    unsigned char* pOut = static_cast<unsigned char*>(pBuffer);
    size_t nCopied = 0;
    // Header bytes come first and the rest comes from the file. For example, asking for 10 bytes
    // at position 12 of a 16-byte copy gives 4 from the copy and up to 6 from the file.
    while (_nPosition < _nBufferBytes && nCopied < nBytesToRead) {
        pOut[nCopied++] = _pBuffer[_nPosition++];
    }
    if (nCopied < nBytesToRead) {
        nCopied += _pStream->read(pOut + nCopied, nBytesToRead - nCopied);
    }
    return nCopied;
}

off_t DWFModel::_SpecialBufferedInputStream::seek(int eOrigin, off_t nOffset) {
    // One position over the buffer and the file: while the buffer is not used up, the file
    // stands right after it.
    const off_t nBufferBytes = static_cast<off_t>(_nBufferBytes);
    off_t nBefore;
    if (_nPosition < _nBufferBytes) {
        nBefore = static_cast<off_t>(_nPosition);
    } else {
        // Once the copy is used up, the file's own current position is the overall position.
        nBefore = _pStream->seek(1, 0);
        if (nBefore < 0) {
            return -1;
        }
    }
    off_t nTarget;
    if (eOrigin == 0) {
        nTarget = nOffset;
    } else if (eOrigin == 1) {
        nTarget = nBefore + nOffset;
    } else {
        // Any other origin is handed to the file, and the resulting position is read back from it.
        if (_pStream->seek(eOrigin, nOffset) < 0) {
            return -1;
        }
        nTarget = _pStream->seek(1, 0);
        if (nTarget < 0) {
            return -1;
        }
    }
    if (nTarget < 0) {
        return -1;
    }
    // Example with a 16-byte copy at position 5: seek(1, 20) targets 25, so the file moves to 25
    // and the copy counts as used up. seek(0, 3) instead parks the file at 16 and resumes the copy
    // at 3.
    if (nTarget < nBufferBytes) {
        if (_pStream->seek(0, nBufferBytes) < 0) {
            return -1;
        }
        _nPosition = static_cast<size_t>(nTarget);
    } else {
        if (_pStream->seek(0, nTarget) < 0) {
            return -1;
        }
        _nPosition = _nBufferBytes;
    }
    // Answers the position before the move, not the new one.
    return nBefore;
}

}  // namespace Parvane
