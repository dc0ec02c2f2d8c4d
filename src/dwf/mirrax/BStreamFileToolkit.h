#pragma once
// The context of one W3D stream: byte buffer, key table, opcode table, settings and log.
#include <cstdio>

#include "dwf/mirrax/BOpcodeHandler.h"
#include "dwf/mirrax/InstanceCandidate.h"
#include "dwf/mirrax/KeyIndexTable.h"
#include "dwf/mirrax/StreamByteBuffer.h"

namespace Ostrel {
class DWFInputStream;
}

class TK_Default;

// Reading modes of BStreamFileToolkit::ParseChunk.
enum TK_Parse_Mode {
    TK_Parse_Read_On = 0,         // read on to the Termination
    TK_Parse_Pause_Ends = 2,      // a Pause ends the stream when its file flags have 0x400
    TK_Parse_Top_Segments = 3,    // Complete after each record that leaves no segment open
};

// An entry of the revisit list: an item to be written again later, by priority.
struct RevisitEntry {
    RevisitEntry* next = nullptr;
    int key = -1;
    int revisit_value = 0;
    int value = 0;
    float priority = 0.0f;
    unsigned char opcode = 0;
};

// A queued external reference: a file to read after the current one, under a context key.
struct ExternalReferenceNode {
    ExternalReferenceNode* next = nullptr;
    char* file_name = nullptr;  // owned
    int context_key = -1;
};

// A context key of the reader's context stack.
struct ContextNode {
    ContextNode* next = nullptr;
    int key = -1;
};

// Progress callback of the file reader: (bytes read so far, file size, user data);
// returns false to stop.
typedef bool (*TK_Progress_Callback)(unsigned int so_far, unsigned int expected, void* user_data);

// The context of one W3D stream. Every handler reads and writes its record through it.
// The toolkit never throws: failures go through Error, which logs them when logging is on
// and returns StreamStatus::Error. A toolkit serves one stream at a time; Restart makes it
// ready for the next. It owns every handler it holds.
class BStreamFileToolkit {
public:
    // write_flags (written into File_Info): 0x4, 0x8, 0x10, 0x800, 0x1000, 0x4000, 0x8000
    // choose polyhedron sub-options; 0x20 tags every record; 0x100 falls the Dictionary back
    // to format 2; 0x200 keeps polyhedra from becoming instance candidates; 0x400 ends the
    // stream with a dictionary. read_flags: 0x1 reports handlers without an Execute of their
    // own; 0x2 accepts streams newer than 1555; 0x4 does not follow external references.
    // log_options bits.
    enum : unsigned int {
        TK_Log_Sequence = 0x1,
        TK_Log_Keys = 0x2,
        TK_Log_Segments = 0x4,
    };

    BStreamFileToolkit();
    virtual ~BStreamFileToolkit();
    BStreamFileToolkit(const BStreamFileToolkit&) = delete;
    BStreamFileToolkit& operator=(const BStreamFileToolkit&) = delete;

    // Empty hooks of the reader.
    virtual void OnReadComplete() {}
    virtual void EnterContext(int key) { (void)key; }
    virtual void LeaveContext(int key) { (void)key; }
    virtual void BeginFileContext(int key) { (void)key; }

    // Makes the toolkit ready for a new stream (keeps flags, bit counts, logging settings,
    // world bounding and the worst quantisation error).
    virtual void Restart();

    // Stream file (opened "wb" when write is true, else "rb"); paths are UTF-8 or UTF-16.
    virtual StreamStatus OpenFile(const char16_t* path, bool write = false);
    virtual StreamStatus OpenFile(const char* path, bool write = false);
    // Reads from a foundation input stream (not owned) instead of the file.
    virtual StreamStatus AttachInputStream(Ostrel::DWFInputStream* stream);
    virtual StreamStatus DetachInputStream();
    virtual StreamStatus CloseFile();
    // Fills buffer with up to size bytes from the input stream or the file.
    virtual StreamStatus ReadBuffer(char* buffer, int size, int& amount_read);
    virtual StreamStatus WriteBuffer(const char* data, int size);
    // Positions the input; a negative offset counts from the end.
    virtual StreamStatus Seek(int offset);
    virtual StreamStatus GetFileSize(unsigned int& size);

