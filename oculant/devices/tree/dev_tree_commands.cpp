/*
 * Builds the context menu of the device tree and carries out its commands, along with double
 * clicks, drops and selection changes. What a node offers follows from its kind, its picture and
 * the work area. Run acts on the model's current node, so the selection has to reach the model
 * before a command does. Log-ins, talks and stream types go to the manager, video goes to the
 * panes, and windows open through optional hooks. An unset hook or a null panes_ shows as a grey
 * entry in the menu and as NotAvailable when run.
 */
#include "dev_tree_commands.h"

#include <set>

namespace devtree {
namespace {

MenuEntry Entry(int command, int text, bool grey) {
    return MenuEntry{command, text, grey, false, 0};
}

// A command whose window is not built yet stays in the menu, grey, with a tip.
MenuEntry Unavailable(int command, int text) {
    return MenuEntry{command, text, true, false, kTextNotAvailable};
}

}  // namespace

// The first match decides: no node, then two or more selected rows, then the kind of the node. A
// spec without entries is a normal answer, as for a channel outside the preview area.
MenuSpec DevTreeCommands::ContextMenu(const TreeNode* item, int selected_count) const {
    MenuSpec menu;
    const int area = work_area();
    const bool not_preview = area != kWorkPreview;
    if (!item) {
        menu.item_width = 90, menu.item_height = 22;
        menu.entries.push_back(open_device_manager ? Entry(kCmdDeviceManager, 35, false)
                                                   : Unavailable(kCmdDeviceManager, 35));
        return menu;
    }
    if (selected_count >= 2) {
        menu.item_width = 90, menu.item_height = 22;
        // Deletion is the one command here that takes the whole selection; the others work on a
        // single node, so they are left out.
        menu.entries.push_back(Entry(kCmdDeleteDevices, 37, false));
        return menu;
    }
    // Entries that hand video to the grid wait for the grid.
    auto preview = [&](int command, int text, bool grey) {
        // Without panes_ the grey argument no longer counts: the entry is grey with the tip in
        // every state.
        return panes_ ? Entry(command, text, grey) : Unavailable(command, text);
    };
    switch (item->kind()) {
        case Kind::Area:
            menu.item_width = 140, menu.item_height = 20;
            menu.entries = {Entry(kCmdExpandAll, 54, false),
                            Entry(kCmdCollapseAll, 55, false),
                            preview(kCmdOpenMain, 104, not_preview),
                            preview(kCmdOpenSub, 105, not_preview),
                            preview(kCmdCloseVideo, 184, not_preview),
                            Entry(kCmdLogoutArea, 1114, not_preview)};
            break;
        case Kind::Device: {
            menu.item_width = 140, menu.item_height = 20;
            // The picture doubles as the device's state. Login needs the offline picture and the
            // parameters need the online one, so a picture that is neither leaves Logout open but
            // both of those grey. An offline device that was refused has Login and Logout open
            // together.
            const int pic = item->picture;
            const bool not_online = pic != kPicDeviceOnline;
            menu.entries = {
                Entry(kCmdLogin, 51, pic != kPicDeviceOffline),
                // A refused device is tried again later: a log-out ends that too.
                Entry(kCmdLogout, 52, pic == kPicDeviceOffline && !item->refused),
                open_device_params ? Entry(kCmdRemoteParam, 53, not_online)
                                   : Unavailable(kCmdRemoteParam, 53),
                preview(kCmdOpenAllChannels, 103, not_online || not_preview),
                preview(kCmdCloseVideo, 184, not_online || not_preview),
                preview(kCmdOpenMain, 104, not_preview), preview(kCmdOpenSub, 105, not_preview),
                // The manager's one talk, whichever device has it.
                Entry(kCmdTalk, mgr_.TalkingDevice() ? 178 : 177, not_online || not_preview),
                MenuEntry{}, Entry(kCmdDeleteDevices, 37, false)};
            break;
        }
        case Kind::Channel: {
            if (not_preview) return menu;
            const TreeNode* dev = item->parent;
            if (!dev) return menu;
            const int count = mgr_.GetStreamCountOfDevice(dev->id);
            // The count indexes the two three-element arrays below, so 4 would read past their
            // end. A count outside 1 to 3 gives an empty menu.
            if (count < 1 || count > 3) return menu;
            menu.item_width = 90, menu.item_height = 22;
            const int type = mgr_.GetChannelStreamType(item->id);
            const int commands[] = {kCmdStreamMain, kCmdStreamSub, kCmdStreamThird};
            const int texts[] = {472, 473, 767};
            for (int i = 0; i < count; ++i) {
                MenuEntry e = Entry(commands[i], texts[i], false);
                // Stream types count from 0 in menu order, the same numbers Run passes to
                // StreamChoice. With two streams and type 1 the second entry is ticked; a type of
                // 2 would tick neither.
                e.checked = type == i;
                menu.entries.push_back(e);
            }
            _SERVER_INFO__* rec = mgr_.FindDevice(dev->id);
            // A device without a record counts as own-protocol and so keeps the parameter entry.
            // For the two P2P protocols the entry is left out altogether, not shown grey.
            const int protocol = rec ? rec->ProtocolType : NET_CU_PROTOCOL_OWN;
            if (protocol != NET_CU_PROTOCOL_GLINK_P2P && protocol != NET_CU_PROTOCOL_TUTK_P2P) {
                menu.entries.push_back(MenuEntry{});
                menu.entries.push_back(
                    open_channel_params
                        ? Entry(kCmdChannelParam, 212, item->picture == kPicChannelNoDevice)
                        : Unavailable(kCmdChannelParam, 212));
            }
            break;
        }
        case Kind::Other:
            break;
    }
    return menu;
}

// Works in three stages: commands that do their own check for a node, then those that need a
// current node, then those that also need the panes. The order settles the answer when several
// things are lacking: opening video with no current node gives Ignored, even if panes_ is null as
// well.
CommandResult DevTreeCommands::Run(int command, const std::vector<TreeNode*>& selection) {
    TreeNode* item = model_.current();
    switch (command) {
        case kCmdDeviceManager:
            if (!open_device_manager) return CommandResult::NotAvailable;
            open_device_manager();
            return CommandResult::Done;
        case kCmdDeleteDevices:
            // An empty selection falls back on the current node. With neither, the empty list goes
            // through and comes back as Ignored.
            return DeleteSelectedDevices(selection.empty() && item ? std::vector<TreeNode*>{item}
                                                                   : selection);
        case kCmdRemoteParam:
            if (!open_device_params) return CommandResult::NotAvailable;
            if (!item || item->kind() != Kind::Device) return CommandResult::Ignored;
            return open_device_params(item->id) ? CommandResult::Done : CommandResult::Refused;
        case kCmdChannelParam:
            if (!open_channel_params) return CommandResult::NotAvailable;
            if (!item || item->kind() != Kind::Channel) return CommandResult::Ignored;
            return open_channel_params(item->id) ? CommandResult::Done : CommandResult::Refused;
        default:
            break;
    }
    if (!item) return CommandResult::Ignored;
    const Kind kind = item->kind();
    switch (command) {
        case kCmdLogin:
            if (kind != Kind::Device) return CommandResult::Ignored;
            mgr_.LoginDevice(item->id);
            model_.ShowLoggingIn(item->id);
            return CommandResult::Done;
        case kCmdLogout:
            if (kind != Kind::Device) return CommandResult::Ignored;
            mgr_.LogoutDevice(item->id);
            model_.ShowLoggedOut(item->id);
            return CommandResult::Done;
        case kCmdExpandAll:
        case kCmdCollapseAll:
            if (kind != Kind::Area) return CommandResult::Ignored;
            model_.SetExpanded(item, command == kCmdExpandAll, true);
            return CommandResult::Done;
        case kCmdLogoutArea:
            if (kind != Kind::Area) return CommandResult::Ignored;
            LogoutArea(item);
            return CommandResult::Done;
        case kCmdTalk:
            if (kind != Kind::Device) return CommandResult::Ignored;
            // Any running talk is stopped, whichever device was chosen. With device 7 talking, the
            // command on device 9 ends the talk of 7 and starts none; a second command starts 9.
            if (mgr_.TalkingDevice()) {
                mgr_.StopDualTalk();
                return CommandResult::Done;
            }
            // The start runs on the manager's talk worker; its answer comes as TalkStarted.
            if (mgr_.StartDualTalk(item->id) == 0 || mgr_.TalkingDevice() != item->id) {
                // The text is set before Failed is returned, so that the reason is there when the
                // caller sees the result. Done below means only that the start was accepted:
                // TalkStarted can still report a failure.
                failure_text_ = kTextTalkFailed;
                return CommandResult::Failed;
            }
            return CommandResult::Done;
        default:
            break;
    }
    // The rest hand video to the grid.
    if (!panes_) return CommandResult::NotAvailable;
    switch (command) {
        case kCmdStreamMain:
            // StreamChoice looks up the current node itself and does nothing unless it is a
            // channel; the result is Done either way.
            StreamChoice(0);
            return CommandResult::Done;
        case kCmdStreamSub:
            StreamChoice(1);
            return CommandResult::Done;
        case kCmdStreamThird:
            StreamChoice(2);
            return CommandResult::Done;
        case kCmdOpenAllChannels:
            if (kind != Kind::Device) return CommandResult::Ignored;
            OpenAllChannels(item);
            return CommandResult::Done;
        case kCmdCloseVideo:
            CloseDeviceVideo(item);
            return CommandResult::Done;
        case kCmdOpenMain:
        case kCmdOpenSub:
            OpenDeviceChannels(item, command == kCmdOpenMain ? 0 : 1);
            return CommandResult::Done;
        default:
            return CommandResult::Ignored;
    }
}

// Second half of kCmdTalk: turns the worker's answer into a result for the user. A stale answer
// leaves failure_text_ as it was and gives Ignored, so it raises no message.
CommandResult DevTreeCommands::TalkStarted(uint32_t number, int result) {
    switch (mgr_.HandleTalkStarted(number, result)) {
        case TalkStart::Running:
            return CommandResult::Done;
        case TalkStart::NoMicrophone:
            failure_text_ = kTextNoMicrophone;
            return CommandResult::Failed;
        case TalkStart::Failed:
            failure_text_ = kTextTalkFailed;
            return CommandResult::Failed;
        case TalkStart::Stale:
            break;
    }
    return CommandResult::Ignored;
}

// The ids are gathered before the first removal, and the loop then works on ids alone, so it
// touches no node that a removal may have taken out of the tree.
CommandResult DevTreeCommands::DeleteSelectedDevices(const std::vector<TreeNode*>& selection) {
    std::vector<int> ids;
    for (TreeNode* node : selection)
        if (TreeNode* dev = DevTreeModel::DeviceOf(node)) ids.push_back(dev->id);
    CommandResult result = ids.empty() ? CommandResult::Ignored : CommandResult::Done;
    std::set<int> done;
    for (int id : ids) {
        // Several selected nodes can lead to the same device. Ids 7, 7, 9 remove 7 once; a second
        // try would ask for a record that is already gone.
        if (!done.insert(id).second) continue;
        // The manager checks the user's right; the row goes only after the
        // record went, so a refusal leaves the device whole in both places.
        if (!mgr_.RemoveDevice(id)) {
            // One refusal marks the whole result but does not end the loop: if the second of three
            // devices is refused, the first and third are still deleted and the answer is Refused.
            result = CommandResult::Refused;
            continue;
        }
        db_.DeleteDevice(id);
    }
    // The current node may belong to a device just deleted, so the model must not keep pointing at
    // it.
    model_.SetCurrent(nullptr);
    return result;
}

// Enters sub-areas at any depth, unlike ForOnlineDevices, and takes devices whatever their
// picture. The list is complete before the first log-out, so no log-out runs in the middle of the
// walk.
void DevTreeCommands::LogoutArea(TreeNode* area) {
    std::vector<int> devices;
    std::function<void(TreeNode*)> walk = [&](TreeNode* n) {
        for (auto& child : n->children) {
            if (child->kind() == Kind::Device) devices.push_back(child->id);
            if (child->kind() == Kind::Area) walk(child.get());
        }
    };
    walk(area);
    for (int id : devices) {
        mgr_.LogoutDevice(id);
        model_.ShowLoggedOut(id);
    }
}

// Closing first frees the pane from whatever it showed and makes a running channel start anew,
// which is how a changed stream type takes effect. Callers must have checked panes_.
void DevTreeCommands::Reopen(int pane, int dev_id, int channel_id) {
    panes_->CloseVideo(pane);
    panes_->OpenVideo(pane, dev_id, channel_id);
}

void DevTreeCommands::StreamChoice(int type) {
    TreeNode* item = model_.current();
    if (!item || item->kind() != Kind::Channel) return;
    _CHANNEL_INFO__* ch = mgr_.FindChannel(item->id);
    if (!ch) return;
    // The type is stored before any reopening, so the new video starts with it. For a channel that
    // is not previewing, storing it is all that happens.
    mgr_.SetChannelStreamType(item->id, type);
    if (!ch->Previewing) return;
    const int pane = panes_->FindPaneByChannel(item->id);
    if (pane >= 0) Reopen(pane, ch->DevID, item->id);
}

// Fills consecutive panes in tree order, beginning at the selected one: with pane 2 selected, four
// channels go to panes 2, 3, 4 and 5. The first pane number that does not exist ends the run.
void DevTreeCommands::OpenAllChannels(TreeNode* device) {
    if (!panes_ || !device) return;
    int pane = panes_->SelectedPane();
    for (auto& ch : device->children) {
        const int showing = panes_->FindPaneByChannel(ch->id);
        // A channel already on show elsewhere is closed there, so that it does not end up in two
        // panes.
        if (showing >= 0) panes_->CloseVideo(showing);
        if (!panes_->HasPane(pane)) return;
        Reopen(pane, device->id, ch->id);
        ++pane;
    }
}

// Calls fn for the node itself if it is an online device, or for the online devices of an area. A
// channel node yields no call.
void DevTreeCommands::ForOnlineDevices(TreeNode* item, const std::function<void(TreeNode*)>& fn) {
    if (item->kind() == Kind::Device) {
        if (item->picture == kPicDeviceOnline) fn(item);
        return;
    }
    if (item->kind() != Kind::Area) return;
    // Only the devices directly under the area; sub-areas are not entered.
    for (auto& child : item->children)
        if (child->kind() == Kind::Device && child->picture == kPicDeviceOnline) fn(child.get());
}

void DevTreeCommands::CloseDeviceVideo(TreeNode* item) {
    ForOnlineDevices(item, [&](TreeNode* dev) {
        for (auto& ch : dev->children) {
            if (!mgr_.FindChannel(ch->id)) continue;
            const int pane = panes_->FindPaneByChannel(ch->id);
            if (pane >= 0) panes_->CloseVideo(pane);
        }
    });
}

// Channels already previewing are restarted in their own pane with the new type; the others take
// free panes as long as there are some.
void DevTreeCommands::OpenDeviceChannels(TreeNode* item, int type) {
    ForOnlineDevices(item, [&](TreeNode* dev) {
        for (auto& node : dev->children) {
            _CHANNEL_INFO__* ch = mgr_.FindChannel(node->id);
            if (!ch) continue;
            // Set for each channel that has a record, even one that finds no free pane below.
            mgr_.SetChannelStreamType(node->id, type);
            if (ch->Previewing) {
                const int pane = panes_->FindPaneByChannel(node->id);
                if (pane >= 0) Reopen(pane, dev->id, node->id);
                continue;
            }
            const int free = panes_->FindFreePane();
            // Running out of panes does not end the loop, because a later channel may be
            // previewing already and still has to switch its stream.
            if (free >= 0) panes_->OpenVideo(free, dev->id, node->id);
        }
    });
}

// The picture decides the action: an idle channel opens in the selected pane, a live one closes,
// and an online device opens all its channels.
CommandResult DevTreeCommands::DoubleClick(TreeNode* item) {
    if (work_area() != kWorkPreview) return CommandResult::Ignored;
    // Comes before the null test, so a double click beside the nodes clears the current node.
    model_.SetCurrent(item);
    if (!item) return CommandResult::Ignored;
    if (!panes_) return CommandResult::NotAvailable;
    if (item->kind() == Kind::Channel && item->picture == kPicChannelIdle && item->parent) {
        Reopen(panes_->SelectedPane(), item->parent->id, item->id);
        if (set_ptz_channel) set_ptz_channel(item->parent->id, item->id);
        return CommandResult::Done;
    }
    if (item->kind() == Kind::Channel && item->picture == kPicChannelLive) {
        panes_->CloseVideoOfChannel(item->id);
        return CommandResult::Done;
    }
    if (item->kind() == Kind::Device && item->picture == kPicDeviceOnline) {
        OpenAllChannels(item);
        return CommandResult::Done;
    }
    return CommandResult::Ignored;
}

// Target 0 is the preview panes and 1 the playback panes; index is the pane within the target.
// Other targets are ignored, though the node has become current by then.
CommandResult DevTreeCommands::Drop(TreeNode* item, int target, int index) {
    if (!item || item->kind() != Kind::Channel || item->picture == kPicChannelNoDevice ||
        !item->parent)
        return CommandResult::Ignored;
    model_.SetCurrent(item);
    const int dev = item->parent->id;
    if (target == 0) {
        if (!panes_) return CommandResult::NotAvailable;
        const int showing = panes_->FindPaneByChannel(item->id);
        // Makes the drop a move: a channel showing in pane 1 and dropped on pane 3 leaves pane 1
        // before it opens in 3.
        if (showing >= 0) panes_->CloseVideo(showing);
        panes_->SelectPane(index);
        Reopen(index, dev, item->id);
        return CommandResult::Done;
    }
    if (target == 1) {
        if (!playback_) return CommandResult::NotAvailable;
        playback_->SelectPane(index);
        // Playback only has the channel assigned to its pane; no video is opened here.
        playback_->SetWndChannel(index, dev, item->id);
        return CommandResult::Done;
    }
    return CommandResult::Ignored;
}

// The current node follows the selection in every work area, but the PTZ channel changes only in
// preview and for a channel whose picture is not kPicChannelNoDevice. Selecting a device or
// nothing leaves the last PTZ channel in place.
void DevTreeCommands::SelectionChanged(TreeNode* item) {
    model_.SetCurrent(item);
    if (!item || work_area() != kWorkPreview) return;
    if (item->kind() == Kind::Channel && item->picture != kPicChannelNoDevice && item->parent &&
        set_ptz_channel)
        set_ptz_channel(item->parent->id, item->id);
}

}  // namespace devtree
