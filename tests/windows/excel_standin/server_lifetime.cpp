#include "tests/windows/excel_standin/server_lifetime.h"

#include <atomic>

namespace excel_standin {

namespace {

std::atomic<long> users{0};
std::atomic<void (*)()> unusedCallback{nullptr};

void Drop() {
    if (--users == 0) {
        if (void (*callback)() = unusedCallback.load()) callback();
    }
}

}  // namespace

void ObjectCreated() { ++users; }
void ObjectDestroyed() { Drop(); }

void LockServer(bool lock) {
    if (lock) {
        ++users;
    } else {
        Drop();
    }
}

bool ServerInUse() { return users.load() > 0; }

void WhenServerUnused(void (*callback)()) { unusedCallback = callback; }

}  // namespace excel_standin
