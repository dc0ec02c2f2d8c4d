/*
 * Moves bytes between record handlers and the chunks a caller lends, optionally through a zlib
 * deflate or inflate stream. The side buffer holds bytes that outran the output chunk when
 * writing, or input kept across chunks when reading; m_pending points at its first waiting byte,
 * and m_room is the free or unread space of the current chunk. While deflating, small writes
 * collect in a staging area and reach deflate together, and pending bytes always go out before
 * staged bytes, which go before newer writes. Reads are all-or-nothing per value: a short read
 * returns Pending, and save_input then keeps the rest of the chunk before the next one is lent.
 */
#include "dwf/mirrax/StreamByteBuffer.h"

#include <zlib.h>

#include <climits>
#include <cstring>
#include <new>

namespace {

// Side-buffer slack for reads, so that short reads of growing sizes rarely reallocate.
constexpr int Read_Slack = 1024;
// Size of the staging area for bytes written while compressing.
constexpr int Stage_Size = 16384;

// The addition is done unsigned so that the running total wraps instead of overflowing a signed
// int; for example, INT_MAX plus 1 gives INT_MIN.
int add_wrapping(int total, int n) { return (int)((unsigned int)total + (unsigned int)n); }

}  // namespace

StreamByteBuffer::~StreamByteBuffer() { release(); }

// A null chunk gives zero room, so writes report Pending until a real chunk is lent.
void StreamByteBuffer::set_output(unsigned char* chunk, int size) {
    m_out = chunk;
    m_room = chunk ? size : 0;
}

void StreamByteBuffer::set_input(const unsigned char* chunk, int size) {
    m_in = chunk;
    m_room = chunk ? size : 0;
}

void StreamByteBuffer::clear() {
    m_out = nullptr;
    m_in = nullptr;
    m_room = 0;
    m_pending = m_side;
    m_pending_count = 0;
    m_needed = 0;
    m_staged_count = 0;
}

// When the buffer grows, the pending bytes are copied to the start of the new storage. Otherwise
// they are slid to the front with memmove, because the source and destination may overlap. Either
// way m_pending equals m_side afterwards, which append_pending relies on.
bool StreamByteBuffer::reserve_side(int size) {
    if (m_side_capacity < size) {
        unsigned char* grown = new (std::nothrow) unsigned char[size];
        if (!grown) return false;
        if (m_pending_count) std::memcpy(grown, m_pending, m_pending_count);
        delete[] m_side;
        m_side = grown;
        m_side_capacity = size;
    } else if (m_pending != m_side && m_pending_count) {
        std::memmove(m_side, m_pending, m_pending_count);
    }
    m_pending = m_side;
    return true;
}

bool StreamByteBuffer::append_pending(const unsigned char* data, int n) {
    if (!reserve_side(m_pending_count + n)) return false;
    std::memcpy(m_side + m_pending_count, data, n);
    m_pending_count += n;
    return true;
}

// In plain mode, a value that does not fit is split: for example, 10 bytes with 4 bytes of room
// put 4 into the chunk and 6 into the side buffer, and the call still returns Ok. The full value
// therefore belongs to this call, and drain_pending sends the rest once the next chunk is lent.
StreamStatus StreamByteBuffer::write_bytes(const void* data, int n) {
    if (n == 0) return StreamStatus::Ok;
    if (n < 0 || !data) return StreamStatus::Error;
    if (m_room <= 0 || !m_out) return StreamStatus::Pending;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);

    if (!(m_zlib_active && m_deflating)) {
        // The total counts the whole value at once, including any part that waits in the side
        // buffer.
        m_total_written = add_wrapping(m_total_written, n);
        if (n <= m_room) {
            std::memcpy(m_out, bytes, n);
            m_out += n;
            m_room -= n;
            return StreamStatus::Ok;
        }
        int fits = m_room;
        std::memcpy(m_out, bytes, fits);
        m_out += fits;
        m_room = 0;
        return append_pending(bytes + fits, n - fits) ? StreamStatus::Ok : StreamStatus::Error;
    }

    // Bytes already waiting behind a full chunk go first: keep the order.
    if (m_pending_count > 0)
        return append_pending(bytes, n) ? StreamStatus::Ok : StreamStatus::Error;
    // A value that fits behind the staged bytes only joins them; deflate is not called.
    if (m_staged && m_staged_count + n <= Stage_Size) {
        std::memcpy(m_staged + m_staged_count, bytes, n);
        m_staged_count += n;
        return StreamStatus::Ok;
    }
    // When the staging area is full, it is flushed before the new value, so that stream order is
    // kept.
    StreamStatus status = flush_staged();
    if (status != StreamStatus::Ok) return status;
    // If the flush left bytes pending or filled the chunk, the new value must queue behind them.
    if (m_pending_count > 0 || m_room == 0)
        return append_pending(bytes, n) ? StreamStatus::Ok : StreamStatus::Error;
    if (m_staged && n <= Stage_Size) {
        std::memcpy(m_staged, bytes, n);
        m_staged_count = n;
        return StreamStatus::Ok;
    }
    // A value larger than the staging area, or any value when no staging area exists, goes to
    // deflate directly.
    return deflate_into_chunk(bytes, n);
}

