// Share modes between processes: which opens a file held in one mode grants to another process,
// and what the exclusive read sees of programs that take no flock; and the errors of opens.
// On Windows the other process is file_holder.exe, and the programs without locks are not
// checked: the Linux locks and leases behind the share modes are Linux's own.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>

#include "holding_child.h"
#include "platform/file.h"
#ifdef _WIN32
#include "file_holder_process.h"
#endif
#include "platform/os_error.h"
#include "temporary_folder.h"

namespace {

using platform::File;
using platform::OpenMode;
using platform::OsError;
using platform::Truncation;
using testing_support::HoldingChild;
using testing_support::ReadTextFile;
using testing_support::RunInChild;
using testing_support::TemporaryFolder;
using testing_support::WriteTextFile;

constexpr std::string_view kContents = "previous contents";

// Opens and closes `path` in `mode`: 0 when granted, else the OsError's code.
int TryOpen(const std::string& path, OpenMode mode, Truncation truncation = Truncation::Immediate) {
    try {
        File file(path, mode, truncation);
        return 0;
    } catch (const OsError& error) {
        return error.Code();
    }
}

const char* NameOf(OpenMode mode) {
    switch (mode) {
        case OpenMode::ExclusiveRead:
            return "ExclusiveRead";
        case OpenMode::ClaimCreate:
            return "ClaimCreate";
        case OpenMode::TempWrite:
            return "TempWrite";
        case OpenMode::TempCreateNew:
            return "TempCreateNew";
        case OpenMode::TempRead:
            return "TempRead";
        case OpenMode::MoverSource:
            return "MoverSource";
        case OpenMode::MoverDestination:
            return "MoverDestination";
    }
    return "?";
}

#ifdef _WIN32
// Another process that holds `path` open in `mode` (without truncating it): file_holder.exe.
FileHolderProcess HoldInMode(const std::string& path, OpenMode mode) {
    return FileHolderProcess(path, mode);
}
#else
// A child process that holds `path` open in `mode` (without truncating it).
HoldingChild HoldInMode(const std::string& path, OpenMode mode) {
    return HoldingChild([&path, mode](const auto& hold) {
        File file(path, mode, Truncation::Deferred);
        hold();
    });
}
#endif

struct ShareCase {
    OpenMode held;
    OpenMode tried;
    bool granted;
};

void PrintTo(const ShareCase& share, std::ostream* out) {
    *out << NameOf(share.held) << " held, " << NameOf(share.tried) << " tried";
}

std::string ShareCaseName(const testing::TestParamInfo<ShareCase>& info) {
    return std::string(NameOf(info.param.held)) + "_then_" + NameOf(info.param.tried);
}

class ShareModeTable : public testing::TestWithParam<ShareCase> {};

TEST_P(ShareModeTable, OpenWhileAnotherProcessHoldsTheFile) {
    const ShareCase& share = GetParam();
    TemporaryFolder folder;
    const std::string path = folder / "journal.xls";
    WriteTextFile(path, kContents);
    {
        auto holder = HoldInMode(path, share.held);
        ASSERT_TRUE(holder.Holding()) << holder.Error();
        if (share.granted) {
            EXPECT_EQ(TryOpen(path, share.tried), 0);
        } else {
            EXPECT_EQ(TryOpen(path, share.tried), platform::ErrorSharingViolation);
        }
    }
    // A refused creating open must not have truncated the file first (read once the holder is
    // gone: on Windows its exclusive read keeps every reader out).
    if (!share.granted) {
        EXPECT_EQ(ReadTextFile(path), kContents);
    }
    // With the holder gone, every open is granted again.
    EXPECT_EQ(TryOpen(path, share.tried), 0);
}

INSTANTIATE_TEST_SUITE_P(HeldAndTried, ShareModeTable,
                         testing::Values(
                             // Nothing is granted beside an exclusive read.
                             ShareCase{OpenMode::ExclusiveRead, OpenMode::ExclusiveRead, false},
                             ShareCase{OpenMode::ExclusiveRead, OpenMode::ClaimCreate, false},
                             ShareCase{OpenMode::ExclusiveRead, OpenMode::TempWrite, false},
                             ShareCase{OpenMode::ExclusiveRead, OpenMode::TempRead, false},
                             ShareCase{OpenMode::ExclusiveRead, OpenMode::MoverSource, false},
                             ShareCase{OpenMode::ExclusiveRead, OpenMode::MoverDestination, false},
                             // An exclusive read is refused beside any other open.
                             ShareCase{OpenMode::ClaimCreate, OpenMode::ExclusiveRead, false},
                             ShareCase{OpenMode::TempWrite, OpenMode::ExclusiveRead, false},
                             ShareCase{OpenMode::TempRead, OpenMode::ExclusiveRead, false},
                             ShareCase{OpenMode::MoverSource, OpenMode::ExclusiveRead, false},
                             ShareCase{OpenMode::MoverDestination, OpenMode::ExclusiveRead, false},
                             // The sharing modes grant each other read and write.
                             ShareCase{OpenMode::ClaimCreate, OpenMode::ClaimCreate, true},
                             ShareCase{OpenMode::ClaimCreate, OpenMode::TempRead, true},
                             ShareCase{OpenMode::TempWrite, OpenMode::TempRead, true},
                             ShareCase{OpenMode::TempRead, OpenMode::TempRead, true},
                             ShareCase{OpenMode::TempRead, OpenMode::MoverSource, true},
                             ShareCase{OpenMode::MoverSource, OpenMode::MoverDestination, true},
                             ShareCase{OpenMode::MoverDestination, OpenMode::ClaimCreate, true}),
                         ShareCaseName);

TEST(ShareModesInOneProcess, AnOpenHandleRefusesTheExclusiveReadUntilClosed) {
    TemporaryFolder folder;
    const std::string path = folder / "journal.xls";
    WriteTextFile(path, kContents);
    File held(path, OpenMode::TempRead);
    EXPECT_EQ(TryOpen(path, OpenMode::ExclusiveRead), platform::ErrorSharingViolation);
    held.Close();
    EXPECT_EQ(TryOpen(path, OpenMode::ExclusiveRead), 0);
}

#ifndef _WIN32
// Linux locks and leases taken by other programs, and permission bits.
// Why write leases cannot be used on `folder`'s file system, or empty when they can.
std::string LeaseUnavailableReason(const TemporaryFolder& folder) {
    const std::string probe = folder / "lease-probe";
    WriteTextFile(probe, "");
    const int fd = ::open(probe.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "cannot open a probe file";
    std::string reason;
    if (::fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
        reason = std::string("write leases are refused here: ") + std::strerror(errno);
    } else {
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
    }
    ::close(fd);
    return reason;
}

TEST(OpenedByAProgramWithoutLocks, RefusesTheExclusiveReadOnly) {
    TemporaryFolder folder;
    if (const std::string reason = LeaseUnavailableReason(folder); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    const std::string path = folder / "journal.xls";
    WriteTextFile(path, kContents);

    HoldingChild reader([&path](const auto& hold) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw std::runtime_error("open failed");
        hold();
        ::close(fd);
    });
    ASSERT_TRUE(reader.Holding()) << reader.Error();
    EXPECT_EQ(TryOpen(path, OpenMode::ExclusiveRead), platform::ErrorSharingViolation);
    EXPECT_EQ(TryOpen(path, OpenMode::TempRead), 0);
    EXPECT_EQ(TryOpen(path, OpenMode::MoverSource), 0);

    reader.Release();
    EXPECT_EQ(TryOpen(path, OpenMode::ExclusiveRead), 0);
}

struct RecordLockCase {
    const char* name;
    int command;
    short type;
    off_t start;
    off_t length;
};

void PrintTo(const RecordLockCase& lockCase, std::ostream* out) { *out << lockCase.name; }

class RecordLockedByAnotherProgram : public testing::TestWithParam<RecordLockCase> {};

// As root the probe runs as an unprivileged user that may take no lease on the file, so only the
// record-lock test can see the other program; otherwise it runs as this user.
int ExclusiveReadAsProbeUser(const std::string& path) {
    return RunInChild([&path] {
        if (::geteuid() == 0 &&
            (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)) {
            return 99;
        }
        return TryOpen(path, OpenMode::ExclusiveRead);
    });
}

TEST_P(RecordLockedByAnotherProgram, RefusesTheExclusiveRead) {
    const RecordLockCase& lockCase = GetParam();
    TemporaryFolder folder;
    ::chmod(folder.Path().c_str(), 0755);
    const std::string path = folder / "journal.xls";
    WriteTextFile(path, kContents);
    ::chmod(path.c_str(), 0644);

    HoldingChild locker([&path, &lockCase](const auto& hold) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        struct flock lock {};
        lock.l_type = lockCase.type;
        lock.l_whence = SEEK_SET;
        lock.l_start = lockCase.start;
        lock.l_len = lockCase.length;
        if (fd < 0 || ::fcntl(fd, lockCase.command, &lock) != 0) {
            throw std::runtime_error(std::string("lock failed: ") + std::strerror(errno));
        }
        hold();
        ::close(fd);
    });
    ASSERT_TRUE(locker.Holding()) << locker.Error();
    EXPECT_EQ(ExclusiveReadAsProbeUser(path), platform::ErrorSharingViolation);

    locker.Release();
    EXPECT_EQ(ExclusiveReadAsProbeUser(path), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Locks, RecordLockedByAnotherProgram,
    testing::Values(RecordLockCase{"PosixReadLockOnARange", F_SETLK, F_RDLCK, 4, 8},
                    RecordLockCase{"PosixWriteLockOnTheWholeFile", F_SETLK, F_WRLCK, 0, 0},
                    RecordLockCase{"OfdLockOnTheRunLockByte", F_OFD_SETLK, F_WRLCK, off_t{1} << 62,
                                   1}),
    [](const testing::TestParamInfo<RecordLockCase>& caseInfo) { return caseInfo.param.name; });

struct ReadOnlyCase {
    OpenMode mode;
    ::mode_t permissions;
    int expected;
};

std::string NameOf(const ReadOnlyCase& readOnly) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(readOnly.permissions));
    return std::string(NameOf(readOnly.mode)) + "_" + octal;
}

