#pragma once
// Putting a fetched update in place as one transaction.
//
// Every staged file's digest is checked (the plan's, as taken when it was fetched or found staged, or read
// back) and every conflict with the device's tree found (a listed file where a folder is, a file where a
// listed file needs a folder) before anything changes. Then a journal naming the renames and holding the new
// version file is written atomically, the staged files are renamed into place, the version file replaces
// P/<app>.txt, and the journal and the staging folder are removed. A journal found later
// (the process was killed, or the device lost power) is replayed from the start, which only repeats what is
// left, so the app holds exactly its old or exactly its new version.
//
//   InstallGate gate;                                    // shared with the controller, which may cancel
//   if (!InstallUpdate(plan, server, staging, gate, &error)) ... nothing was put in place
//   FinishInstall(staging, &error);                      // at start-up: finishes what a kill left
//
// The journal is also where the files an install replaces could be kept for one launch, to go back to a
// version whose game logic does not start.
#include "runtime/hotupdate/VersionFile.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace resident {

// Lets a cancel on the main thread and an install on a worker meet: a cancel either comes before the journal
// is written (the install then puts nothing in place) or waits until the install has finished. So once
// Cancel returns, no rename is in flight and none will start.
class InstallGate {
public:
    // Main thread. Blocks only while an install that has begun its journal finishes its renames.
    void Cancel();
    bool Cancelled() const { return cancelled_.load(); }

private:
    friend bool InstallUpdate(const UpdatePlan&, const VersionFile&, const Staging&, InstallGate&, std::string*,
                              const std::function<bool(std::string*)>&);
    std::mutex committing_;
    std::atomic<bool> cancelled_{false};
};

// Installs the plan's staged files and the server's version file; false, with the reason in *error, when a
// staged copy is missing or has another digest (it is deleted), a conflict was found, verify (when given:
// what else must hold of the staged files, such as the code's signatures) refused, the gate was cancelled
// first, or the file system failed; in every such case the installed files and P/<app>.txt are as
// they were, except when the file system fails during the renames: the journal then stays, and the next
// FinishInstall completes them.
bool InstallUpdate(const UpdatePlan& plan, const VersionFile& server, const Staging& staging, InstallGate& gate,
                   std::string* error = nullptr, const std::function<bool(std::string*)>& verify = {});

// Replays the app's journal when one is there; true when there was none or it has been completed.
bool FinishInstall(const Staging& staging, std::string* error = nullptr);

// The apps whose install a journal below P/.staging/ says is under way.
std::vector<std::string> AppsWithJournal(const std::string& dataDir);

} // namespace resident
