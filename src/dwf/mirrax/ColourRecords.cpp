/*
 * Serializes the colour attribute records. These are the full material record (five
 * colour-or-texture channels, gloss, index, and environment and bump names), plain RGB, colour by
 * value, colour by one- or two-byte index, TK_Color_By_FIndex's Index, and the colour map of RGB
 * triples or text. Every record except the map begins with a geometry mask sent as one to four
 * bytes, and each later byte is announced by a marker bit in the byte before it. Write and Read
 * are resumable stage machines on m_stage, with m_progress for steps inside a field. Write has an
 * extra leading stage for the opcode, so its stage numbers run one above Read's.
 */
#include "dwf/mirrax/ColourRecords.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "dwf/mirrax/ArrayReading.h"
#include "dwf/mirrax/AttributeSupport.h"
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/RecordSupport.h"

using tk_attr::byte_to_colour;
using tk_attr::colour_to_byte;

namespace {

constexpr StreamStatus Ok = StreamStatus::Ok;

// Streams below 1550 cannot carry this geometry kind.
constexpr int Geometry_Bit_1550 = 0x200000;

// True when byte part (0..3) of a geometry mask is on the stream. Each part is announced
// by the marker of the part before it, so a marker without its predecessors is ignored
// rather than producing a byte the reader would not expect.
bool mask_part_present(int mask, int part) {
    // Part 0 has no predecessors and is always present. Example: in 0x0201 the 0x80 marker is
    // clear, so part 1 is absent and its 0x02 never reaches the stream. In 0x0381 part 1 is
    // present, but part 2 also needs 0x8000 and is absent.
    for (int k = 1; k <= part; ++k)
        if (!(mask & (0x80 << (8 * (k - 1))))) return false;
    return true;
}

StreamStatus put_mask_part(BBaseOpcodeHandler& h, BStreamFileToolkit& tk, int mask, int part) {
    if (!mask_part_present(mask, part)) return Ok;
    // The shift is done on the unsigned value so a mask with its top bit set is not shifted as a
    // negative int.
    return h.PutData(tk, static_cast<unsigned char>((static_cast<unsigned int>(mask) >> (8 * part)) & 0xFF));
}

StreamStatus get_mask_part(BBaseOpcodeHandler& h, BStreamFileToolkit& tk, int& mask, int part) {
    // Presence is judged on the mask read so far, so each byte decides whether the next one
    // follows. Part 0 replaces the whole mask, dropping whatever the handler held. Example: bytes
    // 0x85 then 0x03 give 0x0385, which lacks 0x8000, so parts 2 and 3 are skipped without
    // reading.
    if (part > 0 && !mask_part_present(mask, part)) return Ok;
    unsigned char b = 0;
    StreamStatus status = h.GetData(tk, b);
    if (status != Ok) return status;
    if (part == 0)
        mask = b;
    else
        mask = static_cast<int>(static_cast<unsigned int>(mask) | (static_cast<unsigned int>(b) << (8 * part)));
    return Ok;
}

// Writes the mask parts still due. The stage counts the parts from first (first + 3 is
// the last), so a pause resumes at the part it stopped on.
StreamStatus put_mask_parts(BBaseOpcodeHandler& h, BStreamFileToolkit& tk, int mask, int& stage, int first) {
    // Absent parts still advance the stage. The loop ends with stage at first + 4, which is the
    // case label of the field after the mask: 5 in each Write (first 1, after the opcode) and 4 in
    // each Read (first 0).
    for (; stage < first + 4; ++stage) {
        StreamStatus status = put_mask_part(h, tk, mask, stage - first);
        if (status != Ok) return status;
    }
    return Ok;
}

// Reads the mask parts still due, counted by the stage as for put_mask_parts.
StreamStatus get_mask_parts(BBaseOpcodeHandler& h, BStreamFileToolkit& tk, int& mask, int& stage, int first) {
    for (; stage < first + 4; ++stage) {
        StreamStatus status = get_mask_part(h, tk, mask, stage - first);
        if (status != Ok) return status;
    }
    return Ok;
}

// The shared version rule of the colour records: kinds the target cannot carry are
// dropped from the handler; false when nothing is left to write.
bool prepare_geometry_mask(BStreamFileToolkit& tk, int& mask) {
    // The record's own mask is changed here. A false return makes each Write return Ok at stage 0
    // with no byte written.
    if (tk.GetTargetVersion() < 1550) mask &= ~Geometry_Bit_1550;
    return mask != 0;
}

void put_rgb_bytes(const float rgb[3], unsigned char out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = colour_to_byte(rgb[i]);
}

void get_rgb_bytes(const unsigned char in[3], float rgb[3]) {
    for (int i = 0; i < 3; ++i) rgb[i] = byte_to_colour(in[i]);
}

using tk_record::clone_into;

// Names of the five colour-or-texture channels, in stream order, for error texts.
const char* const Channel_Names[5] = {"diffuse", "specular", "mirror", "transmission", "emission"};

}  // namespace