void PrintTo(const ReadOnlyCase& readOnly, std::ostream* out) { *out << NameOf(readOnly); }

class ReadOnlyAttribute : public testing::TestWithParam<ReadOnlyCase> {};

// A file without any write permission bit is read-only for every opener, root included; a single
// write bit, whoever's it is, makes it writable for those the permissions let write.
TEST_P(ReadOnlyAttribute, RefusesEveryOpenForWritingWithoutAWriteBit) {
    const ReadOnlyCase& c = GetParam();
    if (c.permissions != 0444 && ::geteuid() != 0) {
        GTEST_SKIP() << "only root may write to a file whose owner has no write permission";
    }
    TemporaryFolder folder;
    const std::string path = folder / "results.xls";
    WriteTextFile(path, kContents);
    ASSERT_EQ(::chmod(path.c_str(), c.permissions), 0);

    EXPECT_EQ(TryOpen(path, c.mode), c.expected);
    // A refused open changes nothing (a granted creating open has truncated the file).
    if (c.expected != 0) {
        EXPECT_EQ(ReadTextFile(path), kContents);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ReadOnlyAttribute,
    testing::Values(ReadOnlyCase{OpenMode::MoverSource, 0444, platform::ErrorAccessDenied},
                    ReadOnlyCase{OpenMode::MoverDestination, 0444, platform::ErrorAccessDenied},
                    ReadOnlyCase{OpenMode::ClaimCreate, 0444, platform::ErrorAccessDenied},
                    ReadOnlyCase{OpenMode::TempRead, 0444, 0},
                    ReadOnlyCase{OpenMode::ExclusiveRead, 0444, 0},
                    ReadOnlyCase{OpenMode::MoverSource, 0464, 0},
                    ReadOnlyCase{OpenMode::MoverDestination, 0464, 0},
                    ReadOnlyCase{OpenMode::ClaimCreate, 0464, 0},
                    ReadOnlyCase{OpenMode::MoverSource, 0446, 0}),
    [](const testing::TestParamInfo<ReadOnlyCase>& caseInfo) { return NameOf(caseInfo.param); });
#endif

TEST(CreatingOpen, TruncatesOnlyWhenNotDeferred) {
    TemporaryFolder folder;
    const std::string path = folder / "results.xls";
    WriteTextFile(path, kContents);

    File deferred(path, OpenMode::ClaimCreate, Truncation::Deferred);
    EXPECT_EQ(deferred.Size(), static_cast<std::int64_t>(kContents.size()));
    File immediate(path, OpenMode::ClaimCreate);
    EXPECT_EQ(immediate.Size(), 0);
}

TEST(CreatingOpen, CreatesAMissingFile) {
    TemporaryFolder folder;
    const std::string path = folder / "new.xls";
    File created(path, OpenMode::TempWrite);
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    EXPECT_EQ(created.Size(), 0);
}

// The open that only creates never opens what is there: a file keeps its contents, and on Linux
// a link, even a dangling one, creates nothing behind it.
TEST(CreatingOpen, TheOpenThatOnlyCreatesRefusesWhatIsThere) {
    TemporaryFolder folder;
    const std::string path = folder / "copy.rbk";
    {
        File created(path, OpenMode::TempCreateNew);
        EXPECT_EQ(created.Size(), 0);
        created.WriteExactAt(0, std::as_bytes(std::span(kContents)));
    }
    EXPECT_EQ(TryOpen(path, OpenMode::TempCreateNew), platform::ErrorFileExists);
    EXPECT_EQ(ReadTextFile(path), kContents);
#ifndef _WIN32
    std::filesystem::create_symlink("target.rbk", folder.Path() / "link.rbk");
    EXPECT_EQ(TryOpen(folder / "link.rbk", OpenMode::TempCreateNew), platform::ErrorFileExists);
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "target.rbk"));
#endif
}

