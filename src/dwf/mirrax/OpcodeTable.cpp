// The handler table of a new toolkit: one line per installed opcode. Every slot starts with
// a TK_Unavailable placeholder, which SetOpcodeHandler deletes when a real handler arrives.
// A record family adds its include and its lines here once its classes exist; opcodes
// without a line keep the placeholder (reading them reports an unhandled opcode).
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/DispatchHandlers.h"
#include "dwf/mirrax/BookkeepingRecords.h"
#include "dwf/mirrax/ControlRecords.h"
#include "dwf/mirrax/SegmentRecords.h"
#include "dwf/mirrax/W3DImage.h"
#include "dwf/mirrax/ColourRecords.h"
#include "dwf/mirrax/HeuristicsRecords.h"
#include "dwf/mirrax/MatrixRecords.h"
#include "dwf/mirrax/RenderingOptions.h"
#include "dwf/mirrax/UserOptionRecords.h"
#include "dwf/mirrax/CameraRecords.h"
#include "dwf/mirrax/GeometryRecords.h"
#include "dwf/mirrax/ImageRecords.h"
#include "dwf/mirrax/PolyCylinder.h"
#include "dwf/mirrax/ShellRecords.h"
#include "dwf/mirrax/PrimitiveRecords.h"
#include "dwf/mirrax/TextureRecords.h"
#include "dwf/mirrax/TextFontRecords.h"
#include "dwf/mirrax/NurbsRecords.h"
#include "dwf/mirrax/LightRecords.h"
#include "dwf/mirrax/TextRecords.h"
#include "dwf/mirrax/FontRecords.h"
#include "dwf/mirrax/ClipRecords.h"
#include "dwf/mirrax/PayloadRecords.h"

