// A W3D stream file read whole by the toolkit's file reader, then navigated: the input
// goes to a private temporary file, is read in chunks the input chooses (external
// references are not followed), and the dictionary and a few entities are located.
// Seeds: streams written by the toolkit, with and without a dictionary.
#include <unistd.h>

#include "W3DFuzzSupport.h"
#include "W3DReproSeeds.h"
#include "dwf/mirrax/BookkeepingRecords.h"
#include "dwf/mirrax/ClipRecords.h"
#include "dwf/mirrax/TextRecords.h"

namespace {

// A stream of two tagged records with their offsets, ending with a dictionary when asked.
std::string stream_with_keys(bool dictionary) {
    BStreamFileToolkit oToolkit;
    oToolkit.SetWriteFlags(dictionary ? 0x400 : 0);
    std::vector<char> oChunk(1 << 16);
    oToolkit.set_output_chunk(oChunk.data(), static_cast<int>(oChunk.size()));
    TK_Header oHeader;
    oHeader.Write(oToolkit);
    for (int nKey = 1; nKey <= 2; ++nKey) {
        int nPosition = oToolkit.GetByteBuffer().total_written();
        TK_Clip_Rectangle oRect;
        oRect.Options = static_cast<unsigned char>(nKey);
        oRect.Write(oToolkit);
        oToolkit.SetLastKey(nKey);
        oToolkit.SetPositionBase(nPosition);
        oToolkit.tag_pending_keys(0);
        TK_Text oText;
        oText.SetString("text");
        oText.Write(oToolkit);
    }
    if (dictionary) {
        TK_Dictionary oDictionary;
        oDictionary.Write(oToolkit);
    }
    TK_Terminator oEnd(TKE_Termination);
    oEnd.Write(oToolkit);
    return std::string(oChunk.data(), static_cast<std::size_t>(oToolkit.CurrentBufferLength()));
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
    return {std::string(1, '\0') + stream_with_keys(true), std::string(1, '\x05') + stream_with_keys(true),
            std::string(1, '\0') + stream_with_keys(false), w3drepro::polypolyline_length_sum_wraps(),
            w3drepro::w3d_stream_image_size(), w3drepro::multipolyline_announced_points(),
            w3drepro::image_reference_records()};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    w3dfuzz::WorkBudget oBudget(nSize);
    fuzzsupport::Input oInput(pData, nSize);
    int nChunk = oInput.byte();
    char zPath[] = "/tmp/kestrin-fuzz-XXXXXX";
    int nFile = mkstemp(zPath);
    if (nFile < 0) return 0;
    std::size_t nWritten = 0;
    while (nWritten < oInput.size()) {
        ssize_t n = write(nFile, oInput.data() + nWritten, oInput.size() - nWritten);
        if (n <= 0) break;
        nWritten += static_cast<std::size_t>(n);
    }
    close(nFile);
    {
        BStreamFileToolkit oToolkit;
        oToolkit.SetFileName(zPath);
        oToolkit.SetReadFlags(0x4);
        if (nChunk > 0) oToolkit.SetReadChunkSize(nChunk);
        oToolkit.ReadStreamFile();
        if (oToolkit.OpenFile(zPath) == StreamStatus::Ok) {
            oToolkit.LocateDictionary();
            for (int nKey = 0; nKey <= 3; ++nKey) oToolkit.LocateEntity(nKey, 0);
            oToolkit.CloseFile();
        }
    }
    unlink(zPath);
    return 0;
}
