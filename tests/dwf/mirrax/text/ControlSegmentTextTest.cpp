/*
 * Tests the control and segment records of the HSX text form: the document head and trailer,
 * header version parsing, lenient and refused text between records, File_Info flags by file
 * version, and round trips of segment, reference, renumber, callback, tag and dictionary-locater
 * records. It also covers records that write nothing, levels of detail that nest other records,
 * tags written after the record they tag, pauses that record their offsets, and a dictionary that
 * carries the key table and variant offsets. The last two tests feed malformed text to readers and
 * give writers values they must refuse. `target` and `empty_of` supply the toolkit setup and empty
 * handlers used throughout.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dwf/mirrax/BookkeepingRecords.h"
#include "dwf/mirrax/ColourRecords.h"
#include "dwf/mirrax/ControlRecords.h"
#include "dwf/mirrax/SegmentRecords.h"
#include "dwf/mirrax/UserOptionRecords.h"
#include "dwf/mirrax/text/HSXTestSupport.h"

namespace {

using harness::Configure;
using harness::HandlerFactory;
using hsxtest::check_binary_round_trip;
using hsxtest::write_text;

// Unlike a setup that sets the file version, this sets only the target version and the write
// flags, with flags defaulting to 0.
Configure target(int version, unsigned int write_flags = 0) {
    return [=](BStreamFileToolkit& tk) {
        tk.SetTargetVersion(version);
        tk.SetWriteFlags(write_flags);
    };
}

// Builds a factory for a default-constructed handler, used as the empty handler that receives a
// record on read.
template <typename H>
HandlerFactory empty_of() {
    return [] { return std::make_unique<H>(); };
}

// The head writes "<HSX>", then a comment with the version formatted as V15.55 from 1555, then
// File_Info with the write flags in hex; at 1200 with default flags it writes V12.00 and
// 0x00000000.
TEST(HsxControl, DocumentHeadAndTrailerAreExact) {
    auto head = [] { return std::make_unique<TK_Header>(); };
    EXPECT_EQ(write_text(head, target(1555, 0x9A06)),
              "<HSX>\r\n\t<TKE_Comment>; HSF V15.55 \t</TKE_Comment>\r\n\t<TKE_File_Info>\r\n"
              "\t\t<Flags> \"0x00009A06\" </Flags>\r\n\t</TKE_File_Info>\r\n");
    EXPECT_EQ(write_text(head, target(1200)),
              "<HSX>\r\n\t<TKE_Comment>; HSF V12.00 \t</TKE_Comment>\r\n\t<TKE_File_Info>\r\n"
              "\t\t<Flags> \"0x00000000\" </Flags>\r\n\t</TKE_File_Info>\r\n");
    // A terminator writes the Termination line followed by "</HSX>", and with false as its second
    // argument it writes the Termination line alone.
    EXPECT_EQ(write_text([] { return std::make_unique<TK_Terminator>(TKE_Termination); }),
              "\t<TKE_Termination/>\r\n</HSX>\r\n");
    EXPECT_EQ(write_text([] { return std::make_unique<TK_Terminator>(TKE_Termination, false); }),
              "\t<TKE_Termination/>\r\n");
}

// A document of the head, one File_Info-less comment and a Termination, parsed whole.
struct Parsed {
    // Outcome of a whole parse: the status, the toolkit's last error text, and the file version
    // read from the head.
    StreamStatus status;
    std::string error;
    int file_version;
};

// The whole document is given to one ParseChunk call on a RecordingToolkit in HSX mode with the
// given read flags.
Parsed parse(const std::string& document, unsigned int read_flags = 0) {
    harness::RecordingToolkit tk;
    tk.SetHSXMode(true);
    tk.SetReadFlags(read_flags);
    StreamStatus status = tk.ParseChunk(document.data(), (int)document.size());
    return {status, tk.last_error(), tk.GetFileVersion()};
}

TEST(HsxControl, TheHeadCarriesTheVersion) {
    const std::string tail = "\t<TKE_File_Info>\r\n\t\t<Flags> \"0x00000000\" </Flags>\r\n\t</TKE_File_Info>\r\n"
                             "\t<TKE_Termination/>\r\n</HSX>\r\n";
    // Only the comment text changes between cases; the File_Info, Termination and closing tag are
    // shared.
    auto with_comment = [&](const std::string& comment) {
        return "<HSX>\r\n\t<TKE_Comment>" + comment + "\t</TKE_Comment>\r\n" + tail;
    };
    // The head comment "; HSF V15.55 " sets the file version to 1555.
    Parsed current = parse(with_comment("; HSF V15.55 "));
    EXPECT_EQ(current.status, StreamStatus::Complete) << current.error;
    EXPECT_EQ(current.file_version, 1555);

    // A newer version (V16.00) gives NewerVersion, and read flag 0x02 lets the same document parse
    // to Complete.
    EXPECT_EQ(parse(with_comment("; HSF V16.00 ")).status, StreamStatus::NewerVersion);
    EXPECT_EQ(parse(with_comment("; HSF V16.00 "), 0x02).status, StreamStatus::Complete);

    // The version must be followed by a blank before the closing tab; without it, parsing fails
    // with this version error.
    Parsed no_blank = parse(with_comment("; HSF V15.55"));
    EXPECT_EQ(no_blank.status, StreamStatus::Error);
    EXPECT_EQ(no_blank.error, "error reading version number");

    // Without the 'V' the head is not recognised as HSF at all.
    Parsed no_v = parse(with_comment("; HSF 15.55 "));
    EXPECT_EQ(no_v.status, StreamStatus::Error);
    EXPECT_EQ(no_v.error, "file does not appear to be HSF format");
}

TEST(HsxControl, ElementsBetweenRecordsAreFoundOrRefused) {
    const std::string head = "<HSX>\r\n\t<TKE_Comment>; HSF V15.55 \t</TKE_Comment>\r\n";
    // Names ignore case, "<HSX>" repeats and NUL bytes between elements are skipped, a ';' line
    // is a comment, and "</hsx>" ends the document.
    Parsed lenient = parse(head + "<hsx>\r\n" + std::string(1, '\0') +
                           "; a note\r\n\t<tke_file_info>\r\n\t\t<Flags> \"0x00000000\" </Flags>\r\n"
                           "\t</TKE_File_Info>\r\n</hsx>\r\n");
    // Every kind of lenient input in one document must still reach Complete.
    EXPECT_EQ(lenient.status, StreamStatus::Complete) << lenient.error;

    struct Row {
        const char* name;
        std::string body;
    };
    // Each body fails with the same message: an unknown name, a name longer than any known one, a
    // field where an element was expected, and a 2000-character tag that never closes.
    const std::vector<Row> refused = {
        {"unknown name", "\t<TKE_Bogus>\r\n"},
        {"a longer name than any", "\t<TKE_File_Info_And_More>\r\n"},
        {"not an element", "\t<Flags> \"0\" </Flags>\r\n"},
        {"an endless tag", "\t<TKE_" + std::string(2000, 'a')},
    };
    for (const Row& row : refused) {
        Parsed p = parse(head + row.body + "\t<TKE_Termination/>\r\n</HSX>\r\n");
        EXPECT_EQ(p.status, StreamStatus::Error) << row.name;
        EXPECT_EQ(p.error, " error, expected <OPCODE\n") << row.name;
    }
}

// The same File_Info text, with flags 0x401, reads as 0x001 at file version 104 and as the full
// 0x401 from version 105.
TEST(HsxControl, FileInfoFlagsFollowTheFileVersion) {
    const std::string text = "\t<TKE_File_Info>\r\n\t\t<Flags> \"0x00000401\" </Flags>\r\n\t</TKE_File_Info>\r\n";
    for (int version : {104, 105}) {
        harness::read_record(harness::bytes(text), 1, empty_of<TK_File_Info>(),
                             [&](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
                                 EXPECT_EQ(static_cast<TK_File_Info&>(h).GetFlags(),
                                           version < 105 ? 0x001u : 0x401u);
                             },
                             [&](BStreamFileToolkit& tk) {
                                 tk.SetHSXMode(true);
                                 tk.SetFileVersion(version);
                             });
    }
}

TEST(HsxControl, RecordsSurviveTheTextForm) {
    struct Row {
        const char* name;
        HandlerFactory make;
        Configure configure;
        HandlerFactory empty;
        const char* pinned;  // the whole text, when given
    };
    // Static, so the capture-less factory lambdas below can use it; the value 9 sits at every
    // fourth position.
    static const float matrix[16] = {1, 0, 0, 9, 0, 0.5f, 0, 9, 0, 0, 2, 9, -1.25f, 3, 4, 9};
    // The comment row shows the trailing newline dropped and the inner tab kept; include rows show
    // that the condition and its flag field are written at 1150 and left out at 1149.
    const std::vector<Row> rows = {
        {"file info", [] { auto h = std::make_unique<TK_File_Info>(); h->SetFlags(0x9A06); return h; },
         nullptr, empty_of<TK_File_Info>(), nullptr},
        {"comment", [] { return std::make_unique<TK_Comment>("a remark\twith a tab\n"); }, nullptr,
         empty_of<TK_Comment>(), "\t<TKE_Comment>a remark\twith a tab\t</TKE_Comment>\r\n"},
        {"open segment", [] { auto h = std::make_unique<TK_Open_Segment>(); h->SetName("part 1"); return h; },
         nullptr, nullptr,
         "\t<TKE_Open_Segment>\r\n\t\t<Length> \"6\" </Length>\r\n\t\t<String> \"part 1\" </String>\r\n"
         "\t</TKE_Open_Segment>\r\n"},
        {"open segment without a name", [] { return std::make_unique<TK_Open_Segment>(); }, nullptr, nullptr,
         "\t<TKE_Open_Segment>\r\n\t\t<Length> \"0\" </Length>\r\n\t</TKE_Open_Segment>\r\n"},
        {"close segment", [] { return std::make_unique<TK_Close_Segment>(); }, nullptr, nullptr,
         "\t<TKE_Close_Segment/>\r\n"},
        {"reopen segment", [] { auto h = std::make_unique<TK_Reopen_Segment>(); h->SetIndex(7); return h; },
         nullptr, nullptr, nullptr},
        {"delete object", [] { auto h = std::make_unique<TK_Delete_Object>(); h->SetIndex(-3); return h; },
         nullptr, nullptr, nullptr},
        {"include with condition",
         [] {
             // Target 1150 writes Has_Condition_Length_Flag 0 first, then the name and then the
             // condition with its own length.
             auto h = std::make_unique<TK_Referenced_Segment>(TKE_Include_Segment);
             h->SetName("/lib/bolt");
             h->SetCondition("metric");
             return h;
         },
         target(1150), nullptr,
         "\t<TKE_Include_Segment>\r\n\t\t<Has_Condition_Length_Flag> \"0\" </Has_Condition_Length_Flag>\r\n"
         "\t\t<Length> \"9\" </Length>\r\n\t\t<String> \"/lib/bolt\" </String>\r\n"
         "\t\t<Condition_Length> \"6\" </Condition_Length>\r\n\t\t<Condition> \"metric\" </Condition>\r\n"
         "\t</TKE_Include_Segment>\r\n"},
        {"include before conditions",
         [] {
             // Same record as above at 1149: only Length and String are written, and the condition
             // is silently left out.
             auto h = std::make_unique<TK_Referenced_Segment>(TKE_Include_Segment);
             h->SetName("/lib/bolt");
             h->SetCondition("metric");
             return h;
         },
         target(1149), nullptr,
         "\t<TKE_Include_Segment>\r\n\t\t<Length> \"9\" </Length>\r\n\t\t<String> \"/lib/bolt\" </String>\r\n"
         "\t</TKE_Include_Segment>\r\n"},
        {"style", [] {
             // A 255-character style name is the longest accepted; WritersRefuseWhatCannotReadBack
             // shows that 256 is refused.
             auto h = std::make_unique<TK_Referenced_Segment>(TKE_Style_Segment);
             h->SetName(std::string(255, 's').c_str());
             return h;
         }, nullptr, nullptr, nullptr},
        {"reference with condition", [] {
             auto h = std::make_unique<TK_Reference>();
             h->SetIndex(12);
             h->SetCondition("x");
             return h;
         }, nullptr, nullptr, nullptr},
        {"reference", [] { auto h = std::make_unique<TK_Reference>(); h->SetIndex(4); return h; }, nullptr, nullptr,
         "\t<TKE_Reference>\r\n\t\t<Index> \"4\" </Index>\r\n\t\t<Condition_Length> \"0\" </Condition_Length>\r\n"
         "\t</TKE_Reference>\r\n"},
        {"repeat object", [] { return std::make_unique<TK_Instance>(3, 1, 9, -1, 2, matrix); }, nullptr, nullptr,
         nullptr},
        {"renumber global", [] { return std::make_unique<TK_Renumber>(TKE_Renumber_Key_Global, 77); }, nullptr,
         nullptr, "\t<TKE_Renumber_Key_Global>\r\n\t\t<Value> \"77\" </Value>\r\n\t</TKE_Renumber_Key_Global>\r\n"},
        {"renumber local", [] { return std::make_unique<TK_Renumber>(TKE_Renumber_Key_Local, -1); }, nullptr,
         nullptr, nullptr},
        {"priority", [] { return std::make_unique<TK_Renumber>(TKE_Priority, 5); }, nullptr, nullptr, nullptr},
        {"dictionary locater", [] {
             // Size and offset travel through the text and are read into a default-constructed
             // locater.
             auto h = std::make_unique<TK_Dictionary_Locater>();
             h->SetSize(120);
             h->SetOffset(4096);
             return h;
         }, nullptr, empty_of<TK_Dictionary_Locater>(), nullptr},
        {"callback", [] { auto h = std::make_unique<TK_Callback>(); h->SetCallback("draw it"); return h; }, nullptr,
         nullptr, "\t<TKE_Callback>\r\n\t\t<Length> \"7\" </Length>\r\n\t\t<String> \"draw it\" </String>\r\n"
                  "\t</TKE_Callback>\r\n"},
        {"tag", [] { return std::make_unique<TK_Tag>(); }, nullptr, empty_of<TK_Tag>(), "\t<TKE_Tag/>\r\n"},
        {"close geometry attributes", [] { return std::make_unique<TK_Close_Geometry_Attributes>(); }, nullptr,
         empty_of<TK_Close_Geometry_Attributes>(), "\t<TKE_Close_GeoAttributes/>\r\n"},
    };
    // The configure and empty factory are passed only when a row sets them; a null pin skips the
    // exact-text check.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string text = check_binary_round_trip(row.make, row.configure, nullptr, row.empty);
        if (row.pinned) {
            EXPECT_EQ(text, row.pinned);
        }
    }
}

TEST(HsxControl, RecordsThatWriteNothing) {
    // An unnamed callback and a LOD before version 907 or without records.
    EXPECT_EQ(write_text([] { return std::make_unique<TK_Callback>(); }), "");
    // At target 906 this one-record LOD writes nothing, and so does a LOD with no records at any
    // target.
    auto lod = [] {
        auto h = std::make_unique<TK_LOD>();
        h->AddRecord(0, new TK_Renumber(TKE_Priority, 1));
        return h;
    };
    EXPECT_EQ(write_text(lod, target(906)), "");
    EXPECT_EQ(write_text([] { return std::make_unique<TK_LOD>(); }), "");
}

// Records are added at levels 0 and 2 only; the read-back LOD must still report three levels, with
// level 1 empty.
TEST(HsxControl, LevelsOfDetailNestTheirRecords) {
    auto lod = [] {
        auto h = std::make_unique<TK_LOD>();
        h->AddRecord(0, new TK_Renumber(TKE_Priority, 1));
        auto* colour = new TK_Color_RGB();
        colour->geometry_mask = 0x01;
        colour->RGB[0] = 1.0f;
        h->AddRecord(2, colour);
        h->AddRecord(2, new TK_Close_Segment());
        return h;
    };
    // Each nested record read back is restarted, so the harness can write it again for its
    // comparison.
    std::string text = check_binary_round_trip(lod, nullptr, [](BStreamFileToolkit&, BBaseOpcodeHandler& h) {
        auto& read = static_cast<TK_LOD&>(h);
        ASSERT_EQ(read.GetLevelCount(), 3);
        EXPECT_EQ(read.GetLevel(0).size(), 1u);
        EXPECT_EQ(read.GetLevel(1).size(), 0u);
        EXPECT_EQ(read.GetLevel(2).size(), 2u);
        // The records read are complete; restarted, they write again.
        for (int level = 0; level < read.GetLevelCount(); ++level)
            for (BBaseOpcodeHandler* record : read.GetLevel(level)) hsxtest::StageAccess::restart(*record);
    });
    const std::string start =
        "\t<TKE_LOD>\r\n\t\t<LOD_Level> \"0\" </LOD_Level>\r\n\t\t\t<TKE_Priority>\r\n\t\t\t\t<Value> \"1\"";
    EXPECT_EQ(text.compare(0, start.size(), start), 0) << text;
    // Each level's records end with a Termination line before the next LOD_Level field.
    EXPECT_NE(text.find("\t\t\t<TKE_Termination/>\r\n\t\t<LOD_Level> \"2\" </LOD_Level>"), std::string::npos);
    // The element ends with LOD_Escape 255 before it closes.
    EXPECT_NE(text.find("\t\t<LOD_Escape> \"255\" </LOD_Escape>\r\n\t</TKE_LOD>\r\n"), std::string::npos);
}

TEST(HsxControl, TagsFollowTheRecordsTheyTag) {
    // SetLastKey(42) gives the record a key to tag; the write flags decide whether a closed
    // segment is tagged.
    auto with_key = [](unsigned int write_flags) {
        return [write_flags](BStreamFileToolkit& tk) {
            tk.SetWriteFlags(write_flags);
            tk.SetLastKey(42);
        };
    };
    // A repeated object tags at its own level, a closed segment one level deeper.
    const std::string instance =
        write_text([] { return std::make_unique<TK_Instance>(1, 0, 2, -1, 0, nullptr); }, with_key(0));
    const std::string tail = "\t</TKE_Repeat_Object>\r\n\t<TKE_Tag/>\r\n";
    ASSERT_GT(instance.size(), tail.size());
    // Even with flags 0, the repeated object's text ends with a Tag line at its own indentation,
    // right after its closing element.
    EXPECT_EQ(instance.substr(instance.size() - tail.size()), tail);
    // With write flag 0x20 a closed segment is followed by a Tag line one tab deeper; with flags 0
    // it has none.
    EXPECT_EQ(write_text([] { return std::make_unique<TK_Close_Segment>(); }, with_key(0x20)),
              "\t<TKE_Close_Segment/>\r\n\t\t<TKE_Tag/>\r\n");
    EXPECT_EQ(write_text([] { return std::make_unique<TK_Close_Segment>(); }, with_key(0)),
              "\t<TKE_Close_Segment/>\r\n");
}

TEST(HsxControl, PausesRecordTheirOffsetAndStopTheReader) {
    harness::RecordingToolkit tk;
    tk.SetHSXMode(true);
    std::vector<char> chunk(256);
    tk.set_output_chunk(chunk.data(), (int)chunk.size());
    TK_Renumber before(TKE_Priority, 1);
    ASSERT_EQ(before.Write(tk), StreamStatus::Ok);
    TK_Terminator pause(TKE_Pause);
    ASSERT_EQ(pause.Write(tk), StreamStatus::Ok);
    ASSERT_EQ(tk.GetPauseCount(), 1);
    // The recorded offset equals the buffer length after the pause, so it includes the 15-byte
    // "\t<TKE_Pause/>\r\n" line.
    EXPECT_EQ(tk.GetPauseOffsets()[0], tk.CurrentBufferLength()) << "the offset counts the Pause line";
    std::string text(chunk.data(), tk.CurrentBufferLength());
    EXPECT_EQ(text.substr(text.size() - 15), "\t<TKE_Pause/>\r\n");

    harness::RecordingToolkit reader;
    reader.SetHSXMode(true);
    const std::string line = text.substr(text.size() - 15);
    // The reader is given only the pause line, so its read must stop with Pause and count one
    // pause.
    reader.GetByteBuffer().set_input(reinterpret_cast<const unsigned char*>(line.data()), (int)line.size());
    EXPECT_EQ(reader.GetCurrentHandler()->Read(reader), StreamStatus::Pause);
    EXPECT_EQ(reader.GetPausesRead(), 1);
}

TEST(HsxControl, DictionaryCarriesTheKeyTable) {
    // Maps indices 0, 1 and 2 to keys 100, 101 and 102; the reader is given the same table so that
    // variant offsets can be matched back to indices.
    auto table = [](BStreamFileToolkit& tk) {
        tk.GetKeyTable().add_pair(0, 100);
        tk.GetKeyTable().add_pair(1, 101);
        tk.GetKeyTable().add_pair(2, 102);
    };
    auto writer = [&](int version) {
        return [=](BStreamFileToolkit& tk) {
            table(tk);
            tk.SetTargetVersion(version);
            tk.SetDictionaryFormat(2);
            tk.record_pause_offset(300);
            tk.record_pause_offset(900);
            // Key 101 gets variants 0 and 3 with offset and length; index 2 gets flags, a bounding
            // box and a variant 1 offset.
            tk.GetKeyTable().set_variant_offset(101, 0, 64, 32);
            tk.GetKeyTable().set_variant_offset(101, 3, 128, 16);
            VariantOffsets* record = tk.GetKeyTable().offsets_of_index(2, true);
            record->flags = 1;
            const float box[6] = {0, 0, 0, 1, 2, 3};
            std::memcpy(record->bounding, box, sizeof box);
            record->offset[1] = 512;
            tk.SetDictionaryOffset(2048);
        };
    };
    std::string text = write_text([] { return std::make_unique<TK_Dictionary>(); }, writer(1555));
    harness::read_record(
        harness::bytes(text), 1, [] { return std::make_unique<TK_Dictionary>(); },
        [](BStreamFileToolkit& tk, BBaseOpcodeHandler&) {
            // Both pause offsets, the dictionary offset and every variant and bound set on write
            // must come back from the text.
            ASSERT_EQ(tk.GetPauseCount(), 2);
            EXPECT_EQ(tk.GetPauseOffsets()[1], 900);
            EXPECT_EQ(tk.GetDictionaryOffset(), 2048);
            const VariantOffsets* one = tk.GetKeyTable().offsets_of_index(1, false);
            ASSERT_NE(one, nullptr);
            EXPECT_EQ(one->offset[0], 64);
            EXPECT_EQ(one->length[0], 32);
            EXPECT_EQ(one->offset[3], 128);
            const VariantOffsets* two = tk.GetKeyTable().offsets_of_index(2, false);
            ASSERT_NE(two, nullptr);
            EXPECT_EQ(two->bounding[5], 3.0f);
            EXPECT_EQ(two->offset[1], 512);
        },
        [&](BStreamFileToolkit& tk) {
            tk.SetHSXMode(true);
            table(tk);
        });

    // Before version 710: format 0, no pauses, one-item variant lists, no options or bounds.
    std::string old = write_text([] { return std::make_unique<TK_Dictionary>(); }, writer(700));
    // At target 700 the format is written as 0, pauses, options and bounds are left out, and
    // variant 0 of key 101 appears as Extra_Variants 64.
    EXPECT_NE(old.find("<Format> \"0\" </Format>"), std::string::npos);
    EXPECT_EQ(old.find("Pause"), std::string::npos);
    EXPECT_NE(old.find("<Extra_Variants> \"64\" </Extra_Variants>"), std::string::npos);
    EXPECT_EQ(old.find("Options"), std::string::npos);
    EXPECT_EQ(old.find("Bounds"), std::string::npos);
}

TEST(HsxControl, HostileControlText) {
    struct Row {
        const char* name;
        HandlerFactory make;
        std::string text;
        const char* message;
    };
    const std::vector<Row> rows = {
        {"negative segment length", [] { return std::make_unique<TK_Open_Segment>(); },
         "\t<TKE_Open_Segment>\r\n\t\t<Length> \"-1\" </Length>\r\n", "bad Open_Segment length"},
        {"huge segment length", [] { return std::make_unique<TK_Open_Segment>(); },
         "\t<TKE_Open_Segment>\r\n\t\t<Length> \"2000000000\" </Length>\r\n", "bad Open_Segment length"},
        {"wrong field name", [] { return std::make_unique<TK_Open_Segment>(); },
         "\t<TKE_Open_Segment>\r\n\t\t<Size> \"1\" </Size>\r\n", "expected Length not found"},
        {"huge condition", [] { return std::make_unique<TK_Reference>(); },
         "\t<TKE_Reference>\r\n\t\t<Index> \"1\" </Index>\r\n\t\t<Condition_Length> \"99999999\" </Condition_Length>\r\n",
         "bad TK_Reference condition length"},
        {"include with another first tag", [] { return std::make_unique<TK_Referenced_Segment>(TKE_Include_Segment); },
         "\t<TKE_Include_Segment>\r\n\t\t<Path> \"1\" </Path>\r\n",
         "TK_Referenced_Segment::expected Has_Condition_Length_Flag: or Length"},
        {"huge pause table", [] { return std::make_unique<TK_Dictionary>(); },
         "\t<TKE_Dictionary>\r\n\t\t<Format> \"2\" </Format>\r\n\t\t<Pauses> \"16777216\" </Pauses>\r\n",
         "bad dictionary pause count"},
        {"dictionary entry beyond the table", [] { return std::make_unique<TK_Dictionary>(); },
         "\t<TKE_Dictionary>\r\n\t\t<Format> \"0\" </Format>\r\n\t\t<Count> \"1\" </Count>\r\n"
         "\t\t<PlaceHolder> \"-5\" </PlaceHolder>\r\n",
         "bad dictionary index"},
        {"negative callback", [] { return std::make_unique<TK_Callback>(); },
         "\t<TKE_Callback>\r\n\t\t<Length> \"-2\" </Length>\r\n", "bad Callback length"},
        {"unknown record inside a LOD", [] { return std::make_unique<TK_LOD>(); },
         "\t<TKE_LOD>\r\n\t\t<LOD_Level> \"0\" </LOD_Level>\r\n\t\t\t<TKE_Nothing>\r\n", " error, expected <OPCODE\n"},
    };
    // Each partial text is read with an empty handler and must give Error with exactly this
    // message, from length checks, unexpected tags, a dictionary index of -5 and an unknown record
    // nested in a LOD.
    for (const Row& row : rows) {
        hsxtest::ReadResult r = hsxtest::read_text(row.text, row.make);
        EXPECT_EQ(r.status, StreamStatus::Error) << row.name;
        EXPECT_EQ(r.error, row.message) << row.name;
    }
}

TEST(HsxControl, WritersRefuseWhatCannotReadBack) {
    // A comment that contains a newline cannot be written as one text line, so the writer returns
    // Error with no bytes.
    auto comment = [] { return std::make_unique<TK_Comment>("two\nlines"); };
    harness::Written c = harness::write_record(comment, 4096, hsxtest::text());
    EXPECT_EQ(c.status, StreamStatus::Error);
    EXPECT_TRUE(c.bytes.empty());
    // Include names of length 0 and 256 are refused in the same way, with no bytes written.
    for (int length : {0, 256}) {
        auto include = [length] {
            auto h = std::make_unique<TK_Referenced_Segment>(TKE_Include_Segment);
            h->SetName(std::string(length, 'p').c_str());
            return h;
        };
        harness::Written w = harness::write_record(include, 4096, hsxtest::text());
        EXPECT_EQ(w.status, StreamStatus::Error) << length;
        EXPECT_TRUE(w.bytes.empty()) << length;
    }
}

}  // namespace
