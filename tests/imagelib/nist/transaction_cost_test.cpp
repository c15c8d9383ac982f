// What reading a transaction costs: the heap the reader takes at its peak,
// counted by this program's own operator new, stays within a few times the
// file's size for files whose structure is their weight (millions of
// separators in CNT or in one field, millions of empty fields, thousands of
// tiny records), and their repeated warnings take one line.
#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "bombs.h"
#include "nist/nist.h"
#include "nist/transaction.h"

namespace {

std::atomic<size_t> g_live{0};
std::atomic<size_t> g_peak{0};

void *counted(void *p)
{
    if (!p)
        throw std::bad_alloc();
    const size_t live = g_live += malloc_usable_size(p);
    size_t peak = g_peak.load();
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
    }
    return p;
}

void uncounted(void *p)
{
    if (p) {
        g_live -= malloc_usable_size(p);
        std::free(p);
    }
}

}  // namespace

void *operator new(size_t n) { return counted(std::malloc(n ? n : 1)); }
void *operator new[](size_t n) { return counted(std::malloc(n ? n : 1)); }
void *operator new(size_t n, std::align_val_t a)
{
    return counted(
        std::aligned_alloc(static_cast<size_t>(a), (n + static_cast<size_t>(a) - 1) & ~(static_cast<size_t>(a) - 1)));
}
void *operator new[](size_t n, std::align_val_t a) { return operator new(n, a); }
void *operator new(size_t n, const std::nothrow_t &) noexcept
{
    try {
        return operator new(n);
    } catch (...) {
        return nullptr;
    }
}
void *operator new[](size_t n, const std::nothrow_t &) noexcept { return operator new(n, std::nothrow); }
void operator delete(void *p) noexcept { uncounted(p); }
void operator delete[](void *p) noexcept { uncounted(p); }
void operator delete(void *p, size_t) noexcept { uncounted(p); }
void operator delete[](void *p, size_t) noexcept { uncounted(p); }
void operator delete(void *p, std::align_val_t) noexcept { uncounted(p); }
void operator delete[](void *p, std::align_val_t) noexcept { uncounted(p); }
void operator delete(void *p, size_t, std::align_val_t) noexcept { uncounted(p); }
void operator delete[](void *p, size_t, std::align_val_t) noexcept { uncounted(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { uncounted(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { uncounted(p); }

namespace {

using namespace imagelib::nist;
namespace hostile = lumora::bombs::nist;

// The heap a call takes at its peak, beyond what was live before it.
template <typename Fn>
size_t peak_of(Fn &&fn)
{
    const size_t before = g_live.load();
    g_peak = before;
    fn();
    return g_peak.load() - before;
}

struct Heavy {
    const char *name;
    std::vector<uint8_t> bytes;
    size_t record;        // the record whose warnings are looked at
    size_t warnings;      // how many it has
    const char *warning;  // text in its first warning ("" for none)
};

class TransactionCost : public ::testing::TestWithParam<const Heavy *> {};

// At most 8 times the file and a constant: the limit every path keeps. The
// constant covers the records themselves (at most 10000 of a few hundred
// bytes each, their descriptions included).
constexpr size_t kConstant = size_t{16} << 20;

TEST_P(TransactionCost, ReadingTakesAFewTimesTheFile)
{
    const Heavy &h = *GetParam();
    Transaction t;
    ::testing::internal::CaptureStderr();
    const size_t parse = peak_of([&] { t = read_transaction(h.bytes); });
    ::testing::internal::GetCapturedStderr();
    std::printf("%s: %zu bytes, %zu at the peak of the read\n", h.name, h.bytes.size(), parse);
    ASSERT_EQ(t.status, NIST_OK);
    EXPECT_LE(parse, 8 * h.bytes.size() + kConstant) << parse << " bytes for a file of " << h.bytes.size();
    ASSERT_LT(h.record, t.records.size());
    const Record &r = t.records[h.record];
    ASSERT_EQ(r.warnings.size(), h.warnings);
    if (h.warnings) {
        EXPECT_NE(r.warnings[0].find(h.warning), std::string::npos) << r.warnings[0];
    }

    // Walking every field's subfields and items copies nothing.
    size_t items = 0;
    const size_t walk = peak_of([&] {
        for (const Record &rec : t.records)
            for (const Field &f : rec.fields) {
                if (f.kind == Field::Kind::Data)
                    continue;
                Parts subfields(field_value(t, f), kSubfieldSeparator);
                for (std::string_view sub; subfields.next(sub);) {
                    Parts parts(sub, kItemSeparator);
                    for (std::string_view item; parts.next(item);)
                        ++items;
                }
            }
    });
    EXPECT_EQ(walk, 0u);
    EXPECT_GT(items, 0u);
}

const Heavy kCnt{"cnt_of_separators", hostile::cnt_of_separators(2000000), 0, 2,
                 "CNT subfield 2 does not parse (and 1999999 more like it)"};
const Heavy kFieldRs{"field_of_RS", hostile::field_of_separators(2000000, 0x1E), 1, 0, ""};
const Heavy kFieldUs{"field_of_US", hostile::field_of_separators(2000000, 0x1F), 1, 0, ""};
const Heavy kFields{"empty_fields", hostile::many_fields(1000000), 1, 0, ""};
const Heavy kRecords{"records_past_the_limit", hostile::many_records(10050), 9999, 0, ""};
const Heavy kTiny{"tiny_records",
                  [] {
                      std::string file = "1.001:20\x1d"
                                         "1.002:0502\x1c";
                      for (int i = 0; i < 10001; ++i)
                          file += "2.001:18\x1d"
                                  "2.002:00\x1c";
                      return std::vector<uint8_t>(file.begin(), file.end());
                  }(),
                  9999, 0, ""};

INSTANTIATE_TEST_SUITE_P(Hostile, TransactionCost,
                         ::testing::Values(&kCnt, &kFieldRs, &kFieldUs, &kFields, &kRecords, &kTiny),
                         [](const auto &info) { return std::string(info.param->name); });

// The C interface counts and picks subfields and items without copies.
TEST(TransactionCost, CInterfaceCountsWithoutCopies)
{
    const auto &bytes = kFieldRs.bytes;
    nist_transaction *t = nullptr;
    ASSERT_EQ(nist_read_memory(bytes.data(), static_cast<long long>(bytes.size()), &t), NIST_OK);
    int count = 0, items = 0;
    const unsigned char *value = nullptr;
    long long length = -1;
    const size_t peak = peak_of([&] {
        count = nist_subfield_count(t, 1, 2);
        items = nist_item_count(t, 1, 2, 1999999);
        EXPECT_EQ(nist_get_item(t, 1, 2, 2000000, 0, &value, &length), NIST_OK);
    });
    EXPECT_EQ(peak, 0u);
    EXPECT_EQ(count, 2000001);
    EXPECT_EQ(items, 1);
    EXPECT_EQ(length, 0);
    nist_free(t);
}

// CNT lists every record it names, and keeps the first 10000 of them.
TEST(TransactionCost, CntKeepsTheRecordsTheReaderReads)
{
    ::testing::internal::CaptureStderr();
    const Transaction t = read_transaction(kRecords.bytes);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(t.cnt_listed, 10050u);
    EXPECT_EQ(t.cnt.size(), kMaxRecords);
    EXPECT_TRUE(t.records_left_unread);
    EXPECT_EQ(t.records.size(), kMaxRecords);
}

}  // namespace
