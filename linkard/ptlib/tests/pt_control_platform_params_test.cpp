// Platform parameter bodies: configuration, notice, system time, protocols.
#include "pt_control_platform_params.h"

#include <gtest/gtest.h>

#include <string>

#include "pt_body_test_util.h"

namespace {

// The Content of a built document; the platform envelope is the engine's.
template <class Body>
std::string content_of(pt_build_fn build, const body_test::Rec<Body>& r) {
    // The cut removes only the front of the document, so the result still ends with the closing
    // Message tag and a newline.
    std::string text = body_test::golden(build, r);
    size_t at = text.find("<Content>");
    // Without a Content element the whole text is returned, so a failed comparison shows what was
    // really built.
    return at == std::string::npos ? text : text.substr(at);
}

// Wraps the expected fields in the same tail that content_of leaves, including the closing Message
// tag. The two must change together.
std::string content(const std::string& inner) {
    return "<Content>" + inner + "</Content></Message>\n";
}

TEST(PlatformParamBodies, FlatRecords) {
    auto c = body_test::make<pt_param_mcconfig>("GET_PARAM_MCCONFIG", true);
    std::strcpy(c->body.MCNum, "0012");
    std::strcpy(c->body.MCName, "center");
    c->body.UTCTime = -5;
    c->body.Modules = 3;
    EXPECT_EQ(content_of(pt_build_param_mcconfig, *c),
              content("<MCNum>0012</MCNum><MCName>center</MCName><UTCTime>-5</UTCTime>"
                      "<Modules>3</Modules>"));
    body_test::expect_round_trip(pt_build_param_mcconfig, pt_parse_param_mcconfig, *c);
    // The same digits are sent to a text field and a number field. MCNum keeps its leading zeros,
    // while UTCTime is read as decimal and becomes 12, not the octal 10.
    auto pc =
        body_test::parse_request<pt_param_mcconfig>(pt_parse_param_mcconfig,
                                                    "<UTCTime>0012</UTCTime><MCNum>0012</MCNum>"
                                                    "<Modules>99999999999</Modules>");
    EXPECT_STREQ(pc->body.MCNum, "0012");
    EXPECT_EQ(pc->body.UTCTime, 12);
    EXPECT_EQ(pc->body.Modules, INT32_MAX);  // the platform family clamps

    auto n = body_test::make<pt_param_mcnotice>("SET_PARAM_MCNOTICE", false);
    std::strcpy(n->body.Notice, "maintenance <tonight>");
    EXPECT_EQ(content_of(pt_build_param_mcnotice, *n),
              content("<Notice>maintenance &lt;tonight&gt;</Notice>"));
    body_test::expect_round_trip(pt_build_param_mcnotice, pt_parse_param_mcnotice, *n);

    auto t = body_test::make<pt_param_systemtime>("GET_PARAM_SYSTEMTIME", true);
    t->body.UTCTime = 1765900000;
    EXPECT_EQ(content_of(pt_build_param_systemtime, *t),
              content("<UTCTime>1765900000</UTCTime><TimeZone></TimeZone>"));
    // 31 characters is the longest zone that survives. The next case sends 32 and expects the last
    // one to be cut off.
    std::strcpy(t->body.TimeZone, std::string(31, 'z').c_str());
    body_test::expect_round_trip(pt_build_param_systemtime, pt_parse_param_systemtime, *t);
    auto pt = body_test::parse_request<pt_param_systemtime>(
        pt_parse_param_systemtime, "<TimeZone>" + std::string(32, 'z') + "</TimeZone>");
    EXPECT_EQ(std::string(pt->body.TimeZone), std::string(31, 'z'));
}

TEST(PlatformParamBodies, ProtocolListBoundedByCount) {
    const std::string empty =
        "<Proto><ID>0</ID><Name></Name><UserName></UserName><UserPasswd></UserPasswd>"
        "<DevicePort>0</DevicePort></Proto>";
    // These counts cover an empty list, a normal one, one above the 16 slots and a negative one.
    // The number itself is written unchanged in each case.
    for (int32_t count : {0, 1, 20, -1}) {
        auto d = body_test::make<pt_param_devproto>("GET_PARAM_DEVPROTO", true);
        d->body.Count = count;
        std::string items;
        // Zero gives no items and 1 gives one. Both 20 and -1 give 16, so a negative count acts as
        // a very large one and is held at the array size.
        for (int i = 0; i < (count == 0 ? 0 : count == 1 ? 1 : 16); ++i) items += empty;
        EXPECT_EQ(content_of(pt_build_param_devproto, *d),
                  content("<Count>" + std::to_string(count) + "</Count>" +
                          (items.empty() ? "<Protos />" : "<Protos>" + items + "</Protos>")))
            << count;
        d->body.Protos[0] = {1, "onvif", "admin", "pw", 80};
        // With a count of 0 the filled slot is never written, so it could not come back and the
        // round trip would fail.
        if (count != 0)
            body_test::expect_round_trip(pt_build_param_devproto, pt_parse_param_devproto, *d);
    }

    std::string twenty;
    for (int i = 1; i <= 20; ++i) twenty += "<Proto><ID>" + std::to_string(i) + "</ID></Proto>";
    // The first case stores a count of 20 but fills only 16 slots. The second puts Protos before
    // Count, so the count is still 0 when the list is reached and nothing is read. In the third, X
    // uses up slot 0 without storing its ID of 9, and the Proto with ID 2 lands in slot 1.
    struct Case {
        std::string content;
        int32_t count;
        int32_t ids[3];
        int32_t last;  // ID of item 15
    } cases[] = {
        {"<Count>20</Count><Protos>" + twenty + "</Protos>", 20, {1, 2, 3}, 16},
        {"<Protos>" + twenty + "</Protos><Count>20</Count>", 20, {0, 0, 0}, 0},
        {"<Count>3</Count><Protos><X><ID>9</ID></X><Proto><ID>2</ID><Name>" + std::string(40, 'n') +
             "</Name></Proto></Protos><Name>top</Name>",
         3,
         {0, 2, 0},
         0},
    };
    for (const Case& c : cases) {
        auto p = body_test::parse_request<pt_param_devproto>(pt_parse_param_devproto, c.content);
        EXPECT_EQ(p->body.Count, c.count);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(p->body.Protos[i].ID, c.ids[i]) << c.content;
        EXPECT_EQ(p->body.Protos[15].ID, c.last);
    }
    // Overlong text is cut to the size of its own field: the name from 40 to 31 characters, the
    // password from 50 to 39.
    auto p = body_test::parse_request<pt_param_devproto>(
        pt_parse_param_devproto, "<Count>1</Count><Protos><Proto><Name>" + std::string(40, 'n') +
                                     "</Name><UserPasswd>" + std::string(50, 'p') +
                                     "</UserPasswd></Proto></Protos>");
    EXPECT_EQ(std::string(p->body.Protos[0].Name), std::string(31, 'n'));
    EXPECT_EQ(std::string(p->body.Protos[0].UserPasswd), std::string(39, 'p'));
}

}  // namespace