// ---------------------------------------------------------------------------------------
// TK_Color

TK_Color::TK_Color() : BBaseOpcodeHandler(TKE_Color) {}

// The mask goes through SetGeometryMask, so its marker bits are rebuilt from the other record's
// bits rather than copied. Names are copied with bit -1, which leaves channels alone until the
// assignment below.
TK_Color::TK_Color(const TK_Color& other) : BBaseOpcodeHandler(TKE_Color) {
    SetGeometryMask(other.geometry_mask);
    const Channel* from[7] = {&other.diffuse, &other.specular, &other.mirror, &other.transmission,
                              &other.emission, &other.environment, &other.bump};
    Channel* to[7] = {&diffuse, &specular, &mirror, &transmission, &emission, &environment, &bump};
    for (int i = 0; i < 7; ++i) {
        std::memcpy(to[i]->RGB, from[i]->RGB, sizeof to[i]->RGB);
        if (from[i]->name) set_channel_name(*to[i], from[i]->name, -1);
    }
    Gloss = other.Gloss;
    Index = other.Index;
    channels = other.channels;
    // Any channel bit above the low byte forces Extended, so the copy always announces its second
    // channel byte.
    if (channels & ~0xFF) channels |= Extended;
}

TK_Color::~TK_Color() {
    Channel* all[7] = {&diffuse, &specular, &mirror, &transmission, &emission, &environment, &bump};
    for (Channel* c : all) delete[] c->name;
}

// Names, mask and channel bits are cleared; RGB values, Gloss and Index keep their last values.
void TK_Color::Reset() {
    geometry_mask = 0;
    channels = 0;
    Channel* all[7] = {&diffuse, &specular, &mirror, &transmission, &emission, &environment, &bump};
    for (Channel* c : all) {
        delete[] c->name;
        c->name = nullptr;
    }
    m_length = 0;
    BBaseOpcodeHandler::Reset();
}

// Keeps the low seven bits of each of the lower three bytes plus bit 0x01000000, then sets each
// marker whose higher bytes hold anything; markers passed in by the caller are recomputed.
// Example: 0x200000 becomes 0x208080 and travels as bytes 0x80, 0x80, 0x20.
void TK_Color::SetGeometryMask(int mask) {
    unsigned int m = static_cast<unsigned int>(mask);
    unsigned int stored = m & 0x017F7F7Fu;
    if (m & 0xFFFFFF00u) stored |= 0x80u;
    if (m & 0xFFFF0000u) stored |= 0x8000u;
    if (m & 0xFF000000u) stored |= 0x800000u;
    geometry_mask = static_cast<int>(stored);
}

