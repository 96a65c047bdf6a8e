/*
 * Builds the frames window and wires its parts. A filter row holds period presets, from and to
 * editors, the time basis and the source, and every change in it re-runs refresh. Below it sit a
 * table over FramesModel, a channel list with a PlotView fed by ChannelPlotter, and buttons to
 * show a frame, export CSV and save the plot. filter() reads the widgets into one FrameFilter that
 * refresh, lastPass, plotChosenChannels and exportTo all use, so the table, the plot and the
 * export keep the same bounds. The constructor builds the filter row and the buttons before its
 * first refresh, which reads every filter widget and writes to status_.
 */
#include "frames_window.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>
#include <QVBoxLayout>

#include <array>
#include <charconv>
#include <string>

#include "archive_watcher.h"
#include "beacon_time.h"
#include "channel_plotter.h"
#include "characters.h"
#include "frame_archive.h"
#include "frames_model.h"
#include "plot_view.h"
#include "safe_file.h"
#include "telemetry_chart.h"
#include "telemetry_row.h"
#include "telemetry_values.h"

namespace quorix {

namespace {

using namespace frames_column;

// Item 0 of the source list; filter() takes any later item's text as the source kind.
constexpr const char* kAnySource = "All sources";
// Compared as they stand with the archive's source_kind.
constexpr std::array<const char*, 4> kSources{"typed", "live", "log", "audio"};

// The presets, in the order of FramesWindow::Period.
constexpr std::array<const char*, 5> kPeriods{"All frames", "Last pass", "Today", "Last 7 days",
                                              "Chosen period"};
// In the order of TimeBasis, since filter() casts the list's index to it: 0 is Beacon, 1 is
// Received.
constexpr std::array<const char*, 2> kBases{"Beacon time", "Received time"};

constexpr qint64 kMinuteMs = 60'000;
// 86,400,000 ms.
constexpr qint64 kDayMs = 24 * 60 * kMinuteMs;
// A pass lasts at most about a quarter of an hour: frames further apart than this are from
// different passes, and no pass is sought further back than the longest.
constexpr qint64 kPassGapMs = 10 * kMinuteMs;
// lastPass looks no further back than this from the newest frame.
constexpr qint64 kLongestPassMs = 30 * kMinuteMs;

// Added to the wider of a column's heading and its widest text.
constexpr int kCellPadding = 16;
// The widest texts of the columns that hold times or values.
constexpr const char* kWidestTime = "0000-00-00 00:00:00";
// Three decimals, as the model writes values.
constexpr const char* kWidestValue = "-000.000";
constexpr int kChannelListWidth = 210;

// What the archive keeps beside a frame's lines, exported after the command line's columns as
// `quorix export` writes them: times in ISO 8601 UTC, numbers as short as they read back.
enum class Kept { Number, Time, Text };
// The CSV heading, the archive column to select, the cell type handed to the row builder, and how
// KeptText renders the value.
struct KeptColumn {
    const char* name;
    const char* query;  // the archive's column
    CellType type;
    Kept kind;
};
// Order matters: the export query selects these after its leading columns, and each is read back
// at kFirstKeptInQuery plus its index.
constexpr std::array<KeptColumn, 6> kKeptColumns{{
    {"offset_s", "offset_s", CellType::Number, Kept::Number},
    {"snr_db", "snr_db", CellType::Number, Kept::Number},
    {"received_utc", "received_utc_ms", CellType::Text, Kept::Time},
    {"beacon_time_utc", "beacon_time_utc_ms", CellType::Text, Kept::Time},
    {"source", "source_kind", CellType::Text, Kept::Text},
    {"copies", "copies", CellType::Integer, Kept::Text},
}};
// Columns 0 to 4 of the export query are source, source_line and the three lines quo2 to quo4.
constexpr int kFirstKeptInQuery = 5;  // the export query's column of the first

// Null gives an empty string, which exportTo passes on as no value. Numbers take std::to_chars's
// shortest form that reads back the same, so 12.5 is written as "12.5" and not padded to fixed
// decimals.
std::string KeptText(const KeptColumn& column, const QVariant& value) {
    if (value.isNull()) {
        return {};
    }
    switch (column.kind) {
        case Kept::Time:
            return FormatUtcTime(value.toLongLong());
        case Kept::Number: {
            std::array<char, 32> text{};
            const auto written =
                std::to_chars(text.data(), text.data() + text.size(), value.toDouble());
            return std::string(text.data(), written.ptr);
        }
        case Kept::Text:
            break;
    }
    // Text, and copies despite its Integer cell type, go out as the value's own text.
    return value.toString().toStdString();
}

}  // namespace

FramesWindow::FramesWindow(FrameArchive& archive, QWidget* parent)
    : QWidget(parent, Qt::Window), archive_(archive) {
    setObjectName(QStringLiteral("FramesWindow"));
    setWindowTitle(QStringLiteral("Frames"));
    // Checked once; it decides whether the basis can be chosen, whether the beacon column shows,
    // and whether queries select NULL in its place.
    hasBeaconTime_ = archive_.database()
                         .record(QStringLiteral("frames"))
                         .contains(QStringLiteral("beacon_time_utc_ms"));
    auto* layout = new QVBoxLayout(this);
    // buildFilter reads hasBeaconTime_ and adds its row to the layout made just above, so it needs
    // both in place.
    buildFilter();
    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("FramesTable"));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->setAlternatingRowColors(true);
    model_ = new FramesModel(this);
    table_->setModel(model_);
    connect(table_, &QTableView::doubleClicked, this, &FramesWindow::showChosenFrame);
    buildPlot();
    // Reads on its own thread; results come back through plotted, or a reason through failed.
    plotter_ = new ChannelPlotter(archive_.location(), this);
    connect(plotter_, &ChannelPlotter::plotted, this, &FramesWindow::showPlot);
    connect(plotter_, &ChannelPlotter::failed, this, [this](const QString& reason) {
        status_->setText("The plot cannot be read: " + reason);
    });
    // Each framesAdded re-runs refresh, so the window follows frames written by this program or
    // another.
    watcher_ = new ArchiveWatcher(archive_.location(), ArchiveWatcher::NewestId(archive_), this);
    connect(watcher_, &ArchiveWatcher::framesAdded, this, &FramesWindow::refresh);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(table_);
    auto* plotArea = new QWidget(splitter);
    auto* plotLayout = new QHBoxLayout(plotArea);
    plotLayout->setContentsMargins(0, 0, 0, 0);
    plotLayout->addWidget(channels_);
    plotLayout->addWidget(plot_, 1);
    splitter->addWidget(plotArea);
    // Extra height goes to the plot rather than the table.
    splitter->setStretchFactor(1, 1);

