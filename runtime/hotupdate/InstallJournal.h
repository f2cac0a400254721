#pragma once
// Putting a fetched update in place as one transaction, keeping what it replaces.
//
// Every staged file's digest is checked (the plan's, as taken when it was fetched or found staged, or read
// back) and every conflict with the device's tree found (a listed file where a folder is, a file where a
// listed file needs a folder, a symbolic link on the way) before anything changes. Then a journal naming
// the renames, and holding the new version file, is written atomically; each installed file the update
// replaces is moved to the kept folder P/.previous/<app>/ (all at once when they were linked while fetched:
// LinkKeptCopies) and the staged file renamed into its place, several files at a time; the old P/<app>.txt
// is kept the same way and the new version file written in its place; the journal moves into the kept
// folder and the staging folder goes. A journal found later (the process was killed, or the device lost
// power) is replayed: the staged files' digests are checked against the version file it holds first, and
// any that came back short or altered, or any rename that fails, undoes the install from the kept files. So
// the app holds exactly its old or exactly its new version.
//
// The kept folder is the app's last known good version: one per app, replaced by the next install, dropped
// once the new version has started well (BootHealth.h), and put back whole by RestorePrevious.
//
//   InstallGate gate;                                    // shared with the controller, which may cancel
//   if (!InstallUpdate(plan, server, staging, gate, &error)) ... nothing was put in place
//   FinishInstall(staging, &error);                      // at start-up: finishes or undoes what a kill left
#include "runtime/hotupdate/VersionFile.h"
#include "runtime/transfer/CancelGate.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace resident {

// The foreground install's gate: a cancel either comes before the journal is written (the install then puts
// nothing in place) or waits until the install has finished its renames.
class InstallGate : public CancelGate {};

// Installs the plan's staged files and the server's version file; false, with the reason in *error, when a
// staged copy is missing or has another digest (it is deleted), a conflict was found, verify (when given:
// what else must hold of the staged files, such as the code's signatures) refused, the gate was cancelled
// first, or the file system failed; in every such case the installed files and P/<app>.txt are as
// they were, except when the file system fails during the renames: the journal then stays, and the next
// FinishInstall completes them.
bool InstallUpdate(const UpdatePlan& plan, const VersionFile& server, const Staging& staging, InstallGate& gate,
                   std::string* error = nullptr, const std::function<bool(std::string*)>& verify = {});

// Links each installed file the plan replaces into Staging::KeptLinks(), while the files are fetched (on a
// worker), so that the install keeps them all with one rename of that folder. The first link the file system
// refuses (one without hard links) ends it, and so does stop: the install keeps the files not linked one
// rename each, as it always could. The install checks each link against the file it keeps.
void LinkKeptCopies(const UpdatePlan& plan, const VersionFile& server, const Staging& staging,
                    const std::atomic<bool>& stop);

// Replays the app's journal when one is there; true when there was none or it has been completed. False,
// with the reason in *error, when the journal was unusable (not one of ours, naming a path the app does not
// own: nothing of it is done) or the install had to be undone (a staged file that does not match the new
// version file, a rename that failed): the app is then on its earlier version, whole.
bool FinishInstall(const Staging& staging, std::string* error = nullptr);

// Where an install keeps what it replaced: P/.previous/<app>/.
struct PreviousVersion {
    std::string dataDir;
    std::string app;

    std::string Folder() const;
    std::string Files() const;                     // the folder of the kept copies
    std::string File(std::string_view path) const; // the kept copy of an installed file
    std::string VersionFile() const;               // the kept P/<app>.txt
    std::string Journal() const;                   // the install that replaced them: what to put back
    std::string Release() const;                   // the main app's module release floor before it

    // Whether a whole earlier version is kept.
    bool Kept() const;
    // Drops it: the version that replaced it has started well.
    void Drop() const;
};

// Puts the kept version back in place of the app's current one: its files, its version file and (main app)
// the module release floor; the files the later install added are removed. Safe to repeat after a kill.
// False with the reason in *error when nothing is kept or the file system failed.
bool RestorePrevious(const PreviousVersion& previous, std::string* error = nullptr);

// Removes what of the staging and kept folders cannot be used (a file or link where a folder
// belongs, a folder or link where the journal or the staged version file belongs, a name that is no app's),
// each with one warning, so that the next check starts clean.
void HealStaging(const std::string& dataDir);

// The apps whose install a journal below P/.staging/ says is under way.
std::vector<std::string> AppsWithJournal(const std::string& dataDir);

} // namespace resident
