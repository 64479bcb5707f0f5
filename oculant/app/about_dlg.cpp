/*
 * Builds the About dialog as a grid of captions and values, taken from the text table and the
 * configuration, with an OK button below. The constructor does all the work in one pass over a row
 * table. The website value becomes a link, and its clicks go through IsWebAddress before the
 * desktop opens anything.
 */
#include "about_dlg.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include "language.h"
#include "system_config.h"
#include "ui/ui_text.h"

namespace app {
namespace {

using ui::Q;

QLabel* AddLabel(ui::Window& w, int id, const std::string& text) {
    auto* l = new QLabel(Q(text));
    w.add_item(id, l);
    return l;
}

}  // namespace

// An address without a scheme fails, because QUrl reads it as a path with no host. QUrl
// lower-cases the scheme, so capitals pass.
bool CAboutDlg::IsWebAddress(const std::string& url) {
    const QUrl u(Q(url), QUrl::StrictMode);
    return u.isValid() && !u.host().isEmpty() && (u.scheme() == "http" || u.scheme() == "https");
}

CAboutDlg::CAboutDlg(const CSystemConfig& config, ui::Window* parent) : ui::Dialog(parent) {
    set_text(GetXmlString(1));
    widget()->setObjectName("AboutDialog");
    auto* grid = new QGridLayout(widget());
    grid->setContentsMargins(24, 20, 24, 16);
    grid->setHorizontalSpacing(12);
    const struct {
        int label_id, label_text, value_id;
        std::string value;
        bool shown;
    } rows[] = {
        {IDC_PRODUCT_LABEL, 2, IDC_PRODUCT, GetXmlString(0), true},
        {IDC_VERSION_LABEL, 3, IDC_VERSION, config.SoftwareVersion, true},
        {IDC_HOTLINE_LABEL, 4, IDC_HOTLINE, config.Hotline, !config.Hotline.empty()},
        {IDC_WEBSITE_LABEL, 5, IDC_WEBSITE, config.Website, !config.Hotline.empty()},
        {IDC_COPYRIGHT_LABEL, 6, IDC_COPYRIGHT, config.Copyright, true},
    };
    int row = 0;
    for (const auto& r : rows) {
        QLabel* label = AddLabel(*this, r.label_id, GetXmlString(r.label_text));
        QLabel* value = AddLabel(*this, r.value_id, r.value);
        grid->addWidget(label, row, 0);
        grid->addWidget(value, row, 1);
        ++row;
        if (r.value_id == IDC_WEBSITE) {
            // The address is shown as a link to itself; only web addresses open.
            value->setText(QString("<a href=\"%1\">%2</a>")
                               .arg(Q(r.value).toHtmlEscaped(), Q(r.value).toHtmlEscaped()));
            value->setTextFormat(Qt::RichText);
            value->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
            value->setCursor(Qt::PointingHandCursor);
            // The label is also the connection's context, so the handler goes away with it.
            QObject::connect(value, &QLabel::linkActivated, value, [](const QString& url) {
                if (IsWebAddress(url.toStdString())) QDesktopServices::openUrl(QUrl(url));
            });
        }
        // Without a hot line the contact rows and the copyright's caption go;
        // the copyright text itself stays.
        if (!r.shown) {
            // Hidden rows still exist under their ids, and Qt layouts give them no space.
            label->hide();
            value->hide();
        }
        if (r.label_id == IDC_COPYRIGHT_LABEL && config.Hotline.empty()) label->hide();
    }
    auto* ok = new QPushButton(Q(GetXmlString(735)));
    add_item(ui::IDOK, ok);
    ok->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    // row is now 5, the first free row below rows 0 to 4; the buttons span both columns.
    grid->addLayout(buttons, row, 0, 1, 2);
}

}  // namespace app