// The copy is made before the old name is freed, so on allocation failure the name and the channel
// bits stay as they were. A bit of -1 leaves channels untouched, and a null name clears the name
// and, unless the bit is -1, its bit.
bool TK_Color::set_channel_name(Channel& channel, const char* name, int bit) {
    if (!name) {
        delete[] channel.name;
        channel.name = nullptr;
        if (bit != -1) channels &= ~(1 << bit);
        return true;
    }
    size_t length = std::strlen(name);
    char* copy = tk_record::new_text<char>(static_cast<long long>(length));
    if (!copy) return false;
    std::memcpy(copy, name, length);
    delete[] channel.name;
    channel.name = copy;
    if (bit != -1) channels |= 1 << bit;
    return true;
}

// Gives a reader a fresh buffer for length characters in place of the old name. The channel bit is
// set unless bit is -1.
bool TK_Color::set_channel_name_length(Channel& channel, int length, int bit) {
    char* buffer = tk_record::new_text<char>(length);
    if (!buffer) return false;
    delete[] channel.name;
    channel.name = buffer;
    if (bit != -1) channels |= 1 << bit;
    return true;
}

// Drops the channel's name and zeroes the counters that read_growing uses, so a new name starts
// empty and grows from nothing.
void TK_Color::start_name(Channel& channel) {
    delete[] channel.name;
    channel.name = nullptr;
    m_name_held = 0;
    m_name_done = 0;
}

// which must be 0 to 4. Stream order puts diffuse first, and bit which of channels says whether
// that channel is present.
TK_Color::Channel* TK_Color::colour_channel(int which) {
    Channel* five[5] = {&diffuse, &specular, &mirror, &transmission, &emission};
    return five[which];
}

// m_progress holds the step inside the channel: 0 is the length byte, 1 is the full length of a
// long diffuse name, and 2 is the name or colour. Only diffuse has the 0xFF escape; Write has
// already refused other names over 255 characters. Example: a 300-character diffuse name goes out
// as 0xFF, 300, then 300 characters, while a 200-character specular name goes out as byte 200 and
// its characters.
TK_Status TK_Color::write_channel(BStreamFileToolkit& tk, Channel& channel, bool isDiffuse) {
    StreamStatus status;
    switch (m_progress) {
        case 0: {
            m_length = channel.name ? static_cast<unsigned int>(std::strlen(channel.name)) : 0;
            unsigned char lengthByte = static_cast<unsigned char>(m_length);
            if (isDiffuse && m_length > 254) lengthByte = 0xFF;
            if ((status = PutData(tk, lengthByte)) != Ok) return status;
            m_progress = (isDiffuse && m_length > 254) ? 1 : 2;
            // Calling again with m_progress 2 jumps past the full-length step, which a short name
            // does not have.
            if (m_progress == 2) return write_channel(tk, channel, isDiffuse);
        }
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, m_length)) != Ok) return status;
            m_progress = 2;
            [[fallthrough]];
        case 2:
            // A reader takes length 0 as "a colour follows", so an empty name travels as
            // the channel's colour rather than as nothing.
            if (m_length > 0) {
                if ((status = PutData(tk, channel.name, static_cast<int>(m_length))) != Ok) return status;
            } else {
                unsigned char rgb[3];
                put_rgb_bytes(channel.RGB, rgb);
                if ((status = PutData(tk, rgb, 3)) != Ok) return status;
            }
            m_progress = 0;
            return Ok;
        default:
            return tk.Error();
    }
}

