/*
 * Checks that HSX text mode on the toolkit turns the Write of twenty-one attribute record handlers
 * away from their binary encoding. Each maker builds a handler with just enough state set that its
 * binary Write produces bytes: a geometry mask, a mask, an opcode or a string. The loop first
 * writes one copy through write_with in binary mode to get reference bytes. It then writes a fresh
 * copy into a 4096-byte chunk with SetHSXMode(true). The text output must differ from the
 * reference, and empty text output passes only if the toolkit recorded an error.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "dwf/mirrax/AttributeTestSupport.h"
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/ColourRecords.h"
#include "dwf/mirrax/HeuristicsRecords.h"
#include "dwf/mirrax/MatrixRecords.h"
#include "dwf/mirrax/RenderingOptions.h"
#include "dwf/mirrax/UserOptionRecords.h"

namespace {

// In text mode every attribute record hands over to its text form before any byte of the
// binary form is written or read. Each handler here writes bytes in binary mode.
TEST(TkAttrTextMode, EveryRecordHandsOverToItsTextForm) {
    // The makers return fresh handlers because Write advances a handler's stage. The binary write
    // and the text write each need an instance that starts at stage 0.
    std::vector<std::function<std::unique_ptr<BBaseOpcodeHandler>()>> makers = {
        [] { auto h = std::make_unique<TK_Color>(); h->SetGeometryMask(1); h->channels = 1; return h; },
        [] { auto h = std::make_unique<TK_Color_RGB>(); h->geometry_mask = 1; return h; },
        [] { auto h = std::make_unique<TK_Color_By_Value>(); h->geometry_mask = 1; return h; },
        [] { auto h = std::make_unique<TK_Color_By_Index>(0x09); h->geometry_mask = 1; return h; },
        [] { auto h = std::make_unique<TK_Color_By_FIndex>(); h->geometry_mask = 1; return h; },
        [] { return std::make_unique<TK_Color_Map>(); },
        [] { auto h = std::make_unique<TK_Rendering_Options>(); h->Mask = 0x0F00; return h; },
        [] { return std::make_unique<TK_Heuristics>(); },
        [] { return std::make_unique<TK_Visibility>(); },
        [] { return std::make_unique<TK_Selectability>(); },
        [] { return std::make_unique<TK_Matrix>(0x25); },
        [] { return std::make_unique<TK_Enumerated>(0x2A); },
        [] { return std::make_unique<TK_Size>(0x3D); },
        [] { return std::make_unique<TK_Linear_Pattern>(0x99); },
        [] { return std::make_unique<TK_Named>(0x2D); },
        [] { auto h = std::make_unique<TK_Callback>(); h->SetCallback("c"); return h; },
        [] { auto h = std::make_unique<TK_Conditions>(); h->SetConditions("c"); return h; },
        [] { auto h = std::make_unique<TK_User_Options>(); h->SetOptions("node"); return h; },
        [] { auto h = std::make_unique<TK_Unicode_Options>(); h->SetOptions(u"n"); return h; },
        [] { return std::make_unique<TK_User_Index>(); },
        [] { return std::make_unique<TK_User_Value>(); },
    };
    for (auto& make : makers) {
        auto binary = make();
        // Failures are tagged with the handler's opcode, so a failing record can be told apart in
        // the single loop.
        SCOPED_TRACE(binary->Opcode());
        harness::Written plain = attrtest::write_with(*binary);
        ASSERT_EQ(plain.status, StreamStatus::Ok);
        // Requiring binary bytes makes the later inequality mean something: the text form must not
        // simply repeat them.
        ASSERT_FALSE(plain.bytes.empty());

        // A second instance, since the first has already run through its stages in the binary
        // write.
        auto handler = make();
        harness::RecordingToolkit tk;
        tk.SetHSXMode(true);
        std::vector<char> chunk(4096);
        tk.set_output_chunk(chunk.data(), (int)chunk.size());
        handler->Write(tk);
        // CurrentBufferLength is the number of bytes the handler put into the chunk, so text holds
        // exactly the text-mode output.
        harness::Bytes text(chunk.begin(), chunk.begin() + tk.CurrentBufferLength());
        EXPECT_NE(text, plain.bytes);
        EXPECT_FALSE(tk.errors.empty() && text.empty()) << "text mode wrote nothing and reported nothing";
    }
}

}  // namespace
