// Text form of the image record: not available yet, apart from its coding step.
#include "dwf/mirrax/BStreamFileToolkit.h"
#include "dwf/mirrax/ImageRecords.h"

TK_Status TK_Image::ReadHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}
TK_Status TK_Image::WriteHSX(BStreamFileToolkit& tk) {
    return text_form_unavailable(tk);
}

// Text streams carry the pixels uncompressed.
TK_Status TK_Image::compress_image_ascii(BStreamFileToolkit&) {
    Compression = Compression_None;
    return StreamStatus::Ok;
}
