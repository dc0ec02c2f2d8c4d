// Text forms of the point-and-face geometry records; stand in until the text form is written.
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/ShellRecords.h"

StreamStatus TK_Polyhedron::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_Polyhedron::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_Shell::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_Shell::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_Mesh::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_Mesh::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_PolyPolypoint::ReadHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_PolyPolypoint::WriteHSX(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_Polyhedron::read_trivial_points_ascii(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_Polyhedron::write_trivial_points_ascii(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_Polyhedron::read_collection_ascii(BStreamFileToolkit& tk) { return text_form_unavailable(tk); }
StreamStatus TK_Polyhedron::write_vertex_marker_sizes_ascii(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
StreamStatus TK_Polyhedron::write_collection_ascii(BStreamFileToolkit& tk, bool, int) {
    return text_form_unavailable(tk);
}
