// Text forms of the point-array geometry records: the shell, the mesh and the
// multi-polyline. Points always travel as float lists and faces as an integer list, whatever
// compression the binary form would choose; the shell and mesh end with the polyhedron's
// optional-attribute list.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/ShellRecords.h"
#include "dwf/mirrax/shell/Edgebreaker.h"
#include "dwf/mirrax/text/HSXText.h"

namespace {
// Short name for the success status that every step below returns or compares against.
constexpr StreamStatus Ok = StreamStatus::Ok;

// Largest compressed block a text reader takes: far above any shell the point limit allows.
constexpr unsigned long long Max_Workspace = 1ull << 28;
}  // namespace

// ---------------------------------------------------------------------------------------
// Shell: the parts

StreamStatus TK_Shell::write_uncompressed_points_ascii(BStreamFileToolkit& tk) {
    // Writing and reading the point list share points_block_ascii, told apart by the second
    // argument. It is true here, and false in read_uncompressed_points_ascii, which also passes
    // its bad-count message.
    return points_block_ascii(tk, true, m_shell_substage, false, nullptr, nullptr);
}

StreamStatus TK_Shell::write_trivial_faces_ascii(BStreamFileToolkit& tk) {
    // The steps run in turn over m_shell_substage, one per line of the Faces block: opening tag,
    // scheme, length, list and closing tag. The three inner lines each hold their own indent
    // scope.
    return hsx::steps(
        tk, m_shell_substage, 0, nullptr, [&] { return WriteOpenTag(tk, "Faces"); },
        [&] {
            hsx::IndentScope indent(tk);
            const StreamStatus status = WriteTaggedValue(tk, "Compression_Scheme", 1);
            // The scheme is recorded as 1 only once its line is written, so a pending return
            // leaves m_compression_scheme unchanged.
            if (status == Ok) m_compression_scheme = 1;
            return status;
        },
        [&] {
            hsx::IndentScope indent(tk);
            // The length is written even when it is 0, because the reader reads it before deciding
            // whether a list follows.
            return WriteTaggedValue(tk, "Face_List_Length", m_flist_length);
        },
        [&] {
            // An empty list writes no Face_List line, and read_trivial_faces_ascii skips the list
            // on the same count.
            if (m_flist_length <= 0) return Ok;
            hsx::IndentScope indent(tk);
            return WriteTaggedValue(tk, "Face_List", static_cast<const int*>(m_flist), m_flist_length);
        },
        [&] { return WriteCloseTag(tk, "Faces"); });
}

// The bounding-only element: the box and no closing line. Written with its SubOptions2 line
// when SubOptions says one follows, so that the reader finds what it expects.
StreamStatus TK_Shell::write_bounding_only_ascii(BStreamFileToolkit& tk) {
    return hsx::steps(
        tk, m_shell_substage, 0, nullptr,
        [&] {
            // The box of the points when there are any, else the box the record holds.
            if (m_point_count > 0 && m_points) {
                // The box is the minimum and maximum per axis. Points (0,0,0) and (2,-1,5) give
                // m_bbox[0..2] = (0,-1,0) and m_bbox[3..5] = (2,0,5). With no points, the box
                // already in m_bbox is written unchanged.
                for (int j = 0; j < 3; ++j) m_bbox[j] = m_bbox[3 + j] = m_points[j];
                for (int i = 1; i < m_point_count; ++i)
                    for (int j = 0; j < 3; ++j) {
                        m_bbox[j] = std::min(m_bbox[j], m_points[3 * i + j]);
                        m_bbox[3 + j] = std::max(m_bbox[3 + j], m_points[3 * i + j]);
                    }
            }
            // The box is worked out in the same step that writes the opening line, so a resumed
            // call recomputes it before that line is retried.
            return WriteHSXOpcode(tk, 0);
        },
        [&] { return WriteTaggedHex(tk, "SubOptions", static_cast<unsigned int>(m_subop)); },
        [&] {
            if (!(m_subop & TKSH_EXPANDED)) return Ok;
            return WriteTaggedHex(tk, "SubOptions2", static_cast<unsigned int>(m_subop2));
        },
        [&] {
            // The level of detail goes out as a single char value, matching
            // read_bounding_only_ascii, which reads one char into m_lod.
            const char lod = static_cast<char>(m_lod);
            return WriteTaggedValue(tk, "LOD_Level", &lod, 1);
        },
        [&] { return WriteTaggedValue(tk, "Bounding_Box", static_cast<const float*>(m_bbox), 6); },
        [&] { return tk.tag_pending_keys(-1); });
}

// A shell without geometry: SubOptions says that SubOptions2 follows and that no Index
// does, so that the reader takes the null path.
StreamStatus TK_Shell::write_null_shell_ascii(BStreamFileToolkit& tk) {
    return hsx::steps(
        tk, m_shell_substage, 0, nullptr,
        [&] {
            // SubOptions is overwritten with just these two bits. The reader sees FIRSTPASS and
            // skips the Index line, then finds TKSH2_NULL in SubOptions2 and reads only the end of
            // the element.
            m_subop = static_cast<unsigned char>(TKSH_EXPANDED | TKSH_FIRSTPASS);
            // Apart from the SubOptions value, the lines follow the shell reader's order:
            // SubOptions2, then LOD_Level as an int. Here the tags come before the closing line,
            // the reverse of the full shell's stages 9 and 10.
            return WriteHSXOpcode(tk, 0);
        },
        [&] { return WriteTaggedHex(tk, "SubOptions", static_cast<unsigned int>(m_subop)); },
        [&] { return WriteTaggedHex(tk, "SubOptions2", static_cast<unsigned int>(m_subop2)); },
        [&] { return WriteTaggedValue(tk, "LOD_Level", static_cast<int>(m_lod)); },
        [&] { return tk.tag_pending_keys(-1); }, [&] { return WriteHSXOpcode(tk, 0, true); });
}