// Mirrors write_channel, adding step 3 for the colour. A length byte of 0 drops any name and reads
// three colour bytes, 0xFF on diffuse reads a full length, and any other byte is the name's
// length. Each branch stores its step before calling again, so a pause in the next field resumes
// there rather than rereading the length byte.
TK_Status TK_Color::read_channel(BStreamFileToolkit& tk, Channel& channel, bool isDiffuse) {
    StreamStatus status;
    switch (m_progress) {
        case 0: {
            unsigned char lengthByte = 0;
            if ((status = GetData(tk, lengthByte)) != Ok) return status;
            if (lengthByte == 0) {
                // Bit -1 keeps the channel's bit set, because the channel is still present, only
                // as a colour.
                set_channel_name(channel, nullptr, -1);
                m_progress = 3;
                return read_channel(tk, channel, isDiffuse);
            }
            if (isDiffuse && lengthByte == 0xFF) {
                m_progress = 1;
                return read_channel(tk, channel, isDiffuse);
            }
            m_length = lengthByte;
            start_name(channel);
            m_progress = 2;
            return read_channel(tk, channel, isDiffuse);
        }
        case 1: {
            unsigned int length = 0;
            if ((status = GetData(tk, length)) != Ok) return status;
            // The full length is checked against the stream's count limit before the name is
            // started.
            if ((status = check_stream_count(tk, static_cast<long long>(length),
                                             "bad Color diffuse texture length")) != Ok)
                return status;
            m_length = length;
            start_name(channel);
            m_progress = 2;
        }
            [[fallthrough]];
        case 2:
            // The name grows with the characters that arrive, never from the length alone.
            if ((status = tk_record::read_growing(*this, tk, channel.name, m_name_held, m_name_done,
                                                  static_cast<long long>(m_length), 1)) != Ok)
                return status;
            m_progress = 0;
            return Ok;
        case 3: {
            unsigned char rgb[3];
            if ((status = GetData(tk, rgb, 3)) != Ok) return status;
            get_rgb_bytes(rgb, channel.RGB);
            m_progress = 0;
            return Ok;
        }
        default:
            return tk.Error();
    }
}

// Stages: 0 runs the checks and writes the opcode, 1 to 4 are the mask parts, 5 and 6 the channel
// bytes, 7 to 11 the five channels, 12 gloss, 13 index, and 14 and 15 the environment and bump
// names; -1 means done.
TK_Status TK_Color::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0: {
            // A record whose mask empties for this target is skipped whole: Write returns Ok with
            // nothing written and m_stage still 0.
            if (!prepare_geometry_mask(tk, geometry_mask)) return Ok;
            // Refuse over-long names before any byte is written, so a refused record
            // leaves nothing half-written behind.
            for (int i = 1; i < 5; ++i) {
                const Channel* c = colour_channel(i);
                if ((channels & (1 << i)) && c->name && std::strlen(c->name) > 255) {
                    char message[64];
                    std::snprintf(message, sizeof message, ">255 %s texture not yet supported",
                                  Channel_Names[i]);
                    return tk.Error(message);
                }
            }
            if ((channels & Environment) && environment.name && std::strlen(environment.name) > 255)
                return tk.Error(">255 environment texture not yet supported");
            if ((channels & Bump) && bump.name && std::strlen(bump.name) > 255)
                return tk.Error(">255 bump texture not yet supported");
            // Only a diffuse name short enough for the plain length byte is checked for a comma,
            // and the version is raised only when the target already reaches 1450.
            if ((channels & Diffuse) && diffuse.name && std::strlen(diffuse.name) <= 254 &&
                std::strchr(diffuse.name, ',') && tk.GetTargetVersion() >= 1450)
                raise_required_version(1450);
            // The later stages use these copies of the mask and channel word, so a resumed Write
            // sends the values checked here.
            m_mask_written = geometry_mask;
            // The high byte of the channel word reaches the stream only behind its marker;
            // without it a reader would miss the environment and bump names that follow.
            m_channels_written = channels & 0xFFFF;
            // Bits above 0xFFFF are dropped. Example: channels 0x0301 become 0x0301 with Extended
            // added, so stage 5 writes the low byte with its marker and stage 6 writes 0x03.
            if (m_channels_written & 0xFF00) m_channels_written |= Extended;
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_progress = 0;
            m_stage++;
        }
            [[fallthrough]];
        case 1:
        case 2:
        case 3:
        case 4:
            if ((status = put_mask_parts(*this, tk, m_mask_written, m_stage, 1)) != Ok) return status;
            [[fallthrough]];
        case 5:
            if ((status = PutData(tk, static_cast<unsigned char>(m_channels_written & 0xFF))) != Ok)
                return status;
            m_stage++;
            [[fallthrough]];
        case 6:
            if (m_channels_written & Extended) {
                if ((status = PutData(tk, static_cast<unsigned char>((m_channels_written >> 8) & 0xFF))) != Ok)
                    return status;
            }
            m_stage++;
            [[fallthrough]];
        case 7:
        case 8:
        case 9:
        case 10:
        case 11:
            // write_channel keeps its own step in m_progress, so resuming at one of these stages
            // continues inside the same channel.
            while (m_stage <= 11) {
                int which = m_stage - 7;
                if (m_channels_written & (1 << which)) {
                    if ((status = write_channel(tk, *colour_channel(which), which == 0)) != Ok) return status;
                }
                m_stage++;
            }
            [[fallthrough]];
        case 12:
            if (m_channels_written & Gloss_Bit) {
                if ((status = PutData(tk, Gloss)) != Ok) return status;
            }
            m_stage++;
            [[fallthrough]];
        case 13:
            if (m_channels_written & Index_Bit) {
                if ((status = PutData(tk, Index)) != Ok) return status;
            }
            m_stage++;
            [[fallthrough]];
        case 14:
        case 15:
            // Each of these names is one length byte and its characters, with no colour
            // alternative; stage 0 already refused names over 255.
            while (m_stage <= 15) {
                Channel& c = m_stage == 14 ? environment : bump;
                int bit = m_stage == 14 ? Environment : Bump;
                if (m_channels_written & bit) {
                    // A texture-only channel without a name travels as an empty name.
                    if (m_progress == 0) {
                        m_length = c.name ? static_cast<unsigned int>(std::strlen(c.name)) : 0;
                        if ((status = PutData(tk, static_cast<unsigned char>(m_length))) != Ok) return status;
                        // m_progress 1 marks the length byte as sent, so a pause in the characters
                        // does not send it twice.
                        m_progress = 1;
                    }
                    if (m_length > 0) {
                        if ((status = PutData(tk, c.name, static_cast<int>(m_length))) != Ok) return status;
                    }
                    m_progress = 0;
                }
                m_stage++;
            }
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

