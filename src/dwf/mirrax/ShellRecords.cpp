#include "dwf/mirrax/ShellRecords.h"

#include <cstring>
#include <new>

#include "dwf/mirrax/BStreamFileToolkit.h"

TK_Polyhedron::TK_Polyhedron(int opcode) : BBaseOpcodeHandler(opcode) { Reset(); }

TK_Polyhedron::~TK_Polyhedron() { delete[] m_points; }

void TK_Polyhedron::Reset() {
    delete[] m_points;
    m_points = nullptr;
    m_point_count = 0;
    m_list_stage = 0;
    m_sub_opcode = 0;
    BBaseOpcodeHandler::Reset();
}

int TK_Polyhedron::set_points(int count, const float* points) {
    delete[] m_points;
    m_points = nullptr;
    m_point_count = 0;
    if (count < 0) return 1;
    if (count > 0) {
        m_points = new (std::nothrow) float[3 * (size_t)count];
        if (!m_points) return 1;
        if (points) std::memcpy(m_points, points, sizeof(float) * 3 * (size_t)count);
        else std::memset(m_points, 0, sizeof(float) * 3 * (size_t)count);
    }
    m_point_count = count;
    return 0;
}

StreamStatus TK_Polyhedron::Read(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return ReadHSX(tk);
    StreamStatus status;
    switch (m_list_stage) {
        case 0:
            if ((status = GetData(tk, m_sub_opcode)) != StreamStatus::Ok) return status;
            if (m_sub_opcode != 0) return tk.Error("unrecognized case in TK_Polyhedron::Read");
            m_list_stage = -1;
            break;
        default:
            return tk.Error();
    }
    return StreamStatus::Ok;
}

StreamStatus TK_Polyhedron::Write(BStreamFileToolkit& tk) {
    if (tk.IsHSXMode()) return WriteHSX(tk);
    StreamStatus status;
    switch (m_list_stage) {
        case 0:
            if ((status = PutData(tk, (unsigned char)0)) != StreamStatus::Ok) return status;
            m_list_stage = -1;
            break;
        default:
            return tk.Error();
    }
    return StreamStatus::Ok;
}