StreamStatus TK_Shell::write_advanced_payload_ascii(BStreamFileToolkit& tk) {
    // One indent scope covers every line of the payload: scheme, byte count, the bytes in hex,
    // then raw points when they apply.
    hsx::IndentScope indent(tk);
    return hsx::steps(
        tk, m_shell_substage, 0, nullptr,
        [&] { return WriteTaggedValue(tk, "Compression_Scheme", static_cast<int>(m_compression_scheme)); },
        [&] { return WriteTaggedValue(tk, "Workspace_Used", m_workspace_used); },
        [&] { return WriteTaggedHexBytes(tk, "WorkSpace", m_workspace, m_workspace_used); },
        [&] {
            // A Points line follows only when points are not quantized, the target is newer than
            // 650 and there is at least one point. read_advanced_ascii reads it under the same
            // test against the file version.
            if ((m_subop & TKSH_COMPRESSED_POINTS) || tk.GetTargetVersion() <= 650 || m_point_count <= 0) return Ok;
            return WriteTaggedValue(tk, "Points", static_cast<const float*>(m_points), 3 * m_point_count);
        });
}

StreamStatus TK_Shell::read_uncompressed_points_ascii(BStreamFileToolkit& tk) {
    return points_block_ascii(tk, false, m_shell_substage, false, "bad Shell Point count", nullptr);
}

StreamStatus TK_Shell::read_trivial_faces_ascii(BStreamFileToolkit& tk) {
    StreamStatus status;
    // The first and last steps discard one token each: the Faces tags that
    // write_trivial_faces_ascii puts around the block.
    return hsx::steps(
        tk, m_shell_substage, 0, nullptr, [&] { return drop_text_token(tk); },
        [&] { return ReadTaggedValue(tk, "Compression_Scheme", m_byte); },
        [&] {
            // The scheme read into m_byte goes no further in this method; the text faces are read
            // as a plain integer list whatever its value.
            if ((status = ReadTaggedValue(tk, "Face_List_Length", m_int)) != Ok) return status;
            // Once the count passes the check, the old face list is freed and its length zeroed,
            // so no earlier list is left beside the new count while values arrive.
            if ((status = check_stream_count(tk, m_int, "bad Shell Face_List_Length")) != Ok) return status;
            // The list is made once its values have arrived.
            delete[] m_flist;
            m_flist = nullptr;
            m_flist_length = 0;
            m_text_list_stage = 0;
            return Ok;
        },
        [&] {
            // growing_list gathers m_int values into m_text_list_ints and keeps its place in
            // m_text_list_stage, so a pending return resumes mid-list.
            if (m_int > 0 && (status = hsx::growing_list(*this, tk, "Face_List", m_int, m_text_list_stage, m_text_list_ints,
                                                         hsx::parse_int_value)) != Ok)
                return status;
            // At least one int is allocated, so an empty list still leaves m_flist non-null with a
            // length of 0.
            m_flist = new (std::nothrow) int[static_cast<size_t>(m_int > 0 ? m_int : 1)];
            if (!m_flist) return tk.Error();
            if (m_int > 0) std::memcpy(m_flist, m_text_list_ints.data(), sizeof(int) * static_cast<size_t>(m_int));
            m_flist_length = m_int;
            // Swapping with an empty vector releases the gathered values' storage, not just their
            // count.
            std::vector<int>().swap(m_text_list_ints);
            return Ok;
        },
        [&] { return drop_text_token(tk); });
}

StreamStatus TK_Shell::read_bounding_only_ascii(BStreamFileToolkit& tk) {
    // Reads back exactly what write_bounding_only_ascii writes after SubOptions: SubOptions2 when
    // expanded, one LOD char and six box floats. No end-of-element step follows.
    return hsx::steps(
        tk, m_shell_substage, 0, nullptr,
        [&] {
            // SubOptions2 is present only when SubOptions has the expanded bit, the same rule the
            // writer follows.
            if (!(m_subop & TKSH_EXPANDED)) return Ok;
            return ReadTaggedHex(tk, "SubOptions2", m_subop2);
        },
        [&] { return ReadTaggedValue(tk, "LOD_Level", reinterpret_cast<char*>(&m_lod), 1); },
        [&] { return ReadTaggedValue(tk, "Bounding_Box", m_bbox, 6); });
}