// Z_BUF_ERROR is accepted only when the chunk had no room, since deflate can then make no
// progress. The total counts compressed output bytes, not input bytes.
StreamStatus StreamByteBuffer::deflate_into_chunk(const unsigned char* data, int n) {
    m_zlib->next_in = const_cast<Bytef*>(data);
    m_zlib->avail_in = (uInt)n;
    m_zlib->next_out = m_out;
    m_zlib->avail_out = (uInt)m_room;
    int rc = deflate(m_zlib, Z_NO_FLUSH);
    if (rc != Z_OK && !(rc == Z_BUF_ERROR && m_room == 0)) return StreamStatus::Error;
    int produced = m_room - (int)m_zlib->avail_out;
    m_total_written = add_wrapping(m_total_written, produced);
    m_out += produced;
    m_room = (int)m_zlib->avail_out;
    if (m_zlib->avail_in > 0) {
        // The chunk is full: the rest goes through deflate once a new chunk is lent.
        int left = (int)m_zlib->avail_in;
        if (!append_pending(data + (n - left), left)) return StreamStatus::Error;
    }
    return StreamStatus::Ok;
}

// The staged count is cleared first, so the same bytes are never deflated twice if this call is
// repeated.
StreamStatus StreamByteBuffer::flush_staged() {
    if (m_staged_count == 0) return StreamStatus::Ok;
    int count = m_staged_count;
    m_staged_count = 0;
    if (m_pending_count > 0 || m_room <= 0 || !m_out)
        return append_pending(m_staged, count) ? StreamStatus::Ok : StreamStatus::Error;
    return deflate_into_chunk(m_staged, count);
}

// In plain mode, as much as fits is copied: for example, 10 pending bytes with 4 bytes of room
// copy 4, leave 6, and return Pending. Once the pending bytes run out, m_pending returns to the
// start of the side buffer, so that later appends have the whole buffer to use.
StreamStatus StreamByteBuffer::drain_pending() {
    if (m_pending_count == 0) return StreamStatus::Ok;
    if (m_room <= 0 || !m_out) return StreamStatus::Pending;
    if (m_zlib_active && m_deflating) {
        m_zlib->next_in = m_pending;
        m_zlib->avail_in = (uInt)m_pending_count;
        m_zlib->next_out = m_out;
        m_zlib->avail_out = (uInt)m_room;
        int rc = deflate(m_zlib, Z_NO_FLUSH);
        if (rc != Z_OK) return StreamStatus::Error;
        int produced = m_room - (int)m_zlib->avail_out;
        m_total_written = add_wrapping(m_total_written, produced);
        m_out += produced;
        m_room = (int)m_zlib->avail_out;
        int consumed = m_pending_count - (int)m_zlib->avail_in;
        m_pending += consumed;
        m_pending_count -= consumed;
        if (m_pending_count == 0) m_pending = m_side;
        // A full chunk may still leave deflate output or pending input behind, so Pending asks the
        // caller for another chunk.
        return m_room == 0 ? StreamStatus::Pending : StreamStatus::Ok;
    }
    if (m_pending_count > m_room) {
        std::memcpy(m_out, m_pending, m_room);
        m_pending += m_room;
        m_pending_count -= m_room;
        m_out += m_room;
        m_room = 0;
        return StreamStatus::Pending;
    }
    std::memcpy(m_out, m_pending, m_pending_count);
    m_out += m_pending_count;
    m_room -= m_pending_count;
    m_pending = m_side;
    m_pending_count = 0;
    return StreamStatus::Ok;
}

