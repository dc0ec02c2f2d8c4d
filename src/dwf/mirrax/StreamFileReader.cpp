// The toolkit as a reader of whole stream files: the file loop with progress, newer-version
// detection and external references, the record of files read, and the navigation to a
// stream's dictionary or to one variant of an object.
#include <cstring>
#include <new>
#include <string>

#include "dwf/mirrax/BStreamFileToolkit.h"

namespace {

// More files than one run follows: a chain of references that loops back on itself
// would otherwise be read for ever.
constexpr int Max_Files_Per_Run = 1024;

// More digits than any real version has; a longer run is a damaged stamp.
constexpr int Max_Version_Digits = 9;

// The text a stream's first chunk starts with, directly followed by its version digits;
// Version_Prefix_Length is its count of characters without the terminating zero, and
// read_version_number compares exactly that many bytes.
const char Version_Prefix[] = ";; HSF V";
constexpr int Version_Prefix_Length = 8;

// Newest stream version this reader reads without the newer-version allowance.
constexpr int Newest_Known_Version = TK_File_Format_Version;

// Counts char16_t units before the terminating zero; ReadStreamFile calls it only when the narrow
// name is null, so the wide name is then non-null.
size_t wide_length(const char16_t* text) {
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

}  // namespace

// ---------------------------------------------------------------- external references

bool BStreamFileToolkit::pop_external_reference() {
    // Drops the head of the external-reference queue, freeing its name and node, and reports
    // whether another reference remains; an empty queue gives false. A name obtained from
    // next_external_reference is freed here, which is why ReadStreamFile copies it first.
    if (!m_external_references) return false;
    ExternalReferenceNode* head = m_external_references;
    m_external_references = head->next;
    delete[] head->file_name;
    delete head;
    return m_external_references != nullptr;
}

// Head of the queue without removing it: a null name and context 0 when the queue is empty.
const char* BStreamFileToolkit::next_external_reference() const {
    return m_external_references ? m_external_references->file_name : nullptr;
}

int BStreamFileToolkit::next_external_context() const {
    return m_external_references ? m_external_references->context_key : 0;
}

// ---------------------------------------------------------------- files read

int BStreamFileToolkit::add_file_name(const char* name) {
    // Records a copy of name with the key-table position at which this file's indices start, and
    // makes it the current file; returns the new count, or 0 for a null name or when memory runs
    // out. The arrays grow 16 slots at a time and take over the existing name pointers, so a full
    // capacity of 16 becomes 32.
    if (!name) return 0;
    if (m_file_name_count == m_file_name_capacity) {
        int capacity = m_file_name_capacity + 16;
        char** names = new (std::nothrow) char*[(size_t)capacity]();
        int* offsets = new (std::nothrow) int[(size_t)capacity]();
        // On a failed allocation both new arrays are freed and the old ones stay as they were.
        if (!names || !offsets) {
            delete[] names;
            delete[] offsets;
            return 0;
        }
        for (int i = 0; i < m_file_name_count; ++i) {
            names[i] = m_file_names[i];
            offsets[i] = m_file_index_offsets[i];
        }
        delete[] m_file_names;
        delete[] m_file_index_offsets;
        m_file_names = names;
        m_file_index_offsets = offsets;
        m_file_name_capacity = capacity;
    }
    size_t n = std::strlen(name);
    char* copy = new (std::nothrow) char[n + 1];
    if (!copy) return 0;
    std::memcpy(copy, name, n + 1);
    m_file_names[m_file_name_count] = copy;
    // Keys registered after this point belong to this file; locate_variant maps an index back to
    // its file by these offsets.
    m_file_index_offsets[m_file_name_count] = m_keys.used();
    m_current_file = m_file_name_count;
    m_index_offset = m_keys.used();
    return ++m_file_name_count;
}

// Makes the first recorded file with exactly this name current and restores its index offset; a
// later duplicate is never chosen.
StreamStatus BStreamFileToolkit::select_file_name(const char* name) {
    if (!name) return StreamStatus::NotFound;
    for (int i = 0; i < m_file_name_count; ++i)
        if (std::strcmp(m_file_names[i], name) == 0) {
            m_current_file = i;
            m_index_offset = m_file_index_offsets[i];
            return StreamStatus::Ok;
        }
    return StreamStatus::NotFound;
}

const char* BStreamFileToolkit::GetCurrentFileName() const {
    if (m_current_file < 0 || m_current_file >= m_file_name_count) return nullptr;
    return m_file_names[m_current_file];
}

// Looks the key and variant up in the key table, then names the file that the returned index falls
// in; file_name stays null when no file names were recorded. A lookup status other than Ok is
// passed back unchanged.
StreamStatus BStreamFileToolkit::locate_variant(int key, int variant, int& offset, int& length,
                                                const char*& file_name) const {
    int index = 0;
    StreamStatus status = m_keys.get_variant_offset(key, variant, offset, length, index);
    if (status != StreamStatus::Ok) return status;
    file_name = nullptr;
    if (m_file_name_count == 0) return StreamStatus::Ok;
    // Each file's indices start at its index offset, so the last file whose offset does
    // not exceed the index holds the variant.
    file_name = m_file_names[0];
    // E.g. offsets {0, 40, 90} and index 55 give the second file; index 90 gives the third.
    for (int i = 1; i < m_file_name_count; ++i)
        if (m_file_index_offsets[i] <= index) file_name = m_file_names[i];
    return StreamStatus::Ok;
}

// ---------------------------------------------------------------- version probe

int BStreamFileToolkit::read_version_number(const char* text, int length) {
    // Gives 0 when the chunk does not start with the prefix. Otherwise it reads digits up to a
    // space or the end of the chunk, skipping dots, so ";; HSF V12.10 " gives 1210.
    if (!text || length < Version_Prefix_Length ||
        std::memcmp(text, Version_Prefix, Version_Prefix_Length) != 0)
        return 0;
    int version = 0;
    int digits = 0;
    for (int i = Version_Prefix_Length; i < length && text[i] != ' '; ++i) {
        if (text[i] == '.') continue;
        // Nine digits reach at most 999999999, which still fits an int; any other character or a
        // tenth digit logs an error and gives 1.
        if (text[i] < '0' || text[i] > '9' || digits == Max_Version_Digits) {
            Error("error reading version number");
            return 1;
        }
        version = version * 10 + (text[i] - '0');
        ++digits;
    }
    return version;
}

// ---------------------------------------------------------------- file loop

StreamStatus BStreamFileToolkit::read_one_file(char* buffer, const char* name,
                                               const char16_t* wide_name, int context_key) {
    // Only a narrow name enters the record of files read; a wide name is logged but not recorded.
    if (name) add_file_name(name);
    if (context_key != -1) BeginFileContext(context_key);
    if (GetLogging()) {
        if (name) {
            write_log(name);
            write_log("\n");
            write_log_rule('-', (int)std::strlen(name));
        } else {
            write_log_wide(wide_name);
            write_log("\n");
        }
        SetOpcodeCount(0);
    }
    // A failed open returns before push_context, so there is no context to leave.
    StreamStatus status = wide_name ? OpenFile(wide_name, false) : OpenFile(name, false);
    if (status != StreamStatus::Ok) return status;

    unsigned int total = 0;
    // Without a callback, or when the size cannot be had, total stays 0 and the callback receives
    // 0 as the total.
    if (m_progress_callback && GetFileSize(total) != StreamStatus::Ok) total = 0;
    if (context_key != -1) {
        push_context(context_key);
        EnterContext(context_key);
    }

    bool newer = false;
    unsigned int so_far = 0;
    int amount = 0;
    // A file whose first ReadBuffer yields nothing returns Pending; the loop ends when ReadBuffer
    // stops returning Ok, leaving the last parse status.
    status = StreamStatus::Pending;
    while (ReadBuffer(buffer, m_read_chunk_size, amount) == StreamStatus::Ok) {
        // Every chunk is probed, but only one beginning with the prefix can give a version. Once a
        // newer version is seen, newer stays set for the rest of the file and read flag 0x2 is
        // set; ReadStreamFile restores the flags at the end of the run.
        if (read_version_number(buffer, amount) > Newest_Known_Version) {
            m_read_flags |= 0x2;
            newer = true;
        }
        if (newer) {
            // A newer stream may hold records this reader misreads; whatever fails while
            // reading it says so.
            try {
                status = ParseChunk(buffer, amount, TK_Parse_Read_On);
            } catch (...) {
                status = StreamStatus::Error;
            }
            // An error or exception while reading a newer stream is reported as NewerVersion
            // instead of Error.
            if (status == StreamStatus::Error) {
                status = StreamStatus::NewerVersion;
                break;
            }
        } else {
            status = ParseChunk(buffer, amount, TK_Parse_Read_On);
            if (status == StreamStatus::Error) break;
        }
        if (m_progress_callback) {
            // so_far counts the bytes handed to the parser, e.g. three chunks of 0x8000 give
            // 0x18000; a callback returning false stops the file with Stopped.
            so_far += (unsigned int)amount;
            if (!m_progress_callback(so_far, total, m_progress_user_data)) {
                status = StreamStatus::Stopped;
                break;
            }
        }
        if (status == StreamStatus::Complete) break;
        // Reading goes on only while the parser asks for more data; Complete or any other status
        // ends the file.
        if (status != StreamStatus::Pending) break;
    }

    // Leaves and pops the context in the reverse order of entering it; the file is closed on every
    // path after a successful open.
    if (context_key != -1) {
        LeaveContext(context_key);
        int popped;
        pop_context(popped);
    }
    CloseFile();
    return status;
}

// Reads the named file, then each external reference queued while reading, each under its own
// context key. The log is opened for the run and closed at its end, and the read flags are
// restored, so flags set during the run do not carry into the next one.
StreamStatus BStreamFileToolkit::ReadStreamFile() {
    bool opened_log = false;
    if (GetLogging()) {
        if (OpenLogFile(nullptr, "w") != StreamStatus::Ok) return StreamStatus::Error;
        opened_log = true;
    }
    const unsigned int read_flags = m_read_flags;
    int chunk_size = m_read_chunk_size;
    // Clamps the chunk to 1..0x8000 bytes (0 and 100000 both become 0x8000) and stores it, since
    // read_one_file reads m_read_chunk_size.
    if (chunk_size <= 0 || chunk_size > 0x8000) chunk_size = 0x8000;
    m_read_chunk_size = chunk_size;
    char* buffer = new (std::nothrow) char[(size_t)chunk_size];

    StreamStatus status;
    if (!buffer) {
        status = Error("memory allocation failed in ReadStreamFile");
    } else if (!m_file_name && !m_wide_file_name) {
        status = Error("no stream file name");
    } else {
        // Names are copied: opening a file renames the toolkit's file, and popping the
        // queue frees the reference's name.
        std::string name = m_file_name ? m_file_name : "";
        std::u16string wide;
        if (!m_file_name)
            wide.assign(m_wide_file_name, wide_length(m_wide_file_name));
        // -1 means no context, so the first file is read without one.
        int context_key = -1;
        int files = 0;
        for (;;) {
            if (!wide.empty())
                status = read_one_file(buffer, nullptr, wide.c_str(), context_key);
            else
                status = read_one_file(buffer, name.c_str(), nullptr, context_key);
            ++files;
            // Stops at any status but Complete, or when read flag 0x4 is set.
            if (status != StreamStatus::Complete || (m_read_flags & 0x4)) break;
            // Only narrow names follow, from the queue of external references.
            const char* head = next_external_reference();
            // A queue head naming the narrow file just read is popped so that it is not read
            // again, and the run ends if that empties the queue. E.g. after "a" with the queue [a,
            // b], b is read next.
            if (head && wide.empty() && name == head && !pop_external_reference()) break;
            head = next_external_reference();
            if (!head) break;
            // The count includes the first file, so the run ends with an error after the 1024th
            // file when more references remain.
            if (files >= Max_Files_Per_Run) {
                status = Error("too many external references");
                break;
            }
            if (GetLogging()) write_log_rule('=', 80);
            // Copies the name before a later pop can free it; wide is cleared so the narrow name
            // is used from now on.
            name = head;
            wide.clear();
            context_key = next_external_context();
        }
    }
    delete[] buffer;
    if (opened_log) CloseLogFile();
    // Restores the flags saved at the start, undoing any that were set while reading.
    m_read_flags = read_flags;
    return status;
}

// ---------------------------------------------------------------- navigation

StreamStatus BStreamFileToolkit::LocateDictionary() {
    // Positions the stream at the dictionary: the last five bytes of the file hold its offset as
    // four little-endian bytes followed by a zero byte. It is refused unless write flag 0x400 is
    // set and a file or input stream is open.
    if (GetWriteFlags(0x400) == 0) return Error("file not generated with dictionary");
    if (!m_file && !m_input_stream) return Error("no open file");
    unsigned int size = 0;
    StreamStatus status = GetFileSize(size);
    if (status != StreamStatus::Ok) return status;
    if (size < 5) return Error("file does not end correctly");
    if ((status = Seek(-5)) != StreamStatus::Ok) return status;
    char tail[5];
    int amount = 0;
    if ((status = ReadBuffer(tail, 5, amount)) != StreamStatus::Ok) return status;
    if (amount != 5 || tail[4] != 0) return Error("file does not end correctly");
    // E.g. tail bytes 10 27 00 00 00 give offset 0x2710, i.e. 10000.
    unsigned int offset = (unsigned char)tail[0] | (unsigned int)(unsigned char)tail[1] << 8 |
                          (unsigned int)(unsigned char)tail[2] << 16 |
                          (unsigned int)(unsigned char)tail[3] << 24;
    // The dictionary lies before the offset and the Termination that end the file.
    if (offset > size - 5 || offset > 0x7FFFFFFF) return Error("dictionary offset past end of file");
    // Seek takes an int, so the offset was checked to fit before the cast.
    return Seek((int)offset);
}

// Positions the stream at one variant of an object, switching files when the variant lies in a
// file other than the current one. A recorded offset of 0 counts as not found, and a lookup
// failure other than NotFound becomes an error.
StreamStatus BStreamFileToolkit::LocateEntity(int key, int variant) {
    int offset = 0, length = 0;
    const char* file_name = nullptr;
    StreamStatus status = locate_variant(key, variant, offset, length, file_name);
    if (status == StreamStatus::NotFound) return status;
    if (status != StreamStatus::Ok) return Error("locate entity translation failure");
    if (offset == 0) return StreamStatus::NotFound;
    const char* current = GetCurrentFileName();
    // A variant in another recorded file makes that file current, closes any open file and opens
    // it by name; with no recorded names the current file is used.
    if (file_name && (!current || std::strcmp(file_name, current) != 0)) {
        std::string name = file_name;
        if (select_file_name(name.c_str()) != StreamStatus::Ok)
            return Error("locate entity cannot select file");
        if (m_file) CloseFile();
        if ((status = OpenFile(name.c_str(), false)) != StreamStatus::Ok) return status;
    }
    unsigned int size = 0;
    // The offset must lie inside the open file; without an open file or stream the size is not
    // checked.
    if (m_file || m_input_stream) {
        if ((status = GetFileSize(size)) != StreamStatus::Ok) return status;
        if (offset < 0 || (unsigned int)offset >= size)
            return Error("locate entity offset past end of file");
    }
    return Seek(offset);
}

// ---------------------------------------------------------------- free readers

StreamStatus read_stream_file(const char* path, unsigned int read_flags) {
    // Reads path with a temporary toolkit under the given read flags and deletes the toolkit
    // afterwards.
    BStreamFileToolkit* tk = new (std::nothrow) BStreamFileToolkit();
    if (!tk) return StreamStatus::Error;
    tk->SetFileName(path);
    tk->SetReadFlags(read_flags);
    StreamStatus status = tk->ReadStreamFile();
    delete tk;
    return status;
}

// Reuses toolkit after Restart without setting read flags; a null toolkit falls back to a
// temporary one with read flags 0.
StreamStatus read_stream_file(const char* path, BStreamFileToolkit* toolkit) {
    if (!toolkit) return read_stream_file(path, 0u);
    toolkit->Restart();
    toolkit->SetFileName(path);
    return toolkit->ReadStreamFile();
}

// Wide-name form: the same reuse, or else a temporary toolkit whose read flags are left as
// constructed.
StreamStatus read_stream_file(const char16_t* path, BStreamFileToolkit* toolkit) {
    if (toolkit) {
        toolkit->Restart();
        toolkit->SetFileName(path);
        return toolkit->ReadStreamFile();
    }
    BStreamFileToolkit* tk = new (std::nothrow) BStreamFileToolkit();
    if (!tk) return StreamStatus::Error;
    tk->SetFileName(path);
    StreamStatus status = tk->ReadStreamFile();
    delete tk;
    return status;
}

// read_flags are used only when no toolkit is given.
StreamStatus read_stream_file(const char* path, unsigned int read_flags,
                              BStreamFileToolkit* toolkit) {
    if (toolkit) return read_stream_file(path, toolkit);
    return read_stream_file(path, read_flags);
}