StreamStatus TK_Shell::read_advanced_ascii(BStreamFileToolkit& tk) {
    StreamStatus status;
    return hsx::steps(
        tk, m_shell_substage, 0, "internal error: unrecognized case in TK_Shell::read_advanced",
        [&] { return ReadTaggedValue(tk, "Compression_Scheme", m_compression_scheme); },
        [&] {
            // Workspace_Used is checked against Max_Workspace (2^28 bytes) before any byte is
            // gathered, so a larger claim fails before the list grows.
            if ((status = ReadTaggedValue(tk, "Workspace_Used", m_int)) != Ok) return status;
            if ((status = check_stream_count(tk, m_int, "edgebreaker read failed, called from TK_Shell::read_advanced",
                                             Max_Workspace)) != Ok)
                return status;
            // The workspace is made once its bytes have arrived.
            m_text_list_stage = 0;
            return Ok;
        },
        [&] {
            // The hex bytes are gathered as ints and copied into the workspace only once all have
            // arrived. reserve_workspace gets at least 1, so an empty block still has storage.
            if ((status = hsx::growing_list(*this, tk, "WorkSpace", m_int, m_text_list_stage, m_text_list_ints,
                                            hsx::parse_hex_byte_value)) != Ok)
                return status;
            const bool made = reserve_workspace(m_int > 0 ? m_int : 1);
            if (made) std::copy(m_text_list_ints.begin(), m_text_list_ints.end(), m_workspace);
            // The gathered list is released before any allocation failure is reported, so both
            // outcomes leave it empty.
            std::vector<int>().swap(m_text_list_ints);
            if (!made) return tk.Error();
            m_workspace_used = m_int;
            int points = 0, normals = 0, bound = 0;
            const int length = m_workspace_used;
            // The counts of the header size what is allocated next: they must be in
            // proportion to the block (no vertex or opcode costs less than a bit).
            if (!EdgebreakerPeekHeader(length, m_workspace, &points, &normals, &bound) || points < 0 ||
                points > static_cast<int>(TK_Max_Stream_Count) || static_cast<long long>(points) > 8LL * length + 16 ||
                bound < 0 || static_cast<long long>(bound) > 32LL * length + 64)
                return tk.Error("edgebreaker read failed, called from TK_Shell::read_advanced");
            // With raw points, the coordinates arrive on a later Points line, so the decoder gets
            // no point buffer and fills only the connectivity and any normals.
            const bool raw_points = !(m_subop & TKSH_COMPRESSED_POINTS) && tk.GetFileVersion() > 650;
            std::vector<float> decoded_points, decoded_normals;
            std::vector<int> faces;
            try {
                // Each buffer has room for one spare point or int past the header's counts. A
                // failed allocation becomes an error status instead of an escaping exception.
                if (!raw_points) decoded_points.resize(3 * static_cast<size_t>(points) + 3);
                if (normals > 0) decoded_normals.resize(3 * static_cast<size_t>(points) + 3);
                faces.resize(static_cast<size_t>(bound) + 1);
            } catch (const std::bad_alloc&) {
                return tk.Error();
            }
            EdgebreakerDecoderOptions options;
            // Under global quantization, the decoder gets a copy of the toolkit's world box when
            // one exists; without one, the options stay at their defaults.
            if ((m_subop2 & TKSH2_GLOBAL_QUANTIZATION) && tk.GetWorldBounding()) {
                options.has_world_box = true;
                std::memcpy(options.world_box, tk.GetWorldBounding(), sizeof options.world_box);
            }
            int count = points;
            int face_length = bound;
            bool strips = false;
            // The decoded counts must stay within the header's figures that sized the buffers, so
            // set_points and set_faces never read past them.
            if (!EdgebreakerDecompress(length, m_workspace, &count, raw_points ? nullptr : decoded_points.data(),
                                       decoded_normals.empty() ? nullptr : decoded_normals.data(), &strips,
                                       &face_length, faces.data(), &options) ||
                count < 0 || count > points || face_length < 0 || face_length > bound)
                return tk.Error("edgebreaker read failed, called from TK_Shell::read_advanced");
            // When points are raw, set_points gets only the count, and the coordinates come from
            // the Points step that follows.
            if (set_points(count, raw_points ? nullptr : decoded_points.data()) != 0) return tk.Error();
            if (!decoded_normals.empty() && set_vertex_normals(decoded_normals.data()) != 0) return tk.Error();
            // A strip-form list from the decoder sets the tristrip bit, which check_faces is given
            // when the face list is checked after the read.
            if (strips) m_subop |= TKSH_TRISTRIPS;
            // The old list is freed and zeroed before set_faces takes the decoded one.
            delete[] m_flist;
            m_flist = nullptr;
            m_flist_length = 0;
            if (set_faces(face_length, faces.data()) != 0) return tk.Error();
            return Ok;
        },
        [&] {
            // The same test as the writer's, against the file version: the raw coordinates follow
            // the workspace only under these conditions.
            if ((m_subop & TKSH_COMPRESSED_POINTS) || tk.GetFileVersion() <= 650 || m_point_count <= 0) return Ok;
            return ReadTaggedValue(tk, "Points", m_points, 3 * m_point_count);
        });
}

// ---------------------------------------------------------------------------------------
// Shell: the record

