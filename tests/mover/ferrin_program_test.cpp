// Ferrin run as a program in a temporary folder: for every command line, the whole folder tree
// afterwards must be exactly the tree before with the source moved (or not moved at all), with
// nothing printed and exit code 0.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "common/launch_marker.h"
#include "holding_child.h"
#include "platform/file.h"
#include "program_run.h"
#include "temporary_folder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::HoldingChild;
using testing_support::TemporaryFolder;
using testing_support::WriteTextFile;

// Defined above kLowerCaseMarker, which is built from it: within one source file such constants
// are initialised from top to bottom.
const std::string kMarker(common::LaunchMarker);

// The work folder a case is arranged in; Ferrin runs with it as its current folder.
class Scene {
  public:
    explicit Scene(const fs::path& root) : root_(root) {}

    const fs::path& Root() const { return root_; }
    fs::path operator/(const std::string& relative) const { return root_ / relative; }

    void File(const std::string& relative, const std::string& contents) {
        WriteTextFile(root_ / relative, contents);
    }
    void Folder(const std::string& relative) { fs::create_directories(root_ / relative); }

    // Keeps `relative` open in `mode` in another process until the case ends.
    void HoldElsewhere(const std::string& relative, platform::OpenMode mode) {
        const std::string path = (root_ / relative).string();
        holders_.push_back(std::make_unique<HoldingChild>([&path, mode](const auto& hold) {
            // The file is a local of the callback, so it stays open for as long as hold() does not
            // return.
            platform::File file(path, mode);
            hold();
        }));
        // A holder that did not get its file ends the case here; otherwise Ferrin would run
        // against a file nobody holds, and the case would report a wrong move instead of the real
        // cause.
        if (!holders_.back()->Holding()) throw std::runtime_error(holders_.back()->Error());
    }

    // Passed on to RunProgram by the parameterised test; it stays empty unless a case sets it, as
    // DiskFullWhileCopying does.
    std::optional<long> fileSizeLimit;

  private:
    fs::path root_;
    // Destroyed with the scene. The tests declare the scene after its TemporaryFolder, so the
    // holders go first and the folder they have a file open in goes afterwards.
    std::vector<std::unique_ptr<HoldingChild>> holders_;
};

// Each entry below the root: its kind, permissions and, for a file, size and a content hash.
using Tree = std::map<std::string, std::string>;

// Reads in pieces, so even the 25 MB file is not loaded whole here, and returns text that can be
// compared and printed. An empty file gives "0 bytes, hash 14695981039346656037", the hash's
// starting value.
std::string Fingerprint(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    std::uint64_t size = 0;
    char buffer[65536];
    // The last piece is usually short, which makes read() fail although it delivered bytes; the
    // gcount() test keeps that piece. For 100000 bytes the rounds see 65536, then 34464 with a
    // failed read, then 0, which ends the loop.
    while (stream.read(buffer, sizeof buffer) || stream.gcount() > 0) {
        for (std::streamsize i = 0; i < stream.gcount(); ++i) {
            // Without the cast a byte above 127 would be sign-extended where char is signed and
            // would flip the upper bits of the hash too. The product wraps modulo 2^64, as FNV-1a
            // intends.
            hash = (hash ^ static_cast<unsigned char>(buffer[i])) * 1099511628211ull;
        }
        size += static_cast<std::uint64_t>(stream.gcount());
    }
    return std::to_string(size) + " bytes, hash " + std::to_string(hash);
}

// Keys the entries by path, so two snapshots compare equal regardless of the order in which the
// disk lists them. Times and inode numbers are left out, since a file moved by copying may change
// both. The walk does not enter linked folders, so a link to "." cannot make it loop.
Tree Snapshot(const fs::path& root) {
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(entry.path(), root).generic_string();
        struct stat status {};
        ::lstat(entry.path().c_str(), &status);
        // The mask keeps the nine permission bits; the kind of entry is told by the branches
        // below. The number appears in decimal, so 0640 reads as 416.
        const std::string mode = " mode " + std::to_string(status.st_mode & 0777);
        // Asked first because is_directory() follows links: a link to a folder would otherwise be
        // recorded as a folder, and a changed target would go unnoticed.
        if (entry.is_symlink()) {
            tree[relative] = "link to " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            tree[relative] = "folder" + mode;
        } else {
            tree[relative] = "file" + mode + ", " + Fingerprint(entry.path());
        }
    }
    return tree;
}

