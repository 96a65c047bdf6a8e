/*
 * Edits the station settings: the constructor fills each field and check box from
 * LoadStationSettings, and accept reads them back, checks them with SettingsProblems and its own
 * NORAD parse, and saves them only when no problem remains; otherwise the problems are listed in
 * problems_ and the dialog stays open. Each widget gets an object name so it can be found by name.
 * Settings the dialog does not show, such as caFile, survive a save because accept starts from the
 * stored settings rather than from an empty one.
 */
#include "station_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "station_settings.h"

namespace quorix {
namespace {

// A line edit with its object name, starting text and placeholder hint, owned by parent.
QLineEdit* Field(QWidget* parent, const char* name, const QString& text, const QString& hint) {
    auto* field = new QLineEdit(text, parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setPlaceholderText(hint);
    return field;
}

}  // namespace

StationDialog::StationDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("StationDialog"));
    setWindowTitle(QStringLiteral("Station"));
    const StationSettings settings = LoadStationSettings();
    callsign_ = Field(this, "Callsign", QString::fromStdString(settings.callsign),
                      QStringLiteral("DL1ABC"));
    position_ = Field(this, "Position", QString::fromStdString(settings.position),
                      QStringLiteral("JO62qm, or 52.52,13.37"));
    // Left empty when no number is stored.
    norad_ = Field(this, "Norad", settings.noradId ? QString::number(*settings.noradId) : QString(),
                   QStringLiteral("the satellite's catalogue number"));
    servers_ = new QPlainTextEdit(this);
    servers_->setObjectName(QStringLiteral("Servers"));
    servers_->setPlaceholderText(QStringLiteral("https://db.satnogs.org/api/telemetry/"));
    // One server per line, the form accept reads them back in.
    for (const std::string& server : settings.servers) {
        servers_->appendPlainText(QString::fromStdString(server));
    }
    enabled_ = new QCheckBox(QStringLiteral("Forward the frames the receiver hears"), this);
    enabled_->setObjectName(QStringLiteral("Enabled"));
    enabled_->setChecked(settings.enabled);
    withProblems_ = new QCheckBox(QStringLiteral("Frames with problems too"), this);
    withProblems_->setObjectName(QStringLiteral("WithProblems"));
    withProblems_->setChecked(settings.withProblems);
    problems_ = new QLabel(this);
    problems_->setObjectName(QStringLiteral("Problems"));
    problems_->setWordWrap(true);

    auto* form = new QFormLayout();
    form->addRow(QStringLiteral("Call sign"), callsign_);
    form->addRow(QStringLiteral("Position"), position_);
    form->addRow(QStringLiteral("NORAD number"), norad_);
    form->addRow(QStringLiteral("Servers"), servers_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &StationDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &StationDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(enabled_);
    layout->addWidget(withProblems_);
    layout->addWidget(problems_);
    layout->addWidget(buttons);
}

void StationDialog::accept() {
    // Loaded again, not built new, so settings without a field here are saved as they were.
    StationSettings settings = LoadStationSettings();
    settings.callsign = callsign_->text().trimmed().toStdString();
    settings.position = position_->text().trimmed().toStdString();
    settings.servers.clear();
    // Blank lines are dropped and each line trimmed: "  a \n\n b" gives the two servers "a" and
    // "b".
    for (const QString& line : servers_->toPlainText().split('\n')) {
        if (!line.trimmed().isEmpty()) {
            settings.servers.push_back(line.trimmed().toStdString());
        }
    }
    settings.enabled = enabled_->isChecked();
    settings.withProblems = withProblems_->isChecked();
    QStringList problems;
    const QString norad = norad_->text().trimmed();
    // Cleared first, so an emptied field removes a stored number.
    settings.noradId.reset();
    if (!norad.isEmpty()) {
        bool isNumber = false;
        // "123" gives 123; "12a" or "1 2" fail the parse and become a problem rather than a
        // number.
        const long number = norad.toLong(&isNumber);
        if (isNumber) {
            settings.noradId = number;
        } else {
            problems << "the NORAD number '" + norad + "' is not a whole number";
        }
    }
    // Settings left empty keep forwarding off; those given must be right, and all of them
    // where the receiver is to forward.
    for (const std::string& problem : SettingsProblems(settings)) {
        // A problem whose text starts with "no " is taken as a setting left empty: it only counts
        // when forwarding is switched on, while every other problem always counts.
        const bool missing = problem.starts_with("no ");
        if (!missing || settings.enabled) {
            problems << QString::fromStdString(problem);
        }
    }
    // Returning without QDialog::accept keeps the dialog open with its fields as typed.
    if (!problems.isEmpty()) {
        problems_->setText(problems.join('\n'));
        return;
    }
    SaveStationSettings(settings);
    QDialog::accept();
}

}  // namespace quorix
