#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "dwf/mirrax/ClipRecords.h"
#include "dwf/mirrax/DispatchHandlers.h"
#include "dwf/mirrax/FontRecords.h"
#include "dwf/mirrax/LightRecords.h"
#include "dwf/mirrax/NurbsRecords.h"
#include "dwf/mirrax/PayloadRecords.h"
#include "dwf/mirrax/RecordHarness.h"
#include "dwf/mirrax/TextFontRecords.h"
#include "dwf/mirrax/TextRecords.h"

namespace {

template <typename T>
std::function<bool(BBaseOpcodeHandler*)> is() {
    return [](BBaseOpcodeHandler* h) { return dynamic_cast<T*>(h) != nullptr; };
}

// Each opcode of these families holds its class, and its clone is a new handler of the
// same class and opcode.
TEST(TkRecordFamilies, InstalledWithTheirClassesAndClones) {
    struct Row {
        int opcode;
        std::function<bool(BBaseOpcodeHandler*)> check;
    };
    const Row rows[] = {
        {TKE_Text_Font, is<TK_Text_Font>()},
        {TKE_NURBS_Curve, is<TK_NURBS_Curve>()},
        {TKE_NURBS_Surface, is<TK_NURBS_Surface>()},
        {TKE_Area_Light, is<TK_Area_Light>()},
        {TKE_Spot_Light, is<TK_Spot_Light>()},
        {TKE_Cutting_Plane, is<TK_Cutting_Plane>()},
        {TKE_Text, is<TK_Text>()},
        {TKE_Text_With_Encoding, is<TK_Text>()},
        {TKE_Font, is<TK_Font>()},
        {TKE_Glyph_Definition, is<TK_Glyph_Definition>()},
        {TKE_Line_Style, is<TK_Line_Style>()},
        {TKE_Clip_Rectangle, is<TK_Clip_Rectangle>()},
        {TKE_Clip_Region, is<TK_Clip_Region>()},
        {TKE_Start_User_Data, is<TK_User_Data>()},
        {TKE_XML, is<TK_XML>()},
        {TKE_URL, is<TK_URL>()},
        {TKE_External_Reference, is<TK_External_Reference>()},
    };
    harness::RecordingToolkit tk;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.opcode);
        BBaseOpcodeHandler* installed = tk.GetOpcodeHandler(row.opcode);
        EXPECT_TRUE(row.check(installed));
        BBaseOpcodeHandler* copy = nullptr;
        ASSERT_EQ(installed->clone(tk, &copy), StreamStatus::Ok);
        std::unique_ptr<BBaseOpcodeHandler> owned(copy);
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, installed);
        EXPECT_TRUE(row.check(copy));
        EXPECT_EQ(copy->Opcode(), row.opcode);
    }
    // A trim is never dispatched and has no copy of its own.
    HT_NURBS_Trim trim(HT_NURBS_Trim::Poly_Type);
    BBaseOpcodeHandler* copy = nullptr;
    EXPECT_EQ(trim.clone(tk, &copy), StreamStatus::Error);
    EXPECT_EQ(copy, nullptr);
}

// Only the shell family's slots (and the two opcodes that are never installed) still hold
// placeholders among the opcodes that have a record name.
TEST(TkRecordFamilies, OnlyTheShellSlotsRemainPlaceholders) {
    BStreamFileToolkit tk;
    std::set<int> placeholders;
    for (int opcode = 0; opcode < 256; ++opcode) {
        std::string name = TK_Opcode_Names[opcode];
        name = name.substr(0, name.find_last_not_of(' ') + 1);
        bool record_name = name.find_first_of("[]<>") == std::string::npos &&
                           (name.find(' ') == std::string::npos || name == "Glyph Definition");
        if (record_name && dynamic_cast<TK_Unavailable*>(tk.GetOpcodeHandler(opcode)))
            placeholders.insert(opcode);
    }
    const std::set<int> expected = {TKE_PolyPolyline, TKE_LOD, TKE_Mesh, TKE_Shell,
                                    TKE_Stop_User_Data};
    // The shell family may already be installed by its own code.
    std::set<int> remaining;
    for (int opcode : placeholders)
        if (!expected.count(opcode)) remaining.insert(opcode);
    EXPECT_TRUE(remaining.empty()) << "first unexpected placeholder: "
                                   << (remaining.empty() ? -1 : *remaining.begin());
    EXPECT_TRUE(placeholders.count(TKE_LOD));
    EXPECT_TRUE(placeholders.count(TKE_Stop_User_Data));
}

}  // namespace
