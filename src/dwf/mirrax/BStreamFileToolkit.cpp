/*
 * Keeps the state of one binary stream being read or written: 256 owned opcode handler slots plus
 * a default dispatcher, a last-keys list, a key index, a context stack, a revisit list, an
 * instance hash table, queued external references, pause offsets and an optional world box.
 * ParseChunk drives reading by loading a caller chunk into the byte buffer, calling the current
 * handler's Read and then Execute, and resetting back to the dispatcher after each record. Restart
 * frees the per-stream lists and resets every handler but keeps them installed. ReadBuffer, Seek
 * and GetFileSize use an attached input stream in preference to the C file, and every failure goes
 * through Error, which also writes to the log.
 */
#include "dwf/mirrax/BStreamFileToolkit.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "dwf/mirrax/DispatchHandlers.h"
#include "ostrel/Exception.h"
#include "ostrel/InputStream.h"

namespace {

// Name used by GetLogFileName when none was set, so ParseChunk's OpenLogFile(nullptr, ...) creates
// this file in the working directory.
const char* const Default_Log_File_Name = "hsf_import_log.txt";

// UTF-16 path to the UTF-8 form the C library opens on Linux.
std::string utf8_of(const char16_t* text) {
    // A null input gives an empty string.
    std::string out;
    if (!text) return out;
    for (const char16_t* p = text; *p; ++p) {
        unsigned long c = *p;
        // Reading p[1] stays in bounds because *p is non-zero, so at worst p[1] is the terminator,
        // which fails the range test. A high surrogate followed by a low one becomes one code
        // point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate that is not
        // part of such a pair is encoded on its own as three bytes.
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        }
        // The number of bytes follows the code point's range; for example, 0xE9 is below 0x800, so
        // it becomes 0xC0|3 = 0xC3 followed by 0x80|0x29 = 0xA9.
        if (c < 0x80) {
            out += (char)c;
        } else if (c < 0x800) {
            out += (char)(0xC0 | (c >> 6));
            out += (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += (char)(0xE0 | (c >> 12));
            out += (char)(0x80 | ((c >> 6) & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        } else {
            out += (char)(0xF0 | (c >> 18));
            out += (char)(0x80 | ((c >> 12) & 0x3F));
            out += (char)(0x80 | ((c >> 6) & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Returns a new[] copy that includes the terminator, or nullptr for null input or a failed
// allocation; the caller frees it with delete[].
char* copy_text(const char* text) {
    if (!text) return nullptr;
    size_t n = std::strlen(text);
    char* copy = new (std::nothrow) char[n + 1];
    if (copy) std::memcpy(copy, text, n + 1);
    return copy;
}

// Counts 16-bit units up to the terminator and copies them with it; null and failure rules are the
// same as for the narrow copy.
char16_t* copy_text(const char16_t* text) {
    if (!text) return nullptr;
    size_t n = 0;
    while (text[n]) ++n;
    char16_t* copy = new (std::nothrow) char16_t[n + 1];
    if (copy) std::memcpy(copy, text, (n + 1) * sizeof(char16_t));
    return copy;
}

// Most pause offsets the 16-bit pause count of the Dictionary record can carry.
constexpr int Max_Pause_Offsets = 0xFFFF;

}  // namespace

// Every one of the 256 slots first gets a TK_Unavailable, so dispatch never meets a null slot;
// install_opcode_handlers then replaces the supported ones. m_last_keys starts with one slot
// holding -1, so clear_last_keys and Restart can write slot 0 without allocating.
BStreamFileToolkit::BStreamFileToolkit() {
    m_default_handler = new TK_Default();
    m_current_handler = m_default_handler;
    m_last_keys = new int[1];
    m_last_keys[0] = -1;
    m_last_keys_allocated = 1;
    for (int opcode = 0; opcode < 256; ++opcode) m_handlers[opcode] = new TK_Unavailable(opcode);
    install_opcode_handlers();
}

// Frees everything the toolkit owns, including handlers it was given through SetOpcodeHandler and
// the add_extra_handler calls.
BStreamFileToolkit::~BStreamFileToolkit() {
    free_file_names();
    delete[] m_last_keys;
    delete[] m_log_file_name;
    free_pending_lists();
    // Slots are nulled as they are deleted, so nothing later in teardown can reach a freed handler
    // through the table.
    for (BBaseOpcodeHandler*& handler : m_handlers) {
        delete handler;
        handler = nullptr;
    }
    delete m_default_handler;
    for (int i = 0; i < m_extra_handler_count; ++i) delete m_extra_handlers[i];
    delete[] m_extra_handlers;
    for (int i = 0; i < m_extra_handler2_count; ++i) delete m_extra_handlers2[i];
    delete[] m_extra_handlers2;
    delete[] m_pause_offsets;
    delete[] m_world_bounding;
    // A forgotten CloseFile or CloseLogFile would leak the open file.
    if (m_file) std::fclose(m_file);
    if (m_log_file) std::fclose(m_log_file);
    m_buffer.release();
}

// Leaves every pointer null and every count zero, so Restart followed by the destructor frees
// nothing twice.
void BStreamFileToolkit::free_file_names() {
    for (int i = 0; i < m_file_name_count; ++i) delete[] m_file_names[i];
    delete[] m_file_names;
    delete[] m_file_index_offsets;
    m_file_names = nullptr;
    m_file_index_offsets = nullptr;
    m_file_name_count = 0;
    m_file_name_capacity = 0;
    m_current_file = 0;
    m_index_offset = 0;
    delete[] m_file_name;
    delete[] m_wide_file_name;
    m_file_name = nullptr;
    m_wide_file_name = nullptr;
}

// Returns to the state of a fresh stream. The handlers stay installed and are only Reset. The
// input stream pointer is dropped, not deleted.
void BStreamFileToolkit::Restart() {
    m_input_stream = nullptr;
    m_buffer.end_zlib();
    m_buffer.clear();
    m_keys.clear();
    m_visited_keys.clear();
    m_current_handler = m_default_handler;
    m_last_keys[0] = -1;
    m_last_keys_used = 0;
    m_pauses_read = 0;
    m_next_index = 0;
    m_file_version = 0;
    m_header_seen = false;
    m_position_base = 0;
    m_position_offset = 0;
    m_object_count = 0;
    m_segment_depth = 0;
    m_pause_count = 0;
    m_geometry_open = false;
    m_indent_level = 0;
    m_target_version = TK_File_Format_Version;
    m_jpeg_quality = 75;
    m_unbacked_points = 0;
    // CloseFile is called only when a file is open, because otherwise it would log an error.
    if (m_file) CloseFile();
    CloseLogFile();
    delete[] m_log_file_name;
    m_log_file_name = nullptr;
    m_log_column = 0;
    m_opcode_count = 0;
    free_file_names();
    free_pending_lists();
    for (int i = 0; i < m_extra_handler_count; ++i) m_extra_handlers[i]->Reset();
    for (int i = 0; i < m_extra_handler2_count; ++i) m_extra_handlers2[i]->Reset();
    for (BBaseOpcodeHandler* handler : m_handlers) handler->Reset();
    // The text-form dispatcher may hold half an opening tag of the last stream.
    if (m_default_handler) m_default_handler->Reset();
}

// The limit test is written as count > limit - used so that adding never overflows. For example,
// with 10 points left, a count of 11 is refused and the total is unchanged. A negative count is
// always refused.
bool BStreamFileToolkit::take_unbacked_points(long long count) {
    if (count < 0 || count > TK_Max_Unbacked_Points_Per_Stream - m_unbacked_points) return false;
    m_unbacked_points += count;
    return true;
}

// Each head is advanced while nodes are freed and ends null, so a second call does nothing.
// External references own their file_name copy from copy_text.
void BStreamFileToolkit::free_pending_lists() {
    for (InstanceCandidate*& head : m_instance_table)
        while (head) {
            InstanceCandidate* next = head->next;
            delete head;
            head = next;
        }
    while (m_context_stack) {
        ContextNode* next = m_context_stack->next;
        delete m_context_stack;
        m_context_stack = next;
    }
    while (m_revisit_list) {
        RevisitEntry* next = m_revisit_list->next;
        delete m_revisit_list;
        m_revisit_list = next;
    }
    while (m_external_references) {
        ExternalReferenceNode* next = m_external_references->next;
        delete[] m_external_references->file_name;
        delete m_external_references;
        m_external_references = next;
    }
}

// Points the buffer's output at the caller's chunk and returns the result of flushing bytes still
// held from earlier writes into it.
StreamStatus BStreamFileToolkit::set_output_chunk(char* chunk, int size) {
    m_buffer.set_output(reinterpret_cast<unsigned char*>(chunk), size);
    m_chunk_size = size;
    return m_buffer.drain_pending();
}

// Takes ownership of handler in every case.
void BStreamFileToolkit::SetOpcodeHandler(int opcode, BBaseOpcodeHandler* handler) {
    if (opcode < 0 || opcode >= 256) {
        // The caller handed ownership over; keeping nothing must not leak it.
        delete handler;
        return;
    }
    BBaseOpcodeHandler* old = m_handlers[opcode];
    // Installing the handler already in the slot returns early, so it is not deleted while still
    // installed.
    if (old == handler) return;
    // If the replaced handler is in the middle of a record, reading falls back to the dispatcher
    // instead of keeping a pointer to a deleted object.
    if (m_current_handler == old) m_current_handler = m_default_handler;
    delete old;
    // Passing null restores a placeholder, so the slot is never empty.
    m_handlers[opcode] = handler ? handler : new TK_Unavailable(opcode);
}

namespace {
// Grows the array by exactly one slot per call and takes ownership of handler; a null handler is
// ignored.
void append_handler(BBaseOpcodeHandler**& list, int& count, BBaseOpcodeHandler* handler) {
    if (!handler) return;
    BBaseOpcodeHandler** grown = new (std::nothrow) BBaseOpcodeHandler*[count + 1];
    if (!grown) {
        delete handler;  // owned from here on; nothing can hold it
        return;
    }
    for (int i = 0; i < count; ++i) grown[i] = list[i];
    grown[count] = handler;
    delete[] list;
    list = grown;
    ++count;
}
}  // namespace

void BStreamFileToolkit::add_extra_handler(BBaseOpcodeHandler* handler) {
    append_handler(m_extra_handlers, m_extra_handler_count, handler);
}

void BStreamFileToolkit::add_extra_handler2(BBaseOpcodeHandler* handler) {
    append_handler(m_extra_handlers2, m_extra_handler2_count, handler);
}

BBaseOpcodeHandler* BStreamFileToolkit::GetDefaultHandler() const { return m_default_handler; }

// The offset is added in unsigned arithmetic, so a large sum wraps instead of overflowing a signed
// int.
StreamStatus BStreamFileToolkit::IndexToKey(int index, int& key) const {
    return m_keys.key_of((int)((unsigned int)index + (unsigned int)m_index_offset), key);
}

// Replaces the whole list with this one key, which makes GetLastKey and record_revisit valid.
void BStreamFileToolkit::SetLastKey(int key) {
    m_last_keys[0] = key;
    m_last_keys_used = 1;
}

// Capacity doubles while it is at most 100 and then grows by 16, giving 1, 2, 4, ..., 64, 128,
// 144, 160. A failed allocation leaves the old list and its count intact.
StreamStatus BStreamFileToolkit::append_last_key(int key) {
    if (m_last_keys_used == m_last_keys_allocated) {
        int capacity = m_last_keys_allocated <= 100 ? m_last_keys_allocated * 2
                                                    : m_last_keys_allocated + 16;
        int* grown = new (std::nothrow) int[capacity];
        if (!grown) return Error("allocation failure in BStreamFileToolkit::append_last_key");
        std::memcpy(grown, m_last_keys, sizeof(int) * m_last_keys_used);
        delete[] m_last_keys;
        m_last_keys = grown;
        m_last_keys_allocated = capacity;
    }
    m_last_keys[m_last_keys_used++] = key;
    return StreamStatus::Ok;
}

// Keeps the allocation and puts slot 0 back to -1, as the constructor and Restart do.
void BStreamFileToolkit::clear_last_keys() {
    m_last_keys_used = 0;
    m_last_keys[0] = -1;
}

// Valid only when exactly one key is held; zero or several keys give key = -1 and a logged error.
StreamStatus BStreamFileToolkit::GetLastKey(int& key) {
    if (m_last_keys_used == 1) {
        key = m_last_keys[0];
        return StreamStatus::Ok;
    }
    key = -1;
    return Error("BStreamFileToolkit::GetLastKey should only be called when the number of keys "
                 "is exactly 1");
}

// The context stack is LIFO; pop_context takes back the most recent push.
StreamStatus BStreamFileToolkit::push_context(int key) {
    ContextNode* node = new (std::nothrow) ContextNode();
    if (!node) return Error();
    node->key = key;
    node->next = m_context_stack;
    m_context_stack = node;
    return StreamStatus::Ok;
}

StreamStatus BStreamFileToolkit::pop_context(int& key) {
    // An empty stack gives NotFound, leaves key untouched and writes nothing to the log.
    if (!m_context_stack) return StreamStatus::NotFound;
    ContextNode* top = m_context_stack;
    key = top->key;
    m_context_stack = top->next;
    delete top;
    return StreamStatus::Ok;
}

// -1 is never recorded, and a key is added only once.
void BStreamFileToolkit::mark_key_visited(int key) {
    if (key != -1 && !key_visited(key)) m_visited_keys.add(key);
}

// Requires exactly one last key. The entry also captures the current m_revisit_value and is pushed
// at the head; sort_revisits puts the list in order later.
StreamStatus BStreamFileToolkit::record_revisit(int opcode, float priority, int value) {
    if (m_last_keys_used == 0) return Error("illegal attempt to record nonexistent item for revisiting");
    if (m_last_keys_used > 1) return Error("illegal attempt to record compound item for revisiting");
    RevisitEntry* entry = new (std::nothrow) RevisitEntry();
    if (!entry) return Error();
    entry->key = m_last_keys[0];
    entry->revisit_value = m_revisit_value;
    entry->value = value;
    entry->priority = priority;
    entry->opcode = (unsigned char)opcode;
    entry->next = m_revisit_list;
    m_revisit_list = entry;
    return StreamStatus::Ok;
}

// Copies the node pointers into an array, sorts them by descending priority and relinks them;
// priorities 1, 5, 3 come out as 5, 3, 1. std::sort is not stable, so entries with equal priority
// may swap. With fewer than two entries nothing happens.
StreamStatus BStreamFileToolkit::sort_revisits() {
    int count = 0;
    for (RevisitEntry* e = m_revisit_list; e; e = e->next) ++count;
    if (count < 2) return StreamStatus::Ok;
    RevisitEntry** entries = new (std::nothrow) RevisitEntry*[count];
    // This failure is returned without a log entry, and the list is left unchanged.
    if (!entries) return StreamStatus::Error;
    int i = 0;
    for (RevisitEntry* e = m_revisit_list; e; e = e->next) entries[i++] = e;
    std::sort(entries, entries + count,
              [](const RevisitEntry* a, const RevisitEntry* b) { return a->priority > b->priority; });
    for (i = 0; i + 1 < count; ++i) entries[i]->next = entries[i + 1];
    entries[count - 1]->next = nullptr;
    m_revisit_list = entries[0];
    delete[] entries;
    return StreamStatus::Ok;
}

// Entries are hashed into 256 buckets by the low byte of count1 ^ count2 ^ count3; for counts 10,
// 3 and 0, 10 ^ 3 = 9, so the entry goes to bucket 9. find_instance uses the same formula.
void BStreamFileToolkit::remember_instance(int key, int variant, BBaseOpcodeHandler* handler,
                                           int count1, int count2, int count3) {
    if (!handler) return;
    InstanceCandidate* candidate = new (std::nothrow) InstanceCandidate();
    if (!candidate) return;  // a missed candidate only costs an instance
    candidate->key = key;
    candidate->variant = variant;
    candidate->count1 = count1;
    candidate->count2 = count2;
    candidate->count3 = count3;
    candidate->opcode = handler->Opcode();
    int bucket = (count1 ^ count2 ^ count3) & 0xFF;
    candidate->next = m_instance_table[bucket];
    m_instance_table[bucket] = candidate;
}

// Opcode and counts are compared first; only then does the handler's match_instance decide, using
// the stored candidate.
bool BStreamFileToolkit::find_instance(BBaseOpcodeHandler* handler, int count1, int count2,
                                       int count3) {
    if (!handler) return false;
    for (InstanceCandidate* c = m_instance_table[(count1 ^ count2 ^ count3) & 0xFF]; c; c = c->next)
        if (c->opcode == handler->Opcode() && c->count1 == count1 && c->count2 == count2 &&
            c->count3 == count3 && handler->match_instance(*this, c))
            return true;
    return false;
}

// Appended at the tail so that references keep their queued order. The name is copied, and a null
// name stays null. A failed allocation drops the reference without any report.
void BStreamFileToolkit::queue_external_reference(const char* file_name, int context_key) {
    ExternalReferenceNode* node = new (std::nothrow) ExternalReferenceNode();
    if (!node) return;
    node->file_name = copy_text(file_name);
    node->context_key = context_key;
    ExternalReferenceNode** tail = &m_external_references;
    while (*tail) tail = &(*tail)->next;
    *tail = node;
}

// Grows by 8 slots at a time. An offset past the cap, or one arriving when allocation fails, is
// dropped without any report.
void BStreamFileToolkit::record_pause_offset(int offset) {
    // The Dictionary carries a 16-bit pause count; further offsets could not be written.
    if (m_pause_count >= Max_Pause_Offsets) return;
    if (m_pause_count == m_pause_capacity) {
        int* grown = new (std::nothrow) int[m_pause_capacity + 8];
        if (!grown) return;
        if (m_pause_count) std::memcpy(grown, m_pause_offsets, sizeof(int) * m_pause_count);
        delete[] m_pause_offsets;
        m_pause_offsets = grown;
        m_pause_capacity += 8;
    }
    m_pause_offsets[m_pause_count++] = offset;
}

// Overwrites slot 0 when offsets already exist; otherwise it records the offset as the first one.
void BStreamFileToolkit::set_first_pause_offset(int offset) {
    if (m_pause_count == 0) record_pause_offset(offset);
    else m_pause_offsets[0] = offset;
}

// Copies six floats into storage that is allocated once and reused; a null box is ignored.
void BStreamFileToolkit::SetWorldBounding(const float* box) {
    if (!box) return;
    if (!m_world_bounding) {
        m_world_bounding = new (std::nothrow) float[6];
        if (!m_world_bounding) return;
    }
    std::memcpy(m_world_bounding, box, sizeof(float) * 6);
}

// Fills the three minimums and then the three maximums; centre (0,0,0) with radius 2 gives
// -2,-2,-2,2,2,2.
void BStreamFileToolkit::SetWorldBoundingBySphere(const float* centre, float radius) {
    float box[6];
    for (int i = 0; i < 3; ++i) {
        box[i] = centre[i] - radius;
        box[i + 3] = centre[i] + radius;
    }
    SetWorldBounding(box);
}

// values holds count minimums followed by count maximums. Each error is |max - min| / steps, so
// min 0, max 10 and 4 steps give 2.5. Only the largest value seen is kept.
void BStreamFileToolkit::report_quantization_error(int steps, const float* values, int count) {
    if (steps <= 0 || !values) return;
    for (int i = 0; i < count; ++i) {
        float error = (values[count + i] - values[i]) / (float)steps;
        if (error < 0) error = -error;
        if (error > m_worst_quantization_error) m_worst_quantization_error = error;
    }
}

// Clamped to 1..0x8000; 0 becomes 1 and 100000 becomes 32768.
void BStreamFileToolkit::SetReadChunkSize(int size) {
    m_read_chunk_size = size < 1 ? 1 : (size > 0x8000 ? 0x8000 : size);
}

// Each last key without an index gets a Tag record written through the TKE_Tag handler, which is
// then reset, and receives the next sequential index.
StreamStatus BStreamFileToolkit::tag_pending_keys(int variant) {
    for (int i = 0; i < m_last_keys_used; ++i) {
        int key = m_last_keys[i];
        int index;
        if (m_keys.index_of(key, index) != StreamStatus::Ok) {
            BBaseOpcodeHandler* tag = m_handlers[TKE_Tag];
            StreamStatus status = tag->Write(*this);
            if (status != StreamStatus::Ok) return status;
            tag->Reset();
            index = m_next_index++;
            if (m_keys.add_pair(index, key) != StreamStatus::Ok) return Error();
        }
        // -1 means no offset is stored. Other negative variants use slot 0. A negative position or
        // an out-of-range slot is skipped silently.
        if (variant != -1) {
            int position = m_position_base + m_position_offset;
            int slot = variant < 0 ? 0 : variant;
            if (position >= 0 && slot < VariantOffsets::Variants) {
                VariantOffsets* offsets = m_keys.offsets_of_index(index, true);
                if (!offsets) return Error();
                offsets->offset[slot] = position;
            }
        }
    }
    return StreamStatus::Ok;
}

// ---------------------------------------------------------------- reading

namespace {

// Reads the top key without popping it.
bool top_context(const BStreamFileToolkit& tk, int& key) {
    const ContextNode* top = tk.GetContextStack();
    if (!top) return false;
    key = top->key;
    return true;
}

}  // namespace

StreamStatus BStreamFileToolkit::ParseChunk(const char* data, int size, int mode) {
    // A null data pointer is accepted only with size 0.
    if (size < 0 || (!data && size > 0)) return Error("invalid chunk");

    bool opened_log = false;
    // With logging on and no log open, a log is opened for this call only: "w" truncates it before
    // the first opcode, later calls use "a+", and it is closed before returning.
    if (GetLogging() && !LogFileOpen()) {
        if (OpenLogFile(nullptr, GetOpcodeCount() == 0 ? "w" : "a+") != StreamStatus::Ok)
            return StreamStatus::Error;
        opened_log = true;
    }

    StreamByteBuffer& buffer = m_buffer;
    buffer.set_input(reinterpret_cast<const unsigned char*>(data), size);
    SetChunkSize(size);
    BBaseOpcodeHandler* dispatcher = GetDefaultHandler();
    if (!GetCurrentHandler()) SetCurrentHandler(dispatcher);

    int key;
    // Each call leaves the current context at its end, so it is entered again here before reading
    // resumes.
    if (top_context(*this, key)) EnterContext(key);

    StreamStatus status;
    for (;;) {
        status = GetCurrentHandler()->Read(*this);
        // In pause-ends mode a Pause counts as the end of the stream, but only when write flag
        // 0x400 is set.
        if (status == StreamStatus::Pause && mode == TK_Parse_Pause_Ends &&
            GetWriteFlags(0x400) != 0)
            status = StreamStatus::Complete;

        // The rest of the chunk is kept inside the buffer because the caller's memory is not kept
        // past this call.
        if (status == StreamStatus::Pending) {
            // The record stays current and continues with the next chunk.
            buffer.save_input();
            break;
        }
        if (status == StreamStatus::Complete) {
            // A Complete that closes a geometry-attributes block continues the loop with the
            // dispatcher, without resetting.
            if (GetGeometryOpen()) {
                // The Termination closes a geometry-attributes block, not the stream.
                SetGeometryOpen(false);
                SetCurrentHandler(dispatcher);
                continue;
            }
            GetCurrentHandler()->Reset();
            SetCurrentHandler(dispatcher);
            break;
        }
        if (status != StreamStatus::Ok && status != StreamStatus::Pause) break;

        // The context stack is compared before and after Execute, so a record that pushes or pops
        // a context gets a matching LeaveContext and EnterContext.
        BBaseOpcodeHandler* record = GetCurrentHandler();
        const ContextNode* before = GetContextStack();
        int before_key = before ? before->key : 0;
        status = record->Execute(*this);
        const ContextNode* after = GetContextStack();
        if (after != before || (after && after->key != before_key)) {
            if (before) LeaveContext(before_key);
            if (after) EnterContext(after->key);
        }
        record->Reset();
        SetCurrentHandler(dispatcher);

        // Executed and Ok both keep reading. In top-segments mode, however, returning to depth 0
        // with no geometry block open ends the parse as Complete.
        if (status == StreamStatus::Executed) continue;
        if (status != StreamStatus::Ok) break;
        if (mode == TK_Parse_Top_Segments && GetSegmentDepth() == 0 && !GetGeometryOpen()) {
            status = StreamStatus::Complete;
            break;
        }
    }

    if (top_context(*this, key)) LeaveContext(key);
    // Reports how much room the buffer still has after this chunk.
    SetInputLeft(buffer.room());

    // Finishing the stream also ends any active decompression before OnReadComplete runs.
    if (status == StreamStatus::Complete) {
        if (buffer.zlib_active()) buffer.stop_decompression(true);
        OnReadComplete();
    }
    if (status == StreamStatus::Complete || status == StreamStatus::Error) buffer.clear();
    // The chunk belongs to the caller: nothing may point into it once we return.
    else if (status != StreamStatus::Pending) buffer.set_input(nullptr, 0);
    if (opened_log) CloseLogFile();
    return status;
}

// ---------------------------------------------------------------- logging

StreamStatus BStreamFileToolkit::Error(const char* message) {
    // Always returns Error; the message is logged only when logging is on and a log is open.
    // m_log_column ends as the count of characters after the message's last newline.
    if (m_logging && m_log_file) {
        // Failures of the log itself are not reported: this is the error path already.
        std::fputs("\nTK_Error.  ", m_log_file);
        if (message) std::fputs(message, m_log_file);
        std::fflush(m_log_file);
        m_log_column = 0;
        if (message)
            for (const char* p = message; *p; ++p) m_log_column = *p == '\n' ? 0 : m_log_column + 1;
    }
    return StreamStatus::Error;
}

void BStreamFileToolkit::SetLogFileName(const char* name) {
    delete[] m_log_file_name;
    m_log_file_name = copy_text(name);
}

const char* BStreamFileToolkit::GetLogFileName() const {
    return m_log_file_name ? m_log_file_name : Default_Log_File_Name;
}

// Any earlier log is closed first. Null arguments mean GetLogFileName and "w".
StreamStatus BStreamFileToolkit::OpenLogFile(const char* name, const char* mode) {
    CloseLogFile();
    m_log_file = std::fopen(name ? name : GetLogFileName(), mode ? mode : "w");
    if (!m_log_file) return Error("Log file open failure");
    m_log_column = 0;
    return StreamStatus::Ok;
}

void BStreamFileToolkit::CloseLogFile() {
    if (m_log_file) std::fclose(m_log_file);
    m_log_file = nullptr;
}

// With logging off nothing is written and the call succeeds. Each write is flushed, and the column
// is tracked for LogOpcode.
StreamStatus BStreamFileToolkit::write_log(const char* text) {
    if (!m_logging) return StreamStatus::Ok;
    if (!m_log_file) return Error("Log file not open");
    if (!text) return StreamStatus::Ok;
    std::fputs(text, m_log_file);
    std::fflush(m_log_file);
    for (const char* p = text; *p; ++p) m_log_column = *p == '\n' ? 0 : m_log_column + 1;
    return StreamStatus::Ok;
}

// Writes the text as bytes, with units of 256 or more shown as '.', then a newline, then each unit
// as "/%04x", with a newline unit written as "/\n", and a final '/'. u"Ab" becomes
// "Ab\n/0041/0062/", and a null text becomes "\n/".
StreamStatus BStreamFileToolkit::write_log_wide(const char16_t* text) {
    if (!m_logging) return StreamStatus::Ok;
    if (!m_log_file) return Error("Log file not open");
    std::string line;
    if (text) {
        for (const char16_t* p = text; *p; ++p) line += *p < 256 ? (char)*p : '.';
        line += '\n';
        char code[8];
        for (const char16_t* p = text; *p; ++p) {
            if (*p == u'\n') {
                line += "/\n";
            } else {
                std::snprintf(code, sizeof code, "/%04x", (unsigned int)*p);
                line += code;
            }
        }
    } else {
        line += '\n';
    }
    line += '/';
    return write_log(line.c_str());
}

// Length is clamped to 30..80, so a request of 10 still writes 30 fill characters.
StreamStatus BStreamFileToolkit::write_log_rule(char fill, int length) {
    if (length < 30) length = 30;
    if (length > 80) length = 80;
    std::string line((size_t)length, fill);
    line += '\n';
    return write_log(line.c_str());
}

// Starts a new line when the log is not at column 0, and adds a six-wide sequence number when
// TK_Log_Sequence is set.
void BStreamFileToolkit::LogOpcode(int sequence, unsigned char opcode) {
    char text[96];
    int n = 0;
    if (m_log_column != 0) text[n++] = '\n';
    if (m_log_options & TK_Log_Sequence) n += std::snprintf(text + n, sizeof text - n, "%6d: ", sequence);
    BBaseOpcodeHandler::opcode_name(text + n, opcode);
    write_log(text);
}

// ---------------------------------------------------------------- files and streams

void BStreamFileToolkit::SetFileName(const char* name) {
    // The copy is made before the old names are freed. Only one of the narrow and wide names is
    // ever set.
    char* copy = copy_text(name);
    delete[] m_file_name;
    delete[] m_wide_file_name;
    m_wide_file_name = nullptr;
    m_file_name = copy;
}

void BStreamFileToolkit::SetFileName(const char16_t* name) {
    // Setting the wide name clears the narrow one, as the narrow overload does the other way
    // round.
    char16_t* copy = copy_text(name);
    delete[] m_file_name;
    delete[] m_wide_file_name;
    m_file_name = nullptr;
    m_wide_file_name = copy;
}

// Opens in binary mode. The name is stored only when it differs, so passing the stored name does
// not free the path being read.
StreamStatus BStreamFileToolkit::OpenFile(const char* path, bool write) {
    if (!path) return Error("file open failure");
    if (m_file) CloseFile();  // a second open must not leak the first file
    m_file = std::fopen(path, write ? "wb" : "rb");
    if (!m_file) return Error("file open failure");
    if (!m_file_name || std::strcmp(m_file_name, path) != 0) SetFileName(path);
    return StreamStatus::Ok;
}

// The path is opened through its UTF-8 form. The comparison includes the terminator, so a prefix
// of the stored name counts as different.
StreamStatus BStreamFileToolkit::OpenFile(const char16_t* path, bool write) {
    if (!path) return Error("file open failure");
    if (m_file) CloseFile();
    m_file = std::fopen(utf8_of(path).c_str(), write ? "wb" : "rb");
    if (!m_file) return Error("file open failure");
    if (!m_wide_file_name || std::char_traits<char16_t>::compare(
                                 m_wide_file_name, path,
                                 std::char_traits<char16_t>::length(path) + 1) != 0)
        SetFileName(path);
    return StreamStatus::Ok;
}

// While a stream is attached, ReadBuffer, Seek and GetFileSize use it instead of m_file.
StreamStatus BStreamFileToolkit::AttachInputStream(Ostrel::DWFInputStream* stream) {
    m_input_stream = stream;
    return StreamStatus::Ok;
}

StreamStatus BStreamFileToolkit::DetachInputStream() {
    m_input_stream = nullptr;
    return StreamStatus::Ok;
}

// The handle is cleared even when fclose fails, so the file is never closed twice.
StreamStatus BStreamFileToolkit::CloseFile() {
    if (!m_file) return Error("no file open to close");
    int rc = std::fclose(m_file);
    m_file = nullptr;
    if (rc != 0) return Error("file close failure");
    return StreamStatus::Ok;
}

// amount_read is zeroed first, so it reads 0 on every error return. Exceptions from the stream
// become logged errors.
StreamStatus BStreamFileToolkit::ReadBuffer(char* buffer, int size, int& amount_read) {
    amount_read = 0;
    if (size < 0) return Error();
    if (m_input_stream) {
        try {
            if (m_input_stream->available() == 0) return Error("end of stream");
            size_t n = m_input_stream->read(buffer, (size_t)size);
            // Answering Ok with no bytes would make the reading loop spin for ever.
            if (n == 0) return Error("end of stream");
            amount_read = (int)n;
            return StreamStatus::Ok;
        } catch (const Ostrel::DWFException&) {
            return Error("DWFException occured - i/o error");
        } catch (...) {
            return Error("DWFException occured - i/o error");
        }
    }
    if (!m_file) return Error("no file open for read");
    // Once an earlier read has reached the end, any further read is an error.
    if (std::feof(m_file)) return Error("read past end of file");
    size_t n = std::fread(buffer, 1, (size_t)size, m_file);
    // The end flag is set only by a read that hits the end, so an empty read is the end too.
    if (n == 0 && size > 0) return Error("read past end of file");
    amount_read = (int)n;
    return StreamStatus::Ok;
}

// An open file is needed even for an empty write, which then succeeds without writing. A short
// write is an error.
StreamStatus BStreamFileToolkit::WriteBuffer(const char* data, int size) {
    if (!m_file) return Error("no file open for write");
    if (size <= 0) return StreamStatus::Ok;
    if (std::fwrite(data, 1, (size_t)size, m_file) < (size_t)size) return Error("file write failure");
    return StreamStatus::Ok;
}

// A negative offset counts from the end, so -16 positions 16 bytes before the end. Exceptions from
// the stream become logged errors.
StreamStatus BStreamFileToolkit::Seek(int offset) {
    if (m_input_stream) {
        try {
            m_input_stream->seek(offset < 0 ? SEEK_END : SEEK_SET, (off_t)offset);
            return StreamStatus::Ok;
        } catch (const Ostrel::DWFException&) {
            return Error("DWFException - i/o error");
        } catch (...) {
            return Error("DWFException - i/o error");
        }
    }
    if (!m_file) return Error("no file open to position");
    if (std::fseek(m_file, offset, offset < 0 ? SEEK_END : SEEK_SET) != 0)
        return Error("file position failure");
    return StreamStatus::Ok;
}

// For an attached stream the size reported is the count of bytes it still has available.
StreamStatus BStreamFileToolkit::GetFileSize(unsigned int& size) {
    if (m_input_stream) {
        try {
            size = (unsigned int)m_input_stream->available();
            return StreamStatus::Ok;
        } catch (const Ostrel::DWFException&) {
            return Error("DWFException - i/o error");
        } catch (...) {
            return Error("DWFException - i/o error");
        }
    }
    if (!m_file) return Error("no file open to query");
    struct stat info;
    // Tries fstat on the open descriptor first, then stat on the narrow name, then on the UTF-8
    // form of the wide name; the size is cast to unsigned int.
    if (fstat(fileno(m_file), &info) == 0 ||
        (m_file_name && stat(m_file_name, &info) == 0) ||
        (m_wide_file_name && stat(utf8_of(m_wide_file_name).c_str(), &info) == 0)) {
        size = (unsigned int)info.st_size;
        return StreamStatus::Ok;
    }
    return Error("unable to query file");
}
