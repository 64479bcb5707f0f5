// Paging of the searches and the file component of a download address.
#include "pt_control_search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Page {
    int32_t session;
    uint32_t total, count;
};

// Runs a search over the answers and gives the begin numbers asked for and
// the items taken.
std::vector<uint32_t> run(const std::vector<Page>& answers, uint32_t max_pages, uint64_t* items) {
    pt_search_paging p{};
    std::vector<uint32_t> asked;
    for (const Page& a : answers) {
        asked.push_back(p.begin_no);
        uint32_t take = 0;
        int more = pt_search_next_page(&p, a.session, a.total, a.count, 512, max_pages, &take);
        EXPECT_EQ(take, a.count < 512 ? a.count : 512u);
        EXPECT_EQ(p.session_id, a.session);
        if (!more) break;
    }
    *items = p.items;
    return asked;
}

TEST(SearchPaging, NextPageStartsAfterTheItemsTaken) {
    struct Case {
        std::vector<Page> answers;
        uint32_t max_pages;
        std::vector<uint32_t> asked;
        uint64_t items;
    } cases[] = {
        // Every page reaches the caller; the last one ends at the total.
        {{{7, 1100, 512}, {7, 1100, 512}, {7, 1100, 76}, {7, 1100, 9}}, 100, {0, 512, 1024}, 1100},
        // A count above the slots advances by the slots only.
        {{{7, 2000, 600}, {7, 2000, 600}}, 100, {0, 512}, 1024},
        // A page that adds nothing ends the search.
        {{{3, 5000, 10}, {3, 5000, 0}, {3, 5000, 10}}, 100, {0, 10}, 10},
        // A device that never reaches its total is stopped by the page cap.
        {{{1, UINT32_MAX, 1}, {1, UINT32_MAX, 1}, {1, UINT32_MAX, 1}, {1, UINT32_MAX, 1}},
         3,
         {0, 1, 2},
         3},
        {{{1, 0, 5}, {1, 0, 5}}, 100, {0}, 5},
    };
    for (const Case& c : cases) {
        uint64_t items = 0;
        EXPECT_EQ(run(c.answers, c.max_pages, &items), c.asked);
        EXPECT_EQ(items, c.items);
    }

    pt_search_paging p{UINT32_MAX - 3, 0, 0, 0};
    uint32_t take = 0;
    EXPECT_EQ(pt_search_next_page(&p, 1, UINT32_MAX, 10, 512, 100, &take), 0);
    EXPECT_EQ(take, 10u);
}

TEST(SearchFileComponent, OneOpaqueComponentOrRefused) {
    struct Case {
        std::string text;
        int rc;
        std::string out;
    } cases[] = {
        {"ch01_20261216.h264", 18, "ch01_20261216.h264"},
        {"../../etc/passwd", 22, "..%2F..%2Fetc%2Fpasswd"},
        {"..", 6, "%2E%2E"},
        {".", 3, "%2E"},
        {"a b?c#d&e=f%", 24, "a%20b%3Fc%23d%26e%3Df%25"},
        {"\xE5\xBD\x95", 9, "%E5%BD%95"},
        {"C:\\rec", 10, "C%3A%5Crec"},
        {"line\nbreak", -1, ""},
        {"tab\there", -1, ""},
        {std::string("del\x7F"), -1, ""},
        {"", -1, ""},
    };
    for (const Case& c : cases) {
        char out[64];
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(pt_search_file_component(c.text.c_str(), c.text.size() + 1, out, sizeof out),
                  c.rc)
            << c.text;
        EXPECT_EQ(std::string(out), c.out) << c.text;
    }

    // The field width bounds the text; the output size bounds the result.
    const char field[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};  // no terminator
    char out[16];
    EXPECT_EQ(pt_search_file_component(field, sizeof field, out, sizeof out), 8);
    EXPECT_STREQ(out, "abcdefgh");
    EXPECT_EQ(pt_search_file_component("a/b", 4, out, 5), -1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(pt_search_file_component("a/b", 4, out, 6), 5);
}

}  // namespace
