/*
 * Checks whole text-form documents from end to end. A small model of seven records is written with
 * a header and a closing Termination through output chunks of several sizes, and every chunk size
 * must give the same text. The text is then fed back to the toolkit's dispatcher in pieces, and
 * each record it yields is written in binary. That list must match the records' own binary bytes,
 * with the header's two records in front. Further cases repeat this under a decimal-comma locale,
 * corrupt one element name, and hand the document to xmllint.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dwf/mirrax/BookkeepingRecords.h"
#include "dwf/mirrax/ColourRecords.h"
#include "dwf/mirrax/ControlRecords.h"
#include "dwf/mirrax/RenderingOptions.h"
#include "dwf/mirrax/SegmentRecords.h"
#include "dwf/mirrax/text/HSXTestSupport.h"
#include "support/TestSupport.h"

namespace {

using harness::Bytes;
using harness::HandlerFactory;

// The records of a small model, in stream order.
std::vector<HandlerFactory> model_records() {
    // The model opens one segment, gives it a colour, rendering options, an include reference, a
    // comment and a renumber, then closes it, so the document nests one level and mixes names,
    // floats, masks and text.
    return {
        [] { auto h = std::make_unique<TK_Open_Segment>(); h->SetName("model"); return h; },
        [] {
            auto h = std::make_unique<TK_Color_RGB>();
            h->geometry_mask = 0x01;
            h->RGB[0] = 0.5f;
            h->RGB[2] = 0.25f;
            return h;
        },
        [] {
            auto h = std::make_unique<TK_Rendering_Options>();
            // The same bit goes into Mask and Value, and the two fog limits give the record floats
            // of very different size to format.
            h->Mask = h->Value = 0x400000;
            h->Fog_Limits[0] = 2.5f;
            h->Fog_Limits[1] = 1000.0f;
            return h;
        },
        [] {
            auto h = std::make_unique<TK_Referenced_Segment>(TKE_Include_Segment);
            h->SetName("/include/bolt");
            return h;
        },
        [] { return std::make_unique<TK_Comment>("written by a test"); },
        [] { auto h = std::make_unique<TK_Renumber>(TKE_Renumber_Key_Local, 8); return h; },
        [] { return std::make_unique<TK_Close_Segment>(); },
    };
}

// Writes head, records and the final Termination through output chunks of chunk bytes.
std::string write_document(const std::vector<HandlerFactory>& records, int chunk_size, bool text) {
    harness::RecordingToolkit tk;
    tk.SetHSXMode(text);
    std::vector<char> chunk((size_t)chunk_size);
    std::string out;
    auto write = [&](BBaseOpcodeHandler& h) {
        for (;;) {
            StreamStatus status = h.Write(tk);
            // The bytes must be appended before the chunk is lent again, because set_output_chunk
            // starts a fresh length and whatever the old chunk held would be lost.
            out.append(chunk.data(), tk.CurrentBufferLength());
            tk.set_output_chunk(chunk.data(), chunk_size);
            // Pending means the chunk filled before the record ended, so Write is called again on
            // the same handler, which resumes from its own stage.
            if (status == StreamStatus::Pending) continue;
            EXPECT_EQ(status, StreamStatus::Ok) << tk.last_error();
            return;
        }
    };
    // The chunk is lent once before the first Write, since the lambda lends it again only after
    // each call.
    tk.set_output_chunk(chunk.data(), chunk_size);
    TK_Header head;
    write(head);
    // Each factory makes a new handler that lives only for its own write.
    for (const HandlerFactory& make : records) write(*make());
    TK_Terminator end(TKE_Termination);
    write(end);
    // What the last lent chunk took from the side buffer, then whatever still waits there.
    out.append(chunk.data(), tk.CurrentBufferLength());
    while (tk.GetByteBuffer().pending() > 0) {
        tk.set_output_chunk(chunk.data(), chunk_size);
        out.append(chunk.data(), tk.CurrentBufferLength());
    }
    return out;
}

// Reads a text document through the dispatcher, piece bytes at a time, and gives the binary
// bytes of each record read (executed and reset between records, as the reader does).
std::vector<Bytes> read_document(const std::string& document, int piece, StreamStatus& end) {
    harness::RecordingToolkit tk;
    tk.SetHSXMode(true);
    std::vector<Bytes> records;
    StreamByteBuffer& buffer = tk.GetByteBuffer();
    size_t position = 0;
    end = StreamStatus::Pending;
    // Pieces are handed over until the text runs out or a status other than Pending or Ok arrives,
    // so Complete from the Termination ends the read.
    while (position < document.size() && end == StreamStatus::Pending) {
        size_t n = std::min((size_t)piece, document.size() - position);
        buffer.set_input(reinterpret_cast<const unsigned char*>(document.data()) + position, (int)n);
        position += n;
        for (;;) {
            BBaseOpcodeHandler* handler = tk.GetCurrentHandler();
            StreamStatus status = handler->Read(tk);
            if (status == StreamStatus::Pending) {
                // save_input keeps the unread tail of this piece, so the next set_input continues
                // after it instead of dropping it.
                buffer.save_input();
                break;
            }
            if (status != StreamStatus::Ok) {
                end = status;
                break;
            }
            // The handler is fetched again because the read may have dispatched to the handler of
            // the element it found.
            handler = tk.GetCurrentHandler();
            // Restarting the stage machine makes Write emit the values just read from the start
            // instead of resuming.
            hsxtest::StageAccess::restart(*handler);
            // A null configuration writes binary, which gives the bytes to compare.
            records.push_back(hsxtest::write_handler(*handler, nullptr).bytes);
            StreamStatus executed = handler->Execute(tk);
            EXPECT_TRUE(executed == StreamStatus::Ok || executed == StreamStatus::Executed) << tk.last_error();
            handler->Reset();
            // Going back to the default handler makes the next Read look for a new element.
            tk.SetCurrentHandler(tk.GetDefaultHandler());
        }
    }
    return records;
}

// The header reads back as two records, its version text and a File_Info, ahead of the model's
// own; the Termination is not listed because read_document stops on it.
std::vector<Bytes> binary_records(const std::vector<HandlerFactory>& records) {
    std::vector<Bytes> out;
    out.push_back(harness::bytes(";; HSF V15.55 \n"));  // the opcode, then the version text
    auto info = std::make_unique<TK_File_Info>();
    out.push_back(hsxtest::write_handler(*info, nullptr).bytes);
    for (const HandlerFactory& make : records) out.push_back(harness::write_record(make, 1 << 16).bytes);
    return out;
}

TEST(HsxDocument, ManyRecordsReadBackToTheSameHandlers) {
    const std::vector<HandlerFactory> records = model_records();
    const std::string document = write_document(records, 1 << 16, true);
    // Chunks of 1, 7 and 64 bytes send records through the resume paths and the side buffer, and
    // the text must not depend on them.
    for (int chunk : {1, 7, 64}) EXPECT_EQ(write_document(records, chunk, true), document) << chunk;
    EXPECT_EQ(document.compare(0, 7, "<HSX>\r\n"), 0);
    // The last 29 characters are the Termination element at one TAB and the closing root line.
    EXPECT_EQ(document.substr(document.size() - 29), "\t<TKE_Termination/>\r\n</HSX>\r\n");

    const std::vector<Bytes> expected = binary_records(records);
    // Pieces of 1 and 5 bytes cut tags and values midway, while 1 << 16 hands over the whole
    // document at once.
    for (int piece : {1, 5, 1 << 16}) {
        StreamStatus end;
        std::vector<Bytes> read = read_document(document, piece, end);
        EXPECT_EQ(end, StreamStatus::Complete) << piece;
        ASSERT_EQ(read.size(), expected.size()) << piece;
        for (size_t i = 0; i < read.size(); ++i)
            EXPECT_EQ(harness::hex(read[i]), harness::hex(expected[i])) << "record " << i << ", piece " << piece;
    }
}

TEST(HsxDocument, TheSameUnderADecimalCommaLocale) {
    const std::vector<HandlerFactory> records = model_records();
    // The plain text is taken before the locale is switched, so it is the C-locale reference.
    const std::string plain = write_document(records, 1 << 16, true);
    hsxtest::CommaLocale locale;
    if (!locale.ok()) GTEST_SKIP() << "no decimal-comma locale";
    EXPECT_EQ(write_document(records, 1 << 16, true), plain);
    StreamStatus end;
    // Pieces of 3 bytes make the number scans resume under the comma locale.
    std::vector<Bytes> read = read_document(plain, 3, end);
    EXPECT_EQ(end, StreamStatus::Complete);
    const std::vector<Bytes> expected = binary_records(records);
    ASSERT_EQ(read.size(), expected.size());
    for (size_t i = 0; i < read.size(); ++i) EXPECT_EQ(read[i], expected[i]) << "record " << i;
}

TEST(HsxDocument, AnUnknownElementIsAnErrorNeverTheEnd) {
    std::string document = write_document(model_records(), 1 << 16, true);
    const std::string include = "<TKE_Include_Segment>";
    size_t at = document.find(include);
    ASSERT_NE(at, std::string::npos);
    document.replace(at, include.size(), "<TKE_Included_Segment>");
    StreamStatus end;
    std::vector<Bytes> read = read_document(document, 1 << 16, end);
    // The five records before the unknown element are the header's two, the open segment, the
    // colour and the rendering options.
    EXPECT_EQ(end, StreamStatus::Error);
    EXPECT_EQ(read.size(), 5u) << "the records before the unknown element were read";
}

TEST(HsxDocument, OutsideXmlCheckerAcceptsThePlainDocument) {
    if (!testsupport::haveTool("xmllint")) GTEST_SKIP() << "xmllint not installed";
    testsupport::TempDir dir;
    // Element and field lines are well-formed XML while names and texts are plain.
    testsupport::writeFile(dir.file("plain.hsx"), write_document(model_records(), 1 << 16, true));
    // xmllint exits with 0 only for a well-formed file, and --nonet keeps it from fetching
    // anything.
    EXPECT_EQ(testsupport::run("xmllint --noout --nonet " + dir.file("plain.hsx") + " 2>/dev/null"), 0);
    // A tag with blanks is not XML: the checker must refuse it, so a change of shape shows.
    std::vector<HandlerFactory> join = {[] {
        auto h = std::make_unique<TK_Rendering_Options>();
        h->Mask = 0x80000000u;
        h->Extended_Mask = h->Extended_Value = 0x8000;
        return h;
    }};
    testsupport::writeFile(dir.file("join.hsx"), write_document(join, 1 << 16, true));
    EXPECT_NE(testsupport::run("xmllint --noout --nonet " + dir.file("join.hsx") + " 2>/dev/null"), 0);
}

}  // namespace
