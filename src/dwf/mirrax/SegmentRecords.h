#pragma once
// Records that build the stream's tree of segments and refer to objects in it.
#include "dwf/mirrax/BOpcodeHandler.h"

// Open_Segment ('('): opens a segment by name; everything up to its Close_Segment lies in it.
class TK_Open_Segment : public BBaseOpcodeHandler {
public:
    TK_Open_Segment() : BBaseOpcodeHandler(TKE_Open_Segment) {}
    ~TK_Open_Segment() override;

    StreamStatus Read(BStreamFileToolkit& tk) override;
    // Refuses (Error, no bytes) a name longer than the one-byte length field can carry.
    StreamStatus Write(BStreamFileToolkit& tk) override;
    StreamStatus clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;
    void Reset() override;

    // Copies the name (null empties it).
    void SetName(const char* name);
    // Makes room for a name of length characters, for a reader.
    void SetNameLength(int length);
    const char* GetName() const { return m_string ? m_string : ""; }
    int GetLength() const { return m_length; }

    StreamStatus ReadHSX(BStreamFileToolkit& tk);
    StreamStatus WriteHSX(BStreamFileToolkit& tk);

protected:
    int m_length = 0;
    int m_allocated = 0;
    char* m_string = nullptr;
};

// Close_Segment (')'): closes the segment opened last.
class TK_Close_Segment : public BBaseOpcodeHandler {
public:
    TK_Close_Segment() : BBaseOpcodeHandler(TKE_Close_Segment) {}

    StreamStatus Read(BStreamFileToolkit& tk) override;
    StreamStatus Write(BStreamFileToolkit& tk) override;
    StreamStatus clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    StreamStatus ReadHSX(BStreamFileToolkit& tk);
    StreamStatus WriteHSX(BStreamFileToolkit& tk);
};

// Reopen_Segment ('s'): reopens a segment by its stream index.
class TK_Reopen_Segment : public BBaseOpcodeHandler {
public:
    TK_Reopen_Segment() : BBaseOpcodeHandler(TKE_Reopen_Segment) {}

    StreamStatus Read(BStreamFileToolkit& tk) override;
    StreamStatus Write(BStreamFileToolkit& tk) override;
    StreamStatus clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    void SetIndex(int index) { m_index = index; }
    int GetIndex() const { return m_index; }

    StreamStatus ReadHSX(BStreamFileToolkit& tk);
    StreamStatus WriteHSX(BStreamFileToolkit& tk);

protected:
    int m_index = -1;
};

// Include_Segment ('<') and Style_Segment ('{'): a path to another segment, optionally
// under a condition. A first byte 0 after the opcode announces the condition form.
class TK_Referenced_Segment : public BBaseOpcodeHandler {
public:
    explicit TK_Referenced_Segment(int opcode) : BBaseOpcodeHandler(opcode) {}
    ~TK_Referenced_Segment() override;

    StreamStatus Read(BStreamFileToolkit& tk) override;
    // Refuses (Error, no bytes) an empty path, which a reader would take for the condition
    // marker, and a path or condition longer than 255 bytes.
    StreamStatus Write(BStreamFileToolkit& tk) override;
    StreamStatus clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;
    void Reset() override;

    // Path of the referred segment.
    void SetName(const char* path);
    void SetNameLength(int length);
    const char* GetName() const { return m_string ? m_string : ""; }
    int GetLength() const { return m_length; }
    // Condition under which the reference applies; empty for none.
    void SetCondition(const char* condition);
    void SetConditionLength(int length);
    const char* GetCondition() const { return m_condition ? m_condition : ""; }
    int GetConditionLength() const { return m_cond_length; }

    StreamStatus ReadHSX(BStreamFileToolkit& tk);
    StreamStatus WriteHSX(BStreamFileToolkit& tk);

protected:
    int m_length = 0;
    int m_allocated = 0;
    char* m_string = nullptr;
    int m_cond_length = 0;
    int m_cond_allocated = 0;
    char* m_condition = nullptr;
};

// Reference ('r'): refers to an object by stream index under an optional condition.
// Streams before version 1520 have no such record.
class TK_Reference : public BBaseOpcodeHandler {
public:
    TK_Reference() : BBaseOpcodeHandler(TKE_Reference) {}
    ~TK_Reference() override;

    StreamStatus Read(BStreamFileToolkit& tk) override;
    StreamStatus Write(BStreamFileToolkit& tk) override;
    StreamStatus clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;
    void Reset() override;

    void SetIndex(int index) { m_index = index; }
    int GetIndex() const { return m_index; }
    void SetCondition(const char* condition);
    void SetConditionLength(int length);
    const char* GetCondition() const { return m_condition ? m_condition : ""; }
    int GetConditionLength() const { return m_cond_length; }

    StreamStatus ReadHSX(BStreamFileToolkit& tk);
    StreamStatus WriteHSX(BStreamFileToolkit& tk);

protected:
    int m_index = 0;
    int m_cond_length = 0;
    int m_cond_allocated = 0;
    char* m_condition = nullptr;
};

// Repeat_Object ('&'): repeats an object under a transformation. Only the first three
// columns of the 4x4 matrix travel; a reader sets the fourth to 0, 0, 0, 1.
class TK_Instance : public BBaseOpcodeHandler {
public:
    TK_Instance(int from_index = 0, int from_variant = 0, int to_index = 0, int to_variant = 0,
                int options = 0, const float* matrix = nullptr);

    StreamStatus Read(BStreamFileToolkit& tk) override;
    StreamStatus Write(BStreamFileToolkit& tk) override;
    StreamStatus clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;
    void Reset() override;

    void SetFromIndex(int index) { m_from_index = index; }
    int GetFromIndex() const { return m_from_index; }
    void SetFromVariant(int variant) { m_from_variant = variant; }
    int GetFromVariant() const { return m_from_variant; }
    void SetToIndex(int index) { m_to_index = index; }
    int GetToIndex() const { return m_to_index; }
    // -1 for none.
    void SetToVariant(int variant) { m_to_variant = variant; }
    int GetToVariant() const { return m_to_variant; }
    // Written as its low byte.
    void SetOptions(int options) { m_options = options; }
    int GetOptions() const { return m_options; }
    // Sixteen floats, row by row; null zeroes the matrix.
    void SetMatrix(const float* matrix);
    const float* GetMatrix() const { return m_matrix; }

    StreamStatus ReadHSX(BStreamFileToolkit& tk);
    StreamStatus WriteHSX(BStreamFileToolkit& tk);

protected:
    void log_instance(BStreamFileToolkit& tk);

    int m_from_index;
    int m_from_variant;
    int m_to_index;
    int m_to_variant;
    int m_options;
    float m_matrix[16];
};

// Delete_Object (0x7F): removes an object by stream index.
class TK_Delete_Object : public BBaseOpcodeHandler {
public:
    TK_Delete_Object() : BBaseOpcodeHandler(TKE_Delete_Object) {}

    StreamStatus Read(BStreamFileToolkit& tk) override;
    StreamStatus Write(BStreamFileToolkit& tk) override;
    StreamStatus clone(BStreamFileToolkit& tk, BBaseOpcodeHandler** handler) const override;

    void SetIndex(int index) { m_index = index; }
    int GetIndex() const { return m_index; }

    StreamStatus ReadHSX(BStreamFileToolkit& tk);
    StreamStatus WriteHSX(BStreamFileToolkit& tk);

protected:
    int m_index = -1;
};
