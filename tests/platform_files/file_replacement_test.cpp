// The file layer's replacement recipe and whole-file reads: a replacement that is given up leaves
// the target as it was and nothing beside it (a committed one is tested through
// ReplaceFileAtomically), and a file that cannot be read is an error telling why.

#include "platform/file_replacement.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/os_error.h"
#include "platform/whole_file.h"
#include "temporary_folder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadTextFile;
using testing_support::TemporaryFolder;
using testing_support::WriteTextFile;

// Names come in the order the system lists them, which is unspecified; a comparison with more than
// one expected name would have to sort them first. Sub-folders are not entered.
std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

TEST(FileReplacement, GivenUpItLeavesTheTargetAsItWasAndNoTemporary) {
    const std::optional<std::string> targets[] = {"old contents", std::nullopt};  // none there
    for (const std::optional<std::string>& old : targets) {
        // A fresh folder for each pass, so the listing shows only what this pass left.
        const TemporaryFolder folder;
        const std::string target = folder / "journal.xls";
        if (old) WriteTextFile(target, *old);
        {
            // The replacement is never committed, so the end of this block gives it up. The checks
            // on the folder must come after the block, since the temporary still exists inside it.
            platform::FileReplacement replacement(target, ".journal-", ".tmp");
            const fs::path temporary(replacement.TemporaryPath());
            EXPECT_EQ(temporary.parent_path(), folder.Path());
            EXPECT_EQ(temporary.filename().string().rfind(".journal-", 0), 0u) << temporary;
            EXPECT_EQ(temporary.extension(), ".tmp");
            const std::string text = "new contents";
            // Puts real data into the temporary, so the target's unchanged contents show that the
            // writes went elsewhere.
            replacement.Temporary().WriteExactAt(
                0, std::as_bytes(std::span<const char>(text.data(), text.size())));
        }
        if (old) {
            EXPECT_EQ(ReadTextFile(target), *old);
            EXPECT_EQ(Listing(folder.Path()), std::vector<std::string>{"journal.xls"});
        } else {
            // With no target before, giving up must not create one either.
            EXPECT_TRUE(Listing(folder.Path()).empty());
        }
    }
}

TEST(ReadWholeFile, FilesThatCannotBeReadAreErrorsNamingTheFile) {
    const TemporaryFolder folder;
    fs::create_directory(folder.Path() / "folder");
    struct Case {
        std::string path;
        int code;
    };
    // A missing file in an existing folder and a missing folder on the way have different codes. A
    // folder given as the file exists but is refused.
    const Case cases[] = {
        {folder / "missing.xls", platform::ErrorFileNotFound},
        {folder / "no folder/missing.xls", platform::ErrorPathNotFound},
        {folder / "folder", platform::ErrorAccessDenied},
    };
    for (const Case& c : cases) {
        try {
            (void)platform::ReadWholeFile(c.path);
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << c.path << " was read";
        } catch (const platform::OsError& error) {
            EXPECT_EQ(error.Code(), c.code) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.path), std::string::npos) << error.what();
        }
    }
}

}  // namespace