    layout->addWidget(splitter, 1);
    layout->addWidget(buildButtons());
    resize(1200, 800);
    // refresh sets the query and headings first, so fitColumns has headings to measure.
    refresh();
    fitColumns();
}

// Each column as wide as its heading or its widest text, whichever is wider: no heading cut.
void FramesWindow::fitColumns() {
    // Keeps each cell on one line at the fitted width.
    table_->setWordWrap(false);
    const QFontMetrics cells = table_->fontMetrics();
    const QFontMetrics headings = table_->horizontalHeader()->fontMetrics();
    for (int c = 0; c < kCount; ++c) {
        // Only times and values have a known widest text; other columns fit their heading alone,
        // e.g. Source gets the width of "Source" plus 16.
        const char* widest = c == kBeaconTime || c == kReceived ? kWidestTime
                             : c >= kFirstValue && c < kCopies  ? kWidestValue
                                                                : "";
        const QString heading = model_->headerData(c, Qt::Horizontal).toString();
        table_->setColumnWidth(c, std::max(headings.horizontalAdvance(heading),
                                           cells.horizontalAdvance(QLatin1String(widest))) +
                                      kCellPadding);
    }
}

void FramesWindow::buildFilter() {
    auto* row = new QHBoxLayout();
    period_ = new QComboBox(this);
    period_->setObjectName(QStringLiteral("PeriodPresets"));
    for (const char* period : kPeriods) {
        period_->addItem(QString::fromLatin1(period));
    }
    // activated is emitted only for a choice made by the user, so choosePeriod's own
    // setCurrentIndex does not call it again.
    connect(period_, &QComboBox::activated, this,
            [this](int index) { choosePeriod(static_cast<Period>(index)); });
    const auto timeEdit = [&](const char* name) {
        auto* edit = new QDateTimeEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setTimeSpec(Qt::UTC);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd hh:mm"));
        edit->setCalendarPopup(true);
        // The minimum stands for no bound: it shows as "any time", and filter() compares against
        // it.
        edit->setMinimumDateTime(QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC));
        edit->setSpecialValueText(QStringLiteral("any time"));  // the minimum: no bound
        edit->setDateTime(edit->minimumDateTime());
        // A bound changed by hand makes the period Chosen; setPeriod blocks this signal so that
        // presets never reach it.
        connect(edit, &QDateTimeEdit::dateTimeChanged, this, [this] {
            period_->setCurrentIndex(static_cast<int>(Period::Chosen));
            refresh();
        });
        return edit;
    };
    from_ = timeEdit("FromTime");
    to_ = timeEdit("ToTime");
    basis_ = new QComboBox(this);
    basis_->setObjectName(QStringLiteral("TimeBasis"));
    for (const char* basis : kBases) {
        basis_->addItem(QString::fromLatin1(basis));
    }
    // Set before currentIndexChanged is connected, so no refresh runs while the window is half
    // built. Locked to Received, so filter() never asks for the missing column.
    if (!hasBeaconTime_) {
        basis_->setCurrentIndex(static_cast<int>(TimeBasis::Received));
        basis_->setEnabled(false);
        basis_->setToolTip(QStringLiteral("This archive keeps no beacon time"));
    }
    connect(basis_, &QComboBox::currentIndexChanged, this, &FramesWindow::refresh);
    source_ = new QComboBox(this);
    source_->setObjectName(QStringLiteral("SourceFilter"));
    source_->addItem(QString::fromLatin1(kAnySource));
    for (const char* source : kSources) {
        source_->addItem(QString::fromLatin1(source));
    }
    connect(source_, &QComboBox::currentIndexChanged, this, &FramesWindow::refresh);
    row->addWidget(period_);
    row->addWidget(new QLabel(QStringLiteral("From"), this));
    row->addWidget(from_);
    row->addWidget(new QLabel(QStringLiteral("to"), this));
    row->addWidget(to_);
    row->addWidget(new QLabel(QStringLiteral("by"), this));
    row->addWidget(basis_);
    row->addWidget(source_);
    row->addStretch(1);
    // The constructor's QVBoxLayout, so the filter row comes first, above the splitter.
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
}

