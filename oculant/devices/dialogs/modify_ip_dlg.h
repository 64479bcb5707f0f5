// The batch address dialog of Modify IP: the first new address and the
// log-in the devices are asked with. OK checks the boxes (a refusal shows a
// balloon at its box and the dialog stays open).
#pragma once

#include <string>

#include "modify_address.h"
#include "ui/ui_window.h"

class QLineEdit;

namespace devdlg {

class CBatchModifyIPDlg : public ui::Dialog {
public:
    CBatchModifyIPDlg(ui::Window* parent, const std::string& start, const std::string& user,
                      const std::string& password);

    void on_ok() override;
    const Refusal& refusal() const { return refusal_; }
    std::string start() const;
    std::string user() const;
    std::string password() const;

private:
    Refusal refusal_;
    QLineEdit* start_;
    QLineEdit* user_;
    QLineEdit* password_;
};

}  // namespace devdlg