// Stages run one below Write's because no opcode is read here: 0 to 3 are the mask, 4 and 5 the
// channel bytes, 6 to 10 the channels, 11 gloss, 12 index, and 13 and 14 environment and bump.
TK_Status TK_Color::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
        case 1:
        case 2:
        case 3:
            if ((status = get_mask_parts(*this, tk, geometry_mask, m_stage, 0)) != Ok) return status;
            [[fallthrough]];
        case 4: {
            unsigned char b = 0;
            if ((status = GetData(tk, b)) != Ok) return status;
            // The channel word is replaced, not merged, and m_progress is cleared before any
            // channel step begins.
            channels = b;
            m_progress = 0;
            m_stage++;
        }
            [[fallthrough]];
        case 5:
            if (channels & Extended) {
                unsigned char b = 0;
                if ((status = GetData(tk, b)) != Ok) return status;
                // The second byte is read only behind Extended, matching stage 6 of Write.
                channels |= b << 8;
            }
            m_stage++;
            [[fallthrough]];
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
            while (m_stage <= 10) {
                int which = m_stage - 6;
                if (channels & (1 << which)) {
                    if ((status = read_channel(tk, *colour_channel(which), which == 0)) != Ok) return status;
                }
                m_stage++;
            }
            [[fallthrough]];
        case 11:
            if (channels & Gloss_Bit) {
                if ((status = GetData(tk, Gloss)) != Ok) return status;
            }
            m_stage++;
            [[fallthrough]];
        case 12:
            if (channels & Index_Bit) {
                if ((status = GetData(tk, Index)) != Ok) return status;
            }
            m_stage++;
            [[fallthrough]];
        case 13:
        case 14:
            while (m_stage <= 14) {
                Channel& c = m_stage == 13 ? environment : bump;
                int bit = m_stage == 13 ? Environment : Bump;
                if (channels & bit) {
                    // Each name gets a buffer of exactly its length byte before its characters are
                    // read. Bit -1 is used because channels already holds the bit, and m_progress
                    // 1 keeps a pause from reading the length again.
                    if (m_progress == 0) {
                        unsigned char lengthByte = 0;
                        if ((status = GetData(tk, lengthByte)) != Ok) return status;
                        m_length = lengthByte;
                        if (!set_channel_name_length(c, static_cast<int>(m_length), -1))
                            return tk.Error("memory allocation failure in TK_Color::Read");
                        m_progress = 1;
                    }
                    if ((status = GetData(tk, c.name, static_cast<int>(m_length))) != Ok) return status;
                    m_progress = 0;
                }
                m_stage++;
            }
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Color::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return clone_into(tk, handler, new (std::nothrow) TK_Color, "memory allocation inTK_Color::clone failed");
}

