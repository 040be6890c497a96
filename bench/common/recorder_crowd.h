#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ledgra_host_session.h"

namespace recorder_crowd {

// A fresh folder `<parent>/<prefix>.XXXXXX`, removed with everything in it at the end.
class WorkFolder {
  public:
    WorkFolder(const std::filesystem::path& parent, const std::string& prefix);
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

double Ms(std::chrono::steady_clock::duration duration);

// Starts one recorder (`ledgra`) per argument list (arguments 3 to 20) at the same moment, from a
// host application named `hostName`, and waits until every one has answered or ended.
std::vector<ledgra_host::Recorder> RunAtOnce(const std::string& hostName, const std::string& ledgra,
                                             const std::vector<std::vector<std::string>>& lists);

// The student of every filled row of sheet 1, with how often it occurs; none for a journal that
// does not exist.
std::map<std::string, int> StudentsIn(const std::filesystem::path& journal);

// Makes `journal` with `rows` rows: all but the last written by the engine under the journal's
// header, the last recorded by the recorder itself, so that the file is exactly what recorders
// leave. Row r holds sample result r - 2; recorders measured on it record sample results from
// `rows` on. Throws std::runtime_error when the recorder does not record the last row.
void PrepareJournal(const std::string& hostName, const std::string& ledgra,
                    const std::filesystem::path& journal, int rows);

}  // namespace recorder_crowd
