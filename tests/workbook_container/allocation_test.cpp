// The reader never allocates more than a small multiple of its input: measured by counting every
// operator new of this test program while ReadCompoundFile runs, on valid files, on hostile ones
// that claim huge sizes, and on randomly damaged ones.

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

#include "tests/workbook_container/cfb_test_util.h"
#include "workbook/container/compound_file.h"
#include "workbook/error.h"

namespace {

// The usable size of a block that malloc gave.
long long BlockSize(void* p) {
#ifdef _WIN32
    return static_cast<long long>(_msize(p));
#else
    return static_cast<long long>(malloc_usable_size(p));
#endif
}

std::atomic<long long> g_current{0};
std::atomic<long long> g_peak{0};

void* Allocate(std::size_t n) {
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) throw std::bad_alloc();
    const long long now = g_current += BlockSize(p);
    long long peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
    return p;
}

void Release(void* p) noexcept {
    if (p == nullptr) return;
    g_current -= BlockSize(p);
    std::free(p);
}

}  // namespace

// Every replaceable form but the aligned ones (which stay paired with the library's own).
void* operator new(std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return Allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return Allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
void* operator new[](std::size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

namespace {

using namespace cfbtest;
using workbook::CompoundEntry;
using workbook::CompoundFile;
using workbook::FormatError;
using workbook::ReadCompoundFile;
using workbook::WriteCompoundFile;

// The most the reader had allocated at once (beyond what was allocated before), result included.
long long PeakWhileReading(const Bytes& bytes) {
    const long long before = g_current.load();
    g_peak = before;
    try {
        const CompoundFile file = ReadCompoundFile(bytes);
    } catch (const FormatError&) {
    }
    return g_peak.load() - before;
}

void ExpectBounded(const Bytes& bytes, const char* what) {
    const long long peak = PeakWhileReading(bytes);
    EXPECT_LE(peak, 8 * static_cast<long long>(bytes.size()) + 64 * 1024)
        << what << ": " << peak << " bytes allocated for an input of " << bytes.size();
}

Bytes Sample() {
    CompoundFile file;
    for (int i = 0; i < 40; ++i) {
        CompoundEntry e;
        e.path = "stream";
        e.path += std::to_string(i);
        e.data = Pattern(static_cast<std::size_t>(i) * 200, static_cast<unsigned>(i));
        file.entries.push_back(std::move(e));
    }
    return WriteCompoundFile(file);
}

TEST(CompoundReadMemory, ValidFileStaysWithinASmallMultiple) {
    ExpectBounded(Sample(), "valid file");
}

TEST(CompoundReadMemory, HugeClaimsAllocateNothingLarge) {
    const Bytes sample = Sample();
    const Parsed p = ParseV3(sample);
    {
        Bytes b = sample;  // every stream claims 2 GB
        for (const DirEntry& e : p.dir) {
            if (e.type == 2) Put64(b, e.offset + 120, 0x7FFFFFFF);
        }
        ExpectBounded(b, "2 GB streams");
    }
    {
        Bytes b = sample;  // every stream claims the whole file, from the same sectors
        const std::uint32_t start = p.dir.at(40).start;
        for (const DirEntry& e : p.dir) {
            if (e.type != 2) continue;
            Put32(b, e.offset + 116, start);
            Put64(b, e.offset + 120, b.size() - 1024);
        }
        ExpectBounded(b, "shared sectors");
    }
    {
        Bytes b = sample;  // a FAT of 2^31 sectors, a mini stream of 4 GB
        Put32(b, 44, 0x7FFFFFFF);
        ExpectBounded(b, "huge FAT");
        b = sample;
        Put64(b, p.dir[0].offset + 120, 0xFFFFFFFF);
        ExpectBounded(b, "huge mini stream");
    }
    {
        // Storages nested 400 deep, each name 31 characters: paths would repeat the names.
        RawCfb raw(9, 102);
        raw.SingleFat(0);
        raw.Directory(1);
        raw.Chain(1, 101);
        raw.Entry(1, 0, u"Root Entry", 5, kNone, kNone, 1, kEnd, 0);
        for (std::uint32_t id = 1; id < 404; ++id) {
            raw.Entry(1, id, std::u16string(31, u'n'), 1, kNone, kNone,
                      id + 1 < 404 ? id + 1 : kNone, 0, 0);
        }
        ExpectBounded(raw.bytes, "deep nesting");
    }
}

TEST(CompoundReadMemory, RandomDamageStaysWithinASmallMultiple) {
    std::mt19937 rng(777);
    const Bytes sample = Sample();
    for (int round = 0; round < 400; ++round) {
        Bytes b = sample;
        for (int i = 0; i < 6; ++i) {
            const std::size_t at = rng() % b.size();
            b[at] = std::byte(rng() & 0xFF);
        }
        ExpectBounded(b, "damaged file");
    }
}

}  // namespace