// ---------------------------------------------------------------------------------------
// TK_Color_RGB

TK_Color_RGB::TK_Color_RGB() : BBaseOpcodeHandler(TKE_Color_RGB) {}

TK_Status TK_Color_RGB::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if (!prepare_geometry_mask(tk, geometry_mask)) return Ok;
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
        case 2:
        case 3:
        case 4:
            if ((status = put_mask_parts(*this, tk, geometry_mask, m_stage, 1)) != Ok) return status;
            [[fallthrough]];
        // RGB travels as three bytes, so Read gives back byte_to_colour of each byte rather than
        // the original floats.
        case 5: {
            unsigned char rgb[3];
            put_rgb_bytes(RGB, rgb);
            if ((status = PutData(tk, rgb, 3)) != Ok) return status;
            m_stage = -1;
            return Ok;
        }
        default:
            return tk.Error();
    }
}

TK_Status TK_Color_RGB::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
        case 1:
        case 2:
        case 3:
            if ((status = get_mask_parts(*this, tk, geometry_mask, m_stage, 0)) != Ok) return status;
            [[fallthrough]];
        case 4: {
            unsigned char rgb[3];
            if ((status = GetData(tk, rgb, 3)) != Ok) return status;
            get_rgb_bytes(rgb, RGB);
            m_stage = -1;
            return Ok;
        }
        default:
            return tk.Error();
    }
}

TK_Status TK_Color_RGB::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return clone_into(tk, handler, new (std::nothrow) TK_Color_RGB,
                      "memory allocation inTK_Color_RGB::clone failed");
}

// ---------------------------------------------------------------------------------------
// TK_Color_By_Value

TK_Color_By_Value::TK_Color_By_Value() : BBaseOpcodeHandler(TKE_Color_By_Value) {}