    // Reports an error (message may be null); always returns StreamStatus::Error.
    virtual StreamStatus Error(const char* message = nullptr);

    // Tags every last key not yet in the key table; records the variant's offset unless
    // variant is -1.
    virtual StreamStatus tag_pending_keys(int variant);
    // Frees instance candidates, the context stack, the revisit list and the external
    // reference queue.
    void free_pending_lists();

    // Parses one chunk of stream bytes: reads records with the current handler (the
    // dispatcher between records) and executes each one read. A record cut by the end of
    // the chunk stays current and continues with the next chunk. Returns Pending when all
    // input is used and more is wanted, Complete at the stream's end, or the failure status
    // that stopped it (Error after a message passed to Error). mode is a TK_Parse_Mode.
    StreamStatus ParseChunk(const char* data, int size, int mode = TK_Parse_Read_On);

    // Output: lends the caller's chunk and moves leftover bytes into it (Pending when they
    // fill it too).
    StreamStatus set_output_chunk(char* chunk, int size);
    // Bytes used in the current output chunk.
    int CurrentBufferLength() const { return m_chunk_size - m_buffer.room(); }
    // Size of the chunk last lent.
    int GetChunkSize() const { return m_chunk_size; }
    void SetChunkSize(int size) { m_chunk_size = size; }
    StreamByteBuffer& GetByteBuffer() { return m_buffer; }
    KeyIndexTable& GetKeyTable() { return m_keys; }

    // Handler table.
    // Replaces the handler of an opcode, deleting the old one; the toolkit takes handler
    // (an opcode outside 0..255 deletes it at once).
    void SetOpcodeHandler(int opcode, BBaseOpcodeHandler* handler);
    BBaseOpcodeHandler* GetOpcodeHandler(int opcode) const {
        return (opcode >= 0 && opcode < 256) ? m_handlers[opcode] : nullptr;
    }
    // Extra handlers the toolkit owns and resets on Restart.
    void add_extra_handler(BBaseOpcodeHandler* handler);
    void add_extra_handler2(BBaseOpcodeHandler* handler);
    // The dispatcher (opcode 0xFE); current between records.
    BBaseOpcodeHandler* GetDefaultHandler() const;
    BBaseOpcodeHandler* GetCurrentHandler() const { return m_current_handler; }
    void SetCurrentHandler(BBaseOpcodeHandler* handler) { m_current_handler = handler; }

    // Keys and indices.
    StreamStatus KeyToIndex(int key, int& index) const { return m_keys.index_of(key, index); }
    StreamStatus IndexToKey(int index, int& key) const;
    int GetIndexOffset() const { return m_index_offset; }
    void SetIndexOffset(int offset) { m_index_offset = offset; }
    int GetNextIndex() const { return m_next_index; }
    void SetNextIndex(int index) { m_next_index = index; }
    int GetPositionBase() const { return m_position_base; }
    void SetPositionBase(int base) { m_position_base = base; }
    int GetPositionOffset() const { return m_position_offset; }
    void SetPositionOffset(int offset) { m_position_offset = offset; }

    // Last keys: the keys of the record handled last.
    void SetLastKey(int key);
    StreamStatus append_last_key(int key);
    void clear_last_keys();
    // The last key when there is exactly one; else -1 and Error.
    StreamStatus GetLastKey(int& key);
    int GetLastKeyCount() const { return m_last_keys_used; }
    int GetLastKeyCapacity() const { return m_last_keys_allocated; }
    const int* GetLastKeys() const { return m_last_keys; }

    // Context stack of the reader.
    StreamStatus push_context(int key);
    // Pops the top key into key; NotFound when the stack is empty.
    StreamStatus pop_context(int& key);
    const ContextNode* GetContextStack() const { return m_context_stack; }

    // Visited keys.
    void mark_key_visited(int key);
    bool key_visited(int key) const { return m_visited_keys.contains(key) == StreamStatus::Ok; }

    // Revisits.
    void SetRevisitValue(int value) { m_revisit_value = value; }
    StreamStatus record_revisit(int opcode, float priority, int value);
    // Sorts the revisit list by priority, highest first.
    StreamStatus sort_revisits();
    RevisitEntry* GetRevisitList() const { return m_revisit_list; }

