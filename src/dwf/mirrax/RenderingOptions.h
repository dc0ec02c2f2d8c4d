#pragma once
// The rendering options record of a segment.
#include "dwf/mirrax/BOpcodeHandler.h"

class BStreamFileToolkit;

// Rendering settings of a segment (opcode 'R'). `Mask` and `Extended_Mask` say which
// settings the record speaks about, `Value` and `Extended_Value` their on/off state; the
// settings that need more than a bit follow in groups, each present only when its bits
// are set. Callers set the fields directly, then have the handler written.
class TK_Rendering_Options : public BBaseOpcodeHandler {
public:
    // Entries each counted list (level-of-detail and tessellation) can hold.
    static constexpr int Max_List = 8;

    TK_Rendering_Options();

    TK_Status Read(BStreamFileToolkit& tk) override;
    TK_Status Write(BStreamFileToolkit& tk) override;
    // Clears the mask and value words, the hidden-line and NURBS option words, the
    // tessellation options and two displacement values; every other field keeps its value.
    void Reset() override;
    TK_Status clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    TK_Status ReadHSX(BStreamFileToolkit& tk);
    TK_Status WriteHSX(BStreamFileToolkit& tk);

    unsigned int Mask = 0;            // 0x80000000: the extended words are on the stream
    unsigned int Extended_Mask = 0;
    unsigned int Value = 0;
    unsigned int Extended_Value = 0;
    unsigned char HSR = 0;            // under `Mask` 0x3000
    unsigned char TQ = 0;             // under `Mask` 0xC0000
    int Rendering_Options_Debug = 0;
    int Face_Displacement = 0;
    float Fog_Limits[2] = {0.0f, 0.0f};

    int Lock_Mask = 0;                // 0x4: colour locks follow; 0x8000000: visibility locks
    int Lock_Value = 0;
    int Lock_Color_Mask = 0;
    int Lock_Color_Value = 0;         // its bits announce the per-kind pairs below
    short Lock_Color_Face_Mask = 0, Lock_Color_Face_Value = 0;
    short Lock_Color_Edge_Mask = 0, Lock_Color_Edge_Value = 0;
    short Lock_Color_Line_Mask = 0, Lock_Color_Line_Value = 0;
    short Lock_Color_Marker_Mask = 0, Lock_Color_Marker_Value = 0;
    short Lock_Color_Text_Mask = 0, Lock_Color_Text_Value = 0;
    short Lock_Color_Window_Mask = 0, Lock_Color_Window_Value = 0;
    short Lock_Color_Face_Contrast_Mask = 0, Lock_Color_Face_Contrast_Value = 0;
    short Lock_Color_Window_Contrast_Mask = 0, Lock_Color_Window_Contrast_Value = 0;
    short Lock_Color_Back_Mask = 0, Lock_Color_Back_Value = 0;
    short Lock_Color_Vertex_Mask = 0, Lock_Color_Vertex_Value = 0;
    short Lock_Color_Edge_Contrast_Mask = 0, Lock_Color_Edge_Contrast_Value = 0;
    short Lock_Color_Line_Contrast_Mask = 0, Lock_Color_Line_Contrast_Value = 0;
    short Lock_Color_Marker_Contrast_Mask = 0, Lock_Color_Marker_Contrast_Value = 0;
    short Lock_Color_Vertex_Contrast_Mask = 0, Lock_Color_Vertex_Contrast_Value = 0;
    short Lock_Color_Text_Contrast_Mask = 0, Lock_Color_Text_Contrast_Value = 0;
    short Lock_Color_Simple_Reflection_Mask = 0, Lock_Color_Simple_Reflection_Value = 0;
    short Lock_Color_Cut_Face_Mask = 0, Lock_Color_Cut_Face_Value = 0;
    short Lock_Color_Cut_Edge_Mask = 0, Lock_Color_Cut_Edge_Value = 0;
    int Lock_Visibility_Mask = 0;
    int Lock_Visibility_Value = 0;

    unsigned char Buffer_Options_Mask = 0;
    unsigned char Buffer_Options_Value = 0;
    int Buffer_Size_Limit = 0;

    unsigned int HLR_Mask = 0;        // also the presence bits of the hidden-line fields
    float HLR_Dim_Factor = 0.0f;
    float HLR_Face_Displacement = 0.0f;
    int HLR_Line_Pattern = 0;
    float Hidden_Line_Color[3] = {0.0f, 0.0f, 0.0f};
    float HLR_Weight = 0.0f;          // -1.0: no weight (and no units on the stream)
    unsigned char HLR_Weight_Units = 0;
    unsigned char HLR_HSR_Algorithm = 0;

    unsigned int LOD_Options_Mask = 0;
    unsigned int LOD_Options_Value = 0;
    signed char LOD_Algorithm = 0;
    signed char LOD_Ratio_Count = 0;
    float LOD_Ratio[Max_List] = {};
    signed char LOD_Threshold_Count = 0;
    float LOD_Threshold[Max_List] = {};
    signed char Threshold_Type = 0;
    int LOD_Min_Triangle_Count = 0;
    unsigned char LOD_Clamp = 0;
    unsigned char LOD_Num_Levels = 0;
    int LOD_Max_Degree = 0;
    float LOD_Bounding[6] = {};       // minimum xyz, maximum xyz
    signed char LOD_Calculation_Cutoff_Count = 0;
    float LOD_Calculation_Cutoff[Max_List] = {};
    unsigned char LOD_Usefullness_Heuristic = 0;
    unsigned char LOD_FallBack = 0;

