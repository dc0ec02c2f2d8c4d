/*
 * Forwards a chunk of stream data to the toolkit's own ParseChunk.
 */
#include "dwf/mirrax/StreamChunkParser.h"

StreamStatus ParseChunk(BStreamFileToolkit& tk, const char* data, int size, int mode) {
    return tk.ParseChunk(data, size, mode);
}