StreamStatus TK_Shell::WriteHSX(BStreamFileToolkit& tk) {
    hsx::IndentScope indent(tk);
    StreamStatus status;
    // Stage 0 runs once per record, picking a form and settling the flags before any line is
    // written.
    if (m_stage == 0) {
        // A key that already has an index gets an Index line, and the null flag is cleared for it.
        // A key without one is marked first pass, which writes no Index line.
        const bool indexed = tk.KeyToIndex(m_key, m_index) == Ok;
        if (!indexed)
            m_subop |= TKSH_FIRSTPASS;
        else
            m_subop2 &= static_cast<unsigned short>(~TKSH2_NULL);
        // The form picks the stage: nested goes to 20, null to 30, bounding-only to 40, and the
        // full shell starts at 1 and steps through 10.
        if (m_nested) {
            m_form = Form::Nested;
            m_stage = 20;
        } else if (m_subop2 & TKSH2_NULL) {
            m_form = Form::Null;
            m_stage = 30;
        } else if (m_subop & TKSH_BOUNDING_ONLY) {
            m_form = Form::Bounding;
            // Any SubOptions2 bit on a bounding-only shell sets the expanded bit, so the
            // SubOptions2 line is written and the reader expects it.
            if (m_subop2 != 0) m_subop |= TKSH_EXPANDED;
            m_stage = 40;
        } else {
            m_form = Form::Full;
            int faces = 0;
            // Every reader trusts the list: refuse a bad one before any byte is written.
            if (m_flist_length > 0 && (!m_flist || !check_faces(m_flist, m_flist_length, (m_subop & TKSH_TRISTRIPS) != 0,
                                                                m_point_count, faces)))
                return tk.Error("invalid face list in TK_Shell::Write");
            if (has_optional_attributes()) m_subop |= TKSH_HAS_OPTIONALS;
            // Without points there is nothing to compress, so both compression bits are cleared,
            // and the scheme chosen below becomes raw points.
            if (m_point_count == 0)
                m_subop &= static_cast<unsigned char>(~(TKSH_CONNECTIVITY_COMPRESSION | TKSH_COMPRESSED_POINTS));
            // The text carries the connectivity-compressed shell raw: the scheme and the bit stay.
            if (m_subop & TKSH_CONNECTIVITY_COMPRESSION)
                m_compression_scheme = TKSH_Edgebreaker;
            else
                m_compression_scheme = (m_subop & TKSH_COMPRESSED_POINTS) ? TKSH_Quantized_Points : TKSH_Raw_Points;
            // Global quantization needs a target of at least 806 and a world box. Without them the
            // bit is cleared, and if it was the only SubOptions2 bit the expanded bit goes too.
            if ((m_subop2 & TKSH2_GLOBAL_QUANTIZATION) && (tk.GetTargetVersion() < 806 || !tk.GetWorldBounding())) {
                m_subop2 &= static_cast<unsigned short>(~TKSH2_GLOBAL_QUANTIZATION);
                if (m_subop2 == 0) m_subop &= static_cast<unsigned char>(~TKSH_EXPANDED);
            }
            // Walks the list entry by entry, each a count followed by that many indices, and stops
            // at the first negative count. For 3 0 1 2 -3 2 3 4, the counts sit at positions 0 and
            // 4, and the -3 sets TKSH2_HAS_NEGATIVE_FACES.
            for (int pos = 0; pos < m_flist_length; pos += std::abs(m_flist[pos]) + 1)
                if (m_flist[pos] < 0) {
                    m_subop2 |= TKSH2_HAS_NEGATIVE_FACES;
                    break;
                }
            // Any SubOptions2 bit left after the steps above forces the expanded bit, so the
            // SubOptions2 line is written.
            if (m_subop2 != 0) m_subop |= TKSH_EXPANDED;
            m_stage = 1;
        }
        // The substage restarts so that the first helper of the loop begins at its own first step.
        m_shell_substage = 0;
    }
    // Each stage either returns or breaks to the increment at the bottom, so stages run in order
    // and a pending return resumes at the same stage on the next call.
    for (;;) {
        switch (m_stage) {
            case 1: {
                // The opening line gets 1 only at level of detail 0 with points or with toolkit
                // pauses set, and 0 otherwise.
                const int objects = (m_lod == 0 && (m_point_count > 0 || tk.GetPausesRead() != 0)) ? 1 : 0;
                if ((status = WriteHSXOpcode(tk, objects)) != Ok) return status;
                break;
            }
            case 2:
                if ((status = WriteTaggedHex(tk, "SubOptions", static_cast<unsigned int>(m_subop))) != Ok) return status;
                break;
            case 3:
                if ((m_subop & TKSH_EXPANDED) &&
                    (status = WriteTaggedHex(tk, "SubOptions2", static_cast<unsigned int>(m_subop2))) != Ok)
                    return status;
                break;
            case 4:
                if (!(m_subop & TKSH_FIRSTPASS)) {
                    // The index is looked up again as it is written; a key with no index at this
                    // point ends the write with an error.
                    if (tk.KeyToIndex(m_key, m_index) != Ok) return tk.Error();
                    if ((status = WriteTaggedValue(tk, "Index", m_index)) != Ok) return status;
                }
                break;
            case 5:
                if ((status = WriteTaggedValue(tk, "LOD_Level", static_cast<int>(m_lod))) != Ok) return status;
                // m_list_stage restarts for the optional-attribute list that stage 8 writes
                // through TK_Polyhedron::Write.
                m_list_stage = 0;
                break;
            case 6:
                if (m_subop2 & TKSH2_COLLECTION) {
                    // The nested records, their terminator, this record's closing line and
                    // the tagging: nothing more follows for the shell.
                    if ((status = write_collection(tk, true, (m_subop & TKSH_FIRSTPASS) ? -1 : m_lod)) != Ok)
                        return status;
                    m_stage = -1;
                    return Ok;
                }
                // Only these three schemes pass; in this form, each of them writes plain points
                // and a plain face list.
                if (m_compression_scheme != TKSH_Quantized_Points && m_compression_scheme != TKSH_Raw_Points &&
                    m_compression_scheme != TKSH_Edgebreaker)
                    return tk.Error("internal error in TK_Shell::write");
                if ((status = write_uncompressed_points_ascii(tk)) != Ok) return status;
                break;
            case 7:
                if (m_compression_scheme != TKSH_Quantized_Points && m_compression_scheme != TKSH_Raw_Points &&
                    m_compression_scheme != TKSH_Edgebreaker)
                    return tk.Error("internal error(2) in TK_Shell::write");
                if ((status = write_trivial_faces_ascii(tk)) != Ok) return status;
                break;
            case 8:
                // The optional list is written only when stage 0 found optional attributes and set
                // the bit.
                if (m_subop & TKSH_HAS_OPTIONALS) {
                    // The list stands at the level of the element's own lines.
                    hsx::DedentScope list(tk, 1);
                    if ((status = TK_Polyhedron::Write(tk)) != Ok) return status;
                }
                break;
            case 9:
                if ((status = WriteHSXOpcode(tk, 1, true)) != Ok) return status;
                break;
            case 10: {
                // Tags and the instance record use variant -1 on a first pass and the level of
                // detail otherwise.
                const int variant = (m_subop & TKSH_FIRSTPASS) ? -1 : m_lod;
                if ((status = tk.tag_pending_keys(variant)) != Ok) return status;
                if (is_instance_candidate(tk))
                    remember_instance(tk, m_key, variant, m_point_count, m_flist_length, m_attribute_state[0]);
                // When the log option is set and this is not a first pass, the record logs an
                // entry such as "[7:0]" for index 7 at level 0. A key without an index at this
                // point ends the write.
                if (tk.GetLogging() && tk.GetLoggingOptions(0x02) && !(m_subop & TKSH_FIRSTPASS)) {
                    int index = 0;
                    if ((status = tk.KeyToIndex(m_key, index)) != Ok) {
                        tk.write_log("[error: not first pass, but couldn't find key]");
                        return status;
                    }
                    char text[48];
                    std::snprintf(text, sizeof text, "[%d:%d]", index, m_lod);
                    tk.write_log(text);
                }
                m_stage = -1;
                return Ok;
            }
            case 20: {
                // A nested handler is written in place of this record, at its level.
                hsx::DedentScope own(tk, 1);
                if ((status = m_nested->Write(tk)) != Ok) return status;
                m_stage = -1;
                return Ok;
            }
            case 30:
                if ((status = write_null_shell_ascii(tk)) != Ok) return status;
                m_stage = -1;
                return Ok;
            case 40:
                if ((status = write_bounding_only_ascii(tk)) != Ok) return status;
                m_stage = -1;
                return Ok;
            default:
                return tk.Error();
        }
        m_stage++;
    }
}