    unsigned int Nurbs_Options_Mask = 0;   // 16 bits used; 0x80: the high byte follows
    unsigned int Nurbs_Options_Value = 0;
    int Curve_Budget = 0;
    int Curve_Continued_Budget = 0;
    int Surface_Budget = 0;
    int Surface_Trim_Budget = 0;
    float Surface_Max_Trim_Curve_Deviation = 0.0f;
    float Surface_Max_Facet_Angle = 0.0f;
    float Surface_Max_Facet_Deviation = 0.0f;
    float Surface_Max_Facet_Width = 0.0f;
    float Curve_Max_Angle = 0.0f;
    float Curve_Max_Deviation = 0.0f;
    float Curve_Max_Length = 0.0f;

    float Stereo_Seperation = 0.0f;
    int Ext_Option_20000 = 0;         // carried unchanged

    unsigned char Rendo_Tessellation = 0;  // 0x1: cylinder list, 0x2: sphere list
    signed char Tessellation_Cylinder_Count = 0;
    signed char Tessellation_Cylinder[Max_List] = {};
    signed char Tessellation_Sphere_Count = 0;
    signed char Tessellation_Sphere[Max_List] = {};

    unsigned char Rendo_Transparency_Options = 0;
    unsigned char Rendo_Cut_Geometry = 0;
    unsigned char Cut_Geometry_Level = 0;
    unsigned char Cut_Geometry_Match_Color = 0;
    float Cut_Geometry_Tolerance = 0.0f;

    unsigned short Rendo_Simple_Shadow_Mask = 0;  // 0x80: the high byte follows
    unsigned char Simple_Shadow_Blur = 0;
    unsigned short Simple_Shadow_Resolution = 0;
    float Simple_Shadow_Plane[4] = {};
    float Simple_Shadow_Light_Direction[3] = {};
    float Simple_Shadow_RGB[3] = {};
    int Simple_Shadow_Value_200 = 0;  // carried unchanged

    unsigned char Ext_Group_40000_Flags = 0;   // 0x4: value follows, 0x8: byte follows
    unsigned short Ext_Group_40000_Value = 0;
    unsigned char Ext_Group_40000_Byte = 0;
    unsigned short Ext_Group_80000_Flags = 0;  // 0x80: the high byte follows
    unsigned char Ext_Group_80000_Block[16] = {};
    int Ext_Group_80000_Values[4] = {};

    float Rendo_Depth_Range[2] = {};
    unsigned char Ext_Block_10000[16] = {};   // carried unchanged
    float Rendo_Image_Scale[2] = {};
    unsigned char Rendo_Mask_Transform = 0;
    unsigned char Rendo_Geometry_Options = 0;
    float Geometry_Options_Dihedral = 0.0f;
    float Image_Tint_RGB[3] = {};
    unsigned char Transparency_Peeling_Layers = 0;
    float Transparency_Peeling_Min_Area = 0.0f;
    int General_Displacement = 0;
    int Join_Cutoff_Angle = 0;
    unsigned char Option_Byte_10000 = 0;  // under `Mask` 0x10000, from version 1515

private:
    void prepare_write(BStreamFileToolkit& tk);
    TK_Status colour_locks(BStreamFileToolkit& tk, bool writing);
    TK_Status visibility_locks(BStreamFileToolkit& tk, bool writing);
    TK_Status buffer_group(BStreamFileToolkit& tk, bool writing);
    TK_Status hidden_line_group(BStreamFileToolkit& tk, bool writing);
    TK_Status nurbs_group(BStreamFileToolkit& tk, bool writing);
    TK_Status lod_group(BStreamFileToolkit& tk, bool writing);
    TK_Status tessellation_group(BStreamFileToolkit& tk, bool writing);
    TK_Status transparency_group(BStreamFileToolkit& tk, bool writing);
    TK_Status cut_geometry_group(BStreamFileToolkit& tk, bool writing);
    TK_Status simple_shadow_group(BStreamFileToolkit& tk, bool writing);
    TK_Status ext_group_40000(BStreamFileToolkit& tk, bool writing);
    TK_Status ext_group_80000(BStreamFileToolkit& tk, bool writing);
    TK_Status geometry_options_group(BStreamFileToolkit& tk, bool writing);
    TK_Status run(BStreamFileToolkit& tk, bool writing);

    // Words of the record being written, reduced to what the target version carries
    // (when reading: the words read).
    unsigned int m_mask = 0;
    unsigned int m_extended_mask = 0;
    unsigned int m_hlr_mask = 0;
    unsigned int m_nurbs_mask = 0;
    unsigned short m_shadow_mask = 0;
    int m_version = 0;  // target version when writing, file version when reading
};