// The side buffer is read first, then the chunk. For example, with 3 bytes pending, 10 bytes of
// room and n = 8, the read takes 3 bytes from the side buffer and 5 from the chunk, leaving 5
// bytes of room. On a short read, m_needed records n so that save_input knows to keep the chunk's
// bytes.
StreamStatus StreamByteBuffer::read_plain(unsigned char* out, int n) {
    if (m_pending_count + m_room < n) {
        m_needed = n;
        return StreamStatus::Pending;
    }
    int from_side = m_pending_count < n ? m_pending_count : n;
    if (from_side) std::memcpy(out, m_pending, from_side);
    m_pending += from_side;
    m_pending_count -= from_side;
    if (m_pending_count == 0) m_pending = m_side;
    int rest = n - from_side;
    if (rest) std::memcpy(out + from_side, m_in, rest);
    m_in += rest;
    m_room -= rest;
    m_needed = 0;
    return StreamStatus::Ok;
}

StreamStatus StreamByteBuffer::read_bytes(void* buffer, int n) {
    if (n == 0) return StreamStatus::Ok;
    if (n < 0 || !buffer) return StreamStatus::Error;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    // Bytes parked by an earlier short read or by peek_byte are served first, without touching
    // zlib.
    if (m_pending_count >= n) {
        std::memcpy(out, m_pending, n);
        m_pending += n;
        m_pending_count -= n;
        if (m_pending_count == 0) m_pending = m_side;
        return StreamStatus::Ok;
    }
    if (!(m_zlib_active && !m_deflating)) return read_plain(out, n);

    if (m_room <= 0) return StreamStatus::Pending;
    if (m_pending_count == 0) {
        // Straight into the caller's value while nothing waits in front of it.
        m_zlib->next_in = const_cast<Bytef*>(m_in);
        m_zlib->avail_in = (uInt)m_room;
        m_zlib->next_out = out;
        m_zlib->avail_out = (uInt)n;
        int rc = inflate(m_zlib, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) return StreamStatus::Error;  // decompression failed
        int consumed = m_room - (int)m_zlib->avail_in;
        m_in += consumed;
        m_room -= consumed;
        int produced = n - (int)m_zlib->avail_out;
        if (rc == Z_STREAM_END) {
            m_zlib_active = false;
            if (inflateEnd(m_zlib) != Z_OK) return StreamStatus::Error;  // termination failed
        }
        if (produced == n) return StreamStatus::Ok;
        // Short: keep what inflate produced, so nothing is delivered until the whole value is.
        if (produced > 0) {
            // The side buffer is sized by the bytes produced so far, not by n.
            if (!reserve_side(grown_side(produced, n))) return StreamStatus::Error;
            std::memcpy(m_side, out, produced);
            m_pending = m_side;
            m_pending_count = produced;
        }
        // The compressed section ended inside this read: the rest of the value is plain
        // input (the Termination byte often shares the chunk with the deflate trailer).
        if (!m_zlib_active) return read_plain(out, n);
        // When the input is used up, the partial value stays pending and the next call continues
        // in the loop below.
        if (m_room == 0) return StreamStatus::Pending;
        return StreamStatus::Error;  // decompression in unknown state
    }
    // Inflate right behind the pending bytes. The side buffer grows with what inflate
    // actually produces, never to the size of the value up front: a hostile length costs
    // memory only as its bytes arrive.
    for (;;) {
        // There must be room for at least one more byte each time round the loop, so the side
        // buffer grows only when it is full.
        if (!reserve_side(grown_side(m_pending_count + 1, n))) return StreamStatus::Error;
        int room = m_side_capacity - m_pending_count;
        int missing = n - m_pending_count;
        // Output is limited to what the value still lacks, so the pending bytes never exceed n.
        int wanted = missing < room ? missing : room;
        m_zlib->next_in = const_cast<Bytef*>(m_in);
        m_zlib->avail_in = (uInt)m_room;
        m_zlib->next_out = m_side + m_pending_count;
        m_zlib->avail_out = (uInt)wanted;
        int rc = inflate(m_zlib, Z_NO_FLUSH);
        // Here Z_BUF_ERROR means inflate could make no progress, for example when no input
        // remains. The room and output checks below decide what happens next.
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return StreamStatus::Error;
        int consumed = m_room - (int)m_zlib->avail_in;
        m_in += consumed;
        m_room -= consumed;
        int produced = wanted - (int)m_zlib->avail_out;
        m_pending_count += produced;
        if (rc == Z_STREAM_END) {
            m_zlib_active = false;
            if (inflateEnd(m_zlib) != Z_OK) return StreamStatus::Error;  // termination failed
        }
        if (m_pending_count == n) {
            std::memcpy(out, m_side, n);
            m_pending = m_side;
            m_pending_count = 0;
            return StreamStatus::Ok;
        }
        // When the compressed section ends inside the value, read_plain takes the pending bytes
        // first and the rest from plain input.
        if (!m_zlib_active) return read_plain(out, n);
        if (m_room == 0) return StreamStatus::Pending;
        // Input is left: only a full side buffer may have stopped inflate; grow it and go on.
        if (produced < wanted) return StreamStatus::Error;  // decompression in unknown state
    }
}

