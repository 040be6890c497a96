// Ferrin killed at random instants of a move: afterwards the file is whole under its old name or
// under its new one (or both), never lost and never cut short; and the next move into the folder
// leaves no temporary behind.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/launch_marker.h"
#include "platform/process.h"
#include "program_run.h"
#include "temporary_folder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadTextFile;
using testing_support::TemporaryFolder;
using testing_support::WriteTextFile;

const std::string kMarker(common::LaunchMarker);

std::string Noise(std::size_t size) {
    std::mt19937_64 generator(20261215);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator());
    return bytes;
}

// Starts Ferrin in `folder` moving `source` into `destination`.
platform::Process StartFerrin(const fs::path& folder, const std::string& source,
                              const std::string& destination) {
    platform::ProcessOptions options;
    options.workingFolder = folder.string();
    return platform::Process(FERRIN_PATH, {kMarker, source, destination}, options);
}

std::vector<std::string> Temporaries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".Ferrin-", 0) == 0) names.push_back(name);
    }
    return names;
}

TEST(FerrinKilled, AtAnyInstantLeavesTheFileWholeUnderOneOfItsNames) {
    const std::string contents = Noise(20'000'000);
    TemporaryFolder folder;
    const fs::path source = folder.Path() / "big.bin";
    const fs::path destination = folder.Path() / "dest" / "big.bin";
    fs::create_directory(folder.Path() / "dest");

    // How long an undisturbed move takes: the kills fall anywhere within it.
    WriteTextFile(source, contents);
    const auto start = std::chrono::steady_clock::now();
    StartFerrin(folder.Path(), "big.bin", "dest").Wait();
    const auto moveTime = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    ASSERT_TRUE(fs::exists(destination) && !fs::exists(source)) << "an undisturbed move failed";

    std::mt19937 generator(7);
    std::uniform_int_distribution<long> delay(0, moveTime.count() * 11 / 10);
    constexpr int kRounds = 30;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        fs::remove(destination);
        WriteTextFile(source, contents);

        platform::Process ferrin = StartFerrin(folder.Path(), "big.bin", "dest");
        std::this_thread::sleep_for(std::chrono::microseconds(delay(generator)));
        ferrin.Kill();

        const bool sourceWhole = fs::exists(source) && ReadTextFile(source) == contents;
        const bool destinationWhole =
            fs::exists(destination) && ReadTextFile(destination) == contents;
        ASSERT_TRUE(sourceWhole || destinationWhole) << "the file is lost";
        ASSERT_TRUE(!fs::exists(source) || sourceWhole) << "the source was cut short";
        ASSERT_TRUE(!fs::exists(destination) || destinationWhole) << "a partial destination";

        // The next move finishes the job and removes what the killed one left.
        const testing_support::ProgramOutcome outcome =
            testing_support::RunProgram(FERRIN_PATH, {kMarker, "big.bin", "dest"}, folder.Path());
        EXPECT_EQ(outcome.exitCode, 0);
        if (sourceWhole) {
            EXPECT_FALSE(fs::exists(source));
            EXPECT_TRUE(ReadTextFile(destination) == contents);
        }
        EXPECT_EQ(Temporaries(folder.Path() / "dest"), std::vector<std::string>{});
    }
}

}  // namespace
