#pragma once
// Helpers of the W3D fuzz targets: records written by the toolkit's own handlers as
// seeds, and a parse of the input through the chunk parser in chunks the input chooses.
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/ControlRecords.h"

namespace w3dfuzz {

// The bytes handler writes at the newest version, or nothing when it refuses.
inline std::string write(BBaseOpcodeHandler& rHandler) {
    BStreamFileToolkit oToolkit;
    std::vector<char> oChunk(1 << 22);
    oToolkit.set_output_chunk(oChunk.data(), static_cast<int>(oChunk.size()));
    if (rHandler.Write(oToolkit) != StreamStatus::Ok) return std::string();
    return std::string(oChunk.data(), static_cast<std::size_t>(oToolkit.CurrentBufferLength()));
}

// The opening every stream needs (header with its version text) and the Termination.
inline std::string opening() {
    TK_Header oHeader;
    return write(oHeader);
}
inline std::string ending() {
    TK_Terminator oEnd(TKE_Termination);
    return write(oEnd);
}

// Parses data as a whole stream, handed to the chunk parser step bytes at a time.
inline void parse(const std::uint8_t* pData, std::size_t nSize, std::size_t nStep) {
    BStreamFileToolkit oToolkit;
    const char* p = reinterpret_cast<const char*>(pData);
    StreamStatus eStatus = StreamStatus::Pending;
    for (std::size_t nAt = 0; nAt < nSize && eStatus == StreamStatus::Pending; nAt += nStep) {
        std::size_t n = nSize - nAt < nStep ? nSize - nAt : nStep;
        eStatus = oToolkit.ParseChunk(p + nAt, static_cast<int>(n));
    }
}

// The first input byte picks the chunk size: 0 for the whole input.
inline void parse_with_step(const std::uint8_t* pData, std::size_t nSize) {
    fuzzsupport::Input oInput(pData, nSize);
    std::size_t nStep = oInput.byte();
    if (nStep == 0) nStep = oInput.size() ? oInput.size() : 1;
    parse(oInput.data(), oInput.size(), nStep);
}

}  // namespace w3dfuzz
