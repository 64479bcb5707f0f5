// The handler rows of the device commands and platform parameters: every row
// of the protocol's table is registered with its name, id, kind and the body
// record size of each direction (0: header only).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pt_registry.h"

namespace {

// One expected handler. The pair of id and gset is the key, because a GET and a SET share an id:
// 100 stands in the table twice, once with an 80-byte answer and once with an 80-byte request.
struct Row {
    const char* name;  // as registered, cut to 31 characters
    int32_t id;
    int32_t gset;
    // Body bytes of the request, and below it of the answer. A GET can carry a request body too:
    // the serial configuration row asks with 8 bytes and is answered with 12.
    uint32_t req;
    uint32_t rsp;
};

// The list is checked in both directions: each row must be registered, and a handler registered
// with an id inside in_ranges must have its row here. Adding a command in those ranges therefore
// needs a new row.
constexpr Row kTable[] = {
    {"POST_NET_DEV_MSG_LOGIN", 1000, PT_POST, 52, 60},
    {"POST_NET_DEV_MSG_LOGOUT", 1001, PT_POST, 48, 0},
    {"POST_NET_DEV_MSG_CAPABILITIES", 1002, PT_POST, 0, 116},
    {"POST_NET_DEV_MSG_ALARMSUBSCRIBE", 1003, PT_POST, 4, 0},
    {"POST_NET_DEV_MSG_PTZ_CONTROL", 1004, PT_POST, 44, 0},
    {"POST_NET_DEV_MSG_MANUL_SNAPPIC", 1005, PT_POST, 4, 524288},
    {"POST_NET_DEV_MSG_RECORD_QUERY", 1006, PT_POST, 28, 45068},
    {"POST_NET_DEV_MSG_PIC_QUERY", 1007, PT_POST, 24, 43020},
    {"POST_NET_DEV_MSG_LOG_QUERY", 1008, PT_POST, 120, 59404},
    {"POST_NET_DEV_MSG_DEV_CONTROL", 1009, PT_POST, 8, 0},
    {"POST_NET_DEV_MSG_DEV_STATE", 1010, PT_POST, 4, 896},
    {"POST_NET_DEV_MSG_FORMATDISK", 1011, PT_POST, 8, 8},
    {"POST_NET_DEV_MSG_ALARMSUBMIT", 1012, PT_POST, 84, 0},
    {"POST_NET_DEV_MSG_MEDIA_URL", 1013, PT_POST, 392, 392},
    {"POST_NET_DEV_MSG_KEEPALIVE", 1014, PT_POST, 0, 16},
    {"POST_NET_DEV_MSG_NVR_DEVLIST", 1015, PT_POST, 4, 31748},
    {"POST_NET_DEV_MSG_DELETE_FILE", 1016, PT_POST, 88, 0},
    {"POST_NET_DEV_MSG_RECORD_QUERY_V", 1017, PT_POST, 28, 47116},
    // The division-mode answer is read as the division-mode list it is.
    {"POST_NET_DEV_MSG_DEC_DIVMODE_QU", 1080, PT_POST, 12, 10380},
    {"POST_NET_DEV_MSG_DEC_SCREEN_STA", 1081, PT_POST, 0, 26268},
    {"POST_NET_DEV_MSG_DEC_SCREEN_SET", 1082, PT_POST, 8, 0},
    {"POST_NET_DEV_MSG_DEC_SCREEN_ENT", 1083, PT_POST, 8, 0},
    {"POST_NET_DEV_MSG_DEC_SCREEN_EXI", 1084, PT_POST, 8, 0},
    {"POST_NET_DEV_MSG_DEC_TVW_PLAY", 1085, PT_POST, 26200, 26200},
    {"POST_NET_DEV_MSG_DEC_DIV_CLEAR", 1086, PT_POST, 8, 0},
    {"POST_NET_DEV_MSG_DEC_BIND_SET", 1087, PT_POST, 76, 0},
    {"POST_NET_DEV_MSG_DEC_BIND_STATE", 1088, PT_POST, 4, 76},
    {"POST_NET_DEV_MSG_PF_REGISTER", 1100, PT_POST, 180, 4},
    {"POST_NET_DEV_MSG_PF_GETMDS", 1101, PT_POST, 160, 68},
    {"POST_NET_DEV_MSG_PF_KEEPALIVE", 1102, PT_POST, 0, 8},
    {"POST_NET_DEV_MSG_PF_MDSUPDATE", 1103, PT_POST, 0, 0},
    {"GET_PARAM_MCCONFIG", 100, PT_GET, 0, 80},
    {"SET_PARAM_MCCONFIG", 100, PT_SET, 80, 0},
    {"GET_PARAM_MCNOTICE", 101, PT_GET, 0, 128},
    {"SET_PARAM_MCNOTICE", 101, PT_SET, 128, 0},
    {"GET_PARAM_SYSTEMTIME", 102, PT_GET, 0, 36},
    {"SET_PARAM_SYSTEMTIME", 102, PT_SET, 36, 0},
    {"GET_PARAM_DEVPROTO", 103, PT_GET, 0, 1796},
};

// Device parameter rows of the control codecs.
constexpr Row kParamRows[] = {
    {"GET_NET_DEV_PARAM_VERSION", 1, PT_GET, 0, 388},
    {"SET_NET_DEV_PARAM_VERSION", 1, PT_SET, 388, 0},
    {"GET_NET_DEV_PARAM_VIDEOIN_EFFEC", 10, PT_GET, 0, 24},
    {"SET_NET_DEV_PARAM_VIDEOIN_EFFEC", 10, PT_SET, 24, 0},
    {"GET_NET_DEV_PARAM_ENCODECFG", 13, PT_GET, 0, 240},
    {"SET_NET_DEV_PARAM_ENCODECFG", 13, PT_SET, 240, 0},
    {"GET_NET_DEV_PARAM_PTZ_CFG", 33, PT_GET, 0, 20},
    {"SET_NET_DEV_PARAM_PTZ_CFG", 33, PT_SET, 20, 0},
    {"GET_NET_DEV_PARAM_SERIAL_CFG", 34, PT_GET, 8, 12},
    {"SET_NET_DEV_PARAM_SERIAL_CFG", 34, PT_SET, 12, 0},
};

// A header-only body counts as 0 whatever its size member holds, which is how the rows write a
// direction without a record.
uint32_t record_size(const pt_body* b) { return b->header_only ? 0 : b->size; }

// The id ranges that kTable covers completely. The ids of kParamRows (1, 10, 13, 33, 34) lie
// outside, so those rows are checked for presence only, and other handlers may be registered near
// them.
bool in_ranges(int32_t id) {
    return (id >= 1000 && id <= 1017) || (id >= 1080 && id <= 1088) || (id >= 1100 && id <= 1103) ||
           (id >= 100 && id <= 103);
}

// Goes from the table to the registry first, then from the registry back to the table, so both a
// lost row and an extra one show up.
TEST(CommandTable, EveryRowIsRegisteredAsTheTableSays) {
    // The lookups need the handlers registered first. Each test does this itself so that it can
    // run alone, which means that the call is repeated when the tests share a process.
    pt_register_handlers();
    for (const Row& row : kTable) {
        const pt_handler* h = pt_handler_find_by_name(row.name);
        ASSERT_NE(h, nullptr) << row.name;
        // Finding a handler by name does not prove that its stored name is equal, since a longer
        // name also reaches the handler of the cut name. The text is therefore compared as well.
        EXPECT_STREQ(h->name, row.name);
        EXPECT_EQ(h->id, row.id) << row.name;
        EXPECT_EQ(h->gset, row.gset) << row.name;
        EXPECT_EQ(record_size(h->req), row.req) << row.name;
        EXPECT_EQ(record_size(h->rsp), row.rsp) << row.name;
        // Compares pointers: the lookup by id and the lookup by name must end at the very same
        // handler, not at two entries with equal contents.
        EXPECT_EQ(pt_handler_find_by_id(row.id, row.gset), h) << row.name;
    }
    // These rows are found by id and gset, and the name is then checked on the handler that was
    // found.
    for (const Row& row : kParamRows) {
        const pt_handler* h = pt_handler_find_by_id(row.id, row.gset);
        ASSERT_NE(h, nullptr) << row.name;
        EXPECT_STREQ(h->name, row.name);
        EXPECT_EQ(record_size(h->req), row.req) << row.name;
        EXPECT_EQ(record_size(h->rsp), row.rsp) << row.name;
    }

    // Nothing in these id ranges is registered outside the table.
    for (int32_t gset : {PT_SET, PT_GET, PT_POST}) {
        // The bounds are the lowest and the highest id of in_ranges; a range added outside them
        // would not be swept. Registered ids in the gaps, such as 1018, are skipped.
        for (int32_t id = 100; id <= 1103; ++id) {
            const pt_handler* h = pt_handler_find_by_id(id, gset);
            if (h == nullptr || !in_ranges(id)) continue;
            bool listed = false;
            // Both parts of the key must match. Id 103 is listed for PT_GET only, so a PT_SET
            // handler with that id would fail here.
            for (const Row& row : kTable) listed |= row.id == id && row.gset == gset;
            EXPECT_TRUE(listed) << h->name;
        }
    }
}

// Long names arrive uncut: they reach the handler of the cut name, which
// writes the cut name back.
TEST(CommandTable, UncutNamesReachTheCutHandler) {
    pt_register_handlers();
    // The first 31 characters of each name are the registered one:
    // POST_NET_DEV_MSG_DEC_SCREEN_SETDIV has 34 and is cut behind SET.
    struct Case {
        const char* uncut;
        int32_t id;
    } cases[] = {
        {"POST_NET_DEV_MSG_DEC_DIVMODE_QUERY", 1080},
        {"POST_NET_DEV_MSG_DEC_SCREEN_SETDIV", 1082},
        {"POST_NET_DEV_MSG_DEC_SCREEN_ENTERFULL", 1083},
        {"POST_NET_DEV_MSG_DEC_SCREEN_EXITFULL", 1084},
    };
    for (const Case& c : cases) {
        // One document serves four different bodies. DivId, DivNo and BeginNo all hold 5, so the
        // first number of the record is 5 whichever of them it is read from, while DispChann holds
        // 2 and would be noticed in that place.
        std::string text = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") +
                           "<Message Name=\"" + c.uncut +
                           "\" Type=\"REQ\"><Content><DivId>5</DivId><DivNo>5</DivNo>"
                           "<BeginNo>5</BeginNo><DispChann>2</DispChann></Content></Message>";
        int32_t err = 1;
        xml_msg* m = pt_decode(text.c_str(), &err);
        ASSERT_NE(m, nullptr) << c.uncut;
        EXPECT_EQ(m->param_id, c.id);
        ASSERT_NE(m->payload, nullptr);
        int32_t first;
        // Copies the first four bytes out of the payload, so the check needs no record type for
        // each command.
        std::memcpy(&first, m->payload, 4);
        EXPECT_EQ(first, 5) << c.uncut;
        int32_t len = 0;
        char* out = pt_encode_alloc(m, &len);
        ASSERT_NE(out, nullptr);
        // The closing quote is part of the text searched for. Without it the uncut name would
        // match as well, because it begins with the same 31 characters.
        std::string cut = std::string("Name=\"") + std::string(c.uncut, 31) + "\"";
        EXPECT_NE(std::string(out, static_cast<size_t>(len)).find(cut), std::string::npos) << out;
        pt_encode_free(out);
        pt_xml_msg_free(m);
    }
}

// The snapshot answer installs the whole record, whatever the document holds.
TEST(CommandTable, SnapshotAnswerPayloadIsTheWholeRecord) {
    pt_register_handlers();
    // The base64 text /w== is the single byte 0xFF, far less than the 524288 bytes of the record.
    xml_msg* m = pt_decode(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Message "
        "Name=\"POST_NET_DEV_MSG_MANUL_SNAPPIC\" "
        "Type=\"RES\" Err=\"0\"><Content><Data>/w==</Data></Content></Message>",
        nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->param_id, 1005);
    // Stops the test on a wrong size, before the payload bytes are read below.
    ASSERT_EQ(m->payload_size, 524288u);
    EXPECT_EQ(static_cast<uint8_t*>(m->payload)[0], 0xFF);
    // The byte behind the decoded data must be zero, so the rest of the record is not left with
    // whatever the memory held.
    EXPECT_EQ(static_cast<uint8_t*>(m->payload)[1], 0);
    pt_xml_msg_free(m);
}

}  // namespace
