#pragma once
// Records that organise the stream rather than draw: tags, renumbering, geometry
// attribute blocks, levels of detail and the dictionary.
#include <vector>

#include "dwf/mirrax/BOpcodeHandler.h"

// Tag ('q'): gives the object written last its stream index. Its meaning lies in its
// position: it follows the record it tags.
class TK_Tag : public BBaseOpcodeHandler {
public:
    explicit TK_Tag(int opcode = TKE_Tag) : BBaseOpcodeHandler(opcode) {}

    // Nothing to read.
    StreamStatus Read(BStreamFileToolkit& tk) override;
    StreamStatus Write(BStreamFileToolkit& tk) override;
    // Gives each of the toolkit's last keys (or key -1 when there is none) the next index.
    StreamStatus Execute(BStreamFileToolkit& tk) override;
    using BBaseOpcodeHandler::Interpret;
    // Always Error: a tag is written only by the toolkit itself.
    StreamStatus Interpret(BStreamFileToolkit& tk, int key, int variant = 0) override;

    StreamStatus ReadHSX(BStreamFileToolkit& tk);
    StreamStatus WriteHSX(BStreamFileToolkit& tk);
};

// Renumber_Key_Global ('K'), Renumber_Key_Local ('k') and Priority ('0'): one 32-bit value.
class TK_Renumber : public BBaseOpcodeHandler {
public:
    explicit TK_Renumber(int opcode, int value = 0) : BBaseOpcodeHandler(opcode), m_key(value) {}

    StreamStatus Read(BStreamFileToolkit& tk) override;
    StreamStatus Write(BStreamFileToolkit& tk) override;
    StreamStatus clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    void SetKey(int value) { m_key = value; }
    int GetKey() const { return m_key; }

    StreamStatus ReadHSX(BStreamFileToolkit& tk);
    StreamStatus WriteHSX(BStreamFileToolkit& tk);

protected:
    int m_key;
};

// Geometry_Attributes (':'): opens a block of attributes that belong to the geometry
// written just before; the next Termination the reader meets closes it.
class TK_Geometry_Attributes : public BBaseOpcodeHandler {
public:
    TK_Geometry_Attributes() : BBaseOpcodeHandler(TKE_Geometry_Attributes) {}

    StreamStatus Read(BStreamFileToolkit& tk) override;
    StreamStatus Write(BStreamFileToolkit& tk) override;
    // Marks the block open; a second open reports "recursive geometry open" and goes on.
    StreamStatus Execute(BStreamFileToolkit& tk) override;

    StreamStatus WriteHSX(BStreamFileToolkit& tk);
};

// Close_GeoAttributes ('9'): the opcode only; leaves the toolkit's block state as it is.
class TK_Close_Geometry_Attributes : public BBaseOpcodeHandler {
public:
    TK_Close_Geometry_Attributes() : BBaseOpcodeHandler(TKE_Close_GeoAttributes) {}

    StreamStatus Read(BStreamFileToolkit& tk) override;
    StreamStatus Write(BStreamFileToolkit& tk) override;
    StreamStatus Execute(BStreamFileToolkit& tk) override;

    StreamStatus ReadHSX(BStreamFileToolkit& tk);
    StreamStatus WriteHSX(BStreamFileToolkit& tk);
};

// LOD (0x19): alternative records grouped by level of detail (0 to 254). Each level is
// written as its number, its records and a Termination byte; 0xFF ends the record. Not
// installed in the opcode table; a caller that wants it read installs it at 0x19.
class TK_LOD : public BBaseOpcodeHandler {
public:
    // Highest level number a stream can carry (0xFF ends the record).
    static constexpr int Max_Level = 254;
    // Deepest nesting of LOD records inside LOD records a reader follows.
    static constexpr int Max_Nesting = 8;

    TK_LOD() : BBaseOpcodeHandler(TKE_LOD) {}
    ~TK_LOD() override;

