// The order of the operator program's start and end, over a host that does
// the real work (the program's own host, or a recording one in the tests).
//
// Start: crash reports, settings and language, the single-instance test (a
// second start hands over to the running one where it can, says the program
// runs and ends), what a killed copy left cleared (temporaries removed,
// recordings named with their end), the user store (an
// error ends the start with a message: it is never taken for an empty store),
// first-run registration or log-in, the rights, the device layer, the main
// frame (a frame that cannot be built whole fails the start).
// Shut-down runs in reverse; the settings are saved only when a user session
// really ran, and a requested restart starts the real executable after the
// single-instance lock is given up.
#pragma once

#include <string>

#include "login_logic.h"
#include "user_rights.h"  // the shell's rights record

namespace app {

enum class StartResult { Started, SecondInstance, UserStoreError, Cancelled, MainFrameFailed };

class IStartupHost {
public:
    virtual ~IStartupHost() = default;
    virtual void InstallCrashHandler() = 0;
    virtual void LoadSettings() = 0;
    virtual void LoadLanguage() = 0;
    // True when no other copy of the program runs for this user's files (a lock with them)
    // nor in this session.
    virtual bool AcquireInstance() = 0;
    // Asks the running copy to come to the front; false when it did not answer (a copy in
    // another session, which does not share the runtime folder).
    virtual bool HandOverToRunning() = 0;
    // Tells the operator that the program already runs (a second start is refused).
    virtual void TellSecondStart() = 0;
    // Clears what a killed copy left: writers' temporaries, recordings without their end
    // (nothing of this program writes yet).
    virtual void ClearLeftFiles() = 0;
    virtual IUserStore& Users() = 0;
    // Modal dialogs; true with the session on OK, false on Cancel.
    virtual bool RunRegistration(Session& session) = 0;
    virtual bool RunLogin(Session& session) = 0;
    // Shows a start-up error (a language text and a detail).
    virtual void ShowStartupError(int text_id, const std::string& detail) = 0;
    // Device object manager and the device network library.
    virtual void StartDeviceLayer() = 0;
    virtual bool CreateMainFrame() = 0;
    virtual bool SaveSettings() = 0;
    virtual void FreeQueuedAlarms() = 0;
    virtual void StopDeviceLayer() = 0;
    virtual void ReleaseInstance() = 0;
    // Starts a new copy of the program; false when it could not be started.
    virtual bool StartNewCopy() = 0;
};

class AppLifecycle {
public:
    explicit AppLifecycle(IStartupHost& host) : host_(host) {}

    StartResult Start();
    // Returns the exit code: 0, or 1 after a failed start; with a requested
    // restart, 0 when the new copy started and 1 when it did not.
    int Shutdown(StartResult started);

    const Session& session() const { return session_; }
    const ::UserRights& rights() const { return rights_; }
    bool session_ran() const { return session_ran_; }
    void RequestRestart() { restart_on_exit_ = true; }
    bool restart_requested() const { return restart_on_exit_; }

private:
    IStartupHost& host_;
    Session session_;
    ::UserRights rights_;
    bool instance_held_ = false;
    bool device_layer_started_ = false;
    bool session_ran_ = false;
    bool restart_on_exit_ = false;
};

}  // namespace app
