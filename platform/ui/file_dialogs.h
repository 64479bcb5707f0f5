// The toolkit's file dialogs, opened in the user's folders.
//
// The rule: a dialog opens in the first of the folders its caller names (the
// folder the choice is about: the recordings, the snapshots, the current
// file's) that exists and lies outside the running program's folder, else in
// the user's home folder. Never in the program's folder, and never left to the
// toolkit, which opens in the working directory (the install folder when the
// program was started there).
#pragma once

#include <functional>
#include <string>
#include <vector>

class QFileDialog;
class QWidget;

namespace ui {

// The folder a dialog opens in by the rule ("" only when no folder at all is known).
std::string dialog_folder(const std::vector<std::string>& folders);

// A file to open ("" for Cancel); `filter` as the toolkit takes it ("FILE(*.mp4)").
std::string open_file_name(QWidget* parent, const std::string& title, const std::string& filter,
                           const std::vector<std::string>& folders);
// A folder ("" for Cancel).
std::string existing_folder(QWidget* parent, const std::string& title,
                            const std::vector<std::string>& folders);
// A folder asked without a loop of its own: the dialog is modal to `parent`'s window only and
// gives the folder ("" for Cancel) to `done` when it closes (GUI thread, once); a dialog
// destroyed while open (its parent went) calls nothing. Gives the dialog, which deletes itself
// once closed.
QFileDialog* open_existing_folder(QWidget* parent, const std::string& title,
                                  const std::vector<std::string>& folders,
                                  std::function<void(const std::string& folder)> done);

}  // namespace ui
