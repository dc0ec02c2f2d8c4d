#include "dwf/mirrax/StreamChunkParser.h"

#include "dwf/mirrax/BStreamFileToolkit.h"

namespace {

bool top_context(const BStreamFileToolkit& tk, int& key) {
    const ContextNode* top = tk.GetContextStack();
    if (!top) return false;
    key = top->key;
    return true;
}

}  // namespace

StreamStatus ParseChunk(BStreamFileToolkit& tk, const char* data, int size, int mode) {
    if (size < 0 || (!data && size > 0)) return tk.Error("invalid chunk");

    bool opened_log = false;
    if (tk.GetLogging() && !tk.LogFileOpen()) {
        if (tk.OpenLogFile(nullptr, tk.GetOpcodeCount() == 0 ? "w" : "a+") != StreamStatus::Ok)
            return StreamStatus::Error;
        opened_log = true;
    }

    StreamByteBuffer& buffer = tk.GetByteBuffer();
    buffer.set_input(reinterpret_cast<const unsigned char*>(data), size);
    tk.SetChunkSize(size);
    BBaseOpcodeHandler* dispatcher = tk.GetDefaultHandler();
    if (!tk.GetCurrentHandler()) tk.SetCurrentHandler(dispatcher);

    int key;
    if (top_context(tk, key)) tk.EnterContext(key);

    StreamStatus status;
    for (;;) {
        status = tk.GetCurrentHandler()->Read(tk);
        if (status == StreamStatus::Pause && mode == TK_Parse_Pause_Ends &&
            tk.GetWriteFlags(0x400) != 0)
            status = StreamStatus::Complete;

        if (status == StreamStatus::Pending) {
            // The record stays current and continues with the next chunk.
            buffer.save_input();
            break;
        }
        if (status == StreamStatus::Complete) {
            if (tk.GetGeometryOpen()) {
                // The Termination closes a geometry-attributes block, not the stream.
                tk.SetGeometryOpen(false);
                tk.SetCurrentHandler(dispatcher);
                continue;
            }
            tk.GetCurrentHandler()->Reset();
            tk.SetCurrentHandler(dispatcher);
            break;
        }
        if (status != StreamStatus::Ok && status != StreamStatus::Pause) break;

        BBaseOpcodeHandler* record = tk.GetCurrentHandler();
        const ContextNode* before = tk.GetContextStack();
        int before_key = before ? before->key : 0;
        status = record->Execute(tk);
        const ContextNode* after = tk.GetContextStack();
        if (after != before || (after && after->key != before_key)) {
            if (before) tk.LeaveContext(before_key);
            if (after) tk.EnterContext(after->key);
        }
        record->Reset();
        tk.SetCurrentHandler(dispatcher);

        if (status == StreamStatus::Executed) continue;
        if (status != StreamStatus::Ok) break;
        if (mode == TK_Parse_Top_Segments && tk.GetSegmentDepth() == 0 && !tk.GetGeometryOpen()) {
            status = StreamStatus::Complete;
            break;
        }
    }

    if (top_context(tk, key)) tk.LeaveContext(key);
    tk.SetInputLeft(buffer.room());

    if (status == StreamStatus::Complete) {
        if (buffer.zlib_active()) buffer.stop_decompression(true);
        tk.OnReadComplete();
    }
    if (status == StreamStatus::Complete || status == StreamStatus::Error) buffer.clear();
    // The chunk belongs to the caller: nothing may point into it once we return.
    else if (status != StreamStatus::Pending) buffer.set_input(nullptr, 0);
    if (opened_log) tk.CloseLogFile();
    return status;
}
