#pragma once
// Feeds chunks of a W3D stream through the dispatcher and the record handlers.
#include "dwf/mirrax/BOpcodeHandler.h"

class BStreamFileToolkit;

// Reading modes of ParseChunk.
enum TK_Parse_Mode {
    TK_Parse_Read_On = 0,         // read on to the Termination
    TK_Parse_Pause_Ends = 2,      // a Pause ends the stream when its file flags have 0x400
    TK_Parse_Top_Segments = 3,    // Complete after each record that leaves no segment open
};

// Parses one chunk of stream bytes: reads records with the toolkit's current handler
// (the dispatcher between records) and executes each one read. A record cut by the end of
// the chunk stays current and continues with the next chunk. Returns Pending when all
// input is used and more is wanted, Complete at the stream's end, or the failure status
// that stopped it (Error after a message passed to the toolkit's Error).
StreamStatus ParseChunk(BStreamFileToolkit& tk, const char* data, int size, int mode = 0);
