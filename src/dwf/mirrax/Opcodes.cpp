#include "dwf/mirrax/Opcodes.h"

// The spellings are part of the stream's vocabulary ("Geometry_Attibutes", the blank of
// "Glyph Definition", the odd "-- 0x011 --"): readers of the text form match them exactly.
const char* const TK_Opcode_Names[256] = {
    "Termination         ",  // 0x00
    "Pause               ",  // 0x01
    "-- 0x02 --          ",  // 0x02
    "-- 0x03 --          ",  // 0x03
    "-- 0x04 --          ",  // 0x04
    "-- 0x05 --          ",  // 0x05
    "-- 0x06 --          ",  // 0x06
    "Callback            ",  // 0x07
    "Color_By_Index      ",  // 0x08
    "Color_By_Index_16   ",  // 0x09
    "Color_By_FIndex     ",  // 0x0A
    "Color_By_Value      ",  // 0x0B
    "Color_Map           ",  // 0x0C
    "Edge_Pattern        ",  // 0x0D
    "Edge_Weight         ",  // 0x0E
    "[Rsrv:Complex_Clip] ",  // 0x0F
    "PolyPolyline        ",  // 0x10
    "-- 0x011 --         ",  // 0x11
    "External_Reference  ",  // 0x12
    "-- 0x13 --          ",  // 0x13
    "Thumbnail           ",  // 0x14
    "URL                 ",  // 0x15
    "Unicode_Options     ",  // 0x16
    "-- 0x17 --          ",  // 0x17
    "XML                 ",  // 0x18
    "LOD                 ",  // 0x19
    "Sphere              ",  // 0x1A
    "-- 0x1B --          ",  // 0x1B
    "-- 0x1C --          ",  // 0x1C
    "-- 0x1D --          ",  // 0x1D
    "-- 0x1E --          ",  // 0x1E
    "-- 0x1F --          ",  // 0x1F
    "Text_Spacing        ",  // 0x20
    "Selectability       ",  // 0x21
    "Color               ",  // 0x22
    "Window_Frame        ",  // 0x23
    "Texture_Matrix      ",  // 0x24
    "Modelling_Matrix    ",  // 0x25
    "Repeat_Object       ",  // 0x26
    "-- ' --             ",  // 0x27
    "Open_Segment        ",  // 0x28
    "Close_Segment       ",  // 0x29
    "Text_Alignment      ",  // 0x2A
    "Marker_Size         ",  // 0x2B
    "<Streaming_Mode>    ",  // 0x2C
    "Line_Pattern        ",  // 0x2D
    "Local_Light         ",  // 0x2E
    "Cutting_Plane       ",  // 0x2F
    "Priority            ",  // 0x30
    "-- 1 --             ",  // 0x31
    "-- 2 --             ",  // 0x32
    "-- 3 --             ",  // 0x33
    "-- 4 --             ",  // 0x34
    "-- 5 --             ",  // 0x35
    "-- 6 --             ",  // 0x36
    "-- 7 --             ",  // 0x37
    "-- 8 --             ",  // 0x38
    "Close_GeoAttributes ",  // 0x39
    "Geometry_Attibutes  ",  // 0x3A
    "Comment             ",  // 0x3B
    "Include_Segment     ",  // 0x3C
    "Line_Weight         ",  // 0x3D
    "Camera              ",  // 0x3E
    "Conditional         ",  // 0x3F
    "Marker_Symbol       ",  // 0x40
    "NURBS_Surface       ",  // 0x41
    "Bounding_Info       ",  // 0x42
    "Circle              ",  // 0x43
    "Dictionary          ",  // 0x44
    "Ellipse             ",  // 0x45
    "Text_Font           ",  // 0x46
    "Polygon             ",  // 0x47
    "Heuristics          ",  // 0x48
    "File_Info           ",  // 0x49
    "Line_Style          ",  // 0x4A
    "Renumber_Key_Global ",  // 0x4B
    "Polyline            ",  // 0x4C
    "Mesh                ",  // 0x4D
    "NURBS_Curve         ",  // 0x4E
    "Clip_Region         ",  // 0x4F
    "Face_Pattern        ",  // 0x50
    "PolyCylinder        ",  // 0x51
    "Rendering_Options   ",  // 0x52
    "Shell               ",  // 0x53
    "Text                ",  // 0x54
    "User_Options        ",  // 0x55
    "Visibility          ",  // 0x56
    "Window              ",  // 0x57
    "Marker              ",  // 0x58
    "Cylinder            ",  // 0x59
    "Start_Compression   ",  // 0x5A
    "Start_User_Data     ",  // 0x5B
    "Circular_Chord      ",  // 0x5C
    "Stop_User_Data      ",  // 0x5D
    "Spot_Light          ",  // 0x5E
    "Dictionary_Locater  ",  // 0x5F
    "Infinite_Line       ",  // 0x60
    "Area_Light          ",  // 0x61
    "Bounding            ",  // 0x62
    "Circular_Arc        ",  // 0x63
    "Distant_Light       ",  // 0x64
    "Elliptical_Arc      ",  // 0x65
    "Font                ",  // 0x66
    "Grid                ",  // 0x67
    "Handedness          ",  // 0x68
    "Image               ",  // 0x69
    "Glyph Definition    ",  // 0x6A
    "Renumber_Key_Local  ",  // 0x6B
    "Line                ",  // 0x6C
    "-- m --             ",  // 0x6D
    "User_Index          ",  // 0x6E
    "Clip_Rectangle      ",  // 0x6F
    "Window_Pattern      ",  // 0x70
    "Tag                 ",  // 0x71
    "Reference           ",  // 0x72
    "Reopen_Segment      ",  // 0x73
    "Texture             ",  // 0x74
    "-- u --             ",  // 0x75
    "User_Value          ",  // 0x76
    "Circular_Wedge      ",  // 0x77
    "Text_With_Encoding  ",  // 0x78
    "-- y --             ",  // 0x79
    "Stop_Compression    ",  // 0x7A
    "Style_Segment       ",  // 0x7B
    "Text_Path           ",  // 0x7C
    "View                ",  // 0x7D
    "Color_RGB           ",  // 0x7E
    "Delete_Object       ",  // 0x7F
    "-- 0x80 --          ",  // 0x80
    "-- 0x81 --          ",  // 0x81
    "-- 0x82 --          ",  // 0x82
    "-- 0x83 --          ",  // 0x83
    "-- 0x84 --          ",  // 0x84
    "-- 0x85 --          ",  // 0x85
    "-- 0x86 --          ",  // 0x86
    "-- 0x87 --          ",  // 0x87
    "-- 0x88 --          ",  // 0x88
    "-- 0x89 --          ",  // 0x89
    "-- 0x8A --          ",  // 0x8A
    "-- 0x8B --          ",  // 0x8B
    "-- 0x8C --          ",  // 0x8C
    "-- 0x8D --          ",  // 0x8D
    "-- 0x8E --          ",  // 0x8E
    "-- 0x8F --          ",  // 0x8F
    "-- 0x90 --          ",  // 0x90
    "-- 0x91 --          ",  // 0x91
    "-- 0x92 --          ",  // 0x92
    "-- 0x93 --          ",  // 0x93
    "-- 0x94 --          ",  // 0x94
    "-- 0x95 --          ",  // 0x95
    "-- 0x96 --          ",  // 0x96
    "-- 0x97 --          ",  // 0x97
    "-- 0x98 --          ",  // 0x98
    "-- 0x99 --          ",  // 0x99
    "-- 0x9A --          ",  // 0x9A
    "-- 0x9B --          ",  // 0x9B
    "-- 0x9C --          ",  // 0x9C
    "-- 0x9D --          ",  // 0x9D
    "-- 0x9E --          ",  // 0x9E
    "-- 0x9F --          ",  // 0x9F
    "-< 0xA0 >-          ",  // 0xA0
    "-< 0xA1 >-          ",  // 0xA1
    "-< 0xA2 >-          ",  // 0xA2
    "-< 0xA3 >-          ",  // 0xA3
    "-< 0xA4 >-          ",  // 0xA4
    "-< 0xA5 >-          ",  // 0xA5
    "-< 0xA6 >-          ",  // 0xA6
    "-< 0xA7 >-          ",  // 0xA7
    "-< 0xA8 >-          ",  // 0xA8
    "-< 0xA9 >-          ",  // 0xA9
    "-< 0xAA >-          ",  // 0xAA
    "-< 0xAB >-          ",  // 0xAB
    "-< 0xAC >-          ",  // 0xAC
    "-< 0xAD >-          ",  // 0xAD
    "-< 0xAE >-          ",  // 0xAE
    "-< 0xAF >-          ",  // 0xAF
    "-< 0xB0 >-          ",  // 0xB0
    "-< 0xB1 >-          ",  // 0xB1
    "-< 0xB2 >-          ",  // 0xB2
    "-< 0xB3 >-          ",  // 0xB3
    "-< 0xB4 >-          ",  // 0xB4
    "-< 0xB5 >-          ",  // 0xB5
    "-< 0xB6 >-          ",  // 0xB6
    "-< 0xB7 >-          ",  // 0xB7
    "-< 0xB8 >-          ",  // 0xB8
    "-< 0xB9 >-          ",  // 0xB9
    "-< 0xBA >-          ",  // 0xBA
    "-< 0xBB >-          ",  // 0xBB
    "-< 0xBC >-          ",  // 0xBC
    "-< 0xBD >-          ",  // 0xBD
    "-< 0xBE >-          ",  // 0xBE
    "-< 0xBF >-          ",  // 0xBF
    "-< 0xC0 >-          ",  // 0xC0
    "-< 0xC1 >-          ",  // 0xC1
    "-< 0xC2 >-          ",  // 0xC2
    "-< 0xC3 >-          ",  // 0xC3
    "-< 0xC4 >-          ",  // 0xC4
    "-< 0xC5 >-          ",  // 0xC5
    "-< 0xC6 >-          ",  // 0xC6
    "-< 0xC7 >-          ",  // 0xC7
    "-< 0xC8 >-          ",  // 0xC8
    "-< 0xC9 >-          ",  // 0xC9
    "-< 0xCA >-          ",  // 0xCA
    "-< 0xCB >-          ",  // 0xCB
    "-< 0xCC >-          ",  // 0xCC
    "-< 0xCD >-          ",  // 0xCD
    "-< 0xCE >-          ",  // 0xCE
    "-< 0xCF >-          ",  // 0xCF
    "-< 0xD0 >-          ",  // 0xD0
    "-< 0xD1 >-          ",  // 0xD1
    "-< 0xD2 >-          ",  // 0xD2
    "-< 0xD3 >-          ",  // 0xD3
    "-< 0xD4 >-          ",  // 0xD4
    "-< 0xD5 >-          ",  // 0xD5
    "-< 0xD6 >-          ",  // 0xD6
    "-< 0xD7 >-          ",  // 0xD7
    "-< 0xD8 >-          ",  // 0xD8
    "-< 0xD9 >-          ",  // 0xD9
    "-< 0xDA >-          ",  // 0xDA
    "-< 0xDB >-          ",  // 0xDB
    "-< 0xDC >-          ",  // 0xDC
    "-< 0xDD >-          ",  // 0xDD
    "-< 0xDE >-          ",  // 0xDE
    "-< 0xDF >-          ",  // 0xDF
    "W3D_Image           ",  // 0xE0
    "-< 0xE1 >-          ",  // 0xE1
    "-< 0xE2 >-          ",  // 0xE2
    "-< 0xE3 >-          ",  // 0xE3
    "-< 0xE4 >-          ",  // 0xE4
    "-< 0xE5 >-          ",  // 0xE5
    "-< 0xE6 >-          ",  // 0xE6
    "-< 0xE7 >-          ",  // 0xE7
    "-< 0xE8 >-          ",  // 0xE8
    "-< 0xE9 >-          ",  // 0xE9
    "-< 0xEA >-          ",  // 0xEA
    "-< 0xEB >-          ",  // 0xEB
    "-< 0xEC >-          ",  // 0xEC
    "-< 0xED >-          ",  // 0xED
    "-< 0xEE >-          ",  // 0xEE
    "-< 0xEF >-          ",  // 0xEF
    "-- 0xF0 --          ",  // 0xF0
    "-- 0xF1 --          ",  // 0xF1
    "-- 0xF2 --          ",  // 0xF2
    "-- 0xF3 --          ",  // 0xF3
    "-- 0xF4 --          ",  // 0xF4
    "-- 0xF5 --          ",  // 0xF5
    "-- 0xF6 --          ",  // 0xF6
    "-- 0xF7 --          ",  // 0xF7
    "-- 0xF8 --          ",  // 0xF8
    "-- 0xF9 --          ",  // 0xF9
    "-- 0xFA --          ",  // 0xFA
    "-- 0xFB --          ",  // 0xFB
    "-- 0xFC --          ",  // 0xFC
    "-- 0xFD --          ",  // 0xFD
    "[Pseudo-Handler]    ",  // 0xFE
    "<Extended>          ",  // 0xFF
};