// Pseudo-random contents that differ in every piece, so a piece copied twice or skipped shows.
std::string NoiseOfSize(std::size_t size) {
    // Seeded with the size, so one size gives the same bytes in every run and a failure can be
    // repeated.
    std::mt19937_64 generator(size);
    std::string noise(size, '\0');
    for (char& byte : noise) byte = static_cast<char>(generator());
    return noise;
}

struct MoveCase {
    // Also becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    // Arranges the scene and returns Ferrin's arguments.
    std::function<std::vector<std::string>(Scene&)> arrange;
    // The source and where it must land, relative to the scene; empty when nothing may move.
    std::string movedFrom;
    // Must be spelt exactly as Snapshot writes its keys: the case that passes "dest/" still
    // expects "dest/x.txt".
    std::string movedTo;
};

using Arrangement = std::function<std::vector<std::string>(Scene&)>;

MoveCase Moved(const char* name, Arrangement arrange, std::string from, std::string to) {
    return MoveCase{name, std::move(arrange), std::move(from), std::move(to)};
}

// The empty source path tells the test to expect the arranged tree unchanged.
MoveCase Unmoved(const char* name, Arrangement arrange) {
    return MoveCase{name, std::move(arrange), "", ""};
}

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be shown as
// a dump of the struct's bytes.
void PrintTo(const MoveCase& moveCase, std::ostream* out) { *out << moveCase.name; }

class FerrinProgram : public testing::TestWithParam<MoveCase> {};

TEST_P(FerrinProgram, MovesOrLeavesEverythingAsItWas) {
    const MoveCase& moveCase = GetParam();
    TemporaryFolder folder;
    Scene scene(folder.Path());
    // Has to run before the snapshot, as it creates the files, starts any holders and may set the
    // size limit that is passed on below.
    const std::vector<std::string> arguments = moveCase.arrange(scene);

    Tree expected = Snapshot(scene.Root());
    if (!moveCase.movedFrom.empty()) {
        // operator[] would quietly add an empty entry for a misspelt source, so its presence is
        // checked first.
        ASSERT_TRUE(expected.count(moveCase.movedFrom)) << "the case has no source to move";
        // Gives the destination the source's whole entry, replacing one that was there: after an
        // overwrite the permissions, size and hash must all be the source's.
        expected[moveCase.movedTo] = expected[moveCase.movedFrom];
        expected.erase(moveCase.movedFrom);
    }

    const testing_support::ProgramOutcome outcome =
        testing_support::RunProgram(FERRIN_PATH, arguments, scene.Root(), scene.fileSizeLimit);

    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.output, "");
    // Also shows any temporary file left behind and any change to a refused source or destination.
    EXPECT_EQ(Snapshot(scene.Root()), expected);
}

// `count` times the one character `letter`.
std::string Cyrillic(const std::string& letter, int count) {
    // The letter is a string because a Cyrillic letter takes two bytes in UTF-8 and does not fit
    // in a char: 100 of them make 200 bytes.
    std::string text;
    for (int i = 0; i < count; ++i) text += letter;
    return text;
}

std::vector<std::string> MoveArguments(const std::string& source, const std::string& folder) {
    return {kMarker, source, folder};
}

// The cast is needed because tolower() is undefined for negative values other than EOF. The case
// using this proves something only as long as the marker contains a capital letter.
const std::string kLowerCaseMarker = [] {
    std::string lower = kMarker;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}();