TK_Status TK_Color_By_Value::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if (!prepare_geometry_mask(tk, geometry_mask)) return Ok;
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
        case 2:
        case 3:
        case 4:
            if ((status = put_mask_parts(*this, tk, geometry_mask, m_stage, 1)) != Ok) return status;
            [[fallthrough]];
        case 5:
            // After the mask come Space and then the three Value floats, sent as they are with no
            // byte conversion.
            if ((status = PutData(tk, Space)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 6:
            if ((status = PutData(tk, Value, 3)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Color_By_Value::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
        case 1:
        case 2:
        case 3:
            if ((status = get_mask_parts(*this, tk, geometry_mask, m_stage, 0)) != Ok) return status;
            [[fallthrough]];
        case 4:
            if ((status = GetData(tk, Space)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 5:
            if ((status = GetData(tk, Value, 3)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Color_By_Value::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return clone_into(tk, handler, new (std::nothrow) TK_Color_By_Value,
                      "memory allocation inTK_Color_By_Value::clone failed");
}

// ---------------------------------------------------------------------------------------
// TK_Color_By_Index

TK_Color_By_Index::TK_Color_By_Index(unsigned char opcode) : BBaseOpcodeHandler(opcode) {}

TK_Status TK_Color_By_Index::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            // Only the one-byte and two-byte index opcodes are accepted; any other fails before
            // the mask is touched or a byte is written.
            if (m_opcode != TKE_Color_By_Index && m_opcode != TKE_Color_By_Index_16) return tk.Error();
            if (!prepare_geometry_mask(tk, geometry_mask)) return Ok;
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
        case 2:
        case 3:
        case 4:
            if ((status = put_mask_parts(*this, tk, geometry_mask, m_stage, 1)) != Ok) return status;
            [[fallthrough]];
        case 5:
            // Index is cut to the width of the opcode and stored back, so the handler shows what
            // was sent. Example: Index 300 with the one-byte opcode sends 44 and leaves Index at
            // 44.
            if (m_opcode == TKE_Color_By_Index) {
                unsigned char b = static_cast<unsigned char>(Index & 0xFF);
                if ((status = PutData(tk, b)) != Ok) return status;
                Index = b;
            } else {
                unsigned short s = static_cast<unsigned short>(Index & 0xFFFF);
                if ((status = PutData(tk, s)) != Ok) return status;
                Index = s;
            }
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Color_By_Index::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    // Read checks the opcode on every call, before looking at the stage.
    if (m_opcode != TKE_Color_By_Index && m_opcode != TKE_Color_By_Index_16) return tk.Error();
    switch (m_stage) {
        case 0:
        case 1:
        case 2:
        case 3:
            if ((status = get_mask_parts(*this, tk, geometry_mask, m_stage, 0)) != Ok) return status;
            [[fallthrough]];
        case 4:
            if (m_opcode == TKE_Color_By_Index) {
                unsigned char b = 0;
                if ((status = GetData(tk, b)) != Ok) return status;
                Index = b;
            } else {
                unsigned short s = 0;
                if ((status = GetData(tk, s)) != Ok) return status;
                Index = s;
            }
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Color_By_Index::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return clone_into(tk, handler, new (std::nothrow) TK_Color_By_Index(m_opcode),
                      "memory allocation inTK_Color_By_Index::clone failed");
}

// ---------------------------------------------------------------------------------------
// TK_Color_By_FIndex

TK_Color_By_FIndex::TK_Color_By_FIndex() : BBaseOpcodeHandler(TKE_Color_By_FIndex) {}

TK_Status TK_Color_By_FIndex::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if (!prepare_geometry_mask(tk, geometry_mask)) return Ok;
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
        case 2:
        case 3:
        case 4:
            if ((status = put_mask_parts(*this, tk, geometry_mask, m_stage, 1)) != Ok) return status;
            [[fallthrough]];
        case 5:
            // Index goes out as its own type, without the width cut that TK_Color_By_Index
            // applies.
            if ((status = PutData(tk, Index)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Color_By_FIndex::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
        case 1:
        case 2:
        case 3:
            if ((status = get_mask_parts(*this, tk, geometry_mask, m_stage, 0)) != Ok) return status;
            [[fallthrough]];
        case 4:
            if ((status = GetData(tk, Index)) != Ok) return status;
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Color_By_FIndex::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return clone_into(tk, handler, new (std::nothrow) TK_Color_By_FIndex,
                      "memory allocation inTK_Color_By_FIndex::clone failed");
}

// ---------------------------------------------------------------------------------------
// TK_Color_Map

TK_Color_Map::TK_Color_Map() : BBaseOpcodeHandler(TKE_Color_Map) {}

TK_Color_Map::~TK_Color_Map() { delete[] String; }

// String and its capacity are released and Format returns to 0; Length and Values keep their
// contents.
void TK_Color_Map::Reset() {
    delete[] String;
    String = nullptr;
    m_string_capacity = 0;
    Format = 0;
    BBaseOpcodeHandler::Reset();
}

// Length is shared by both formats and here counts colour triples, capped at Max_Values. With null
// triples, Values keeps what it held.
bool TK_Color_Map::SetValues(int count, const float* triples) {
    if (count < 0 || count > Max_Values) return false;
    Length = count;
    if (triples) std::memcpy(Values, triples, sizeof(float) * 3 * static_cast<size_t>(count));
    return true;
}

// copy_text sets Length to the text's character count; the capacity records how much String holds,
// which Write compares with Length.
bool TK_Color_Map::SetString(const char* text) {
    if (!tk_record::copy_text(Length, String, text, Max_Text)) return false;
    m_string_capacity = Length;
    return true;
}

// The capacity follows the requested length, so a caller or reader may fill up to that many
// characters.
bool TK_Color_Map::SetStringLength(int length) {
    if (!tk_record::replace_text(Length, String, length)) return false;
    m_string_capacity = length;
    return true;
}

TK_Status TK_Color_Map::Write(BStreamFileToolkit& tk) {
    // This check comes before the HSX dispatch and runs only at stage 0, so it applies in both
    // modes and is not repeated on resume.
    if (m_stage == 0 && Format == 1 && tk.GetTargetVersion() < 1345)
        return tk.Error("String Color Maps not supported in this file version");
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            // A map the reader would refuse, or whose text buffer is shorter than its
            // length, is refused before any byte is written.
            if (Format == 0 ? (Length < 0 || Length > Max_Values)
                            : (Length < 0 || Length > Max_Text || Length > m_string_capacity))
                return tk.Error("bad Color Map length");
            if ((status = WriteOpcode(tk, 1)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1:
            if ((status = PutData(tk, Format)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 2:
            if ((status = PutData(tk, static_cast<unsigned int>(Length))) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 3:
            if (Format == 0) {
                // The triples are converted into a stack buffer sized for Max_Values, which Length
                // fits after the stage 0 check. With Length 0 the call carries zero bytes.
                unsigned char bytes[3 * Max_Values];
                for (int i = 0; i < Length; ++i) put_rgb_bytes(Values[i], bytes + 3 * i);
                if ((status = PutData(tk, bytes, 3 * Length)) != Ok) return status;
            } else if (Length > 0) {
                if ((status = PutData(tk, String, Length)) != Ok) return status;
            }
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Color_Map::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_stage) {
        case 0:
            if ((status = GetData(tk, Format)) != Ok) return status;
            m_stage++;
            [[fallthrough]];
        case 1: {
            unsigned int length = 0;
            if ((status = GetData(tk, length)) != Ok) return status;
            // Values holds 256 colours; only a text map may be longer.
            if ((status = check_stream_count(tk, static_cast<long long>(length), "bad Color Map length",
                                             Format == 0 ? Max_Values : Max_Text)) != Ok)
                return status;
            // Length now counts colours or characters, depending on Format.
            Length = static_cast<int>(length);
            if (Format != 0) {
                // The text grows with the characters that arrive, never from the length alone.
                delete[] String;
                String = nullptr;
                m_string_capacity = 0;
                m_progress = 0;
            }
            m_stage++;
        }
            [[fallthrough]];
        case 2:
            if (Format == 0) {
                unsigned char bytes[3 * Max_Values];
                // The colour bytes land in the stack buffer first, so a pause returns before
                // Values is changed.
                if ((status = GetData(tk, bytes, 3 * Length)) != Ok) return status;
                for (int i = 0; i < Length; ++i) get_rgb_bytes(bytes + 3 * i, Values[i]);
            } else {
                // m_progress counts the characters already in String, so a pause resumes after
                // them.
                if ((status = tk_record::read_growing(*this, tk, String, m_string_capacity, m_progress,
                                                      Length, 1)) != Ok)
                    return status;
                m_progress = 0;
            }
            m_stage = -1;
            return Ok;
        default:
            return tk.Error();
    }
}

TK_Status TK_Color_Map::clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const {
    return clone_into(tk, handler, new (std::nothrow) TK_Color_Map,
                      "memory allocation inTK_Color_Map::clone failed");
}