    // Instance candidates.
    void remember_instance(int key, int variant, BBaseOpcodeHandler* handler, int count1,
                           int count2, int count3);
    bool find_instance(BBaseOpcodeHandler* handler, int count1, int count2, int count3);
    InstanceCandidate* GetInstanceBucket(int bucket) const { return m_instance_table[bucket & 0xFF]; }

    // External references queued for reading after the current file.
    void queue_external_reference(const char* file_name, int context_key);
    ExternalReferenceNode* GetExternalReferences() const { return m_external_references; }
    // Drops the head of the queue; true when more remain.
    bool pop_external_reference();
    // The head's file name (null when the queue is empty) and context key (0 then).
    const char* next_external_reference() const;
    int next_external_context() const;

    // Whole-file reading. Reads the stream file named by SetFileName chunk by chunk
    // (read_chunk_size bytes), reporting progress through the progress callback, and then
    // the external files the stream queued (unless read_flags has 0x4). Returns Complete
    // when every file was read to its end, Stopped when the callback asked to stop,
    // NewerVersion when a newer stream failed, Pending when a file ended inside a record,
    // or the failure that ended the run. The file is closed and the read flags restored.
    virtual StreamStatus ReadStreamFile();
    // Positions the open stream file at its dictionary (streams written with write flag
    // 0x400 end with the dictionary's offset and a 0 byte).
    virtual StreamStatus LocateDictionary();
    // Positions the input at the recorded offset of a variant of key, opening the file it
    // lies in when that is another file read before; NotFound without a recorded offset.
    virtual StreamStatus LocateEntity(int key, int variant);
    // Version a chunk's opening announces: 0 unless it begins ";; HSF V"; the digits up to
    // a blank ('.' ignored); anything else reports "error reading version number" and
    // gives 1.
    int read_version_number(const char* text, int length);
    // Records a file read (copied) with the key table's used count as its index offset and
    // makes it current; returns the number of files recorded (0 when out of memory).
    int add_file_name(const char* name);
    // Makes the first recorded file of that name current: Ok, or NotFound.
    StreamStatus select_file_name(const char* name);
    // Offset and length of a variant of key, and the recorded file it lies in (null when
    // no file is recorded).
    StreamStatus locate_variant(int key, int variant, int& offset, int& length,
                                const char*& file_name) const;
    // The current recorded file, or null.
    const char* GetCurrentFileName() const;
    int GetFileNameCount() const { return m_file_name_count; }

    // Pauses.
    void record_pause_offset(int offset);
    void set_first_pause_offset(int offset);
    // Empties the pause list (its storage stays); a Dictionary read replaces the list.
    void clear_pause_offsets() { m_pause_count = 0; }
    int GetPauseCount() const { return m_pause_count; }
    const int* GetPauseOffsets() const { return m_pause_offsets; }
    int GetPausesRead() const { return m_pauses_read; }
    void SetPausesRead(int count) { m_pauses_read = count; }

    // World bounding and quantisation.
    void SetWorldBounding(const float* box);
    void SetWorldBoundingBySphere(const float* centre, float radius);
    // Six floats (minimum x, y, z, maximum x, y, z) or null when never set.
    const float* GetWorldBounding() const { return m_world_bounding; }
    // count minima followed by count maxima; keeps the largest |max - min| / steps.
    void report_quantization_error(int steps, const float* values, int count = 3);
    float GetWorstQuantizationError() const { return m_worst_quantization_error; }

    // Counts points a record makes without bytes of their own against the stream's
    // allowance (TK_Max_Unbacked_Points_Per_Stream); false, counting nothing, when they
    // would go beyond it. Restart gives the allowance back.
    bool take_unbacked_points(long long count);