// The lambdas are only stored here; each runs inside its own test, in a fresh temporary folder. A
// new case needs its whole set-up in its lambda, since nothing is carried over from another case.
INSTANTIATE_TEST_SUITE_P(
    Cases, FerrinProgram,
    testing::Values(Moved(
                        "EmptyFile",
                        [](Scene& s) {
                            s.File("empty.txt", "");
                            s.Folder("dest");
                            return MoveArguments("empty.txt", "dest");
                        },
                        "empty.txt", "dest/empty.txt"),
                    Moved(
                        "KeepsTheSourcePermissions",
                        [](Scene& s) {
                            s.File("report.txt", "results");
                            fs::permissions(s / "report.txt", fs::perms(0640));
                            s.Folder("dest");
                            return MoveArguments("report.txt", "dest");
                        },
                        "report.txt", "dest/report.txt"),
                    Moved(
                        "OverwritesAnExistingDestination",
                        [](Scene& s) {
                            s.File("report.txt", "new results");
                            s.Folder("dest");
                            s.File("dest/report.txt", "old");
                            return MoveArguments("report.txt", "dest");
                        },
                        "report.txt", "dest/report.txt"),
                    Moved(
                        "SubFolderSourceLandsInTheSameSubFolder",
                        [](Scene& s) {
                            s.Folder("a");
                            s.File("a/b.txt", "below a");
                            s.Folder("dest/a");
                            return MoveArguments("a/b.txt", "dest");
                        },
                        "a/b.txt", "dest/a/b.txt"),
                    Unmoved("SubFolderMissingBelowTheDestination",
                            [](Scene& s) {
                                s.Folder("a");
                                s.File("a/b.txt", "below a");
                                // Without dest/a nothing may move, and a folder created on the way
                                // would show up as a new entry.
                                s.Folder("dest");
                                return MoveArguments("a/b.txt", "dest");
                            }),
                    Unmoved("AbsoluteSource",
                            [](Scene& s) {
                                s.File("abs.txt", "absolute");
                                // The joined path exists, so only the refusal itself keeps the
                                // file.
                                s.Folder("dest" + s.Root().string());
                                return MoveArguments((s / "abs.txt").string(), "dest");
                            }),
                    Moved(
                        "TrailingSeparatorOnTheFolder",
                        [](Scene& s) {
                            s.File("x.txt", "x");
                            s.Folder("dest");
                            return MoveArguments("x.txt", "dest/");
                        },
                        "x.txt", "dest/x.txt"),
                    Unmoved("FourArguments",
                            [](Scene& s) {
                                s.File("x.txt", "x");
                                s.Folder("dest");
                                // MoveArguments gives three arguments, and a lambda cannot deduce
                                // its return type from a bare braced list, so the vector is spelt
                                // out.
                                return std::vector<std::string>{kMarker, "x.txt", "dest", "extra"};
                            }),
                    Unmoved("TwoArguments",
                            [](Scene& s) {
                                s.File("x.txt", "x");
                                return std::vector<std::string>{kMarker, "x.txt"};
                            }),
                    Unmoved("WrongMarker",
                            [](Scene& s) {
                                s.File("x.txt", "x");
                                s.Folder("dest");
                                return std::vector<std::string>{"NotTheWord", "x.txt", "dest"};
                            }),
                    Unmoved("MarkerDifferingOnlyInCase",
                            [](Scene& s) {
                                s.File("x.txt", "x");
                                s.Folder("dest");
                                return std::vector<std::string>{kLowerCaseMarker, "x.txt", "dest"};
                            }),
                    Unmoved("MissingSource",
                            [](Scene& s) {
                                s.Folder("dest");
                                // Shows that a missing source leaves an existing destination
                                // alone, neither emptied nor removed.
                                s.File("dest/missing.txt", "existing destination");
                                return MoveArguments("missing.txt", "dest");
                            }),
                    Unmoved("ReadOnlySource",
                            [](Scene& s) {
                                s.File("x.txt", "x");
                                // Reading the file and deleting it would both be permitted, since
                                // deletion depends on the folder's permissions, so the system
                                // alone would not prevent a copy followed by a delete.
                                fs::permissions(s / "x.txt", fs::perms(0444));
                                s.Folder("dest");
                                return MoveArguments("x.txt", "dest");
                            }),
                    Unmoved("SourceHeldExclusivelyByAnotherProcess",
                            [](Scene& s) {
                                s.File("x.txt", "x");
                                s.Folder("dest");
                                s.HoldElsewhere("x.txt", platform::OpenMode::ExclusiveRead);
                                return MoveArguments("x.txt", "dest");
                            }),
                    Unmoved("DestinationHeldExclusivelyByAnotherProcess",
                            [](Scene& s) {
                                s.File("x.txt", "new");
                                s.Folder("dest");
                                s.File("dest/x.txt", "old");
                                s.HoldElsewhere("dest/x.txt", platform::OpenMode::ExclusiveRead);
                                return MoveArguments("x.txt", "dest");
                            }),
                    Unmoved("ReadOnlyDestination",
                            [](Scene& s) {
                                s.File("x.txt", "new");
                                s.Folder("dest");
                                s.File("dest/x.txt", "old");
                                // A rename over this file would be permitted, as it too depends on
                                // the folder's permissions; the case catches a mover that replaces
                                // without regard to the file's own mode.
                                fs::permissions(s / "dest/x.txt", fs::perms(0444));
                                return MoveArguments("x.txt", "dest");
                            }),
                    Unmoved("DestinationIsAFolder",
                            [](Scene& s) {
                                s.File("x.txt", "x");
                                s.Folder("dest/x.txt");
                                return MoveArguments("x.txt", "dest");
                            }),
                    Unmoved("MissingDestinationFolder",
                            [](Scene& s) {
                                s.File("x.txt", "x");
                                return MoveArguments("x.txt", "nowhere");
                            }),
                    Unmoved("DiskFullWhileCopying",
                            [](Scene& s) {
                                s.File("big.bin", NoiseOfSize(1 << 20));
                                s.Folder("dest");
                                s.File("dest/big.bin", "old");
                                // One sixteenth of the 1048576-byte source, so the copy can begin
                                // but not finish. The old destination must survive and no partial
                                // file may remain.
                                s.fileSizeLimit = 64 * 1024;
                                return MoveArguments("big.bin", "dest");
                            }),
                    Unmoved("SameFileThroughTheCurrentFolder",
                            [](Scene& s) {
                                s.File("x.txt", "only copy");
                                // The joined path "./x.txt" is the source under another spelling,
                                // so comparing the texts would not reveal it, and copying and then
                                // deleting would lose the only copy.
                                return MoveArguments("x.txt", ".");
                            }),
                    Unmoved("SameFileThroughTheCurrentFolderWithSeparator",
                            [](Scene& s) {
                                s.File("x.txt", "only copy");
                                return MoveArguments("x.txt", "./");
                            }),
                    Unmoved("SameFileThroughAFolderOfTheSource",
                            [](Scene& s) {
                                s.Folder("dest");
                                s.File("dest/x.txt", "only copy");
                                return MoveArguments("dest/x.txt", ".");
                            }),
                    Unmoved("SameFileThroughASymlinkedFolder",
                            [](Scene& s) {
                                s.File("x.txt", "only copy");
                                // The target is relative to the link's own folder, so alias/x.txt
                                // leads back to x.txt.
                                fs::create_directory_symlink(".", s / "alias");
                                return MoveArguments("x.txt", "alias");
                            }),
                    Unmoved("DestinationIsAHardLinkOfTheSource",
                            [](Scene& s) {
                                s.File("x.txt", "only copy");
                                s.Folder("dest");
                                // Two names of one file: resolving the paths does not make them
                                // equal, so the match shows only in the file's identity. Both
                                // names must remain.
                                fs::create_hard_link(s / "x.txt", s / "dest/x.txt");
                                return MoveArguments("x.txt", "dest");
                            }),
                    Moved(
                        "FileLargerThanTheBufferMovesInPieces",
                        [](Scene& s) {
                            // Not a multiple of any power of two above 64, so a buffer of such a
                            // size ends with a partly filled piece.
                            s.File("big.bin", NoiseOfSize(25'000'000));
                            s.Folder("dest");
                            return MoveArguments("big.bin", "dest");
                        },
                        "big.bin", "dest/big.bin"),
                    Moved(
                        "DestinationOfExactlyTheLongestPath",
                        [](Scene& s) {
                            // "<69 d>/<189 n>" is 259 characters.
                            s.File(std::string(189, 'n'), "x");
                            s.Folder(std::string(69, 'd'));
                            return MoveArguments(std::string(189, 'n'), std::string(69, 'd'));
                        },
                        std::string(189, 'n'), std::string(69, 'd') + "/" + std::string(189, 'n')),
                    Unmoved("DestinationOneCharacterTooLong",
                            [](Scene& s) {
                                // 69 + 1 + 190 is 260 characters. The name itself is below the 255
                                // bytes a file system allows, so the refusal comes from the limit
                                // on the whole path.
                                s.File(std::string(190, 'n'), "x");
                                s.Folder(std::string(69, 'd'));
                                return MoveArguments(std::string(190, 'n'), std::string(69, 'd'));
                            }),
                    // Characters are counted, not bytes: "<69 д>/<100 п>/<88 ф>" is 259
                    // characters in 516 bytes (one name of a file system holds 255 bytes).
                    Moved(
                        "CyrillicDestinationOfExactlyTheLongestPath",
                        [](Scene& s) {
                            s.Folder(Cyrillic("п", 100));
                            s.File(Cyrillic("п", 100) + "/" + Cyrillic("ф", 88), "x");
                            // Two levels because 189 letters would be 378 bytes, too long for one
                            // name; the split gives 69 + 1 + 100 + 1 + 88 characters.
                            s.Folder(Cyrillic("д", 69) + "/" + Cyrillic("п", 100));
                            return MoveArguments(Cyrillic("п", 100) + "/" + Cyrillic("ф", 88),
                                                 Cyrillic("д", 69));
                        },
                        Cyrillic("п", 100) + "/" + Cyrillic("ф", 88),
                        Cyrillic("д", 69) + "/" + Cyrillic("п", 100) + "/" + Cyrillic("ф", 88)),
                    Unmoved("CyrillicDestinationOneCharacterTooLong",
                            [](Scene& s) {
                                s.Folder(Cyrillic("п", 100));
                                // One letter more: 260 characters in 518 bytes, with the longest
                                // name at 200 bytes.
                                s.File(Cyrillic("п", 100) + "/" + Cyrillic("ф", 89), "x");
                                s.Folder(Cyrillic("д", 69) + "/" + Cyrillic("п", 100));
                                return MoveArguments(Cyrillic("п", 100) + "/" + Cyrillic("ф", 89),
                                                     Cyrillic("д", 69));
                            })),
    [](const testing::TestParamInfo<MoveCase>& caseInfo) { return caseInfo.param.name; });

