#pragma once

#include <functional>
#include <string>

namespace testing_support {

// A forked child process that takes hold of something (opens a file, takes a lock) and keeps it
// until this object is destroyed, when the child releases it and ends.
class HoldingChild {
  public:
    // The child runs `body`, which acquires what it holds and then calls the hold function it
    // is given; that returns once the parent lets go. An exception from `body` before it holds
    // is reported through Error().
    using Body = std::function<void(const std::function<void()>& holdUntilReleased)>;

    explicit HoldingChild(const Body& body);
    ~HoldingChild();
    HoldingChild(const HoldingChild&) = delete;
    HoldingChild& operator=(const HoldingChild&) = delete;

    bool Holding() const { return error_.empty(); }
    const std::string& Error() const { return error_; }

    // Lets the child release what it holds and waits for it to end.
    void Release();

  private:
    int pid_ = -1;
    int releaseFd_ = -1;
    std::string error_;
};

// Runs `body` in a forked child and returns its exit status (the body's return value), or -1 when
// it did not end normally.
int RunInChild(const std::function<int()>& body);

}  // namespace testing_support