    // Settings.
    unsigned int GetWriteFlags(unsigned int mask = ~0u) const { return m_write_flags & mask; }
    void SetWriteFlags(unsigned int flags) { m_write_flags = flags; }
    unsigned int GetReadFlags(unsigned int mask = ~0u) const { return m_read_flags & mask; }
    void SetReadFlags(unsigned int flags) { m_read_flags = flags; }
    int GetNumNormalBits() const { return m_num_normal_bits; }
    void SetNumNormalBits(int bits) { m_num_normal_bits = bits; }
    int GetNumVertexBits() const { return m_num_vertex_bits; }
    void SetNumVertexBits(int bits) { m_num_vertex_bits = bits; }
    int GetNumParameterBits() const { return m_num_parameter_bits; }
    void SetNumParameterBits(int bits) { m_num_parameter_bits = bits; }
    int GetNumColorBits() const { return m_num_color_bits; }
    void SetNumColorBits(int bits) { m_num_color_bits = bits; }
    int GetNumIndexBits() const { return m_num_index_bits; }
    void SetNumIndexBits(int bits) { m_num_index_bits = bits; }
    // Version read from the stream's version comment.
    int GetFileVersion() const { return m_file_version; }
    void SetFileVersion(int version) { m_file_version = version; }
    // Version the writers write.
    int GetTargetVersion() const { return m_target_version; }
    void SetTargetVersion(int version) { m_target_version = version; }
    // The version comment has been written or verified.
    bool GetHeaderSeen() const { return m_header_seen; }
    void SetHeaderSeen(bool seen) { m_header_seen = seen; }
    int GetJpegQuality() const { return m_jpeg_quality; }
    void SetJpegQuality(int quality) { m_jpeg_quality = quality; }
    // Bytes the file reader asks for at a time, at most 32768.
    int GetReadChunkSize() const { return m_read_chunk_size; }
    void SetReadChunkSize(int size);
    void SetProgressCallback(TK_Progress_Callback callback, void* user_data = nullptr) {
        m_progress_callback = callback;
        m_progress_user_data = user_data;
    }
    TK_Progress_Callback GetProgressCallback() const { return m_progress_callback; }
    void* GetProgressUserData() const { return m_progress_user_data; }
    int GetDictionaryFormat() const { return m_dictionary_format; }
    void SetDictionaryFormat(int format) { m_dictionary_format = (unsigned char)format; }
    unsigned int GetDictionaryOptions() const { return m_dictionary_options; }
    void SetDictionaryOptions(unsigned int options) { m_dictionary_options = options; }
    int GetDictionarySize() const { return m_dictionary_size; }
    void SetDictionarySize(int size) { m_dictionary_size = size; }
    int GetDictionaryOffset() const { return m_dictionary_offset; }
    void SetDictionaryOffset(int offset) { m_dictionary_offset = offset; }

    // Counters of the stream under way.
    int GetOpcodeCount() const { return m_opcode_count; }
    void SetOpcodeCount(int count) { m_opcode_count = count; }
    int GetObjectCount() const { return m_object_count; }
    void SetObjectCount(int count) { m_object_count = count; }
    int GetSegmentDepth() const { return m_segment_depth; }
    void SetSegmentDepth(int depth) { m_segment_depth = depth; }
    bool GetGeometryOpen() const { return m_geometry_open; }
    void SetGeometryOpen(bool open) { m_geometry_open = open; }
    int GetInputLeft() const { return m_input_left; }
    void SetInputLeft(int left) { m_input_left = left; }

    // Text form.
    void SetHSXMode(bool on) { m_text_mode = on; }
    bool IsHSXMode() const { return m_text_mode; }
    void SetIndentLevel(int level) { m_indent_level = level; }
    int GetIndentLevel() const { return m_indent_level; }

    // Logging.
    bool GetLogging() const { return m_logging; }
    void SetLogging(bool on) { m_logging = on; }
    unsigned int GetLoggingOptions(unsigned int mask = ~0u) const { return m_log_options & mask; }
    void SetLoggingOptions(unsigned int options) { m_log_options = options; }
    // Log file name (UTF-8); null restores the default "hsf_import_log.txt".
    void SetLogFileName(const char* name);
    const char* GetLogFileName() const;
    // Opens name (or the log file name when null) with a C mode text.
    StreamStatus OpenLogFile(const char* name = nullptr, const char* mode = "w");
    void CloseLogFile();
    bool LogFileOpen() const { return m_log_file != nullptr; }
    StreamStatus write_log(const char* text);
    StreamStatus write_log_wide(const char16_t* text);
    StreamStatus write_log_rule(char fill, int length);
    void LogOpcode(int sequence, unsigned char opcode);