// A mover killed while it copied leaves its temporary in the destination folder. The next move
// into that folder removes it; the temporary of a mover still at work (which keeps it open)
// stays.
TEST(FerrinLeftovers, TemporariesNobodyHoldsAreRemovedByTheNextMove) {
    TemporaryFolder folder;
    Scene scene(folder.Path());
    scene.File("x.txt", "moved");
    scene.Folder("dest");
    // This name and the next have six characters between the hyphen and ".tmp"; the third has
    // seven and must stay although nobody holds it.
    scene.File("dest/.Ferrin-k3x9q0.tmp", "left by a killed mover");
    scene.File("dest/.Ferrin-a1b2c3.tmp", "a mover at work");
    scene.File("dest/.Ferrin-notours.tmp", "not a name of ours");
    scene.HoldElsewhere("dest/.Ferrin-a1b2c3.tmp", platform::OpenMode::MoverDestination);

    const testing_support::ProgramOutcome outcome =
        testing_support::RunProgram(FERRIN_PATH, MoveArguments("x.txt", "dest"), scene.Root());

    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.output, "");
    const Tree tree = Snapshot(scene.Root());
    EXPECT_TRUE(tree.count("dest/x.txt"));
    EXPECT_FALSE(tree.count("x.txt"));
    EXPECT_FALSE(tree.count("dest/.Ferrin-k3x9q0.tmp"));
    EXPECT_TRUE(tree.count("dest/.Ferrin-a1b2c3.tmp"));
    EXPECT_TRUE(tree.count("dest/.Ferrin-notours.tmp"));
}

// With no descriptor left for its window the mover cannot start: it moves nothing, says nothing
// and ends normally.
TEST(FerrinStart, WithoutItsWindowEndsSilentlyWithStatusZero) {
    TemporaryFolder folder;
    Scene scene(folder.Path());
    scene.File("x.txt", "stays");
    scene.Folder("dest");
    const Tree before = Snapshot(scene.Root());
    // The arguments are those of an ordinary move, so an unchanged tree is due to the refused
    // sockets. The nullopt fills the size-limit place in front of that option.
    const testing_support::ProgramOutcome outcome =
        testing_support::RunProgram(FERRIN_PATH, MoveArguments("x.txt", "dest"), scene.Root(),
                                    std::nullopt, testing_support::Sockets::Refused);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(Snapshot(scene.Root()), before);
}

}  // namespace
