/*
 * JSON texts go through `read_request`, and the results of `write_result`, `write_event` and
 * `write_hello` are parsed back, so both directions of the page's message format are pinned
 * without a connection. A read gives a request or an error, plus the id whenever one can be told,
 * since the page matches answers to its calls by it. Lengths are judged against two limits: past
 * `kMaxMessage` the id is still found, past `kMaxWireMessage` it is not. The error texts are
 * compared word for word, so rewording one means changing its rows here.
 */
#include "bridge_message.h"

#include <gtest/gtest.h>
#include <json/json.h>

namespace {

using namespace plugra::bridge;
using plugra::Variant;

TEST(BridgeMessage, ReaderAnswersEachFaultWithItsError) {
    // Several rows sit just outside a range. 40000 is above 32767, the top of a 16-bit I2, and
    // 2147483648 is one above the top of a 32-bit integer. The dispatch id 4294967297 is 2^32 + 1:
    // cut to 32 bits it would become 1 and name a real member, so it has to be refused before any
    // narrowing.
    struct Case {
        const char* text;
        const char* error;  // "" when the request is valid
        // Kept even when the rest is refused, as in the row with ` x` after the object, which
        // still gives 1. It is empty when the id is missing, given twice, negative, fractional, a
        // text or too large: 9007199254740992 is 2^53, one past the last integer that JavaScript
        // numbers hold exactly.
        std::optional<int64_t> id;
    } cases[] = {
        {R"({"id":1,"call":"GetVersion"})", "", 1},
        {R"({"id":2,"call":28,"args":[]})", "", 2},
        {R"({"id":3,"call":"IsUpdateOcx","args":[1,0,0,2]})", "", 3},
        {R"({"id":4,"get":"User"})", "", 4},
        {R"({"id":5,"put":"PassWord","value":"pw"})", "", 5},
        {R"({"id":6,"call":"SetAutoPlayUser","args":["\u5f20\u4e09"]})", "", 6},
        {"", "malformed message: a JSON object is expected", std::nullopt},
        {"{", "malformed message: a JSON object is expected", std::nullopt},
        {"[1]", "malformed message: a JSON object is expected", std::nullopt},
        {R"({"id":1,"call":"Test"} x)", "malformed message: a JSON object is expected", 1},
        {R"({"id":1,"id":2,"call":"Test"})", "malformed message: a JSON object is expected",
         std::nullopt},
        {R"({"call":"Test"})", "a request needs an \"id\": a whole number from 0", std::nullopt},
        {R"({"id":-1,"call":"Test"})", "a request needs an \"id\": a whole number from 0",
         std::nullopt},
        {R"({"id":1.5,"call":"Test"})", "a request needs an \"id\": a whole number from 0",
         std::nullopt},
        {R"({"id":"1","call":"Test"})", "a request needs an \"id\": a whole number from 0",
         std::nullopt},
        {R"({"id":9007199254740992,"call":"Test"})",
         "a request needs an \"id\": a whole number from 0", std::nullopt},
        {R"({"id":7})", "a request has exactly one of \"call\", \"get\", \"put\"", 7},
        {R"({"id":7,"call":"Test","get":"User"})",
         "a request has exactly one of \"call\", \"get\", \"put\"", 7},
        {R"({"id":7,"call":"Test","extra":1})", "unexpected field \"extra\"", 7},
        {R"({"id":7,"get":"User","args":[]})", "unexpected field \"args\"", 7},
        {R"({"id":8,"call":"SetSN","args":["x"]})", "unknown member SetSN", 8},
        {R"({"id":8,"call":47})", "unknown dispatch id", 8},
        {R"({"id":8,"call":4294967297})", "unknown dispatch id", 8},
        {R"({"id":8,"call":null})", "a member is a name or a dispatch id", 8},
        {R"({"id":9,"call":"User"})", "User is a property: get or put it", 9},
        {R"({"id":9,"get":"GetVersion"})", "GetVersion is a method: call it", 9},
        {R"({"id":9,"put":"User"})", "a put needs a \"value\"", 9},
        {R"({"id":9,"put":"User","value":5})", "value of User must be BSTR", 9},
        {R"({"id":10,"call":"IsUpdateOcx","args":[1,0,0]})",
         "IsUpdateOcx expects 4 arguments, got 3", 10},
        {R"({"id":10,"call":"IsUpdateOcx","args":[1,40000,0,0]})",
         "argument 2 of IsUpdateOcx must be I2", 10},
        {R"({"id":10,"call":"SelectType","args":["1"]})", "argument 1 of SelectType must be I4",
         10},
        {R"({"id":10,"call":"SelectType","args":[1.0]})",
         "argument 1: arguments are texts, integers or booleans", 10},
        {R"({"id":10,"call":"SelectType","args":[2147483648]})", "argument 1: integer out of range",
         10},
        {R"({"id":10,"call":"SelectType","args":[null]})",
         "argument 1: arguments are texts, integers or booleans", 10},
        {R"({"id":10,"call":"SelectType","args":[[1]]})",
         "argument 1: arguments are texts, integers or booleans", 10},
        {R"({"id":10,"call":"SelectType","args":1})", "\"args\" is an array", 10},
        {R"({"id":10,"call":"SetAutoPlayUser","args":["a\u0000b"]})",
         "argument 1: text is not UTF-8 or holds a zero", 10},
        {"{\"id\":10,\"call\":\"SetAutoPlayUser\",\"args\":[\"\xff\"]}",
         "argument 1: text is not UTF-8 or holds a zero", 10},
    };
    for (const Case& c : cases) {
        ReadResult r = read_request(c.text);
        EXPECT_EQ(r.error, c.error) << c.text;
        // A request is present exactly when the error is empty, so a caller may test either one.
        EXPECT_EQ(r.request.has_value(), std::string(c.error).empty()) << c.text;
        EXPECT_EQ(r.id, c.id) << c.text;
    }
    // Deep nesting and oversized messages are refused (the fuzzer's find: nesting past the
    // parser's depth limit made it throw, which ended the host).
    EXPECT_EQ(read_request(std::string(60000, '[')).error,
              "malformed message: a JSON object is expected");
    // Here the nesting starts inside a field, after a good id and call, so the depth has to be
    // bounded below the top level too.
    EXPECT_EQ(read_request("{\"id\":1,\"call\":\"Test\",\"args\":" + std::string(40, '[')).error,
              "malformed message: a JSON object is expected");
    // Spaces alone would be a malformed message; getting the length error instead shows that the
    // length is judged first.
    EXPECT_EQ(read_request(std::string(kMaxMessage + 1, ' ')).error, "message too long");
}

// A request of exactly the limit is served; one byte more is answered with an error that
// carries its id, so the page's call ends; past the wire's limit nothing is read.
TEST(BridgeMessage, LengthLimitAnswersWithTheRequestsId) {
    auto sized = [](size_t n) {
        const std::string head = R"({"id":5,"call":"SetAutoPlayUser","args":[")", tail = "\"]}";
        // The fixed parts take 42 + 3 = 45 characters, so `sized(100)` holds 55 letters. A smaller
        // `n` than 45 would wrap the unsigned subtraction around.
        return head + std::string(n - head.size() - tail.size(), 'a') + tail;
    };
    ReadResult r = read_request(sized(kMaxMessage));
    EXPECT_TRUE(r.request) << r.error;
    r = read_request(sized(kMaxMessage + 1));
    EXPECT_FALSE(r.request);
    EXPECT_EQ(r.error, "message too long");
    EXPECT_EQ(r.id, 5);
    // The text still begins with id 5, yet none is reported, unlike one character past the lower
    // limit.
    r = read_request(sized(kMaxWireMessage + 1));
    EXPECT_EQ(r.error, "message too long");
    EXPECT_EQ(r.id, std::nullopt);
}

