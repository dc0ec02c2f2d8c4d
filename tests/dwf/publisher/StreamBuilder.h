#pragma once
// A stand-in for the model in segment tests: the four handler builders over one toolkit and
// a stream writer into memory, and a reader that lists the records of the written stream.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/BookkeepingRecords.h"
#include "dwf/mirrax/ColourRecords.h"
#include "dwf/mirrax/ControlRecords.h"
#include "dwf/mirrax/HeuristicsRecords.h"
#include "dwf/mirrax/Opcodes.h"
#include "dwf/mirrax/SegmentRecords.h"
#include "dwf/mirrax/Shell.h"
#include "dwf/mirrax/ShellRecords.h"
#include "dwf/mirrax/UserOptionRecords.h"
#include "dwf/mirrax/W3DStreamWriter.h"
#include "dwf/presentation/AttributeHandlerBuilder.h"
#include "dwf/presentation/FeatureHandlerBuilder.h"
#include "dwf/presentation/GeometryHandlerBuilder.h"
#include "dwf/presentation/SegmentHandlerBuilder.h"
#include "ostrel/OutputStream.h"

namespace publishtest {

// Collects written bytes.
class MemoryStream : public Ostrel::DWFOutputStream {
public:
    size_t write(const void* pData, size_t nBytes) override {
        const unsigned char* p = static_cast<const unsigned char*>(pData);
        oBytes.insert(oBytes.end(), p, p + nBytes);
        return nBytes;
    }
    void flush() override {}
    std::vector<unsigned char> oBytes;
};

// Hands out the toolkit's own handlers bound to a stream writer, as the model does, for the
// records segments write. Opening writes the stream's header; finishing its Termination.
class StreamBuilder : public Parvane::DWFSegmentHandlerBuilder,
                      public Parvane::DWFGeometryHandlerBuilder,
                      public Parvane::DWFFeatureHandlerBuilder,
                      public Parvane::DWFAttributeHandlerBuilder {
public:
    StreamBuilder() : oWriter(oStream, oToolkit) {
        oWriter.open(0);
        oToolkit.SetWriteFlags(0x9A06);
        TK_Header oHeader;
        oWriter.notify(&oHeader, 0);
    }

    // Writes the Termination and closes the writer; returns the stream.
    const std::vector<unsigned char>& finish() {
        _get<TK_Terminator>(TKE_Termination)->serialize(0);
        oWriter.close();
        return oStream.oBytes;
    }

    TK_Close_Segment* getCloseSegmentHandler() override { return _get<TK_Close_Segment>(TKE_Close_Segment); }
    TK_Open_Segment* getOpenSegmentHandler() override { return _get<TK_Open_Segment>(TKE_Open_Segment); }
    TK_Referenced_Segment* getIncludeSegmentHandler() override {
        return _get<TK_Referenced_Segment>(TKE_Include_Segment);
    }
    TK_Referenced_Segment* getStyleSegmentHandler() override { return _get<TK_Referenced_Segment>(TKE_Style_Segment); }
    TK_Shell* getShellHandler(bool, bool) override {
        TK_Shell* pShell = _get<TK_Shell>(TKE_Shell);
        pShell->init_subop_from_toolkit(oToolkit, 0, true);
        return pShell;
    }
    TK_User_Options* getUserOptionsHandler() override { return _get<TK_User_Options>(TKE_User_Options); }
    TK_Visibility* getVisibilityHandler() override { return _get<TK_Visibility>(TKE_Visibility); }
    TK_Color_RGB* getColorRGBHandler() override { return _get<TK_Color_RGB>(TKE_Color_RGB); }

    BStreamFileToolkit oToolkit;
    MemoryStream oStream;
    W3DStreamWriter oWriter;

private:
    template <class T>
    T* _get(int nOpcode) {
        T* pHandler = static_cast<T*>(oToolkit.GetOpcodeHandler(nOpcode));
        pHandler->SetObserver(&oWriter);
        return pHandler;
    }
};

// One record as the reader executes it: its opcode and the text it carries (segment name,
// reference path, user options, visibility value), or the tagged index for a Tag.
struct Record {
    int nOpcode;
    std::string zText;
    bool operator==(const Record& r) const { return nOpcode == r.nOpcode && zText == r.zText; }
};

inline std::ostream& operator<<(std::ostream& rOut, const Record& r) {
    if (r.nOpcode >= 0x20 && r.nOpcode < 0x7F) {
        return rOut << "'" << static_cast<char>(r.nOpcode) << "' " << r.zText;
    }
    return rOut << "0x" << std::hex << r.nOpcode << std::dec << " " << r.zText;
}

// Reads a stream back with the toolkit's parser, noting every record it executes.
class StreamReader {
public:
    // The records of the stream, from the first record after the header (so the caller sees
    // only what segments wrote) to the Termination (left out). The deepest segment nesting
    // seen and whether the stream ended complete are kept.
    std::vector<Record> read(const std::vector<unsigned char>& rBytes) {
        BStreamFileToolkit oToolkit;
        std::vector<Record> oRecords;
        BBaseOpcodeHandler* aInner[] = {new TK_Open_Segment(),
                                        new TK_Close_Segment(),
                                        new TK_Referenced_Segment(TKE_Include_Segment),
                                        new TK_Referenced_Segment(TKE_Style_Segment),
                                        new TK_Tag(),
                                        new TK_User_Options(),
                                        new TK_Visibility(),
                                        new TK_Shell(),
                                        new TK_Color_RGB(),
                                        new TK_Comment(),
                                        new TK_File_Info()};
        for (BBaseOpcodeHandler* pInner : aInner) {
            oToolkit.SetOpcodeHandler(pInner->Opcode(), new _Recorder(pInner, &oRecords, this));
        }
        const StreamStatus eStatus = oToolkit.ParseChunk(reinterpret_cast<const char*>(rBytes.data()),
                                                         static_cast<int>(rBytes.size()));
        bComplete = eStatus == StreamStatus::Complete;
        nFinalDepth = oToolkit.GetSegmentDepth();
        // The header's comment and file information come first.
        if (oRecords.size() >= 2 && oRecords[0].nOpcode == TKE_Comment && oRecords[1].nOpcode == TKE_File_Info) {
            oRecords.erase(oRecords.begin(), oRecords.begin() + 2);
        } else {
            ADD_FAILURE() << "the stream does not start with its header";
        }
        return oRecords;
    }