void FramesWindow::buildPlot() {
    channels_ = new QListWidget(this);
    channels_->setObjectName(QStringLiteral("PlotChannels"));
    for (std::size_t v = 0; v < kValueCount; ++v) {
        auto* item = new QListWidgetItem(ValueHeading(v), channels_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    channels_->setMaximumWidth(kChannelListWidth);
    connect(channels_, &QListWidget::itemChanged, this, &FramesWindow::plotChosenChannels);
    plot_ = new PlotView(this);
    plot_->setObjectName(QStringLiteral("ChannelPlot"));
    plot_->setMinimumHeight(250);
    plot_->setToolTip(QStringLiteral(
        "Wheel: zoom. Drag: zoom to a rectangle. Middle button or Ctrl+drag, arrow keys: pan. "
        "Double click or Home: the whole plot."));
}

QWidget* FramesWindow::buildButtons() {
    auto* buttons = new QWidget(this);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    const auto button = [&](const char* name, const char* caption, auto slot) {
        auto* pushButton = new QPushButton(QString::fromLatin1(caption), buttons);
        pushButton->setObjectName(QString::fromLatin1(name));
        connect(pushButton, &QPushButton::clicked, this, slot);
        row->addWidget(pushButton);
    };
    button("ShowFrame", "Show in the main window", &FramesWindow::showChosenFrame);
    button("ExportCsv", "Export CSV...", &FramesWindow::exportWithDialog);
    button("SavePlot", "Save plot...", &FramesWindow::savePlotWithDialog);
    status_ = new QLabel(buttons);
    status_->setObjectName(QStringLiteral("FramesStatus"));
    row->addWidget(status_, 1);
    return buttons;
}

QString FramesWindow::beaconTimeColumn() const {
    // Selecting NULL keeps the column count, so FramesModel's positions hold for an archive
    // without beacon time.
    return hasBeaconTime_ ? TimeColumn(TimeBasis::Beacon) : QStringLiteral("NULL");
}

FrameFilter FramesWindow::filter() const {
    FrameFilter filter;
    // An editor left at its minimum sets no bound.
    if (from_->dateTime() != from_->minimumDateTime()) {
        filter.fromUtcMs = from_->dateTime().toMSecsSinceEpoch();
    }
    if (to_->dateTime() != to_->minimumDateTime()) {
        filter.toUtcMs = to_->dateTime().toMSecsSinceEpoch();
    }
    // Index 0 is kAnySource, which sets no source.
    if (source_->currentIndex() > 0) {
        filter.sourceKind = source_->currentText();
    }
    filter.basis = static_cast<TimeBasis>(basis_->currentIndex());
    return filter;
}

void FramesWindow::setPeriod(std::optional<qint64> fromUtcMs, std::optional<qint64> toUtcMs) {
    const auto set = [](QDateTimeEdit* edit, std::optional<qint64> utcMs) {
        // Blocking signals keeps each change from switching the period to Chosen and refreshing;
        // callers refresh once afterwards.
        const QSignalBlocker quiet(edit);
        edit->setDateTime(utcMs ? QDateTime::fromMSecsSinceEpoch(*utcMs, Qt::UTC)
                                : edit->minimumDateTime());
    };
    set(from_, fromUtcMs);
    set(to_, toUtcMs);
}

// The newest pass: the newest frame, and those before it until frames stop for a while.
std::optional<std::pair<qint64, qint64>> FramesWindow::lastPass() {
    // Keeps the source and the basis but drops the time bounds, so the newest pass is sought over
    // the whole archive.
    FrameFilter recent = filter();
    recent.fromUtcMs.reset();
    recent.toUtcMs.reset();
    const QString time = recent.timeColumn();
    QSqlQuery newest(archive_.database());
    newest.prepare("SELECT MAX(" + time + ") FROM frames" + recent.clause());
    recent.bind(newest);
    // MAX is null when no frame matches, and then there is no pass.
    if (!newest.exec() || !newest.next() || newest.value(0).isNull()) {
        return std::nullopt;
    }
    const qint64 end = newest.value(0).toLongLong();
    // Only the last thirty minutes are read back.
    recent.fromUtcMs = end - kLongestPassMs;
    QSqlQuery times(archive_.database());
    times.setForwardOnly(true);
    times.prepare("SELECT " + time + " FROM frames" + recent.clause() + " ORDER BY " + time +
                  " DESC");
    recent.bind(times);
    // Walks back from the newest frame while each earlier one lies within ten minutes of the last
    // accepted. For example, times at end, end − 4 min, end − 9 min and end − 25 min give start =
    // end − 9 min, because the 16-minute gap stops the walk.
    qint64 start = end;
    if (times.exec()) {
        while (times.next() && start - times.value(0).toLongLong() <= kPassGapMs) {
            start = times.value(0).toLongLong();
        }
    }
    // If the times query fails, the pass is the newest frame alone.
    return std::pair{start, end};
}

void FramesWindow::choosePeriod(Period period) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    switch (period) {
        case Period::All:
            setPeriod(std::nullopt, std::nullopt);
            break;
        case Period::LastPass: {
            const auto pass = lastPass();
            setPeriod(pass ? std::optional(pass->first) : std::nullopt,
                      pass ? std::optional(pass->second) : std::nullopt);
            break;
        }
        case Period::Today:
            // Midnight UTC today: now less its remainder within a day; at 13:30 UTC that removes
            // 48,600,000 ms.
            setPeriod(now - now % kDayMs, std::nullopt);
            break;
        case Period::Week:
            // Seven whole days back from now, not from midnight.
            setPeriod(now - 7 * kDayMs, std::nullopt);
            break;
        // The editors keep the bounds they hold.
        case Period::Chosen:
            break;
    }
    // Keeps the list in step when the period is chosen from code.
    period_->setCurrentIndex(static_cast<int>(period));
    refresh();
}

void FramesWindow::refresh() {
    // The current frame's id, so the same frame can be selected again after the query is replaced;
    // -1 when there is none.
    const qint64 current =
        table_->currentIndex().isValid() ? model_->frameId(table_->currentIndex().row()) : -1;
    const FrameFilter shown = filter();
    QSqlQuery query(archive_.database());
    query.prepare("SELECT " + FramesModel::selectedColumns(beaconTimeColumn()) + " FROM frames" +
                  shown.clause() + " ORDER BY " + shown.timeColumn() + " DESC, id DESC");
    shown.bind(query);
    // On failure the table keeps its previous query, and the reason shows in the status line.
    if (!query.exec()) {
        status_->setText("The archive cannot be read: " + query.lastError().text());
        return;
    }
    // setQuery resets the model's headers, so the headings are set again after each query.
    model_->setQuery(std::move(query));
    model_->setHeadings();
    table_->hideColumn(kId);
    table_->setColumnHidden(kBeaconTime, !hasBeaconTime_);
    // Sought only among the rows the model has fetched so far.
    for (int row = 0; current >= 0 && row < model_->rowCount(); ++row) {
        if (model_->frameId(row) == current) {
            table_->selectRow(row);
            break;
        }
    }
    // The archive's location replaces any earlier error text.
    status_->setText(QString::fromStdString(archive_.location().Describe()));
    // The plot follows the same filter as the table.
    plotChosenChannels();
}

void FramesWindow::showChosenFrame() {
    const QModelIndex current = table_->currentIndex();
    if (!current.isValid()) {
        return;
    }
    // Display text of the line columns, which the model passes through unchanged.
    const auto text = [&](int column) {
        return model_->data(model_->index(current.row(), column), Qt::DisplayRole).toString();
    };
    emit frameChosen(text(kQuo2), text(kQuo3), text(kQuo4));
}

// The ticked channels are read on the plotter's thread; the plot follows once they are.
void FramesWindow::plotChosenChannels() {
    std::vector<int> ticked;
    // Item v was built from ValueHeading(v), so its row is the value's index.
    for (int v = 0; v < channels_->count(); ++v) {
        if (channels_->item(v)->checkState() == Qt::Checked) {
            ticked.push_back(v);
        }
    }
    // The filter goes across by value to the plotter's thread; showPlot receives the result.
    plotter_->plot(filter(), ticked);
}

void FramesWindow::showPlot(const ChannelPoints& plot) {
    plot_->showChart(BuildTelemetryChart(plot));
}

QString FramesWindow::savePlotTo(const QString& path) {
    return plot_->saveTo(path);
}

void FramesWindow::savePlotWithDialog() {
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Save plot"), QStringLiteral("telemetry.png"),
        QStringLiteral("PNG image (*.png);;SVG drawing (*.svg)"));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty()) {
        return;
    }
    const QString failure = savePlotTo(path);
    status_->setText(failure.isEmpty() ? "Plot saved to " + path : "Not saved: " + failure);
}

