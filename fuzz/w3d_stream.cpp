// A whole W3D stream through the chunk parser, with every handler of the toolkit's own
// opcode table installed. Seeds: each opcode's handler, fresh, writes its record.
#include "W3DFuzzSupport.h"
#include "W3DReproSeeds.h"

// Each opcode that has a table handler, clones successfully and writes a non-empty record gets its
// own seed. All such records are also joined into one stream, seeded with leading byte 0 and with
// leading byte 7.
std::vector<std::string> FuzzSeeds() {
    BStreamFileToolkit oTable;
    std::string sAll = w3dfuzz::opening();
    std::vector<std::string> oSeeds;
    for (int nOpcode = 0; nOpcode < 256; ++nOpcode) {
        // Termination and pause are skipped, since a single record of either would end or halt the
        // stream.
        if (nOpcode == TKE_Termination || nOpcode == TKE_Pause) continue;
        BBaseOpcodeHandler* pTableHandler = oTable.GetOpcodeHandler(nOpcode);
        BBaseOpcodeHandler* pFresh = nullptr;
        if (pTableHandler == nullptr || pTableHandler->clone(oTable, &pFresh) != StreamStatus::Ok) continue;
        // This pointer owns the clone, so it is freed even when the record is empty and the loop
        // moves on.
        std::unique_ptr<BBaseOpcodeHandler> oFresh(pFresh);
        std::string sRecord = w3dfuzz::write(*oFresh);
        if (sRecord.empty()) continue;
        sAll += sRecord;
        oSeeds.push_back(std::string(1, '\0') + w3dfuzz::opening() + sRecord + w3dfuzz::ending());
    }
    sAll += w3dfuzz::ending();
    oSeeds.push_back(std::string(1, '\0') + sAll);
    oSeeds.push_back(std::string(1, '\x07') + sAll);
    for (const std::string& sRepro : {w3drepro::polypolyline_length_sum_wraps(), w3drepro::shell_records_image_size(),
                                      w3drepro::w3d_stream_image_size(),
                                      w3drepro::multipolyline_announced_points(), w3drepro::image_reference_records()})
        oSeeds.push_back(sRepro);
    return oSeeds;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    w3dfuzz::parse_with_step(pData, nSize);
    return 0;
}
