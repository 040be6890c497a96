/*
 * Checks the text an error box shows, the line that puts a program name before it, and the error
 * type that joins a numeric code to a message. The first two tests pass strings through
 * ErrorBoxText and ErrorBoxLine; the others build an OsError directly and by way of the errno
 * mapping. The tests share no state and can run in any order.
 */
#include "platform/error_box.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/os_error.h"
#include "platform/posix/errno_mapping.h"

namespace {

struct ErrorBoxCase {
    std::string text;
    std::string shown;
};

TEST(ErrorBoxText, AddsAFullStopAfterACharacterAboveTheFullStop) {
    const ErrorBoxCase cases[] = {
        {"", ""},
        {"Disk full", "Disk full."},
        {"Saved.", "Saved."},
        {"Retry?", "Retry?."},     // '?' is above '.'
        {"Path a/", "Path a/."},   // '/' is the first code above '.'
        {"Range 1-", "Range 1-"},  // '-' is just below '.'
        {"Stop!", "Stop!"},
        {"Code (5)", "Code (5)"},
        {"Trailing blank ", "Trailing blank "},
        {"Журнал", "Журнал."},  // a non-ASCII last character
        {"Line\n", "Line\n"},
    };
    for (const ErrorBoxCase& c : cases) {
        // The last character's code decides: above '.' (46) a full stop is added, otherwise the
        // text stays, so ')' (41) and a newline (10) add nothing.
        EXPECT_EQ(platform::ErrorBoxText(c.text), c.shown) << '"' << c.text << '"';
    }
}

TEST(ErrorBoxLine, NamesTheProgramBeforeTheBoxText) {
    EXPECT_EQ(platform::ErrorBoxLine("Ledgra", "Disk full"), "Ledgra: Disk full.");
    EXPECT_EQ(platform::ErrorBoxLine("Ferrin", "Range 1-"), "Ferrin: Range 1-");
}

TEST(OsError, CarriesTheCodeAndReadsAsIoError) {
    const platform::OsError error(platform::ErrorSharingViolation, "open \"a.xls\"");
    EXPECT_EQ(error.Code(), 32);
    EXPECT_STREQ(error.what(), "I/O error 32: open \"a.xls\"");
}

TEST(OsError, ErrnoMapsOntoTheCodesCallersTestFor) {
    struct Case {
        int errnoValue;
        int code;
    };
    const Case cases[] = {
        {ENOENT, platform::ErrorFileNotFound},
        {ENOTDIR, platform::ErrorPathNotFound},
        {EACCES, platform::ErrorAccessDenied},
        {EPERM, platform::ErrorAccessDenied},
        {EROFS, platform::ErrorAccessDenied},
        {EWOULDBLOCK, platform::ErrorSharingViolation},
        {EEXIST, platform::ErrorFileExists},
        {ENOSPC, platform::ErrorDiskFull},
        {ENAMETOOLONG, platform::ErrorFilenameTooLong},
    };
    for (const Case& c : cases) {
        // Three errno values share ErrorAccessDenied, so a code cannot be turned back into one
        // errno.
        EXPECT_EQ(platform::posix::ErrorCodeFromErrno(c.errnoValue), c.code) << c.errnoValue;
    }
    // Anything else keeps its own number, clear of the Windows codes.
    EXPECT_EQ(platform::posix::ErrorCodeFromErrno(EINVAL), 10000 + EINVAL);
    const platform::OsError error = platform::posix::OsErrorFromErrno(ENOSPC, "write \"j.xls\"");
    EXPECT_EQ(error.Code(), platform::ErrorDiskFull);
    // rfind from position 0 can match only at the start, which leaves the system's wording after
    // the last colon unchecked.
    EXPECT_EQ(std::string(error.what()).rfind("I/O error 112: write \"j.xls\": ", 0), 0u)
        << error.what();
}

}  // namespace
