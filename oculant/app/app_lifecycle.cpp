#include "app_lifecycle.h"

namespace app {

StartResult AppLifecycle::Start() {
    host_.InstallCrashHandler();
    host_.LoadSettings();
    host_.LoadLanguage();
    if (!host_.AcquireInstance()) {
        host_.HandOverToRunning();
        host_.TellSecondStart();
        return StartResult::SecondInstance;
    }
    instance_held_ = true;
    // No other copy over this user's files runs and nothing writes yet: a begin-only record
    // name or a writer's temporary is one a killed copy left.
    host_.ClearLeftFiles();

    IUserStore& users = host_.Users();
    std::string error;
    if (!users.Open(error)) {
        host_.ShowStartupError(text::kUserStoreError, error);
        return StartResult::UserStoreError;
    }
    const UserTableState state = users.TableState(error);
    if (state == UserTableState::Error) {
        host_.ShowStartupError(text::kUserStoreError, error);
        return StartResult::UserStoreError;
    }
    const bool logged_in =
        state == UserTableState::Empty ? host_.RunRegistration(session_) : host_.RunLogin(session_);
    if (!logged_in) return StartResult::Cancelled;
    rights_.mask = uint32_t(session_.right) & 0xFFu;
    session_ran_ = true;
    // The log-in changed the settings (last and remembered user, device
    // defaults): keep them even if this run ends badly.
    host_.SaveSettings();

    host_.StartDeviceLayer();
    device_layer_started_ = true;
    if (!host_.CreateMainFrame()) {
        host_.ShowStartupError(text::kMainFrameFailed, {});
        return StartResult::MainFrameFailed;
    }
    return StartResult::Started;
}

int AppLifecycle::Shutdown(StartResult started) {
    // A second start or a cancelled log-in read the settings but never used
    // them: writing them back could only lose what the running copy saved.
    if (session_ran_) host_.SaveSettings();
    host_.FreeQueuedAlarms();
    if (device_layer_started_) host_.StopDeviceLayer();
    device_layer_started_ = false;
    if (instance_held_) host_.ReleaseInstance();
    instance_held_ = false;
    int code = started == StartResult::Started || started == StartResult::SecondInstance ? 0 : 1;
    if (restart_on_exit_ && started == StartResult::Started) code = host_.StartNewCopy() ? 0 : 1;
    return code;
}

}  // namespace app
