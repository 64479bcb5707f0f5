// Pages of devices of the other families, through the manager, the program's
// link and the device access API: an ONVIF camera (onvifsim) and a Vyr device
// (vyrsim), each with a page whose record the family maps, round trip, and a
// Vyr page whose record it does not: that page says so and stays read-only.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <cstring>

#include "device_link.h"
#include "ftp_page.h"
#include "general_page.h"
#include "onvif_sim.h"
#include "pages_fixture.h"
#include "pages_test_util.h"
#include "param_container.h"
#include "port_page.h"
#include "request_runner.h"
#include "save_result.h"
#include "system_pages.h"
#include "time_pages.h"
#include "vyrsim.h"

namespace pages {
namespace {

using config::PageId;
using config::PageState;
using pagetest::Choose;
using pagetest::Text;
using pagetest::Type;

using pagetest::Idle;
using pagetest::SaveAndReload;

// Fixture for devices that each test starts and logs in itself. Device and Show return plain
// pointers: the record comes from the manager, and the page belongs to the container, so a page
// pointer is dead once the container is reset or replaced.
class PagesFamilies : public pagetest::DevicePages {
protected:
    void SetUp() override {
        pagetest::App();
        pagetest::Texts(1);
        // Only the link is started here; the simulator must already be running when a test calls
        // Device, because that logs in at once.
        ManagerTest::SetUp();
        StartLink();
    }
    void Close() override { container.reset(); }
    // A device of another family, logged in.
    _SERVER_INFO__* Device(int id, int protocol, int port, const std::string& password) {
        DeviceData d = mgrtest::device_data(id, uint16_t(port), password.c_str());
        d.ProtocolType = protocol;
        _SERVER_INFO__* rec = mgr->AddDevice(d);
        mgr->LoginDevice(id);
        // A failed login is recorded but does not stop the test, since gtest's fatal checks need a
        // void function; the record is returned either way.
        EXPECT_TRUE(wait_state(id, NET_CU_EVENT_LOGGED_IN));
        return rec;
    }
    template <class Page>
    Page* Show(_SERVER_INFO__& device, PageId page) {
        // The new container is built before the assignment destroys the one held until then, so
        // for a moment both exist.
        container = std::make_unique<config::CRemoteDeviceParamDlg>(*env, device);
        container->ShowPage(page);
        // Null when the page now shown is not of the type asked for, so callers check it before
        // use.
        return dynamic_cast<Page*>(container->CurrentPage());
    }

    std::unique_ptr<config::CRemoteDeviceParamDlg> container;
};

TEST_F(PagesFamilies, OnvifCameraPortsRoundTrip) {
    OnvifSimConfig cfg;
    cfg.password = "s3cret";
    cfg.require_auth = true;
    OnvifSim sim(cfg);
    ASSERT_TRUE(sim.start());
    _SERVER_INFO__* cam = Device(50, NET_CU_PROTOCOL_ONVIF, sim.port(), "s3cret");
    ASSERT_NE(cam, nullptr);
    auto* p = Show<CNetPortDlg>(*cam, PageId::kPorts);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(Idle(p));
    // Idle alone does not prove a load, as a page that was not loaded goes idle too; the status
    // line is printed to give the reason.
    ASSERT_EQ(p->controller().status().state, PageState::kLoaded)
        << config::StatusLine(p->controller().status());
    EXPECT_EQ(Text(*p, CNetPortDlg::IDC_RTSP), "554");
    Type(*p, CNetPortDlg::IDC_RTSP, "5544");
    Type(*p, CNetPortDlg::IDC_HTTP, "8081");
    SaveAndReload(p);
    // The simulator's own state shows that the write arrived; the field texts below show what the
    // page holds after reading again.
    EXPECT_EQ(sim.with_state([](OnvifSimState& s) { return s.rtsp_port; }), 5544);
    EXPECT_EQ(sim.with_state([](OnvifSimState& s) { return s.http_port; }), 8081);
    EXPECT_EQ(Text(*p, CNetPortDlg::IDC_RTSP), "5544");
    EXPECT_EQ(Text(*p, CNetPortDlg::IDC_HTTP), "8081");
    // The container goes first, then the login, then the simulator, which is local to the test and
    // would otherwise be gone before the fixture closes the page.
    container.reset();
    mgr->LogoutDevice(50);
    sim.stop();
}

TEST_F(PagesFamilies, VyrDeviceNtpRoundTripAndAPageItDoesNotServe) {
    vyrsim::Sim sim;
    vyrsim::Options o;
    o.password = "vyrpw";
    ASSERT_TRUE(sim.Start(o));
    _SERVER_INFO__* dvr = Device(60, NET_CU_PROTOCOL_VYR, sim.options().xml_port, "vyrpw");
    ASSERT_NE(dvr, nullptr);

    auto* frame = Show<CSystemTimeFrameDlg>(*dvr, PageId::kTime);
    ASSERT_NE(frame, nullptr);
    CNTPDlg& n = frame->ntp();
    ASSERT_TRUE(Idle(&n));
    ASSERT_EQ(n.controller().status().state, PageState::kLoaded)
        << config::StatusLine(n.controller().status());
    // A click toggles the box, so it is made only when NTP is off; the server field can be edited
    // only while NTP is on.
    if (!n.item_as<QCheckBox>(CNTPDlg::IDC_NTP)->isChecked())
        n.item_as<QCheckBox>(CNTPDlg::IDC_NTP)->click();
    Choose(n, CNTPDlg::IDC_ZONE, 9);
    Type(n, CNTPDlg::IDC_SERVER, "10.7.7.7");
    Type(n, CNTPDlg::IDC_INTERVAL, "48");
    // The frame's time page loads separately from the NTP page, so it must be idle too before the
    // save starts.
    ASSERT_TRUE(Idle(&frame->time()));
    SaveAndReload(&n);
    EXPECT_EQ(pagetest::Selected(n, CNTPDlg::IDC_ZONE), 9);
    EXPECT_EQ(Text(n, CNTPDlg::IDC_SERVER), "10.7.7.7");
    EXPECT_EQ(Text(n, CNTPDlg::IDC_INTERVAL), "48");
    EXPECT_TRUE(n.item_as<QCheckBox>(CNTPDlg::IDC_NTP)->isChecked());

    // The general page is offered for Vyr devices, but the family maps no such record.
    container->ShowPage(PageId::kGeneral);
    // The same container changes page here; Show would build a new one.
    auto* g = dynamic_cast<CSysCommonDlg*>(container->CurrentPage());
    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(Idle(g));
    EXPECT_EQ(g->controller().status().state, PageState::kNotLoaded);
    // The outcome tells a record the family does not map from other reasons for not being loaded.
    EXPECT_EQ(g->controller().status().answer.outcome, config::Outcome::kNotServed);
    EXPECT_NE(Text(*g, config::CParamPage::IDC_STATUS).find(GetXmlString(config::kTextNotServed)),
              std::string::npos);
    EXPECT_FALSE(g->item(CSysCommonDlg::IDC_SAVE)->isEnabled());
    EXPECT_FALSE(g->item(CSysCommonDlg::IDC_NAME)->isEnabled());
    container.reset();
    mgr->LogoutDevice(60);
    sim.Stop();
}

}  // namespace
}  // namespace pages
