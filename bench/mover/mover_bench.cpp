// Times moving one file into a folder with Ferrin against mv, cp followed by rm, and cp followed
// by a sync of the copy and rm, on one file system. Each run gets a freshly written source whose
// creation is not timed; prints one table of median times and their ratios. A last column shows
// how long the disk takes to take the same bytes (written from memory and flushed, in this
// process): no mover that flushes its copy can be faster than that.
//
// Usage: mover_bench [work folder] [runs]   (defaults: the system's temporary folder, 15)
// Linux-only by nature: times Ferrin against mv and cp, and writes and flushes with Linux calls.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/launch_marker.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs one program to its end in `folder`; throws when it fails.
void Run(const std::vector<std::string>& command, const fs::path& folder) {
    platform::ProcessOptions options;
    options.workingFolder = folder.string();
    options.searchPath = true;  // mv, cp, rm and sync by name
    platform::Process process(
        command.front(), std::vector<std::string>(command.begin() + 1, command.end()), options);
    if (process.Wait() != 0) throw std::runtime_error("command failed: " + command.front());
}

// Writes `data` to a new file at `path` and flushes it to disk.
void WriteFlushed(const fs::path& path, const std::vector<unsigned char>& data) {
    const std::size_t size = data.size();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path.string());
    std::size_t done = 0;
    while (done < size) {
        const ssize_t count = ::write(fd, data.data() + done, size - done);
        if (count <= 0) throw std::runtime_error("cannot write " + path.string());
        done += static_cast<std::size_t>(count);
    }
    ::fsync(fd);
    ::close(fd);
}

std::vector<unsigned char> RandomBytes(std::size_t size, std::mt19937_64& generator) {
    std::vector<unsigned char> data(size);
    for (unsigned char& byte : data) byte = static_cast<unsigned char>(generator());
    return data;
}

struct Method {
    const char* name;
    std::vector<std::vector<std::string>> commands;  // run one after another, timed together
};

double MedianMilliseconds(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    const std::size_t middle = samples.size() / 2;
    return samples.size() % 2 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
        const int runs = argc > 2 ? std::stoi(argv[2]) : 15;
        const fs::path work = base / ("mover-bench-" + std::to_string(::getpid()));
        fs::create_directories(work / "dest");

        const std::string marker(common::LaunchMarker);
        const std::vector<Method> methods = {
            {"Ferrin", {{FERRIN_PATH, marker, "source.bin", "dest"}}},
            {"mv", {{"mv", "source.bin", "dest/source.bin"}}},
            {"cp+rm", {{"cp", "source.bin", "dest/source.bin"}, {"rm", "source.bin"}}},
            {"cp+sync+rm",
             {{"cp", "source.bin", "dest/source.bin"},
              {"sync", "dest/source.bin"},
              {"rm", "source.bin"}}},
        };
        const std::vector<std::size_t> sizes = {1'000'000, 10'000'000, 25'000'000};

        std::mt19937_64 generator(42);
        std::printf("Median of %d runs, milliseconds, in %s\n\n", runs, base.c_str());
        std::printf(
            "| size | Ferrin | mv | cp+rm | cp+sync+rm | Ferrin / (cp+rm) | "
            "Ferrin / (cp+sync+rm) | disk write+flush |\n");
        std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|\n");
        for (std::size_t size : sizes) {
            // The methods take turns run by run, so that a change in the machine's load falls
            // on all of them alike.
            std::vector<std::vector<double>> samples(methods.size());
            std::vector<double> diskSamples;
            for (int run = 0; run < runs; ++run) {
                const std::vector<unsigned char> data = RandomBytes(size, generator);
                const Clock::time_point diskStart = Clock::now();
                WriteFlushed(work / "dest/disk.bin", data);
                diskSamples.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - diskStart).count());
                fs::remove(work / "dest/disk.bin");
                for (std::size_t m = 0; m < methods.size(); ++m) {
                    WriteFlushed(work / "source.bin", RandomBytes(size, generator));
                    const Clock::time_point start = Clock::now();
                    for (const auto& command : methods[m].commands) Run(command, work);
                    const std::chrono::duration<double, std::milli> took = Clock::now() - start;
                    if (fs::exists(work / "source.bin") || !fs::exists(work / "dest/source.bin")) {
                        throw std::runtime_error(std::string(methods[m].name) + " did not move");
                    }
                    fs::remove(work / "dest/source.bin");
                    samples[m].push_back(took.count());
                }
            }
            std::vector<double> medians;
            for (const std::vector<double>& methodSamples : samples) {
                medians.push_back(MedianMilliseconds(methodSamples));
            }
            std::printf("| %zu MB | %.1f | %.1f | %.1f | %.1f | %.2f | %.2f | %.1f |\n",
                        size / 1'000'000, medians[0], medians[1], medians[2], medians[3],
                        medians[0] / medians[2], medians[0] / medians[3],
                        MedianMilliseconds(diskSamples));
        }
        fs::remove_all(work);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "mover_bench: %s\n", error.what());
        return 1;
    }
}