// Fills the handler table of a new toolkit by calling SetOpcodeHandler with a newly allocated
// handler for each opcode listed below; no pointer to any of them is kept here. Opcodes with no
// line keep the placeholder, and the closing comment names the deliberate gaps.
void BStreamFileToolkit::install_opcode_handlers() {
    BStreamFileToolkit& tk = *this;
    (void)tk;
    // Control, segment, bookkeeping and W3D records.
    SetOpcodeHandler(TKE_Termination, new TK_Terminator(TKE_Termination));
    // Pause shares TK_Terminator with Termination. The constructor argument gives the opcode the
    // instance is registered for, so one class reads and writes several record kinds.
    SetOpcodeHandler(TKE_Pause, new TK_Terminator(TKE_Pause));
    SetOpcodeHandler(TKE_Comment, new TK_Comment());
    SetOpcodeHandler(TKE_File_Info, new TK_File_Info());
    // Start and Stop compression are two instances of one class, told apart only by the opcode
    // passed in.
    SetOpcodeHandler(TKE_Start_Compression, new TK_Compression(TKE_Start_Compression));
    SetOpcodeHandler(TKE_Stop_Compression, new TK_Compression(TKE_Stop_Compression));
    SetOpcodeHandler(TKE_Open_Segment, new TK_Open_Segment());
    SetOpcodeHandler(TKE_Close_Segment, new TK_Close_Segment());
    SetOpcodeHandler(TKE_Reopen_Segment, new TK_Reopen_Segment());
    // Include and style references use the same class, with the opcode choosing which of the two a
    // stream carries.
    SetOpcodeHandler(TKE_Include_Segment, new TK_Referenced_Segment(TKE_Include_Segment));
    SetOpcodeHandler(TKE_Style_Segment, new TK_Referenced_Segment(TKE_Style_Segment));
    SetOpcodeHandler(TKE_Reference, new TK_Reference());
    SetOpcodeHandler(TKE_Repeat_Object, new TK_Instance());
    SetOpcodeHandler(TKE_Delete_Object, new TK_Delete_Object());
    SetOpcodeHandler(TKE_Tag, new TK_Tag());
    // Priority and the two renumber opcodes share TK_Renumber; each instance is bound to its own
    // opcode.
    SetOpcodeHandler(TKE_Priority, new TK_Renumber(TKE_Priority));
    SetOpcodeHandler(TKE_Renumber_Key_Global, new TK_Renumber(TKE_Renumber_Key_Global));
    SetOpcodeHandler(TKE_Renumber_Key_Local, new TK_Renumber(TKE_Renumber_Key_Local));
    SetOpcodeHandler(TKE_Geometry_Attributes, new TK_Geometry_Attributes());
    SetOpcodeHandler(TKE_Close_GeoAttributes, new TK_Close_Geometry_Attributes());
    SetOpcodeHandler(TKE_Dictionary, new TK_Dictionary());
    SetOpcodeHandler(TKE_Dictionary_Locater, new TK_Dictionary_Locater());
    // Slot 0xE0 in the name table, the only named opcode in the 0xA0 to 0xEF range.
    SetOpcodeHandler(TKE_W3D_Image, new W3D_Image());
    // Attribute records.
    SetOpcodeHandler(TKE_Color, new TK_Color());
    SetOpcodeHandler(TKE_Color_RGB, new TK_Color_RGB());
    SetOpcodeHandler(TKE_Color_By_Value, new TK_Color_By_Value());
    // The 8-bit and 16-bit colour-index opcodes share one class; the opcode argument tells the
    // instance which one it handles.
    SetOpcodeHandler(TKE_Color_By_Index, new TK_Color_By_Index(TKE_Color_By_Index));
    SetOpcodeHandler(TKE_Color_By_Index_16, new TK_Color_By_Index(TKE_Color_By_Index_16));
    SetOpcodeHandler(TKE_Color_By_FIndex, new TK_Color_By_FIndex());
    SetOpcodeHandler(TKE_Color_Map, new TK_Color_Map());
    SetOpcodeHandler(TKE_Rendering_Options, new TK_Rendering_Options());
    SetOpcodeHandler(TKE_Heuristics, new TK_Heuristics());
    SetOpcodeHandler(TKE_Visibility, new TK_Visibility());
    SetOpcodeHandler(TKE_Selectability, new TK_Selectability());
    // Texture and modelling matrices share TK_Matrix, one instance per opcode.
    SetOpcodeHandler(TKE_Texture_Matrix, new TK_Matrix(TKE_Texture_Matrix));
    SetOpcodeHandler(TKE_Modelling_Matrix, new TK_Matrix(TKE_Modelling_Matrix));
    // Five opcodes share TK_Enumerated and four share TK_Size, each with its own instance, so one
    // record's state never affects another's.
    SetOpcodeHandler(TKE_Window_Frame, new TK_Enumerated(TKE_Window_Frame));
    SetOpcodeHandler(TKE_Text_Alignment, new TK_Enumerated(TKE_Text_Alignment));
    SetOpcodeHandler(TKE_Face_Pattern, new TK_Enumerated(TKE_Face_Pattern));
    SetOpcodeHandler(TKE_Handedness, new TK_Enumerated(TKE_Handedness));
    SetOpcodeHandler(TKE_Window_Pattern, new TK_Enumerated(TKE_Window_Pattern));
    SetOpcodeHandler(TKE_Edge_Weight, new TK_Size(TKE_Edge_Weight));
    SetOpcodeHandler(TKE_Text_Spacing, new TK_Size(TKE_Text_Spacing));
    SetOpcodeHandler(TKE_Marker_Size, new TK_Size(TKE_Marker_Size));
    SetOpcodeHandler(TKE_Line_Weight, new TK_Size(TKE_Line_Weight));
    // Edge pattern, line pattern and marker symbol are three TK_Named instances, one per opcode.
    SetOpcodeHandler(TKE_Edge_Pattern, new TK_Named(TKE_Edge_Pattern));
    SetOpcodeHandler(TKE_Line_Pattern, new TK_Named(TKE_Line_Pattern));
    SetOpcodeHandler(TKE_Marker_Symbol, new TK_Named(TKE_Marker_Symbol));
    SetOpcodeHandler(TKE_Streaming_Mode, new TK_Streaming());
    SetOpcodeHandler(TKE_Callback, new TK_Callback());
    SetOpcodeHandler(TKE_Conditional, new TK_Conditions());
    SetOpcodeHandler(TKE_User_Options, new TK_User_Options());
    SetOpcodeHandler(TKE_Unicode_Options, new TK_Unicode_Options());
    SetOpcodeHandler(TKE_User_Index, new TK_User_Index());
    SetOpcodeHandler(TKE_User_Value, new TK_User_Value());
    // Camera, geometry, primitive, image and texture records.
    SetOpcodeHandler(TKE_Camera, new TK_Camera(TKE_Camera));
    SetOpcodeHandler(TKE_View, new TK_Camera(TKE_View));
    SetOpcodeHandler(TKE_Window, new TK_Window());
    // Bounding and Bounding_Info share one class.
    SetOpcodeHandler(TKE_Bounding, new TK_Bounding(TKE_Bounding));
    SetOpcodeHandler(TKE_Bounding_Info, new TK_Bounding(TKE_Bounding_Info));
    // Marker, the local and distant lights and the text path are all TK_Point instances, one per
    // opcode.
    SetOpcodeHandler(TKE_Marker, new TK_Point(TKE_Marker));
    SetOpcodeHandler(TKE_Local_Light, new TK_Point(TKE_Local_Light));
    SetOpcodeHandler(TKE_Distant_Light, new TK_Point(TKE_Distant_Light));
    SetOpcodeHandler(TKE_Text_Path, new TK_Point(TKE_Text_Path));
    SetOpcodeHandler(TKE_Line, new TK_Line());
    SetOpcodeHandler(TKE_Infinite_Line, new TK_Infinite_Line());
    // Polygon and polyline share TK_Polypoint.
    SetOpcodeHandler(TKE_Polygon, new TK_Polypoint(TKE_Polygon));
    SetOpcodeHandler(TKE_Polyline, new TK_Polypoint(TKE_Polyline));
    // The circle, arc, chord and wedge records share TK_Circle, and the next two lines do the same
    // for the ellipse and the elliptical arc.
    SetOpcodeHandler(TKE_Circle, new TK_Circle(TKE_Circle));
    SetOpcodeHandler(TKE_Circular_Arc, new TK_Circle(TKE_Circular_Arc));
    SetOpcodeHandler(TKE_Circular_Chord, new TK_Circle(TKE_Circular_Chord));
    SetOpcodeHandler(TKE_Circular_Wedge, new TK_Circle(TKE_Circular_Wedge));
    SetOpcodeHandler(TKE_Ellipse, new TK_Ellipse(TKE_Ellipse));
    SetOpcodeHandler(TKE_Elliptical_Arc, new TK_Ellipse(TKE_Elliptical_Arc));
    SetOpcodeHandler(TKE_Sphere, new TK_Sphere());
    SetOpcodeHandler(TKE_Cylinder, new TK_Cylinder());
    SetOpcodeHandler(TKE_PolyCylinder, new TK_PolyCylinder());
    SetOpcodeHandler(TKE_Shell, new TK_Shell());
    SetOpcodeHandler(TKE_Mesh, new TK_Mesh());
    SetOpcodeHandler(TKE_PolyPolyline, new TK_PolyPolypoint());
    SetOpcodeHandler(TKE_Grid, new TK_Grid());
    SetOpcodeHandler(TKE_Image, new TK_Image());
    SetOpcodeHandler(TKE_Texture, new TK_Texture());
    SetOpcodeHandler(TKE_Thumbnail, new TK_Thumbnail());
    // Text font, NURBS, light, text, font, clip and payload records.
    SetOpcodeHandler(TKE_Text_Font, new TK_Text_Font());
    // The curve ('N') and surface ('A') get handlers, but HT_NURBS_Trim gets none, because trims
    // are read and written inside a surface record and never arrive as an opcode.
    SetOpcodeHandler(TKE_NURBS_Curve, new TK_NURBS_Curve());
    SetOpcodeHandler(TKE_NURBS_Surface, new TK_NURBS_Surface());
    SetOpcodeHandler(TKE_Area_Light, new TK_Area_Light());
    SetOpcodeHandler(TKE_Spot_Light, new TK_Spot_Light());
    SetOpcodeHandler(TKE_Cutting_Plane, new TK_Cutting_Plane());
    // Plain text and text with encoding share TK_Text, one instance per opcode.
    SetOpcodeHandler(TKE_Text, new TK_Text(TKE_Text));
    SetOpcodeHandler(TKE_Text_With_Encoding, new TK_Text(TKE_Text_With_Encoding));
    SetOpcodeHandler(TKE_Font, new TK_Font());
    SetOpcodeHandler(TKE_Glyph_Definition, new TK_Glyph_Definition());
    SetOpcodeHandler(TKE_Line_Style, new TK_Line_Style());
    SetOpcodeHandler(TKE_Clip_Rectangle, new TK_Clip_Rectangle());
    SetOpcodeHandler(TKE_Clip_Region, new TK_Clip_Region());
    // TK_User_Data writes and checks the closing Stop_User_Data byte itself, so 0x5D needs no slot
    // of its own.
    SetOpcodeHandler(TKE_Start_User_Data, new TK_User_Data());
    SetOpcodeHandler(TKE_XML, new TK_XML());
    // URL and external reference both derive from TK_Length_Text_Record and differ only in opcode,
    // error message and, for the external reference, Execute.
    SetOpcodeHandler(TKE_URL, new TK_URL());
    SetOpcodeHandler(TKE_External_Reference, new TK_External_Reference());
    // Not installed by design: 0x19 LOD (callers install TK_LOD themselves), 0x5D
    // Stop_User_Data (the closing byte of a user-data record), 0xFE (the dispatcher).
}