// For example, with a capacity of 1024, held = 1025 and n = 100000: doubling gives 2048, which is
// below n plus slack (101024), and raising it to held plus slack gives 2049.
int StreamByteBuffer::grown_side(long long held, int n) const {
    if (held <= m_side_capacity) return m_side_capacity;
    long long size = 2LL * m_side_capacity;
    if (size > (long long)n + Read_Slack) size = (long long)n + Read_Slack;
    if (size < held + Read_Slack) size = held + Read_Slack;
    return size > INT_MAX ? INT_MAX : (int)size;
}

// Nothing is kept unless a read ran short. After that, all unread chunk bytes move behind the
// pending ones and room drops to 0, so the chunk can be replaced.
StreamStatus StreamByteBuffer::save_input() {
    if (m_needed == 0) return StreamStatus::Ok;
    // Sized by the bytes held, not by the value awaited: a length read from a stream commits
    // memory only as its bytes arrive.
    if (!reserve_side(grown_side((long long)m_pending_count + m_room, m_needed)))
        return StreamStatus::Error;
    if (m_room > 0) std::memcpy(m_side + m_pending_count, m_in, m_room);
    m_pending_count += m_room;
    m_in += m_room;
    m_room = 0;
    return StreamStatus::Ok;
}

// While inflating with nothing pending, exactly one byte is inflated into the side buffer and left
// as pending, so the next read delivers it without consuming it twice.
StreamStatus StreamByteBuffer::peek_byte(unsigned char& byte) {
    if (m_pending_count > 0) {
        byte = *m_pending;
        return StreamStatus::Ok;
    }
    if (m_zlib_active && !m_deflating) {
        if (m_room <= 0) return StreamStatus::Pending;
        if (!reserve_side(m_side_capacity > 0 ? m_side_capacity : Read_Slack))
            return StreamStatus::Error;
        m_zlib->next_in = const_cast<Bytef*>(m_in);
        m_zlib->avail_in = (uInt)m_room;
        m_zlib->next_out = m_side;
        m_zlib->avail_out = 1;
        int rc = inflate(m_zlib, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) return StreamStatus::Error;
        int consumed = m_room - (int)m_zlib->avail_in;
        m_in += consumed;
        m_room -= consumed;
        bool produced = m_zlib->avail_out == 0;
        if (rc == Z_STREAM_END) {
            m_zlib_active = false;
            if (inflateEnd(m_zlib) != Z_OK) return StreamStatus::Error;
        }
        if (produced) {
            m_pending = m_side;
            m_pending_count = 1;
            byte = *m_side;
            return StreamStatus::Ok;
        }
        // If the inflate stream ended without producing a byte, the next byte is the plain chunk
        // byte checked below.
        if (m_zlib_active) return StreamStatus::Pending;
    }
    if (m_room > 0) {
        byte = *m_in;
        return StreamStatus::Ok;
    }
    // Setting m_needed to 1 makes a later save_input treat this as a short read.
    m_needed = 1;
    return StreamStatus::Pending;
}

