/*
 * Fills the page registry with a maker for each of ten page classes, keyed by page id, so that a
 * container can create the page from its id alone.
 */
#include "network_pages.h"

#include "lift_page.h"
#include "nvr_channel_page.h"
#include "serial_page.h"
#include "service_pages.h"
#include "wifi_page.h"

namespace pages {
void AddNetworkPages(config::PageRegistry& registry) {
    using config::PageId;
    // Each line assigns, so a maker registered earlier under the same id is replaced; when ids
    // overlap, the last registration counts.
    registry[PageId::kSerial] = config::PageMaker<CSerialCfgDlg>();
    registry[PageId::kPlatform] = config::PageMaker<CCMSCfgDlg>();
    registry[PageId::kPppoe] = config::PageMaker<CPPPOECfgDlg>();
    registry[PageId::kSmtp] = config::PageMaker<CSMTPCfgDlg>();
    registry[PageId::kUpnp] = config::PageMaker<CUPNPCfgDlg>();
    registry[PageId::kDdns] = config::PageMaker<CDDNSCfgDlg>();
    registry[PageId::kOnvif] = config::PageMaker<COnvifConfigDlg>();
    registry[PageId::kWifi] = config::PageMaker<CWifiAPDlg>();
    registry[PageId::kNvrChannels] = config::PageMaker<CNVRChannelCfgDlg>();
    registry[PageId::kLiftFloors] = config::PageMaker<CLiftConfigDlg>();
}

}  // namespace pages
