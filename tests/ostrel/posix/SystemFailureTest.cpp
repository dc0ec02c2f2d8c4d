// The record of the last write the system refused: the file descriptors keep their fixed
// exception texts and leave the path and the system's reason beside them.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ostrel/Exception.h"
#include "ostrel/ansi/StreamFileDescriptor.h"
#include "ostrel/posix/StandardFileDescriptor.h"
#include "ostrel/posix/SystemFailure.h"
#include "support/TestSupport.h"

using namespace Ostrel;

TEST(SystemFailure, ARefusedWriteOrCreateNamesTheFileAndTheSystemsReason) {
    testsupport::TempDir dir;
    const std::string missing = dir.file("none/out.bin");
    const unsigned int readWrite = DWFStandardFileDescriptor::eRead | DWFStandardFileDescriptor::eWrite;
    const unsigned int share = DWFStandardFileDescriptor::eShareRead | DWFStandardFileDescriptor::eShareWrite;
    struct Case {
        const char* name;
        std::function<void()> fail;  // throws the descriptor's own exception
        std::string text;            // what the record then says
    } cases[] = {
        // /dev/full takes no byte: every write fails with ENOSPC, as on a full disk.
        {"standard descriptor write",
         [&] {
             DWFStandardFileDescriptor file(DWFFile("/dev/full"), readWrite, share, nullptr,
                                            DWFStandardFileDescriptor::eOpenExisting,
                                            DWFStandardFileDescriptor::eAttributeNormal);
             file.open();
             file.write("x", 1);
         },
         "cannot write '/dev/full': No space left on device"},
        {"standard descriptor create",
         [&] {
             DWFStandardFileDescriptor file(DWFFile(missing.c_str()), readWrite, share, nullptr,
                                            DWFStandardFileDescriptor::eCreateNew,
                                            DWFStandardFileDescriptor::eAttributeNormal);
             file.open();
         },
         "cannot create '" + missing + "': No such file or directory"},
        // The C library holds the bytes back: the refusal comes with the flush.
        {"stream descriptor flush",
         [&] {
             DWFStreamFileDescriptor file(DWFFile("/dev/full"), DWFString("wb"));
             file.write("x", 1);
             file.flush();
         },
         "cannot write '/dev/full': No space left on device"},
        {"stream descriptor create",
         [&] {
             DWFStreamFileDescriptor file(DWFFile(missing.c_str()), DWFString("wb"));
             file.open();
         },
         "cannot create '" + missing + "': No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearSystemFailure();
        EXPECT_THROW(c.fail(), DWFIOException);
        EXPECT_EQ(SystemFailureText(), c.text);
    }
    ClearSystemFailure();
    EXPECT_EQ(SystemFailureText(), "");
    // A read that fails is no write refused.
    DWFStreamFileDescriptor reading(DWFFile(missing.c_str()), DWFString("rb"));
    EXPECT_THROW(reading.open(), DWFIOException);
    EXPECT_EQ(SystemFailureText(), "");
}