// Chosen rows narrow the export to their ids, within the filter; with none chosen, every frame the
// filter takes is written.
QString FramesWindow::exportTo(const QString& path) {
    QString ids;
    for (const QModelIndex& row : table_->selectionModel()->selectedRows(kId)) {
        // The ids are integers read from the model, so they go into the query text directly.
        ids += (ids.isEmpty() ? "" : ", ") + QString::number(model_->frameId(row.row()));
    }
    const FrameFilter shown = filter();
    QSqlQuery query(archive_.database());
    query.setForwardOnly(true);
    QString keptColumns;
    for (const KeptColumn& column : kKeptColumns) {
        const QString name = QLatin1String(column.query);
        // Where the archive has no beacon time, NULL stands in its place so later positions still
        // hold.
        keptColumns += ", " + (name == TimeColumn(TimeBasis::Beacon) ? beaconTimeColumn() : name);
    }
    query.prepare("SELECT source, source_line, quo2, quo3, quo4" + keptColumns + " FROM frames" +
                  shown.clause() + (ids.isEmpty() ? QString() : " AND id IN (" + ids + ")") +
                  " ORDER BY received_utc_ms, id");
    shown.bind(query);
    if (!query.exec()) {
        return query.lastError().text();
    }
    std::string csv;
    CsvRowWriter writer;
    FrameRowBuilder rows;
    BeaconFrame frame;
    // The strings that keptCells' views point into; they must outlive each Build call.
    std::array<std::string, kKeptColumns.size()> kept;
    std::array<Cell, kKeptColumns.size()> keptCells;
    for (std::size_t k = 0; k < kKeptColumns.size(); ++k) {
        // One cell per kept column, reused for every row with only its value changed.
        keptCells[k] = Cell{kKeptColumns[k].name, kKeptColumns[k].type, std::nullopt,
                            kKeptColumns[k].type != CellType::Text};
    }
    while (query.next()) {
        frame.source = query.value(0).toString().toStdString();
        // A null line number leaves the frame without one.
        frame.line = query.value(1).isNull()
                         ? std::nullopt
                         : std::optional<std::size_t>(query.value(1).toULongLong());
        // The lines begin at query column 2.
        for (std::size_t k = 0; k < kBeaconLineCount; ++k) {
            const QVariant line = query.value(static_cast<int>(2 + k));
            frame.lines[k].present = !line.isNull();
            frame.lines[k].text = line.toString().toStdString();
            frame.lines[k].characters = CountCharacters(frame.lines[k].text);
        }
        for (std::size_t k = 0; k < kKeptColumns.size(); ++k) {
            kept[k] =
                KeptText(kKeptColumns[k], query.value(kFirstKeptInQuery + static_cast<int>(k)));
            // Empty text, which includes a null value, leaves the cell without a value.
            keptCells[k].value =
                kept[k].empty() ? std::nullopt : std::optional<std::string_view>(kept[k]);
        }
        writer.Append(csv, rows.Build(frame, {}, keptCells));
    }
    writer.Finish(csv, rows.Build(BeaconFrame{}, {}, keptCells));
    // The whole CSV is written in one call; a value in the result is the reason it failed.
    const std::optional<std::string> failure = ReplaceFileContents(path.toStdString(), csv);
    return failure ? QString::fromStdString(*failure) : QString();
}

void FramesWindow::exportWithDialog() {
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Export frames"),
                                     QStringLiteral("frames.csv"), QStringLiteral("CSV (*.csv)"));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty()) {
        return;
    }
    const QString failure = exportTo(path);
    status_->setText(failure.isEmpty() ? "Exported to " + path : "Not exported: " + failure);
}

}  // namespace quorix