    StreamStatus Read(BStreamFileToolkit& tk) override;
    // Writes nothing when no level holds records or the target version is 906 or less.
    // A finished write leaves the handler ready to write the same levels again.
    StreamStatus Write(BStreamFileToolkit& tk) override;
    StreamStatus clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;
    // Deletes every held record.
    void Reset() override;

    // Appends a record to a level; the LOD takes it. False (record not taken) for a level
    // outside 0..254 or when out of memory.
    bool AddRecord(int level, BBaseOpcodeHandler* record);
    // Number of level slots (one more than the highest level used), and a level's records.
    int GetLevelCount() const { return (int)m_levels.size(); }
    const std::vector<BBaseOpcodeHandler*>& GetLevel(int level) const { return m_levels[level]; }

    StreamStatus ReadHSX(BStreamFileToolkit& tk);
    StreamStatus WriteHSX(BStreamFileToolkit& tk);

protected:
    void free_records();
    // Read's work; Read reports what it throws when memory runs out.
    StreamStatus read_levels(BStreamFileToolkit& tk);

    // Records per level, owned.
    std::vector<std::vector<BBaseOpcodeHandler*>> m_levels;
    // Position inside the level being written or read.
    int m_substage = 0;
    // Level being read or written.
    int m_level = 0;
    // Records of the level being read, in reading order; owned until the level ends.
    std::vector<BBaseOpcodeHandler*> m_temporary;
    // How many LOD records enclose this one while reading.
    int m_nesting = 0;
};

// Dictionary ('D'): at the end of a stream, the byte offsets of every tagged object's
// variants, the pause offsets and optional bounding boxes, so that a reader can jump
// straight to an object. Format 3 deflates the entry block.
class TK_Dictionary : public BBaseOpcodeHandler {
public:
    TK_Dictionary() : BBaseOpcodeHandler(TKE_Dictionary) {}

    StreamStatus Read(BStreamFileToolkit& tk) override;
    // Records the byte offset of its own opcode as the toolkit's dictionary_offset.
    StreamStatus Write(BStreamFileToolkit& tk) override;
    using BBaseOpcodeHandler::Interpret;
    StreamStatus Interpret(BStreamFileToolkit& tk, int key, int variant = 0) override;

    StreamStatus ReadHSX(BStreamFileToolkit& tk);
    StreamStatus WriteHSX(BStreamFileToolkit& tk);

protected:
    // Format of the record being written or read.
    unsigned char m_format = 0;
    // Key-table position of the entry being written, or entries read so far.
    int m_item = 0;
    // Entries the record announced (reading).
    int m_number_of_items = 0;
    // Presence byte of the entry being read or written.
    unsigned char m_present = 0;
    // Stream index of the entry being read, and its key (-1: no Tag named it, skipped).
    int m_index = 0;
    int m_key = -1;
    // Options byte of the entry being read.
    unsigned char m_options = 0;
    // Pause offsets being read.
    std::vector<int> m_pauses;
};

// Dictionary_Locater ('_'): where the dictionary lies (size and offset).
class TK_Dictionary_Locater : public BBaseOpcodeHandler {
public:
    TK_Dictionary_Locater() : BBaseOpcodeHandler(TKE_Dictionary_Locater) {}

    StreamStatus Read(BStreamFileToolkit& tk) override;
    StreamStatus Write(BStreamFileToolkit& tk) override;
    // Sets the toolkit's dictionary size and offset from the record.
    StreamStatus Execute(BStreamFileToolkit& tk) override;
    using BBaseOpcodeHandler::Interpret;
    // Takes them from the toolkit.
    StreamStatus Interpret(BStreamFileToolkit& tk, int key, int variant = 0) override;

    void SetSize(int size) { m_size = size; }
    int GetSize() const { return m_size; }
    void SetOffset(int offset) { m_offset = offset; }
    int GetOffset() const { return m_offset; }

    StreamStatus ReadHSX(BStreamFileToolkit& tk);
    StreamStatus WriteHSX(BStreamFileToolkit& tk);

protected:
    int m_size = 0;
    int m_offset = 0;
};
