#pragma once
// Helpers of the model tests: a private temporary folder for the model's files (with a
// content to write into), reading a served stream whole, reading a W3D stream back through
// the toolkit's own parser while noting every record it executes, in order, and the message
// of a thrown library exception.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/BookkeepingRecords.h"
#include "dwf/mirrax/CameraRecords.h"
#include "dwf/mirrax/GeometryRecords.h"
#include "dwf/mirrax/ControlRecords.h"
#include "dwf/mirrax/Mesh.h"
#include "dwf/mirrax/SegmentRecords.h"
#include "dwf/mirrax/Shell.h"
#include "dwf/mirrax/W3DImage.h"
#include "dwf/package/Content.h"
#include "dwf/package/ContentManager.h"
#include "ostrel/Exception.h"
#include "ostrel/InputStream.h"
#include "support/TestSupport.h"

namespace modeltest {

using Bytes = std::vector<unsigned char>;

// Points TMP at a fresh folder for the lifetime of the object, so a test sees exactly the
// temporary files the model makes.
class ScopedTempFolder {
public:
    ScopedTempFolder() {
        const char* zOld = std::getenv("TMP");
        _bHadOld = zOld != nullptr;
        if (_bHadOld) _zOld = zOld;
        ::setenv("TMP", _oDir.path().c_str(), 1);
    }
    ~ScopedTempFolder() {
        if (_bHadOld)
            ::setenv("TMP", _zOld.c_str(), 1);
        else
            ::unsetenv("TMP");
    }
    ScopedTempFolder(const ScopedTempFolder&) = delete;
    ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;

    const std::string& path() const { return _oDir.path(); }
    // Names of the files in the folder.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        if (DIR* pDir = ::opendir(_oDir.path().c_str())) {
            while (dirent* pEntry = ::readdir(pDir)) {
                std::string zName = pEntry->d_name;
                if (zName != "." && zName != "..") names.push_back(zName);
            }
            ::closedir(pDir);
        }
        return names;
    }

private:
    testsupport::TempDir _oDir;
    bool _bHadOld = false;
    std::string _zOld;
};

// Reads a stream to its end in pieces of at most nStep bytes.
inline Bytes read_all(Ostrel::DWFInputStream& rStream, size_t nStep = 4096) {
    Bytes out;
    std::vector<unsigned char> buffer(nStep);
    for (;;) {
        size_t n = rStream.read(buffer.data(), nStep);
        if (n == 0) break;
        out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    }
    return out;
}

// What the reader saw of one record.
struct SeenRecord {
    unsigned char opcode = 0;
    std::string name;  // Open_Segment name, Include/Style path, comment text
    BBaseOpcodeHandler* handler = nullptr;  // valid only inside the inspect callback
};

// Stands in for a table handler and notes every record the parser executes.
class Recorder : public BBaseOpcodeHandler {
public:
    using Inspect = std::function<void(const SeenRecord&)>;
    Recorder(BBaseOpcodeHandler* pInner, std::vector<SeenRecord>* pSeen, const Inspect* pInspect)
        : BBaseOpcodeHandler(pInner->Opcode()), _pInner(pInner), _pSeen(pSeen), _pInspect(pInspect) {}
    ~Recorder() override { delete _pInner; }
    StreamStatus Read(BStreamFileToolkit& tk) override { return _pInner->Read(tk); }
    StreamStatus Write(BStreamFileToolkit& tk) override { return _pInner->Write(tk); }
    StreamStatus Execute(BStreamFileToolkit& tk) override {
        SeenRecord oSeen;
        oSeen.opcode = _pInner->Opcode();
        if (oSeen.opcode == TKE_Open_Segment)
            oSeen.name = static_cast<TK_Open_Segment*>(_pInner)->GetName();
        else if (oSeen.opcode == TKE_Include_Segment || oSeen.opcode == TKE_Style_Segment)
            oSeen.name = static_cast<TK_Referenced_Segment*>(_pInner)->GetName();
        oSeen.handler = _pInner;
        if (_pInspect && *_pInspect) (*_pInspect)(oSeen);
        oSeen.handler = nullptr;
        _pSeen->push_back(oSeen);
        return _pInner->Execute(tk);
    }
    void Reset() override {
        _pInner->Reset();
        BBaseOpcodeHandler::Reset();
    }

private:
    BBaseOpcodeHandler* _pInner;
    std::vector<SeenRecord>* _pSeen;
    const Inspect* _pInspect;
};

