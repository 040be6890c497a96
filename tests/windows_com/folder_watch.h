#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace exceling::testing {

// Watches the names in one folder from its construction on: which files are added, removed and
// renamed, in the order the system reports them ("added X", "removed X", "renamed X to Y").
class FolderWatch {
  public:
    explicit FolderWatch(const std::filesystem::path& folder);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // The changes reported so far, waiting up to `patience` for `count` of them in all.
    std::vector<std::string> Changes(std::size_t count, std::chrono::milliseconds patience);

  private:
    void Listen();
    void Collect();

    HANDLE folder_;
    HANDLE reported_;
    OVERLAPPED pending_{};
    alignas(DWORD) char buffer_[16384];
    std::vector<std::string> changes_;
    std::wstring renamedFrom_;
};

}  // namespace exceling::testing