StreamStatus TK_Shell::ReadHSX(BStreamFileToolkit& tk) {
    StreamStatus status;
    // The loop has the same shape as the writer's, but the stage numbers are one lower because the
    // opening line is not read here.
    for (;;) {
        switch (m_stage) {
            case 0:
                if ((status = ReadTaggedHex(tk, "SubOptions", m_subop)) != Ok) return status;
                m_shell_substage = 0;
                // A bounding-only shell branches at once to stage 40, whose reader takes the
                // remaining lines.
                if (m_subop & TKSH_BOUNDING_ONLY) {
                    m_form = Form::Bounding;
                    m_stage = 40;
                    continue;
                }
                break;
            case 1:
                if ((m_subop & TKSH_EXPANDED) && (status = ReadTaggedHex(tk, "SubOptions2", m_subop2)) != Ok)
                    return status;
                break;
            case 2:
                if (!(m_subop & TKSH_FIRSTPASS)) {
                    if ((status = ReadTaggedValue(tk, "Index", m_index)) != Ok) return status;
                    int key = -1;
                    // The index is turned back into a key through the toolkit; an index it does
                    // not know ends the read with an error.
                    if (tk.IndexToKey(m_index, key) != Ok) return tk.Error();
                    m_key = key;
                }
                break;
            case 3:
                if ((status = ReadTaggedValue(tk, "LOD_Level", m_lod)) != Ok) return status;
                m_list_stage = 0;
                break;
            case 4:
                // A null shell carries nothing after its level of detail, so only the end of the
                // element remains. A collection reads its nested records and ends the shell there.
                if (m_subop2 & TKSH2_NULL) {
                    if ((status = ReadEndOfElement(tk)) != Ok) return status;
                    m_stage = -1;
                    return Ok;
                }
                if (m_subop2 & TKSH2_COLLECTION) {
                    if ((status = read_collection(tk)) != Ok) return status;
                    m_stage = -1;
                    return Ok;
                }
                // Every full shell read here starts with the raw-points scheme before the points
                // step.
                m_compression_scheme = TKSH_Raw_Points;
                break;
            case 5:
                if ((status = read_uncompressed_points(tk)) != Ok) return status;
                break;
            case 6: {
                if ((status = read_trivial_faces(tk)) != Ok) return status;
                // Indices are checked against the points: edge enumeration and every writer
                // index the vertex arrays with them.
                int faces = 0;
                if (m_flist_length > 0 &&
                    !check_faces(m_flist, m_flist_length, (m_subop & TKSH_TRISTRIPS) != 0, m_point_count, faces))
                    return tk.Error("invalid face list in TK_Shell::Read");
                // The face count from check_faces replaces the old one, and the per-face arrays
                // grow from the old count to the new.
                const int old = m_face_count;
                m_face_count = faces;
                if (grow_element_arrays(Element::Face, old, faces) != 0) return tk.Error();
                break;
            }
            case 7:
                if ((m_subop & TKSH_HAS_OPTIONALS) && (status = TK_Polyhedron::Read(tk)) != Ok) return status;
                // The log entry uses the index read in stage 2 and the level read in stage 3.
                if (tk.GetLogging() && tk.GetLoggingOptions(0x02) && !(m_subop & TKSH_FIRSTPASS)) {
                    char text[48];
                    std::snprintf(text, sizeof text, "[%d:%d]", m_index, m_lod);
                    tk.write_log(text);
                }
                break;
            case 8:
                if ((status = ReadEndOfElement(tk)) != Ok) return status;
                m_stage = -1;
                return Ok;
            case 40:
                // No end-of-element read follows, matching the bounding-only writer, which writes
                // no closing line.
                if ((status = read_bounding_only(tk)) != Ok) return status;
                m_stage = -1;
                return Ok;
            default:
                return tk.Error();
        }
        m_stage++;
    }
}

// ---------------------------------------------------------------------------------------
// Mesh

