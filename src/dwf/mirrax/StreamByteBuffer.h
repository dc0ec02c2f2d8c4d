#pragma once
// The byte buffer between record handlers and the caller's chunks, with its zlib state.
#include "dwf/mirrax/BOpcodeHandler.h"

struct z_stream_s;

// Moves bytes between handlers and the chunks the caller lends. Writing, it fills the
// output chunk and keeps what does not fit in a side buffer, so no value is ever split
// between two calls of a handler. Reading, it serves bytes from the input chunk and keeps
// what a handler could not yet use. Between Start_Compression and Stop_Compression the
// bytes run through a zlib-wrapped deflate (level 9) or inflate stream.
class StreamByteBuffer {
public:
    StreamByteBuffer() = default;
    ~StreamByteBuffer();
    StreamByteBuffer(const StreamByteBuffer&) = delete;
    StreamByteBuffer& operator=(const StreamByteBuffer&) = delete;

    // Lends the output chunk; the caller then calls drain_pending.
    void set_output(unsigned char* chunk, int size);
    // Lends the input chunk the next reads consume.
    void set_input(const unsigned char* chunk, int size);

    // Takes n bytes for the output: Pending only when the chunk has no room at all.
    StreamStatus write_bytes(const void* data, int n);
    // Delivers n bytes of input, all or nothing: Pending (nothing taken) when short.
    StreamStatus read_bytes(void* buffer, int n);
    // Moves bytes left over from the previous chunk into a freshly lent one.
    StreamStatus drain_pending();
    // After a short read, keeps the unread input of the chunk for the next one.
    StreamStatus save_input();
    // The next input byte without consuming it.
    StreamStatus peek_byte(unsigned char& byte);

    // Opens the deflate stream (Start_Compression); Error when zlib is already active,
    // Pending while bytes written before it still wait for the next chunk.
    StreamStatus start_compression();
    // Closes it: with finish the stream end is written into the chunk (Pending until the
    // deflate trailer has fully gone out); without finish it is just dropped.
    StreamStatus stop_compression(bool finish);
    // Opens the inflate stream (Start_Compression read); Error when zlib is already active.
    StreamStatus start_decompression();
    // With end, drops the inflate stream; otherwise it ends by itself at the data's end.
    StreamStatus stop_decompression(bool end);
    // Ends an open zlib stream and sets pending, room and total written to 0.
    void end_zlib();
    // end_zlib, then frees the zlib stream and the side buffer.
    void release();

    // Free room (writing) or unread input (reading) in the current chunk.
    int room() const { return m_room; }
    // Bytes waiting in the side buffer.
    int pending() const { return m_pending_count; }
    // Bytes written since the last restart (compressed bytes while compressing).
    int total_written() const { return m_total_written; }
    void set_total_written(int total) { m_total_written = total; }
    // Size of the read that last ran short.
    int needed() const { return m_needed; }
    // A deflate or inflate stream is open.
    bool zlib_active() const { return m_zlib_active; }
    // The open zlib stream deflates (true) or inflates (false).
    bool compressing() const { return m_deflating; }
    // Forgets the lent chunks and pending bytes (the side buffer's storage stays).
    void clear();

private:
    // Makes the side buffer hold at least size bytes, keeping the pending bytes at its start.
    bool reserve_side(int size);
    // Side-buffer size for held bytes while a value of n bytes is awaited: the capacity as
    // it is when it suffices, else doubled (at least held plus slack, at most n plus slack).
    int grown_side(long long held, int n) const;
    // Deflates n bytes into the chunk; what the chunk cannot take waits as pending bytes.
    StreamStatus deflate_into_chunk(const unsigned char* data, int n);
    // Deflates the staged bytes (behind any pending ones).
    StreamStatus flush_staged();
    // Copies n bytes behind the pending ones in the side buffer.
    bool append_pending(const unsigned char* data, int n);
    StreamStatus read_plain(unsigned char* out, int n);

    unsigned char* m_side = nullptr;
    int m_side_capacity = 0;
    unsigned char* m_pending = nullptr;
    int m_pending_count = 0;
    unsigned char* m_out = nullptr;        // next free byte of the output chunk
    const unsigned char* m_in = nullptr;   // next unread byte of the input chunk
    int m_room = 0;
    int m_needed = 0;
    int m_total_written = 0;
    z_stream_s* m_zlib = nullptr;
    bool m_zlib_active = false;
    bool m_deflating = false;
    // While compressing, small writes are staged here and deflated in large steps: one
    // deflate call per value costs far more than the compression itself. Staged bytes
    // always follow the pending ones in stream order.
    unsigned char* m_staged = nullptr;
    int m_staged_count = 0;
};