#ifndef _WIN32  // symbolic links on Windows need a privilege
TEST(CreatingOpen, CreatesTheTargetOfADanglingLink) {
    TemporaryFolder folder;
    std::filesystem::create_symlink("target.xls", folder.Path() / "link.xls");
    File created(folder / "link.xls", OpenMode::ClaimCreate);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.Path() / "target.xls"));
}
#endif

struct OpenErrorCase {
    const char* name;
    std::string relativePath;
    OpenMode mode;
    int expected;
};

void PrintTo(const OpenErrorCase& openError, std::ostream* out) { *out << openError.name; }

class OpenErrors : public testing::TestWithParam<OpenErrorCase> {};

TEST_P(OpenErrors, CarryWindowsCodes) {
    if (std::getenv("LEDGRA_WINE_PREFIX_KIND") != nullptr && GetParam().relativePath.size() > 255) {
        GTEST_SKIP() << "Wine answers a name longer than 255 bytes with error 2 (file not found)";
    }
    TemporaryFolder folder;
    std::filesystem::create_directory(folder.Path() / "folder");
    EXPECT_EQ(TryOpen(folder / GetParam().relativePath, GetParam().mode), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenErrors,
    testing::Values(OpenErrorCase{"MissingFile", "missing.xls", OpenMode::TempRead,
                                  platform::ErrorFileNotFound},
                    OpenErrorCase{"MissingFileNotCreatedByMoverSource", "missing.xls",
                                  OpenMode::MoverSource, platform::ErrorFileNotFound},
                    OpenErrorCase{"MissingFolder", "nowhere/file.xls", OpenMode::TempRead,
                                  platform::ErrorPathNotFound},
                    OpenErrorCase{"MissingFolderWhenCreating", "nowhere/file.xls",
                                  OpenMode::ClaimCreate, platform::ErrorPathNotFound},
                    OpenErrorCase{"FolderForReading", "folder", OpenMode::ExclusiveRead,
                                  platform::ErrorAccessDenied},
                    OpenErrorCase{"FolderForWriting", "folder", OpenMode::MoverDestination,
                                  platform::ErrorAccessDenied},
                    OpenErrorCase{"NameTooLong", std::string(300, 'n'), OpenMode::ClaimCreate,
                                  platform::ErrorFilenameTooLong}),
    [](const testing::TestParamInfo<OpenErrorCase>& caseInfo) { return caseInfo.param.name; });

TEST(OsErrorText, NamesTheCodeFirst) {
    TemporaryFolder folder;
    try {
        File missing(folder / "missing.xls", OpenMode::TempRead);
        FAIL() << "opened a missing file";
    } catch (const OsError& error) {
        EXPECT_EQ(std::string(error.what()).rfind("I/O error 2: ", 0), 0u) << error.what();
    }
}

}  // namespace
