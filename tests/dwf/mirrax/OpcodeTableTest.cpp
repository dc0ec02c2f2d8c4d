/*
 * Checks the toolkit's 256-entry opcode name table and how it dispatches. Every name is padded to
 * twenty characters and spelled exactly as listed. The default handler reads one opcode byte and
 * hands control to the handler in that byte's slot. Slots without a real handler hold a
 * TK_Unavailable placeholder, which stops the reader with a message built from the opcode and its
 * padded name. Installed handlers must not write their binary bytes in text mode. Probe and
 * trimmed are shared helpers, and each test builds its own toolkit, so no state passes between
 * tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/DispatchHandlers.h"
#include "dwf/mirrax/Opcodes.h"
#include "dwf/mirrax/RecordHarness.h"

namespace {

// Reads nothing and notes that it was reached.
class Probe : public BBaseOpcodeHandler {
public:
    // The counter belongs to the calling test and must outlive every read of the handler.
    Probe(int opcode, int* reads) : BBaseOpcodeHandler(opcode), m_reads(reads) {}
    // Returning Ok without consuming input shows only that dispatch reached this slot, apart from
    // anything a real record would parse.
    StreamStatus Read(BStreamFileToolkit&) override {
        ++*m_reads;
        return StreamStatus::Ok;
    }
    StreamStatus Write(BStreamFileToolkit& tk) override { return WriteOpcode(tk); }

private:
    int* m_reads;
};

// Strips the trailing blanks of a padded entry, so "W3D_Image" plus eleven blanks yields
// "W3D_Image". For an all-blank entry find_last_not_of returns npos, and npos + 1 wraps to 0, so
// the result is empty.
std::string trimmed(int opcode) {
    std::string name = TK_Opcode_Names[opcode];
    return name.substr(0, name.find_last_not_of(' ') + 1);
}

}  // namespace

// The padded form is the one that appears verbatim inside the unhandled-opcode messages checked
// further down.
TEST(MirraxOpcodeTable, NamesArePaddedToTwentyCharacters) {
    for (int opcode = 0; opcode < 256; ++opcode)
        EXPECT_EQ(std::strlen(TK_Opcode_Names[opcode]), 20u) << opcode;
    EXPECT_STREQ(TK_Opcode_Names[0xE0], "W3D_Image           ");
}

// Placeholder spellings are not uniform: some use hex ("-- 0x011 --"), some the printable
// character ("-- ' --"), and 0xA0 to 0xEF use angle brackets. Each spelling is therefore pinned
// exactly rather than by a pattern.
TEST(MirraxOpcodeTable, NamesKeepTheirExactSpellings) {
    struct Row {
        int opcode;
        const char* name;
    } rows[] = {
        {0x00, "Termination"},         {0x01, "Pause"},            {0x02, "-- 0x02 --"},
        {0x0F, "[Rsrv:Complex_Clip]"}, {0x11, "-- 0x011 --"},      {0x13, "-- 0x13 --"},
        {0x27, "-- ' --"},             {0x2C, "<Streaming_Mode>"}, {0x31, "-- 1 --"},
        {0x38, "-- 8 --"},             {0x3A, "Geometry_Attibutes"}, {0x40, "Marker_Symbol"},
        {0x5C, "Circular_Chord"},      {0x5D, "Stop_User_Data"},   {0x6A, "Glyph Definition"},
        {0x6D, "-- m --"},             {0x75, "-- u --"},          {0x79, "-- y --"},
        {0x7F, "Delete_Object"},       {0x80, "-- 0x80 --"},       {0x89, "-- 0x89 --"},
        {0x99, "-- 0x99 --"},          {0x9F, "-- 0x9F --"},       {0xA0, "-< 0xA0 >-"},
        {0xA9, "-< 0xA9 >-"},          {0xB9, "-< 0xB9 >-"},       {0xC9, "-< 0xC9 >-"},
        {0xD9, "-< 0xD9 >-"},          {0xDF, "-< 0xDF >-"},       {0xE1, "-< 0xE1 >-"},
        {0xE9, "-< 0xE9 >-"},          {0xEF, "-< 0xEF >-"},       {0xF0, "-- 0xF0 --"},
        {0xF9, "-- 0xF9 --"},          {0xFD, "-- 0xFD --"},       {0xFE, "[Pseudo-Handler]"},
        {0xFF, "<Extended>"},
    };
    for (const Row& row : rows) EXPECT_EQ(trimmed(row.opcode), row.name) << row.opcode;
    // The constants name the same bytes as the table.
    EXPECT_EQ(trimmed(TKE_Geometry_Attributes), "Geometry_Attibutes");
    EXPECT_EQ(trimmed(TKE_Glyph_Definition), "Glyph Definition");
    EXPECT_EQ(trimmed(TKE_W3D_Image), "W3D_Image");
    EXPECT_EQ(trimmed(TKE_Stop_Compression), "Stop_Compression");
}

// Every opcode byte reaches the handler of its slot, which becomes the current handler.
TEST(MirraxOpcodeTable, EveryOpcodeRoutesToItsHandler) {
    harness::RecordingToolkit tk;
    int reads[256] = {};
    // All 256 slots get a probe, 0xFE included. The dispatcher is held apart from the table, so
    // replacing slot 0xFE does not replace it, as reads[0xFE] reaching 1 shows.
    for (int opcode = 0; opcode < 256; ++opcode) tk.SetOpcodeHandler(opcode, new Probe(opcode, &reads[opcode]));
    for (int opcode = 0; opcode < 256; ++opcode) {
        unsigned char byte = (unsigned char)opcode;
        // One byte of input per pass, so the dispatcher sees only the opcode and the probe has
        // nothing further to consume.
        tk.GetByteBuffer().set_input(&byte, 1);
        // The dispatcher makes the slot's handler current and calls its Read in the same call,
        // which is why the counter is already 1 on return.
        ASSERT_EQ(tk.GetDefaultHandler()->Read(tk), StreamStatus::Ok) << opcode;
        EXPECT_EQ(tk.GetCurrentHandler(), tk.GetOpcodeHandler(opcode));
        EXPECT_EQ(reads[opcode], 1) << opcode;
        // Without resetting to the default handler, the next pass would continue in the probe
        // instead of dispatching a new byte.
        tk.SetCurrentHandler(tk.GetDefaultHandler());
    }
    // Each dispatched byte counts once, and byte 0x01 also counts as one pause even though a
    // probe, not a pause handler, read it.
    EXPECT_EQ(tk.GetOpcodeCount(), 256);
    EXPECT_EQ(tk.GetPausesRead(), 1);
}

// Opcode 0x19 has a name and a text form element yet no handler, so it fails like the
// placeholders. Each message gives the hex opcode, the printable character in parentheses when
// there is one (as for 0x5D), the padded name, and "read".
TEST(MirraxOpcodeTable, OpcodesWithoutAHandlerStopTheReader) {
    struct Row {
        int opcode;
        const char* message;
    } rows[] = {
        {0x02, "unhandled opcode 0x02        -- 0x02 --           read"},
        {0x19, "unhandled opcode 0x19        LOD                  read"},
        {0x5D, "unhandled opcode 0x5D (])    Stop_User_Data       read"},
        {0xFE, "unhandled opcode 0xFE        [Pseudo-Handler]     read"},
    };
    for (const Row& row : rows) {
        // A fresh toolkit per row keeps one row's error from being taken as last_error of the
        // next.
        harness::RecordingToolkit tk;
        unsigned char byte = (unsigned char)row.opcode;
        tk.GetByteBuffer().set_input(&byte, 1);
        EXPECT_EQ(tk.GetDefaultHandler()->Read(tk), StreamStatus::Error);
        EXPECT_EQ(tk.last_error(), row.message);
    }
    // Installing a handler makes the same byte readable.
    harness::RecordingToolkit tk;
    int reads = 0;
    // Only the slot is replaced, because the dispatcher looks the slot up again for every byte.
    tk.SetOpcodeHandler(0x19, new Probe(0x19, &reads));
    unsigned char byte = 0x19;
    tk.GetByteBuffer().set_input(&byte, 1);
    EXPECT_EQ(tk.GetDefaultHandler()->Read(tk), StreamStatus::Ok);
    EXPECT_EQ(reads, 1);
}

// With no input the dispatcher returns Pending, stays current and counts no opcode, so the byte
// can be supplied later. Both the dispatcher and a placeholder refuse to write, each logs one
// empty error, and nothing reaches the output chunk.
TEST(MirraxOpcodeTable, DispatcherWaitsForItsByteAndNeverWrites) {
    harness::RecordingToolkit tk;
    tk.GetByteBuffer().set_input(nullptr, 0);
    EXPECT_EQ(tk.GetDefaultHandler()->Read(tk), StreamStatus::Pending);
    EXPECT_EQ(tk.GetCurrentHandler(), tk.GetDefaultHandler());
    EXPECT_EQ(tk.GetOpcodeCount(), 0);
    char chunk[4];
    tk.set_output_chunk(chunk, 4);
    // Clears earlier errors so the comparison sees only the two refused writes.
    tk.errors.clear();
    EXPECT_EQ(tk.GetDefaultHandler()->Write(tk), StreamStatus::Error);
    TK_Unavailable placeholder(0x02);
    EXPECT_EQ(placeholder.Write(tk), StreamStatus::Error);
    EXPECT_EQ(tk.errors, (std::vector<std::string>{"", ""}));
    EXPECT_EQ(tk.CurrentBufferLength(), 0);
}

// A new toolkit fills every slot: a real handler carries its slot's opcode, and the
// placeholder stands everywhere else, each with its own opcode.
TEST(MirraxOpcodeTable, EverySlotHoldsAHandlerWithItsOwnOpcode) {
    BStreamFileToolkit tk;
    for (int opcode = 0; opcode < 256; ++opcode) {
        BBaseOpcodeHandler* handler = tk.GetOpcodeHandler(opcode);
        ASSERT_NE(handler, nullptr) << opcode;
        EXPECT_EQ(handler->Opcode(), opcode);
    }
    // 0xFF and 0xFE have table names, like 0x19 and 0x5D, yet a new toolkit gives them only the
    // placeholder.
    for (int opcode : {0x19, 0x5D, 0xFE, 0xFF, 0x02})
        EXPECT_NE(dynamic_cast<TK_Unavailable*>(tk.GetOpcodeHandler(opcode)), nullptr) << opcode;
    // Slot 256 is past the table, and the lookup is expected to return null there.
    EXPECT_EQ(tk.GetOpcodeHandler(256), nullptr);
    // The dispatcher carries 0xFE, the same opcode as the "[Pseudo-Handler]" entry.
    EXPECT_EQ(tk.GetDefaultHandler()->Opcode(), 0xFE);
}

// Every installed handler hands over to its text form before it touches the byte buffer:
// in text mode it must not produce the bytes of its binary form. (The first byte alone
// would not do: text lines start with a TAB, which is also opcode 0x09.)
TEST(MirraxOpcodeTable, InstalledHandlersHandOverToTheTextForm) {
    // Writes one record into a 64 KiB chunk and copies out as many bytes as CurrentBufferLength
    // reports used.
    auto write = [](BStreamFileToolkit& tk, int opcode, harness::Bytes& out) {
        std::vector<char> chunk(1 << 16);
        tk.set_output_chunk(chunk.data(), (int)chunk.size());
        StreamStatus status = tk.GetOpcodeHandler(opcode)->Write(tk);
        out.assign(chunk.begin(), chunk.begin() + tk.CurrentBufferLength());
        return status;
    };
    int checked = 0;
    for (int opcode = 0; opcode < 256; ++opcode) {
        // The streaming-mode record has no text form and writes nothing in either mode.
        if (opcode == TKE_Streaming_Mode) continue;
        BStreamFileToolkit binary;
        // Placeholders refuse to write, as the dispatcher test shows, so they give nothing to
        // compare.
        if (dynamic_cast<TK_Unavailable*>(binary.GetOpcodeHandler(opcode))) continue;
        harness::Bytes binary_bytes, text_bytes;
        // A handler whose default state fails or writes nothing in binary has no binary form to
        // compare against and is skipped.
        if (write(binary, opcode, binary_bytes) != StreamStatus::Ok || binary_bytes.empty()) continue;
        BStreamFileToolkit text;
        text.SetHSXMode(true);
        write(text, opcode, text_bytes);
        EXPECT_NE(text_bytes, binary_bytes) << "opcode " << opcode << " wrote binary in text mode";
        ++checked;
    }
    // Recording the count shows in the test report how many handlers were actually compared.
    RecordProperty("handlers_checked", checked);
}

// The element names of the text form are listed independently of the name table: the
// trimmed names of every opcode with a record (0x19 LOD included, 0x2C without one) agree.
TEST(MirraxOpcodeTable, NamesAgreeWithTheTextFormElementNames) {
    struct Row {
        int opcode;
        const char* name;
    } elements[] = {
        {0x00, "Termination"}, {0x01, "Pause"}, {0x07, "Callback"}, {0x08, "Color_By_Index"},
        {0x09, "Color_By_Index_16"}, {0x0A, "Color_By_FIndex"}, {0x0B, "Color_By_Value"}, {0x0C, "Color_Map"},
        {0x0D, "Edge_Pattern"}, {0x0E, "Edge_Weight"}, {0x10, "PolyPolyline"}, {0x12, "External_Reference"},
        {0x14, "Thumbnail"}, {0x15, "URL"}, {0x16, "Unicode_Options"}, {0x18, "XML"},
        {0x19, "LOD"}, {0x1A, "Sphere"}, {0x20, "Text_Spacing"}, {0x21, "Selectability"},
        {0x22, "Color"}, {0x23, "Window_Frame"}, {0x24, "Texture_Matrix"}, {0x25, "Modelling_Matrix"},
        {0x26, "Repeat_Object"}, {0x28, "Open_Segment"}, {0x29, "Close_Segment"}, {0x2A, "Text_Alignment"},
        {0x2B, "Marker_Size"}, {0x2D, "Line_Pattern"}, {0x2E, "Local_Light"}, {0x2F, "Cutting_Plane"},
        {0x30, "Priority"}, {0x39, "Close_GeoAttributes"}, {0x3A, "Geometry_Attibutes"}, {0x3B, "Comment"},
        {0x3C, "Include_Segment"}, {0x3D, "Line_Weight"}, {0x3E, "Camera"}, {0x3F, "Conditional"},
        {0x40, "Marker_Symbol"}, {0x41, "NURBS_Surface"}, {0x42, "Bounding_Info"}, {0x43, "Circle"},
        {0x44, "Dictionary"}, {0x45, "Ellipse"}, {0x46, "Text_Font"}, {0x47, "Polygon"},
        {0x48, "Heuristics"}, {0x49, "File_Info"}, {0x4A, "Line_Style"}, {0x4B, "Renumber_Key_Global"},
        {0x4C, "Polyline"}, {0x4D, "Mesh"}, {0x4E, "NURBS_Curve"}, {0x4F, "Clip_Region"},
        {0x50, "Face_Pattern"}, {0x51, "PolyCylinder"}, {0x52, "Rendering_Options"}, {0x53, "Shell"},
        {0x54, "Text"}, {0x55, "User_Options"}, {0x56, "Visibility"}, {0x57, "Window"},
        {0x58, "Marker"}, {0x59, "Cylinder"}, {0x5A, "Start_Compression"}, {0x5B, "Start_User_Data"},
        {0x5C, "Circular_Chord"}, {0x5E, "Spot_Light"}, {0x5F, "Dictionary_Locater"}, {0x60, "Infinite_Line"},
        {0x61, "Area_Light"}, {0x62, "Bounding"}, {0x63, "Circular_Arc"}, {0x64, "Distant_Light"},
        {0x65, "Elliptical_Arc"}, {0x66, "Font"}, {0x67, "Grid"}, {0x68, "Handedness"},
        {0x69, "Image"}, {0x6A, "Glyph Definition"}, {0x6B, "Renumber_Key_Local"}, {0x6C, "Line"},
        {0x6E, "User_Index"}, {0x6F, "Clip_Rectangle"}, {0x70, "Window_Pattern"}, {0x71, "Tag"},
        {0x72, "Reference"}, {0x73, "Reopen_Segment"}, {0x74, "Texture"}, {0x76, "User_Value"},
        {0x77, "Circular_Wedge"}, {0x78, "Text_With_Encoding"}, {0x7A, "Stop_Compression"}, {0x7B, "Style_Segment"},
        {0x7C, "Text_Path"}, {0x7D, "View"}, {0x7E, "Color_RGB"}, {0x7F, "Delete_Object"},
        {0xE0, "W3D_Image"}
    };
    // Marks opcodes that have a text form element, so the second loop examines only the rest.
    bool listed[256] = {};
    for (const Row& row : elements) {
        EXPECT_EQ(trimmed(row.opcode), row.name) << row.opcode;
        listed[row.opcode] = true;
    }
    // Every other entry is a placeholder, a bracketed name or one of the two without records.
    for (int opcode = 0; opcode < 256; ++opcode) {
        if (listed[opcode]) continue;
        std::string name = trimmed(opcode);
        // A blank, bracket or angle bracket marks a placeholder or reserved name. Element names
        // have none of these, apart from "Glyph Definition", which is listed above.
        bool placeholder = name.find_first_of(" []<>") != std::string::npos;
        // 0x5D has neither a record nor such a mark, so it is the one exception allowed by name.
        EXPECT_TRUE(placeholder || opcode == TKE_Stop_User_Data) << opcode << " " << name;
    }
}