// A new handler of the table handler's class: its clone, or for the classes without one,
// made here. Null for the Termination and Pause records (they end or pause the parse).
inline BBaseOpcodeHandler* fresh_handler(BStreamFileToolkit& tk, const BBaseOpcodeHandler& rTable) {
    switch (rTable.Opcode()) {
        case TKE_Comment: return new TK_Comment();
        case TKE_File_Info: return new TK_File_Info();
        case TKE_Start_Compression:
        case TKE_Stop_Compression: return new TK_Compression(rTable.Opcode());
        case TKE_Tag: return new TK_Tag();
        case TKE_Geometry_Attributes: return new TK_Geometry_Attributes();
        case TKE_Close_GeoAttributes: return new TK_Close_Geometry_Attributes();
        case TKE_Shell: return new TK_Shell();
        case TKE_Mesh: return new TK_Mesh();
        case TKE_W3D_Image: return new W3D_Image();
        case TKE_View: return new TK_Camera(TKE_View);  // a camera's clone is always '>'
        case TKE_Bounding_Info: return new TK_Bounding(TKE_Bounding_Info);
        case TKE_Termination:
        case TKE_Pause: return nullptr;
        default: break;
    }
    BBaseOpcodeHandler* pFresh = nullptr;
    if (rTable.clone(tk, &pFresh) != StreamStatus::Ok) return nullptr;
    return pFresh;
}

// Wraps every cloneable handler of tk in a Recorder that notes into *seen (and calls
// *inspect), so a parse with tk lists the records it executes.
inline void record_every_handler(BStreamFileToolkit& tk, std::vector<SeenRecord>* seen,
                                 const Recorder::Inspect* inspect) {
    for (int nOpcode = 0; nOpcode < 256; ++nOpcode) {
        BBaseOpcodeHandler* pTable = tk.GetOpcodeHandler(nOpcode);
        if (pTable == nullptr || nOpcode == TKE_Pseudo_Handler) continue;
        BBaseOpcodeHandler* pFresh = fresh_handler(tk, *pTable);
        if (pFresh == nullptr) continue;
        if (pFresh->Opcode() != nOpcode) {
            delete pFresh;
            continue;
        }
        tk.SetOpcodeHandler(nOpcode, new Recorder(pFresh, seen, inspect));
    }
}

// Reads a binary W3D stream with a fresh toolkit whose every cloneable handler is wrapped in
// a Recorder; returns the records in the order executed. The parse must reach Termination.
inline std::vector<SeenRecord> read_back(const Bytes& data, const Recorder::Inspect& inspect = nullptr,
                                         size_t nStep = 0) {
    std::vector<SeenRecord> seen;
    BStreamFileToolkit tk;
    record_every_handler(tk, &seen, &inspect);
    if (nStep == 0) nStep = data.size() ? data.size() : 1;
    StreamStatus eStatus = StreamStatus::Pending;
    for (size_t at = 0; at < data.size() && eStatus == StreamStatus::Pending; at += nStep) {
        size_t n = data.size() - at < nStep ? data.size() - at : nStep;
        eStatus = tk.ParseChunk(reinterpret_cast<const char*>(data.data()) + at, static_cast<int>(n));
    }
    EXPECT_EQ(eStatus, StreamStatus::Complete);
    return seen;
}

// The opcodes of the records, as a string of bytes (easy to compare and print).
inline std::string opcodes(const std::vector<SeenRecord>& seen) {
    std::string out;
    for (const SeenRecord& r : seen) out.push_back(static_cast<char>(r.opcode));
    return out;
}

// A model's surroundings: a private temporary folder and a content manager whose primary
// content the model writes into.
struct ContentAndFolder {
    ScopedTempFolder folder;
    Parvane::DWFContentManager manager;
    Parvane::DWFContent* content = manager.getContent();
};

// The message of the library exception the call throws, or "(no exception)".
inline std::u16string message_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const Ostrel::DWFException& e) {
        return e.message();
    }
    return u"(no exception)";
}

}  // namespace modeltest
