#pragma once
// Free-function form of the chunk parser, for callers that hold the toolkit by reference.
#include "dwf/mirrax/BStreamFileToolkit.h"

// Same as tk.ParseChunk(data, size, mode).
StreamStatus ParseChunk(BStreamFileToolkit& tk, const char* data, int size, int mode = 0);
