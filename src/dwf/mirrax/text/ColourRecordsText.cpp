// Text form of the colour records: material colours, plain colours, colours by value and
// by index, and the colour map.
#include <cstdio>
#include <cstring>

#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/ColourRecords.h"
#include "dwf/mirrax/text/HSXText.h"

namespace {

constexpr StreamStatus Ok = StreamStatus::Ok;

// The geometry mask travels as up to four one-byte pieces, each behind the marker bit of the
// piece before it (0x80, 0x8000, 0x800000). piece counts the pieces done.
const unsigned int k_piece_marker[4] = {0, 0x80, 0x8000, 0x800000};

// Writes piece 0 always, and each later piece k only when bit k_piece_marker[k] of mask is set.
// Example: mask 0xA5 writes 0xA5, then finds 0x80 set and writes piece 1 as 0x00; 0x8000 and
// 0x800000 are clear, so two lines in all.
StreamStatus write_mask_pieces(BBaseOpcodeHandler& h, BStreamFileToolkit& tk, unsigned int mask,
                               const char* const tags[4], int& piece) {
    // piece belongs to the caller, so when a write returns a non-Ok status the next call resumes
    // at that same piece instead of repeating earlier lines.
    for (; piece < 4; ++piece) {
        if (piece > 0 && !(mask & k_piece_marker[piece])) continue;
        StreamStatus status = h.WriteTaggedHex(tk, tags[piece], (mask >> (8 * piece)) & 0xFF);
        if (status != Ok) return status;
    }
    // Reset on success so the caller's counter is ready for its next use.
    piece = 0;
    return Ok;
}

StreamStatus read_mask_pieces(BBaseOpcodeHandler& h, BStreamFileToolkit& tk, int& mask,
                              const char* const tags[4], int& piece, unsigned char& byte) {
    for (; piece < 4; ++piece) {
        StreamStatus status;
        if (piece == 0) {
            // The first line is read into the whole word.
            if ((status = h.ReadTaggedHex(tk, tags[0], mask)) != Ok) return status;
            continue;
        }
        if (!(static_cast<unsigned int>(mask) & k_piece_marker[piece])) continue;
        if ((status = h.ReadTaggedHex(tk, tags[piece], byte)) != Ok) return status;
        // Each later piece is read as one byte and ORed in at 8 * piece bits, so piece 2 lands in
        // bits 16 to 23.
        mask = static_cast<int>(static_cast<unsigned int>(mask) | (static_cast<unsigned int>(byte) << (8 * piece)));
    }
    piece = 0;
    return Ok;
}

// Plain colour records tag every piece Mask, while TK_Color gives each piece its own tag. A reader
// must use the same table as the writer.
const char* const k_mask_tags[4] = {"Mask", "Mask", "Mask", "Mask"};
const char* const k_color_mask_tags[4] = {"Mask", "Extended_Mask", "Extended_Colors", "Extended2"};

// A record of a mask and one value line: Color_By_Index, Color_By_FIndex, Color_RGB.
template <typename WriteValue>
StreamStatus write_masked_record(BBaseOpcodeHandler& h, BStreamFileToolkit& tk, int& stage, int& piece,
                                 int mask, WriteValue write_value) {
    hsx::IndentScope indent(tk);
    StreamStatus status;
    switch (stage) {
        case 0:
            if ((status = h.WriteHSXOpcode(tk, 1)) != Ok) return status;
            // piece is zeroed with the opening line, so mask writing starts from piece 0.
            piece = 0;
            ++stage;
            [[fallthrough]];
        case 1:
            if ((status = write_mask_pieces(h, tk, static_cast<unsigned int>(mask), k_mask_tags, piece)) != Ok)
                return status;
            ++stage;
            [[fallthrough]];
        case 2:
            if ((status = write_value(0)) != Ok) return status;
            ++stage;
            [[fallthrough]];
        case 3:
            if ((status = write_value(1)) != Ok) return status;
            ++stage;
            [[fallthrough]];
        case 4:
            if ((status = h.WriteHSXOpcode(tk, 1, true)) != Ok) return status;
            stage = -1;
            return Ok;
        default:
            // Any other stage, including -1 after a finished record, is an error.
            return tk.Error();
    }
}

// The reader has no opening-line stage, so its stages are the writer's minus one: 0 mask pieces, 1
// and 2 value lines, 3 end of element.
template <typename ReadValue>
StreamStatus read_masked_record(BBaseOpcodeHandler& h, BStreamFileToolkit& tk, int& stage, int& piece,
                                int& mask, unsigned char& byte, ReadValue read_value) {
    StreamStatus status;
    switch (stage) {
        case 0:
            if ((status = read_mask_pieces(h, tk, mask, k_mask_tags, piece, byte)) != Ok) return status;
            ++stage;
            [[fallthrough]];
        case 1:
            if ((status = read_value(0)) != Ok) return status;
            ++stage;
            [[fallthrough]];
        case 2:
            if ((status = read_value(1)) != Ok) return status;
            ++stage;
            [[fallthrough]];
        case 3:
            if ((status = h.ReadEndOfElement(tk)) != Ok) return status;
            stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

}  // namespace

// ---------------------------------------------------------------- TK_Color_By_Index

TK_Status TK_Color_By_Index::WriteHSX(BStreamFileToolkit& tk) {
    // Only the 8-bit and 16-bit index opcodes are accepted, checked before anything is written.
    if (m_stage == 0 && m_opcode != TKE_Color_By_Index && m_opcode != TKE_Color_By_Index_16)
        return tk.Error();
    return write_masked_record(*this, tk, m_stage, m_progress, geometry_mask, [&](int line) {
        if (line != 0) return Ok;
        StreamStatus status = WriteTaggedValue(tk, "Index", Index);
        // The record keeps what its opcode carries: the low 8 or 16 bits.
        if (status == Ok) Index &= m_opcode == TKE_Color_By_Index ? 0xFF : 0xFFFF;
        return status;
    });
}

TK_Status TK_Color_By_Index::ReadHSX(BStreamFileToolkit& tk) {
    return read_masked_record(*this, tk, m_stage, m_progress, geometry_mask, m_byte, [&](int line) {
        if (line != 0) return Ok;
        // On read the opcode is checked only when the Index line comes due, after the mask pieces
        // are in.
        if (m_opcode != TKE_Color_By_Index && m_opcode != TKE_Color_By_Index_16) return tk.Error();
        return ReadTaggedValue(tk, "Index", Index);
    });
}

// ---------------------------------------------------------------- TK_Color_By_FIndex

TK_Status TK_Color_By_FIndex::WriteHSX(BStreamFileToolkit& tk) {
    return write_masked_record(*this, tk, m_stage, m_progress, geometry_mask, [&](int line) {
        return line == 0 ? WriteTaggedValue(tk, "Index", Index) : Ok;
    });
}

TK_Status TK_Color_By_FIndex::ReadHSX(BStreamFileToolkit& tk) {
    return read_masked_record(*this, tk, m_stage, m_progress, geometry_mask, m_byte, [&](int line) {
        return line == 0 ? ReadTaggedValue(tk, "Index", Index) : Ok;
    });
}

// ---------------------------------------------------------------- TK_Color_By_Value

TK_Status TK_Color_By_Value::WriteHSX(BStreamFileToolkit& tk) {
    return write_masked_record(*this, tk, m_stage, m_progress, geometry_mask, [&](int line) {
        return line == 0 ? WriteTaggedValue(tk, "Space", Space) : WriteTaggedValue(tk, "Value", Value, 3);
    });
}

TK_Status TK_Color_By_Value::ReadHSX(BStreamFileToolkit& tk) {
    return read_masked_record(*this, tk, m_stage, m_progress, geometry_mask, m_byte, [&](int line) {
        return line == 0 ? ReadTaggedValue(tk, "Space", Space) : ReadTaggedValue(tk, "Value", Value, 3);
    });
}

// ---------------------------------------------------------------- TK_Color_RGB

TK_Status TK_Color_RGB::WriteHSX(BStreamFileToolkit& tk) {
    return write_masked_record(*this, tk, m_stage, m_progress, geometry_mask, [&](int line) {
        return line == 0 ? WriteTaggedValue(tk, "RGB", RGB, 3) : Ok;
    });
}

TK_Status TK_Color_RGB::ReadHSX(BStreamFileToolkit& tk) {
    return read_masked_record(*this, tk, m_stage, m_progress, geometry_mask, m_byte, [&](int line) {
        return line == 0 ? ReadTaggedValue(tk, "RGB", RGB, 3) : Ok;
    });
}

// ---------------------------------------------------------------- TK_Color_Map

TK_Status TK_Color_Map::WriteHSX(BStreamFileToolkit& tk) {
    hsx::IndentScope indent(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            // The text form carries the map only as colour values: a text map would be lost.
            if (Format != 0) return tk.Error("String Color Maps have no text form");
            // Length must lie in 0 to Max_Values before the opening line goes out.
            if (Length < 0 || Length > Max_Values) return tk.Error("bad Color Map length");
            if ((status = WriteHSXOpcode(tk, 1)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 1:
            if ((status = WriteTaggedValue(tk, "Format", Format)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 2:
            if ((status = WriteTaggedValue(tk, "Length", Length)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 3:
            // Values goes out as one run of 3 * Length floats from its first row, three per
            // colour, so Length 2 writes six floats.
            if ((status = WriteTaggedValue(tk, "Values", &Values[0][0], 3 * Length)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 4:
            if ((status = WriteHSXOpcode(tk, 1, true)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

// Reading starts after the opening line, at Format. Stages run 0 Format, 1 Length, 2 Values, 3 end
// of element.
TK_Status TK_Color_Map::ReadHSX(BStreamFileToolkit& tk) {
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = ReadTaggedValue(tk, "Format", Format)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 1: {
            // The count is read into m_text_ints[0] and copied to Length only after the check, so
            // a rejected count never reaches Length.
            int& length = m_text_ints[0];
            if ((status = ReadTaggedValue(tk, "Length", length)) != Ok) return status;
            // Values holds 256 colours; a longer map would run past it.
            if ((status = check_stream_count(tk, length, "bad Color Map length", Max_Values)) != Ok)
                return status;
            Length = length;
            ++m_stage;
        }
            [[fallthrough]];
        case 2:
            if ((status = ReadTaggedValue(tk, "Values", &Values[0][0], 3 * Length)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 3:
            if ((status = ReadEndOfElement(tk)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

// ---------------------------------------------------------------- TK_Color

namespace {

// The three tables are indexed by channel number 0 to 4, the same number whose bit 1 << i marks
// the channel in the channel word.
const char* const k_channel_names[5] = {"diffuse", "specular", "mirror", "transmission", "emission"};
const char* const k_channel_name_tags[5] = {"Diffuse_Name", "Specular_Name", "Mirror_Name",
                                            "Transmission_Name", "Emission_Name"};
const char* const k_channel_rgb_tags[5] = {"Diffuse_RGB", "Specular_RGB", "Mirror_RGB",
                                           "Transmission_RGB", "Emission_RGB"};

// A null name counts as length 0.
int name_length(const char* name) { return name ? static_cast<int>(std::strlen(name)) : 0; }

}  // namespace

// Stages: 0 opening line, 1 mask pieces, 2 channel pieces, 3 to 7 the five colour channels
// (m_progress 0 before the Length line, 1 before the name or colour line), 8 gloss, 9 index,
// 10 and 11 environment and bump (m_progress as for the channels), 12 closing line.
TK_Status TK_Color::WriteHSX(BStreamFileToolkit& tk) {
    hsx::IndentScope indent(tk);
    StreamStatus status;
    // Environment and bump are reached as named[m_stage - 10] in stages 10 and 11.
    Channel* const named[2] = {&environment, &bump};
    switch (m_stage) {
        case 0: {
            // Refuse over-long names before any line is written.
            for (int i = 1; i < 5; ++i) {
                const Channel* c = colour_channel(i);
                // Only channels whose bit is set are checked, so an over-long name in an unused
                // channel does not stop the write.
                if ((channels & (1 << i)) && name_length(c->name) > 255) {
                    char message[64];
                    // The 64-byte buffer holds the longest channel name with this text, and
                    // snprintf truncates rather than overruns.
                    std::snprintf(message, sizeof message, ">255 %s texture not yet supported", k_channel_names[i]);
                    return tk.Error(message);
                }
            }
            if ((channels & Environment) && name_length(environment.name) > 255)
                return tk.Error(">255 environment texture not yet supported");
            if ((channels & Bump) && name_length(bump.name) > 255)
                return tk.Error(">255 bump texture not yet supported");
            // Later stages test these copies, not geometry_mask and channels, so every line
            // follows what was decided here.
            m_mask_written = geometry_mask;
            // The high byte of the channel word travels only behind its marker.
            m_channels_written = channels & 0xFFFF;
            // Example: channels 0x10103 becomes 0x0103 after the 16-bit cut. Its high byte 0x01 is
            // non-zero, so Extended is added, and stage 2 writes a Channels_Extended line of 0x01
            // after the Channels line.
            if (m_channels_written & 0xFF00) m_channels_written |= Extended;
            if ((status = WriteHSXOpcode(tk, 1)) != Ok) return status;
            m_progress = 0;
            ++m_stage;
        }
            [[fallthrough]];
        case 1:
            if ((status = write_mask_pieces(*this, tk, static_cast<unsigned int>(m_mask_written),
                                            k_color_mask_tags, m_progress)) != Ok)
                return status;
            ++m_stage;
            [[fallthrough]];
        case 2:
            // m_progress records that the Channels line is out, so a resume writes only
            // Channels_Extended.
            if (m_progress == 0) {
                if ((status = WriteTaggedHex(tk, "Channels", m_channels_written & 0xFF)) != Ok) return status;
                m_progress = 1;
            }
            if ((m_channels_written & Extended) &&
                (status = WriteTaggedHex(tk, "Channels_Extended", (m_channels_written >> 8) & 0xFF)) != Ok)
                return status;
            m_progress = 0;
            ++m_stage;
            [[fallthrough]];
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
            // Stages 3 to 7 walk the five colour channels in order. m_stage moves on per channel,
            // so a pause resumes in the channel it stopped in, and m_progress tells whether its
            // Length line is already out.
            while (m_stage <= 7) {
                const int which = m_stage - 3;
                Channel& c = *colour_channel(which);
                if (m_channels_written & (1 << which)) {
                    const int length = name_length(c.name);
                    if (m_progress == 0) {
                        if ((status = WriteTaggedValue(tk, "Length", length)) != Ok) return status;
                        m_progress = 1;
                    }
                    // A positive name length sends the texture name, and length 0 sends the
                    // channel's three RGB floats instead. The reader makes the same choice from
                    // the Length it reads.
                    status = length > 0 ? WriteTaggedValue(tk, k_channel_name_tags[which], c.name, length)
                                        : WriteTaggedValue(tk, k_channel_rgb_tags[which], c.RGB, 3);
                    if (status != Ok) return status;
                    m_progress = 0;
                }
                ++m_stage;
            }
            [[fallthrough]];
        case 8:
            // The Gloss and Index lines appear only with their bits set in the written channel
            // word.
            if ((m_channels_written & Gloss_Bit) && (status = WriteTaggedValue(tk, "Gloss", Gloss)) != Ok)
                return status;
            ++m_stage;
            [[fallthrough]];
        case 9:
            if ((m_channels_written & Index_Bit) && (status = WriteTaggedValue(tk, "Index", Index)) != Ok)
                return status;
            ++m_stage;
            [[fallthrough]];
        case 10:
        case 11:
            while (m_stage <= 11) {
                Channel& c = *named[m_stage - 10];
                const int bit = m_stage == 10 ? Environment : Bump;
                if (m_channels_written & bit) {
                    // A texture channel without a name travels as an empty name.
                    const int length = name_length(c.name);
                    if (m_progress == 0) {
                        if ((status = WriteTaggedValue(tk, "Length", length)) != Ok) return status;
                        m_progress = 1;
                    }
                    // Unlike the colour channels, environment and bump always write a name line,
                    // even when Length is 0.
                    if ((status = WriteTaggedValue(tk, m_stage == 10 ? "Environment" : "Bump", c.name, length)) != Ok)
                        return status;
                    m_progress = 0;
                }
                ++m_stage;
            }
            [[fallthrough]];
        case 12:
            if ((status = WriteHSXOpcode(tk, 1, true)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Color::ReadHSX(BStreamFileToolkit& tk) {
    StreamStatus status;
    Channel* const named[2] = {&environment, &bump};
    switch (m_stage) {
        case 0:
            // The opening line is not read here, so stage 0 only resets m_progress and moves on to
            // the mask pieces.
            m_stage = 1;
            m_progress = 0;
            [[fallthrough]];
        case 1:
            // The mask is built straight into geometry_mask, with m_byte holding each later piece.
            if ((status = read_mask_pieces(*this, tk, geometry_mask, k_color_mask_tags, m_progress, m_byte)) != Ok)
                return status;
            ++m_stage;
            [[fallthrough]];
        case 2:
            if (m_progress == 0) {
                if ((status = ReadTaggedHex(tk, "Channels", channels)) != Ok) return status;
                m_progress = 1;
            }
            // The Extended bit is tested in the low byte just read. When it is set, the next line
            // is the high byte, so a value of 0x01 becomes bit 8 of channels.
            if (channels & Extended) {
                unsigned char& high = m_byte;
                if ((status = ReadTaggedHex(tk, "Channels_Extended", high)) != Ok) return status;
                channels |= high << 8;
            }
            m_progress = 0;
            ++m_stage;
            [[fallthrough]];
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
            while (m_stage <= 7) {
                const int which = m_stage - 3;
                Channel& c = *colour_channel(which);
                if (channels & (1 << which)) {
                    if (m_progress == 0) {
                        // The Length line is read once per channel, and its value is kept in
                        // m_length. A resume with m_progress 1 then goes straight to the name or
                        // RGB line.
                        int& length = m_text_ints[0];
                        if ((status = ReadTaggedValue(tk, "Length", length)) != Ok) return status;
                        if ((status = check_stream_count(tk, length, "bad Color texture length")) != Ok)
                            return status;
                        m_length = static_cast<unsigned int>(length);
                        // A positive length sizes the name buffer, and 0 clears the name, which
                        // makes the next line the RGB one.
                        if (length > 0) {
                            if (!set_channel_name_length(c, length, -1))
                                return tk.Error("memory allocation failure in TK_Color::Read");
                        } else {
                            set_channel_name(c, nullptr, -1);
                        }
                        m_progress = 1;
                    }
                    status = m_length > 0
                                 ? ReadTaggedValue(tk, k_channel_name_tags[which], c.name, static_cast<int>(m_length))
                                 : ReadTaggedValue(tk, k_channel_rgb_tags[which], c.RGB, 3);
                    if (status != Ok) return status;
                    m_progress = 0;
                }
                ++m_stage;
            }
            [[fallthrough]];
        case 8:
            if ((channels & Gloss_Bit) && (status = ReadTaggedValue(tk, "Gloss", Gloss)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 9:
            if ((channels & Index_Bit) && (status = ReadTaggedValue(tk, "Index", Index)) != Ok) return status;
            ++m_stage;
            [[fallthrough]];
        case 10:
        case 11:
            while (m_stage <= 11) {
                Channel& c = *named[m_stage - 10];
                const int bit = m_stage == 10 ? Environment : Bump;
                if (channels & bit) {
                    if (m_progress == 0) {
                        int& length = m_text_ints[0];
                        if ((status = ReadTaggedValue(tk, "Length", length)) != Ok) return status;
                        if ((status = check_stream_count(tk, length, "bad Color texture length")) != Ok)
                            return status;
                        m_length = static_cast<unsigned int>(length);
                        // For environment and bump the buffer is sized even for length 0, since a
                        // name line always follows.
                        if (!set_channel_name_length(c, length, -1))
                            return tk.Error("memory allocation failure in TK_Color::Read");
                        m_progress = 1;
                    }
                    if ((status = ReadTaggedValue(tk, m_stage == 10 ? "Environment" : "Bump", c.name,
                                                  static_cast<int>(m_length))) != Ok)
                        return status;
                    m_progress = 0;
                }
                ++m_stage;
            }
            [[fallthrough]];
        case 12:
            if ((status = ReadEndOfElement(tk)) != Ok) return status;
            // After the end of element is read m_stage is -1, so a further call falls to the
            // default error.
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}
