// A whole W3D stream in its text form through the chunk parser, with every handler of the
// toolkit's own opcode table installed. Seeds: the document head and trailer around each
// opcode's fresh handler written as text, and a document of all of them.
#include "W3DFuzzSupport.h"
#include "W3DReproSeeds.h"
#include "dwf/mirrax/PolyCylinder.h"
#include "dwf/mirrax/ShellRecords.h"

namespace {

// The text the handler writes, or nothing when it refuses.
std::string write_text(BBaseOpcodeHandler& rHandler) {
    // The toolkit writes the handler's record in the text (HSX) form into one 4 MiB chunk (1 << 22
    // bytes), and CurrentBufferLength tells how much of it was filled.
    BStreamFileToolkit oToolkit;
    oToolkit.SetHSXMode(true);
    std::vector<char> oChunk(1 << 22);
    oToolkit.set_output_chunk(oChunk.data(), static_cast<int>(oChunk.size()));
    // Any status but Ok gives the empty string, which FuzzSeeds takes as a refusal and leaves out.
    if (rHandler.Write(oToolkit) != StreamStatus::Ok) return std::string();
    return std::string(oChunk.data(), static_cast<std::size_t>(oToolkit.CurrentBufferLength()));
}

// The input goes to ParseChunk in slices of nStep bytes, until it is used up or the status is no
// longer Pending; for example, 10 bytes with a step of 4 are fed as 4, 4 and 2.
void parse_text(const std::uint8_t* pData, std::size_t nSize, std::size_t nStep) {
    BStreamFileToolkit oToolkit;
    oToolkit.SetHSXMode(true);
    const char* p = reinterpret_cast<const char*>(pData);
    StreamStatus eStatus = StreamStatus::Pending;
    for (std::size_t nAt = 0; nAt < nSize && eStatus == StreamStatus::Pending; nAt += nStep) {
        // Only the last slice can be shorter than the step.
        std::size_t n = nSize - nAt < nStep ? nSize - nAt : nStep;
        eStatus = oToolkit.ParseChunk(p + nAt, static_cast<int>(n));
    }
}

// Point-array records with geometry and optional attributes in several forms: their fresh
// handlers write little or nothing of their attribute lists.
std::vector<std::unique_ptr<BBaseOpcodeHandler>> geometry_records() {
    std::vector<std::unique_ptr<BBaseOpcodeHandler>> oRecords;
    // The same four corner points of a unit square serve every record below.
    const float aPoints[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const float aColours[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5f, 0.5f, 0.5f};
    // Two triangles as count-prefixed lists, 3 0 1 2 and 3 0 2 3, eight ints in all.
    const int aFaces[8] = {3, 0, 1, 2, 3, 0, 2, 3};
    auto pShell = std::make_unique<TK_Shell>();
    pShell->set_points(4, aPoints);
    pShell->set_faces(8, aFaces);
    // The twelve colour floats also stand in for the vertex normals, and later for the mesh's
    // vertex parameters.
    pShell->set_vertex_normals(aColours);
    pShell->set_vertex_face_colors(aColours);
    pShell->set_face_colors(aColours);
    const unsigned char aSymbols[4] = {255, 1, 2, 3};
    pShell->set_vertex_marker_symbols(aSymbols);
    pShell->alloc_vertex_marker_symbol_strings();
    pShell->set_vertex_marker_symbol_string(0, "star");
    const float aWeights[5] = {1, 2, 3, 4, 5};
    pShell->set_edge_weights(aWeights);
    unsigned int aBits[4] = {0x7FF, 0x7FF, 0, 0x7FF};
    pShell->set_vertex_exists(aBits);
    pShell->recount_attributes();
    oRecords.push_back(std::move(pShell));
    auto pMesh = std::make_unique<TK_Mesh>();
    // A 2 by 2 grid needs exactly the four points set next.
    pMesh->SetGrid(2, 2);
    pMesh->set_points(4, aPoints);
    pMesh->SetSubop(TK_Polyhedron::TKSH_HAS_OPTIONALS);
    pMesh->set_vertex_parameters(aColours, 3);
    oRecords.push_back(std::move(pMesh));
    auto pLines = std::make_unique<TK_PolyPolypoint>();
    // Polylines of 1 and 3 points, which together use all four points.
    const int aLengths[2] = {1, 3};
    pLines->set_points(4, aPoints);
    pLines->set_lengths(2, aLengths);
    oRecords.push_back(std::move(pLines));
    auto pCylinder = std::make_unique<TK_PolyCylinder>();
    pCylinder->SetPoints(4, aPoints);
    // One radius, taken from the first edge weight.
    pCylinder->SetRadii(1, aWeights);
    pCylinder->Flags = TK_PolyCylinder::Options_Present;
    pCylinder->set_vertex_marker_colors(aColours);
    oRecords.push_back(std::move(pCylinder));
    return oRecords;
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
    // This toolkit serves only as the opcode table; the records themselves are written by
    // write_text with toolkits of their own.
    BStreamFileToolkit oTable;
    TK_Header oHeader;
    TK_Terminator oEnd(TKE_Termination);
    const std::string sOpening = write_text(oHeader);
    const std::string sEnding = write_text(oEnd);
    std::string sAll = sOpening;
    std::vector<std::string> oSeeds;
    for (int nOpcode = 0; nOpcode < 256; ++nOpcode) {
        // The terminator is left out here because every seed already ends with sEnding; Pause is
        // left out too.
        if (nOpcode == TKE_Termination || nOpcode == TKE_Pause) continue;
        BBaseOpcodeHandler* pTableHandler = oTable.GetOpcodeHandler(nOpcode);
        BBaseOpcodeHandler* pFresh = nullptr;
        // An opcode with no handler, or whose handler cannot be cloned, gives no seed.
        if (pTableHandler == nullptr || pTableHandler->clone(oTable, &pFresh) != StreamStatus::Ok) continue;
        // The clone is held here so it is freed once its text is written.
        std::unique_ptr<BBaseOpcodeHandler> oFresh(pFresh);
        std::string sRecord = write_text(*oFresh);
        if (sRecord.empty()) continue;
        sAll += sRecord;
        // The leading zero byte is the step byte that LLVMFuzzerTestOneInput reads first, where 0
        // means the whole document in one chunk.
        oSeeds.push_back(std::string(1, '\0') + sOpening + sRecord + sEnding);
    }
    for (auto& pRecord : geometry_records()) {
        std::string sRecord = write_text(*pRecord);
        if (sRecord.empty()) continue;
        sAll += sRecord;
        oSeeds.push_back(std::string(1, '\0') + sOpening + sRecord + sEnding);
    }
    sAll += sEnding;
    // The document of all records is given with steps 0, 1 and 5, so it is parsed whole, byte by
    // byte, and in 5-byte slices that split records across chunk boundaries.
    oSeeds.push_back(std::string(1, '\0') + sAll);
    oSeeds.push_back(std::string(1, '\x01') + sAll);
    oSeeds.push_back(std::string(1, '\x05') + sAll);
    oSeeds.push_back(w3drepro::hsx_polycylinder_announced_count());
    oSeeds.push_back(w3drepro::hsx_multipolyline_announced_points());
    oSeeds.push_back(w3drepro::hsx_image_reference_records());
    return oSeeds;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    w3dfuzz::WorkBudget oBudget(nSize);
    // The first input byte picks the chunk size: 0 for the whole input.
    fuzzsupport::Input oInput(pData, nSize);
    std::size_t nStep = oInput.byte();
    // A step of 0 becomes the whole rest of the input, and the step never falls below 1.
    if (nStep == 0) nStep = oInput.size() ? oInput.size() : 1;
    parse_text(oInput.data(), oInput.size(), nStep);
    return 0;
}