    bool bComplete = false;
    int nFinalDepth = -1;
    int nDeepest = 0;

private:
    class _Recorder : public BBaseOpcodeHandler {
    public:
        _Recorder(BBaseOpcodeHandler* pInner, std::vector<Record>* pRecords, StreamReader* pReader)
            : BBaseOpcodeHandler(pInner->Opcode()), _pInner(pInner), _pRecords(pRecords), _pReader(pReader) {}
        ~_Recorder() override { delete _pInner; }
        StreamStatus Read(BStreamFileToolkit& tk) override { return _pInner->Read(tk); }
        StreamStatus Write(BStreamFileToolkit& tk) override { return _pInner->Write(tk); }
        StreamStatus Execute(BStreamFileToolkit& tk) override {
            std::string zText;
            switch (_pInner->Opcode()) {
                case TKE_Open_Segment:
                    zText = static_cast<TK_Open_Segment*>(_pInner)->GetName();
                    break;
                case TKE_Include_Segment:
                case TKE_Style_Segment:
                    zText = static_cast<TK_Referenced_Segment*>(_pInner)->GetName();
                    break;
                case TKE_User_Options: {
                    auto* p = static_cast<TK_User_Options*>(_pInner);
                    zText.assign(p->String ? p->String : "", p->Length);
                    break;
                }
                case TKE_Visibility: {
                    auto* p = static_cast<TK_Visibility*>(_pInner);
                    zText = std::to_string(p->Mask) + "=" + std::to_string(p->Value);
                    break;
                }
                case TKE_Tag:
                    zText = std::to_string(tk.GetNextIndex());
                    break;
                default:
                    break;
            }
            _pRecords->push_back({_pInner->Opcode(), zText});
            const StreamStatus eStatus = _pInner->Execute(tk);
            if (tk.GetSegmentDepth() > _pReader->nDeepest) {
                _pReader->nDeepest = tk.GetSegmentDepth();
            }
            return eStatus;
        }
        void Reset() override {
            _pInner->Reset();
            BBaseOpcodeHandler::Reset();
        }

    private:
        BBaseOpcodeHandler* _pInner;
        std::vector<Record>* _pRecords;
        StreamReader* _pReader;
    };
};

}  // namespace publishtest