TEST(BridgeMessage, ValuesKeepTheirTypes) {
    ReadResult r =
        read_request(R"({"id":3,"call":"SetSearchParam","args":["x",1,2,2026,12,17,65535]})");
    ASSERT_TRUE(r.request) << r.error;
    // The name in the text has been resolved to its member entry, so the dispatch id is there
    // without another lookup.
    EXPECT_EQ(r.request->member->dispid, 49);
    EXPECT_EQ(r.request->args[0], Variant(std::string("x")));
    // Compared as a 32-bit integer: squeezed into a signed 16-bit one, 65535 would turn into -1.
    EXPECT_EQ(r.request->args[6], Variant(int32_t(65535)));
    r = read_request(R"({"id":4,"put":2,"value":"\u5bc6"})");
    ASSERT_TRUE(r.request);
    EXPECT_EQ(r.request->kind, Kind::Put);
    EXPECT_EQ(r.request->args[0], Variant(std::string("密")));

    Json::Value v;
    // Parsing the written text back keeps the test independent of field order and of how
    // characters are escaped.
    std::istringstream(write_result(7, std::string("门"))) >> v;
    EXPECT_EQ(v["id"].asInt(), 7);
    EXPECT_EQ(v["result"].asString(), "门");
    std::istringstream(write_event(*plugra::find_event(12), int32_t(-3))) >> v;
    EXPECT_EQ(v["event"].asString(), "GetPlayStatus");
    // An event's single value travels inside an array, and an event without a value has no
    // elements there, so a page can treat both alike.
    EXPECT_EQ(v["args"][0].asInt(), -3);
    std::istringstream(write_event(*plugra::find_event(9), {})) >> v;
    EXPECT_EQ(v["args"].size(), 0u);
    std::istringstream(write_hello()) >> v;
    // The greeting lists the members and events a page may use. Both counts here have to follow
    // when either list grows or shrinks.
    EXPECT_EQ(v["hello"]["members"].size(), 56u);
    EXPECT_EQ(v["hello"]["events"].size(), 12u);
}

}  // namespace
