// A whole W3D stream in its text form through the chunk parser, with every handler of the
// toolkit's own opcode table installed. Seeds: the document head and trailer around each
// opcode's fresh handler written as text, and a document of all of them.
#include "W3DFuzzSupport.h"

namespace {

// The text the handler writes, or nothing when it refuses.
std::string write_text(BBaseOpcodeHandler& rHandler) {
    BStreamFileToolkit oToolkit;
    oToolkit.SetHSXMode(true);
    std::vector<char> oChunk(1 << 22);
    oToolkit.set_output_chunk(oChunk.data(), static_cast<int>(oChunk.size()));
    if (rHandler.Write(oToolkit) != StreamStatus::Ok) return std::string();
    return std::string(oChunk.data(), static_cast<std::size_t>(oToolkit.CurrentBufferLength()));
}

void parse_text(const std::uint8_t* pData, std::size_t nSize, std::size_t nStep) {
    BStreamFileToolkit oToolkit;
    oToolkit.SetHSXMode(true);
    const char* p = reinterpret_cast<const char*>(pData);
    StreamStatus eStatus = StreamStatus::Pending;
    for (std::size_t nAt = 0; nAt < nSize && eStatus == StreamStatus::Pending; nAt += nStep) {
        std::size_t n = nSize - nAt < nStep ? nSize - nAt : nStep;
        eStatus = oToolkit.ParseChunk(p + nAt, static_cast<int>(n));
    }
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
    BStreamFileToolkit oTable;
    TK_Header oHeader;
    TK_Terminator oEnd(TKE_Termination);
    const std::string sOpening = write_text(oHeader);
    const std::string sEnding = write_text(oEnd);
    std::string sAll = sOpening;
    std::vector<std::string> oSeeds;
    for (int nOpcode = 0; nOpcode < 256; ++nOpcode) {
        if (nOpcode == TKE_Termination || nOpcode == TKE_Pause) continue;
        BBaseOpcodeHandler* pTableHandler = oTable.GetOpcodeHandler(nOpcode);
        BBaseOpcodeHandler* pFresh = nullptr;
        if (pTableHandler == nullptr || pTableHandler->clone(oTable, &pFresh) != StreamStatus::Ok) continue;
        std::unique_ptr<BBaseOpcodeHandler> oFresh(pFresh);
        std::string sRecord = write_text(*oFresh);
        if (sRecord.empty()) continue;
        sAll += sRecord;
        oSeeds.push_back(std::string(1, '\0') + sOpening + sRecord + sEnding);
    }
    sAll += sEnding;
    oSeeds.push_back(std::string(1, '\0') + sAll);
    oSeeds.push_back(std::string(1, '\x01') + sAll);
    oSeeds.push_back(std::string(1, '\x05') + sAll);
    return oSeeds;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    // The first input byte picks the chunk size: 0 for the whole input.
    fuzzsupport::Input oInput(pData, nSize);
    std::size_t nStep = oInput.byte();
    if (nStep == 0) nStep = oInput.size() ? oInput.size() : 1;
    parse_text(oInput.data(), oInput.size(), nStep);
    return 0;
}