StreamStatus StreamByteBuffer::start_compression() {
    if (m_zlib_active) return StreamStatus::Error;
    // Bytes still waiting behind a full chunk were written before the switch: they must
    // reach the stream plain, so compression starts only once they are out.
    if (m_pending_count > 0) return StreamStatus::Pending;
    if (!m_zlib) {
        m_zlib = new (std::nothrow) z_stream();  // null allocators: zlib's defaults
        if (!m_zlib) return StreamStatus::Error;
    }
    // Level 9 with the zlib wrapper; deflateInit reuses the existing z_stream after an earlier
    // deflateEnd.
    if (deflateInit(m_zlib, 9) != Z_OK) return StreamStatus::Error;
    // Without a staging area every write goes straight to deflate, which is only slower.
    if (!m_staged) m_staged = new (std::nothrow) unsigned char[Stage_Size];
    m_staged_count = 0;
    m_zlib_active = true;
    m_deflating = true;
    return StreamStatus::Ok;
}

StreamStatus StreamByteBuffer::stop_compression(bool finish) {
    if (!m_zlib_active || !m_deflating) return StreamStatus::Error;
    if (finish) {
        // The deflate trailer needs room in a chunk, so this call returns Pending until a chunk
        // with room is lent.
        if (m_room <= 0 || !m_out) return StreamStatus::Pending;
        // Staged bytes are finished together with the pending ones, in stream order.
        if (m_staged_count > 0) {
            if (!append_pending(m_staged, m_staged_count)) return StreamStatus::Error;
            m_staged_count = 0;
        }
        // Bytes still waiting behind a full chunk are finished together with the stream.
        m_zlib->next_in = m_pending;
        m_zlib->avail_in = (uInt)m_pending_count;
        m_zlib->next_out = m_out;
        m_zlib->avail_out = (uInt)m_room;
        int rc = deflate(m_zlib, Z_FINISH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return StreamStatus::Error;
        int produced = m_room - (int)m_zlib->avail_out;
        m_total_written = add_wrapping(m_total_written, produced);
        m_out += produced;
        m_room = (int)m_zlib->avail_out;
        // Consumed input is removed from the pending bytes, so a repeated call after Pending does
        // not feed the same bytes to deflate again.
        int consumed = m_pending_count - (int)m_zlib->avail_in;
        m_pending += consumed;
        m_pending_count -= consumed;
        if (m_pending_count == 0) m_pending = m_side;
        if (rc != Z_STREAM_END) return StreamStatus::Pending;
        m_zlib_active = false;
        if (deflateEnd(m_zlib) != Z_OK) return StreamStatus::Error;  // termination failed
        return StreamStatus::Ok;
    }
    // Without finish, staged bytes are discarded together with the stream.
    m_staged_count = 0;
    int rc = deflateEnd(m_zlib);
    m_zlib_active = false;
    // zlib's deflateEnd returns Z_DATA_ERROR when the stream is freed before it finished, which is
    // expected when dropping it.
    if (rc != Z_OK && rc != Z_DATA_ERROR) return StreamStatus::Error;
    return StreamStatus::Ok;
}

StreamStatus StreamByteBuffer::start_decompression() {
    if (m_zlib_active) return StreamStatus::Error;
    if (!m_zlib) {
        m_zlib = new (std::nothrow) z_stream();
        if (!m_zlib) return StreamStatus::Error;
    }
    if (inflateInit(m_zlib) != Z_OK) return StreamStatus::Error;
    m_zlib_active = true;
    m_deflating = false;
    return StreamStatus::Ok;
}

// Without end, an active inflate stream is left open until inflate itself reports the stream end.
StreamStatus StreamByteBuffer::stop_decompression(bool end) {
    if (end && m_zlib_active && !m_deflating) {
        inflateEnd(m_zlib);
        m_zlib_active = false;
    }
    return StreamStatus::Ok;
}

// The side buffer and staging storage are kept; only their contents and the counters are reset.
void StreamByteBuffer::end_zlib() {
    if (m_zlib_active) {
        if (m_deflating) deflateEnd(m_zlib);
        else inflateEnd(m_zlib);
        m_zlib_active = false;
    }
    m_pending = m_side;
    m_pending_count = 0;
    m_staged_count = 0;
    m_room = 0;
    m_total_written = 0;
}

// The zlib stream is ended before its memory is deleted, so zlib frees its internal state first.
void StreamByteBuffer::release() {
    end_zlib();
    delete m_zlib;
    m_zlib = nullptr;
    delete[] m_side;
    m_side = nullptr;
    m_side_capacity = 0;
    m_pending = nullptr;
    delete[] m_staged;
    m_staged = nullptr;
}