StreamStatus TK_Mesh::WriteHSX(BStreamFileToolkit& tk) {
    StreamStatus status;
    // A nested handler is written in place of the mesh and returns straight away, without this
    // record's indent scope.
    if (m_nested) {
        if ((status = m_nested->Write(tk)) != Ok) return status;
        m_stage = -1;
        return Ok;
    }
    hsx::IndentScope indent(tk);
    return hsx::steps(
        tk, m_stage, -1, nullptr,
        [&] {
            // Same global-quantization rule as the shell: below target 806, or without a world
            // box, the bit goes, and expanded goes with it if nothing else is left.
            if ((m_subop2 & TKSH2_GLOBAL_QUANTIZATION) && (tk.GetTargetVersion() < 806 || !tk.GetWorldBounding())) {
                m_subop2 &= static_cast<unsigned short>(~TKSH2_GLOBAL_QUANTIZATION);
                if (m_subop2 == 0) m_subop &= static_cast<unsigned char>(~TKSH_EXPANDED);
            }
            return WriteHSXOpcode(tk, 1);
        },
        [&] { return WriteTaggedHex(tk, "SubOptions", static_cast<unsigned int>(m_subop)); },
        [&] {
            if (!(m_subop & TKSH_EXPANDED)) return Ok;
            return WriteTaggedHex(tk, "SubOptions2", static_cast<unsigned int>(m_subop2));
        },
        [&] { return WriteTaggedValue(tk, "Rows", m_rows); }, [&] { return WriteTaggedValue(tk, "Columns", m_columns); },
        [&] {
            // The point count is rows × columns, so a 3 by 4 mesh writes 36 floats.
            if ((status = WriteTaggedValue(tk, "Points", static_cast<const float*>(m_points), 3 * m_rows * m_columns)) !=
                Ok)
                return status;
            // m_list_stage restarts for the optional-attribute list written in the next step.
            m_list_stage = 0;
            return Ok;
        },
        [&] {
            // The list stands at the level of the element's fields.
            if (!(m_subop & TKSH_HAS_OPTIONALS)) return Ok;
            return TK_Polyhedron::Write(tk);
        },
        [&] { return WriteHSXOpcode(tk, 1, true); },
        [&] {
            // With toolkit write flag 0x200 set, only tagging happens, when needs_tag asks.
            // Otherwise pending keys are always tagged, and the mesh is remembered for instancing
            // with its rows and columns as the two counts.
            if (tk.GetWriteFlags(0x200)) return needs_tag(tk) ? tk.tag_pending_keys(-1) : Ok;
            if ((status = tk.tag_pending_keys(-1)) != Ok) return status;
            remember_instance(tk, m_key, -1, m_rows, m_columns, m_attribute_state[0]);
            return Ok;
        });
}

StreamStatus TK_Mesh::ReadHSX(BStreamFileToolkit& tk) {
    StreamStatus status;
    // The mesh names the field a failed line was for; Pending passes unchanged.
    auto named = [&tk](StreamStatus s, const char* message) {
        return s == StreamStatus::Error ? tk.Error(message) : s;
    };
    return hsx::steps(
        tk, m_stage, -1, nullptr,
        [&] {
            // Files of version 100 or older carry no SubOptions line, so the mesh reads with no
            // option bits set.
            if (tk.GetFileVersion() <= 100) {
                m_subop = 0;
                return Ok;
            }
            return named(ReadTaggedHex(tk, "SubOptions", m_subop), "TK_Mesh::expected SubOptions: or its value not found");
        },
        [&] {
            if (!(m_subop & TKSH_EXPANDED)) return Ok;
            return ReadTaggedHex(tk, "SubOptions2", m_subop2);
        },
        [&] { return named(ReadTaggedValue(tk, "Rows", m_rows), "TK_Mesh::expected Rows: or its value not found"); },
        [&] {
            if ((status = ReadTaggedValue(tk, "Columns", m_columns)) != Ok)
                return named(status, "TK_Mesh::expected Columns: or its value not found");
            // The product is taken in 64 bits, so two large sides cannot wrap before the check
            // against TK_Max_Stream_Count; a negative side fails as well.
            const long long points = static_cast<long long>(m_rows) * m_columns;
            if (m_rows < 0 || m_columns < 0 || points > static_cast<long long>(TK_Max_Stream_Count))
                return tk.Error("bad Mesh Point count");
            // The points and faces are made once the coordinates have arrived.
            m_text_list_stage = 0;
            return Ok;
        },
        [&] {
            // The earlier check keeps this product within int range.
            const int points = m_rows * m_columns;
            if ((status = hsx::growing_list(*this, tk, "Points", 3 * points, m_text_list_stage, m_text_list_floats,
                                            hsx::parse_float_value)) != Ok)
                return status;
            const int old = m_face_count;
            // Each grid cell gives two triangles. A 3 by 4 mesh has (2·4 − 2) × (3 − 1) = 12
            // faces, and a mesh with no rows or no columns has none.
            m_face_count = (m_rows > 0 && m_columns > 0) ? (2 * m_columns - 2) * (m_rows - 1) : 0;
            // The float list is released whether or not the allocations succeed; the status is
            // returned only after that.
            status = grow_element_arrays(Element::Face, old, m_face_count) != 0 ||
                             set_points(points, points > 0 ? m_text_list_floats.data() : nullptr) != 0
                         ? tk.Error()
                         : Ok;
            std::vector<float>().swap(m_text_list_floats);
            if (status != Ok) return status;
            // m_list_stage restarts for the optional-attribute list read in the next step.
            m_list_stage = 0;
            return Ok;
        },
        [&] {
            if (!(m_subop & TKSH_HAS_OPTIONALS)) return Ok;
            return TK_Polyhedron::Read(tk);
        },
        [&] { return ReadEndOfElement(tk); });
}

// ---------------------------------------------------------------------------------------
// Multi-polyline