    // Names of the stream file (only one form kept at a time).
    void SetFileName(const char* name);
    void SetFileName(const char16_t* name);
    const char* GetFileName() const { return m_file_name; }
    const char16_t* GetWideFileName() const { return m_wide_file_name; }

protected:
    // Installs the handlers of every record family that exists (one line per opcode).
    void install_opcode_handlers();
    void free_file_names();

    StreamByteBuffer m_buffer;
    int m_chunk_size = 0;
    KeyIndexTable m_keys;
    BBaseOpcodeHandler* m_handlers[256] = {};
    TK_Default* m_default_handler = nullptr;
    BBaseOpcodeHandler** m_extra_handlers = nullptr;
    int m_extra_handler_count = 0;
    BBaseOpcodeHandler** m_extra_handlers2 = nullptr;
    int m_extra_handler2_count = 0;
    BBaseOpcodeHandler* m_current_handler = nullptr;
    ContextNode* m_context_stack = nullptr;
    KeySet m_visited_keys;
    int m_revisit_value = 0;
    int* m_last_keys = nullptr;
    int m_last_keys_used = 0;
    int m_last_keys_allocated = 0;
    RevisitEntry* m_revisit_list = nullptr;
    int m_pauses_read = 0;
    int m_next_index = 0;
    int m_position_base = 0;
    int m_position_offset = 0;
    int m_input_left = 0;
    unsigned int m_write_flags = 0;
    unsigned int m_read_flags = 0;
    int m_num_normal_bits = 10;
    int m_num_vertex_bits = 24;
    int m_num_parameter_bits = 24;
    int m_num_color_bits = 24;
    int m_num_index_bits = 8;
    int m_file_version = 0;
    int m_target_version = TK_File_Format_Version;
    bool m_header_seen = false;
    char* m_log_file_name = nullptr;
    FILE* m_log_file = nullptr;
    bool m_logging = false;
    unsigned int m_log_options = ~0u;
    int m_log_column = 0;
    int m_opcode_count = 0;
    int m_object_count = 0;
    TK_Progress_Callback m_progress_callback = nullptr;
    void* m_progress_user_data = nullptr;
    int m_read_chunk_size = 0x8000;
    int m_segment_depth = 0;
    unsigned char m_dictionary_format = 3;
    unsigned int m_dictionary_options = 1;
    int m_dictionary_size = 0;
    int m_dictionary_offset = 0;
    InstanceCandidate* m_instance_table[256] = {};
    int m_jpeg_quality = 75;
    int* m_pause_offsets = nullptr;
    int m_pause_capacity = 0;
    int m_pause_count = 0;
    float* m_world_bounding = nullptr;
    ExternalReferenceNode* m_external_references = nullptr;
    // File names read, with their index offsets (the reader's navigation).
    char** m_file_names = nullptr;
    int* m_file_index_offsets = nullptr;
    int m_file_name_count = 0;
    int m_file_name_capacity = 0;
    int m_current_file = 0;
    int m_index_offset = 0;
    float m_worst_quantization_error = 0.0f;
    long long m_unbacked_points = 0;  // made in this stream without bytes of their own
    char* m_file_name = nullptr;
    char16_t* m_wide_file_name = nullptr;
    bool m_geometry_open = false;
    bool m_text_mode = false;
    int m_indent_level = 0;
    FILE* m_file = nullptr;
    Ostrel::DWFInputStream* m_input_stream = nullptr;

private:
    StreamStatus read_one_file(char* buffer, const char* name, const char16_t* wide_name,
                               int context_key);
};

// Reads a stream file with toolkit (Restart first), or with a toolkit of its own and read
// flags 0 when toolkit is null.
StreamStatus read_stream_file(const char* path, BStreamFileToolkit* toolkit);
// Reads a stream file with a toolkit of its own and these read flags.
StreamStatus read_stream_file(const char* path, unsigned int read_flags);
// As the narrow form, with a UTF-16 path.
StreamStatus read_stream_file(const char16_t* path, BStreamFileToolkit* toolkit);
// With a toolkit as the first form (read_flags are not applied); without, as the second.
StreamStatus read_stream_file(const char* path, unsigned int read_flags,
                              BStreamFileToolkit* toolkit);
