// Files a program created and later finds again by name: anyone who may write the folder can put
// something else under that name in between, a symbolic link above all. Such a file is neither
// read, written nor put in the place of a target; and a temporary file is removed as a leftover
// only when no open of our programs holds it.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>

#include "platform/file.h"
#include "platform/file_replacement.h"
#include "platform/file_system.h"
#include "platform/os_error.h"
#include "platform/whole_file.h"
#include "temporary_folder.h"

namespace {

namespace fs = std::filesystem;
using platform::File;
using platform::OpenMode;
using platform::OsError;
using testing_support::ReadTextFile;
using testing_support::TemporaryFolder;
using testing_support::WriteTextFile;

const std::string kSecret = "nobody else's business";

// Symbolic links on Windows need a privilege, and MinGW's std::filesystem cannot make them.
#ifdef _WIN32
constexpr bool kSymbolicLinks = false;
#else
constexpr bool kSymbolicLinks = true;
#endif

// A folder with a file only its owner may read and a temporary file.
struct SwapScene {
    TemporaryFolder folder;
    std::string secret = folder / "secret";
    std::string temporary = folder / "tempfrt123456group.xls";

    SwapScene() {
        WriteTextFile(secret, kSecret);
#ifndef _WIN32
        fs::permissions(secret, fs::perms(0600));
#endif
        WriteTextFile(temporary, "the temporary");
    }
    void ExpectSecretUntouched() const {
        EXPECT_EQ(ReadTextFile(secret), kSecret);
#ifndef _WIN32  // Windows files have no permission bits
        EXPECT_EQ(fs::status(secret).permissions() & fs::perms::all, fs::perms(0600));
#endif
    }
};

struct SwapCase {
    const char* name;
    // Puts another file under the temporary's name.
    std::function<void(SwapScene&)> swap;
};

void PrintTo(const SwapCase& c, std::ostream* out) { *out << c.name; }

const SwapCase kSwaps[] = {
    {"SymbolicLink",
     [](SwapScene& s) {
         fs::remove(s.temporary);
         fs::create_symlink(s.secret, s.temporary);
     }},
    {"HardLinkOfAnotherFile",
     [](SwapScene& s) {
         fs::remove(s.temporary);
         fs::create_hard_link(s.secret, s.temporary);
     }},
};

class SwappedTemporary : public testing::TestWithParam<SwapCase> {};

TEST_P(SwappedTemporary, IsNeitherReadNorWritten) {
    if (!kSymbolicLinks && std::string(GetParam().name) == "SymbolicLink") {
        GTEST_SKIP() << "no symbolic links on Windows";
    }
    SwapScene scene;
    // Unchanged, the temporary opens in every way.
    EXPECT_NO_THROW(File(scene.temporary, OpenMode::TempRead));
    EXPECT_NO_THROW(platform::ReadWholeFile(scene.temporary, platform::FileOrigin::OwnTemporary));
    GetParam().swap(scene);

    for (const OpenMode mode : {OpenMode::TempRead, OpenMode::TempWrite}) {
        try {
            const File file(scene.temporary, mode);
            ADD_FAILURE() << "opened in mode " << static_cast<int>(mode);
        } catch (const OsError& error) {
            EXPECT_EQ(error.Code(), platform::ErrorAccessDenied) << error.what();
        }
    }
    try {
        (void)platform::ReadWholeFile(scene.temporary, platform::FileOrigin::OwnTemporary);
        ADD_FAILURE() << "read";
    } catch (const OsError& error) {
        EXPECT_EQ(error.Code(), platform::ErrorAccessDenied) << error.what();
    }
    scene.ExpectSecretUntouched();
}

INSTANTIATE_TEST_SUITE_P(Swaps, SwappedTemporary, testing::ValuesIn(kSwaps),
                         [](const testing::TestParamInfo<SwapCase>& tested) {
                             return std::string(tested.param.name);
                         });

// A link put under the temporary's name before the commit never becomes the target.
TEST(FileReplacement, ALinkSwappedInForTheTemporaryDoesNotReplaceTheTarget) {
    if (!kSymbolicLinks) GTEST_SKIP() << "no symbolic links on Windows";
    SwapScene scene;
    const std::string target = scene.folder / "group.xls";
    WriteTextFile(target, "old contents");
    {
        platform::FileReplacement replacement(target, ".Ferrin-", ".tmp");
        const std::string text = "new contents";
        replacement.Temporary().WriteExactAt(0, std::as_bytes(std::span(text)));
        fs::remove(replacement.TemporaryPath());
        fs::create_symlink(scene.secret, replacement.TemporaryPath());
        try {
            replacement.Commit(platform::Durability::LeaveToSystem);
            ADD_FAILURE() << "committed";
        } catch (const OsError& error) {
            EXPECT_EQ(error.Code(), platform::ErrorAccessDenied) << error.what();
        }
    }
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(ReadTextFile(target), "old contents");
    scene.ExpectSecretUntouched();
}

TEST(TryDeleteUnusedFile, DeletesOnlyAFileNobodyHolds) {
    if (!kSymbolicLinks) GTEST_SKIP() << "no symbolic links on Windows";
    SwapScene scene;
    const std::string held = scene.folder / ".Ferrin-held01.tmp";
    WriteTextFile(held, "a live copy");
    const std::string link = scene.folder / ".Ferrin-link01.tmp";
    fs::create_symlink(scene.secret, link);
    std::optional<File> holder(std::in_place, held, OpenMode::TempWrite,
                               platform::Truncation::Deferred);

    EXPECT_TRUE(platform::TryDeleteUnusedFile(scene.temporary));
    EXPECT_FALSE(fs::exists(scene.temporary));
    EXPECT_FALSE(platform::TryDeleteUnusedFile(held));
    EXPECT_EQ(ReadTextFile(held), "a live copy");
    EXPECT_FALSE(platform::TryDeleteUnusedFile(link));
    EXPECT_TRUE(fs::is_symlink(link));
    scene.ExpectSecretUntouched();

    holder.reset();
    EXPECT_TRUE(platform::TryDeleteUnusedFile(held));
    EXPECT_FALSE(fs::exists(held));
}

}  // namespace