StreamStatus TK_PolyPolypoint::WriteHSX(BStreamFileToolkit& tk) {
    // Targets older than 702 get no element at all, and the call still returns Ok.
    if (tk.GetTargetVersion() < 702) return Ok;
    hsx::IndentScope indent(tk);
    StreamStatus status;
    return hsx::steps(
        tk, m_stage, -1, "internal error in TK_Status TK_PolyPolypoint::Write",
        [&] {
            if ((m_suboptions & TKPP_GLOBAL_QUANTIZATION) && (tk.GetTargetVersion() < 806 || !tk.GetWorldBounding()))
                m_suboptions &= static_cast<unsigned short>(~TKPP_GLOBAL_QUANTIZATION);
            // A single-primitive record gets one length, equal to the point count.
            if (m_suboptions & TKPP_ONE_PRIMITIVE_ONLY) {
                if (set_lengths(1) != 0) return tk.Error("memory allocation failed in TK_PolyPolypoint::Write");
                m_lengths[0] = m_point_count;
            }
            // The lengths must cover the points exactly: the reader follows them.
            long long sum = 0;
            // The lengths must be non-negative and must sum to the point count. With 5 points,
            // lengths 2 and 3 pass, while 2 and 2 are refused.
            for (int k = 0; k < m_primitive_count; ++k) {
                if (m_lengths[k] < 0) return tk.Error("invalid data in TK_PolyPolypoint: negative length");
                sum += m_lengths[k];
            }
            if (m_primitive_count > 0 && sum != m_point_count)
                return tk.Error("invalid data in TK_PolyPolypoint: sum of lengths should be equal to the point count");
            // The per-axis bits are cleared before find_shared_coordinates and
            // keep_points_readable run, and those two run only when there are primitives.
            m_suboptions &= static_cast<unsigned short>(~(TKPP_X_2D_MASK | TKPP_Y_2D_MASK | TKPP_Z_2D_MASK));
            if (m_primitive_count > 0) {
                find_shared_coordinates();
                keep_points_readable(tk);
            }
            // The number of floats the Points line carries is set here, before mangle runs on the
            // points.
            if ((status = figure_m_points_num_floats(tk)) != Ok) return status;
            // The text always carries the points raw.
            m_compression_scheme = Scheme_Raw;
            return mangle(tk);
        },
        [&] { return WriteHSXOpcode(tk, m_primitive_count); },
        [&] { return WriteTaggedValue(tk, "Suboptions", m_suboptions); },
        [&] { return WriteTaggedValue(tk, "Point_Count", m_point_count); },
        [&] {
            // Primitive_Count appears only with its option bit. Without it, the reader counts the
            // lengths as they arrive.
            if (!(m_suboptions & TKPP_EXPLICIT_PRIMITIVE_COUNT)) return Ok;
            return WriteTaggedValue(tk, "Primitive_Count", m_primitive_count);
        },
        [&] {
            // One primitive writes no Length line; the reader rebuilds that single length from
            // Point_Count.
            if (m_suboptions & TKPP_ONE_PRIMITIVE_ONLY) return Ok;
            return WriteTaggedValue(tk, "Length", static_cast<const int*>(m_lengths), m_primitive_count);
        },
        [&] {
            // The Compression_Scheme line appears only with the compressed bit, and its value is
            // always the raw scheme set above.
            if (!(m_suboptions & TKPP_COMPRESSED)) return Ok;
            return WriteTaggedValue(tk, "Compression_Scheme", static_cast<int>(m_compression_scheme));
        },
        [&] { return WriteTaggedValue(tk, "Points", static_cast<const float*>(m_points), m_points_num_floats); },
        [&] { return WriteHSXOpcode(tk, 1, true); },
        [&] { return needs_tag(tk) ? tk.tag_pending_keys(-1) : Ok; });
}

StreamStatus TK_PolyPolypoint::ReadHSX(BStreamFileToolkit& tk) {
    StreamStatus status;
    return hsx::steps(
        tk, m_stage, -1, "internal error in TK_PolyPolypoint::Read",
        [&] {
            if ((status = ReadTaggedValue(tk, "Suboptions", m_suboptions)) != Ok) return status;
            // Each axis with a nonzero axis code removes one dimension, so one flattened axis
            // leaves 2.
            m_dimensions = 3;
            for (int a = 0; a < 3; ++a)
                if (axis_code(a) != 0) --m_dimensions;
            return Ok;
        },
        [&] {
            if ((status = ReadTaggedValue(tk, "Point_Count", m_point_count)) != Ok) return status;
            if ((status = check_stream_count(
                     tk, m_point_count, "invalid data in TK_PolyPolypoint: sum of lengths should be equal to the point count")) !=
                Ok) {
                // A failed check zeroes the point count, so no later step runs with the rejected
                // value.
                m_point_count = 0;
                return status;
            }
            // The count, running sum and token substage restart before the lengths are read.
            m_primitive_count = 0;
            m_lengths_sum = 0;
            m_substage = 0;
            return Ok;
        },
        [&] {
            // One primitive has no Length line: its single length is the point count, and the sum
            // matches at once.
            if (m_suboptions & TKPP_ONE_PRIMITIVE_ONLY) {
                if (!grow_lengths(1)) return tk.Error("memory allocation failed in TK_PolyPolypoint::Read");
                m_lengths[0] = m_point_count;
                m_primitive_count = 1;
                m_lengths_sum = m_point_count;
                return Ok;
            }
            // The explicit count is checked before it sizes the list of lengths gathered in the
            // next step.
            if (m_suboptions & TKPP_EXPLICIT_PRIMITIVE_COUNT) {
                if ((status = ReadTaggedValue(tk, "Primitive_Count", m_int)) != Ok) return status;
                if ((status = check_stream_count(tk, m_int, "memory allocation failed in TK_PolyPolypoint::Read")) != Ok)
                    return status;
                // The lengths are made once they have arrived.
                m_text_list_stage = 0;
            }
            return Ok;
        },
        [&] {
            // A single primitive has no Length line: its length is the point count.
            if (m_suboptions & TKPP_ONE_PRIMITIVE_ONLY) return Ok;
            // With an explicit count, the lengths are gathered as a list, installed with
            // set_lengths, and then summed.
            if (m_suboptions & TKPP_EXPLICIT_PRIMITIVE_COUNT) {
                if ((status = hsx::growing_list(*this, tk, "Length", m_int, m_text_list_stage, m_text_list_ints,
                                                hsx::parse_int_value)) != Ok)
                    return status;
                const bool made = set_lengths(m_int, m_text_list_ints.data()) == 0;
                std::vector<int>().swap(m_text_list_ints);
                if (!made) return tk.Error("memory allocation failed in TK_PolyPolypoint::Read");
                // Summed in 64 bits: lengths near the int limit must not wrap back to the count.
                long long sum = 0;
                // The loop stops once the sum passes the point count, and an excess sum is stored
                // as -1 so the later equality test fails. With 5 points, lengths 3 and 4 stop at 7
                // and store -1.
                for (int k = 0; k < m_primitive_count && sum <= m_point_count; ++k) {
                    if (m_lengths[k] < 0) return tk.Error("invalid data in TK_PolyPolypoint: negative length");
                    sum += m_lengths[k];
                }
                m_lengths_sum = sum > m_point_count ? -1 : static_cast<int>(sum);
                return Ok;
            }
            // Without a count the line is read value by value, up to the one that carries
            // the closing quote.
            while (m_substage != 3) {
                // Substage 0 skips layout, 1 reads and checks the tag, 2 reads values, and 3 means
                // the closing value has been seen.
                if (m_substage == 0) {
                    if ((status = SkipLayoutChars(tk)) != Ok) return status;
                    m_substage = 1;
                }
                if ((status = ReadTextToken(tk)) != Ok) return status;
                char* token = m_ascii_buffer;
                if (m_substage == 1) {
                    // A leading bracket and everything from the first closing bracket on are
                    // stripped before the tag is compared.
                    if (token[0] == '<') ++token;
                    token[std::strcspn(token, ">")] = '\0';
                    if (std::strcmp(token, "Length") != 0) return tk.Error("expected Length not found");
                    m_substage = 2;
                    continue;
                }
                const bool opening = token[0] == '"';
                if (opening) ++token;
                size_t length = std::strlen(token);
                // A value token ends the list when it ends in a quote, or when it was a lone
                // opening quote. "2 3" arrives as the tokens "2 and 3", giving lengths 2 and 3 and
                // closing on the second.
                const bool closing = (length > 0 && token[length - 1] == '"') || (opening && length == 0);
                if (length > 0 && token[length - 1] == '"') token[--length] = '\0';
                if (length > 0) {
                    long long value = 0;
                    if (!hsx::parse_integer(token, value)) return tk.Error();
                    if (value < 0) return tk.Error("invalid data in TK_PolyPolypoint: negative length");
                    // Each value is checked alone and with the running sum against the point
                    // count, so the int sum never passes it and the narrowing casts keep the
                    // value.
                    if (value > m_point_count || m_lengths_sum + value > m_point_count)
                        return tk.Error("invalid data in TK_PolyPolypoint: sum of lengths should be equal to the point count");
                    // The lengths array grows by one for each value read.
                    if (!grow_lengths(m_primitive_count + 1))
                        return tk.Error("memory allocation failed in TK_PolyPolypoint::Read");
                    m_lengths[m_primitive_count++] = static_cast<int>(value);
                    m_lengths_sum += static_cast<int>(value);
                }
                if (closing) m_substage = 3;
            }
            // The closing tag and the rest of its line.
            if ((status = ReadTextLine(tk)) != Ok) return status;
            m_substage = 0;
            return Ok;
        },
        [&] {
            // The walks over the points follow the lengths: they must cover them exactly.
            if (m_lengths_sum != m_point_count)
                return tk.Error("invalid data in TK_PolyPolypoint: sum of lengths should be equal to the point count");
            // With the sum matching, the number of floats the Points line must carry is worked out
            // from the options and the point count.
            if ((status = figure_m_points_num_floats(tk)) != Ok) return status;
            // At most three floats per point are accepted; a larger figure would overrun the point
            // array that set_points makes.
            if (m_points_num_floats > 3LL * m_point_count)
                return tk.Error("invalid data in TK_PolyPolypoint: sum of lengths should be equal to the point count");
            return check_unbacked_points(tk);
        },
        [&] {
            // The scheme value is read into m_int and not kept; the points are always taken as
            // raw.
            if ((m_suboptions & TKPP_COMPRESSED) && (status = ReadTaggedValue(tk, "Compression_Scheme", m_int)) != Ok)
                return status;
            m_compression_scheme = Scheme_Raw;
            // The points are made once their values have arrived.
            m_text_list_stage = 0;
            return Ok;
        },
        [&] {
            if ((status = hsx::growing_list(*this, tk, "Points", m_points_num_floats, m_text_list_stage, m_text_list_floats,
                                            hsx::parse_float_value)) != Ok)
                return status;
            // set_points makes storage for m_point_count points, and the gathered floats are
            // copied in only when it succeeds and there are floats to copy.
            const bool made = set_points(m_point_count) == 0;
            if (made && m_points_num_floats > 0)
                std::memcpy(m_points, m_text_list_floats.data(), sizeof(float) * static_cast<size_t>(m_points_num_floats));
            std::vector<float>().swap(m_text_list_floats);
            if (!made) return tk.Error("memory allocation failed in TK_PolyPolypoint::Read");
            // Unmangling reads nothing: it completes or fails.
            return unmangle(tk);
        },
        [&] { return ReadEndOfElement(tk); });
}
