#include "frames_window.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QVBoxLayout>
#include <QValueAxis>

#include <array>
#include <string>

#include "channel_plotter.h"
#include "characters.h"
#include "frame_archive.h"
#include "frame_filter.h"
#include "safe_file.h"
#include "telemetry_row.h"

namespace quorix {

namespace {

// The table's columns: the query's, and the headings shown.
enum Column { kId, kReceived, kSource, kName, kLine, kQuo2, kQuo3, kQuo4, kCopies, kProblems };
constexpr std::array<const char*, 10> kHeadings{
    "id", "Received (UTC)", "Source", "File", "Line", "QUO2", "QUO3", "QUO4", "Copies", "Problems"};

constexpr const char* kAnySource = "All sources";
constexpr std::array<const char*, 4> kSources{"typed", "live", "log", "audio"};

QString TimeText(qint64 utcMs) {
    return QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC).toString("yyyy-MM-dd hh:mm:ss");
}

QString ChannelName(std::size_t value) {
    if (value == 0) {
        return QStringLiteral("RSSI (V)");
    }
    const ChannelDefinition& channel = kChannels[value - 1];
    return QString::fromUtf8(channel.caption.data(), static_cast<qsizetype>(channel.caption.size()))
               .trimmed() +
           " (" +
           QString::fromUtf8(channel.unit.data(), static_cast<qsizetype>(channel.unit.size())) +
           ")";
}

}  // namespace

// The frames as the archive's query gives them, a page at a time; times shown as text.
class FramesModel : public QSqlQueryModel {
  public:
    using QSqlQueryModel::QSqlQueryModel;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override {
        const QVariant value = QSqlQueryModel::data(index, role);
        if (role == Qt::DisplayRole && index.column() == kReceived) {
            return TimeText(value.toLongLong());
        }
        return value;
    }
};

FramesWindow::FramesWindow(FrameArchive& archive, QWidget* parent)
    : QWidget(parent, Qt::Window), archive_(archive) {
    setObjectName(QStringLiteral("FramesWindow"));
    setWindowTitle(QStringLiteral("Frames"));
    auto* layout = new QVBoxLayout(this);
    buildFilter();
    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("FramesTable"));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    model_ = new FramesModel(this);
    table_->setModel(model_);
    connect(table_, &QTableView::doubleClicked, this, &FramesWindow::showChosenFrame);
    buildPlot();
    plotter_ = new ChannelPlotter(archive_.location(), this);
    connect(plotter_, &ChannelPlotter::plotted, this, &FramesWindow::showPlot);
    connect(plotter_, &ChannelPlotter::failed, this, [this](const QString& reason) {
        status_->setText("The plot cannot be read: " + reason);
    });

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(table_);
    auto* plot = new QWidget(splitter);
    auto* plotLayout = new QHBoxLayout(plot);
    plotLayout->setContentsMargins(0, 0, 0, 0);
    plotLayout->addWidget(channels_);
    plotLayout->addWidget(chart_, 1);
    splitter->addWidget(plot);

    auto* buttons = new QHBoxLayout();
    auto* show = new QPushButton(QStringLiteral("Show in the main window"), this);
    show->setObjectName(QStringLiteral("ShowFrame"));
    connect(show, &QPushButton::clicked, this, &FramesWindow::showChosenFrame);
    auto* exportCsv = new QPushButton(QStringLiteral("Export CSV..."), this);
    exportCsv->setObjectName(QStringLiteral("ExportCsv"));
    connect(exportCsv, &QPushButton::clicked, this, &FramesWindow::exportWithDialog);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("FramesStatus"));
    buttons->addWidget(show);
    buttons->addWidget(exportCsv);
    buttons->addWidget(status_, 1);

    layout->addWidget(splitter, 1);
    layout->addLayout(buttons);
    resize(900, 640);
    refresh();
}

void FramesWindow::buildFilter() {
    auto* row = new QHBoxLayout();
    const auto timeEdit = [&](const char* name) {
        auto* edit = new QDateTimeEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setTimeSpec(Qt::UTC);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd hh:mm"));
        edit->setMinimumDateTime(QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC));
        edit->setSpecialValueText(QStringLiteral("any time"));  // the minimum: no bound
        edit->setDateTime(edit->minimumDateTime());
        connect(edit, &QDateTimeEdit::dateTimeChanged, this, &FramesWindow::refresh);
        return edit;
    };
    from_ = timeEdit("FromTime");
    to_ = timeEdit("ToTime");
    source_ = new QComboBox(this);
    source_->setObjectName(QStringLiteral("SourceFilter"));
    source_->addItem(QString::fromLatin1(kAnySource));
    for (const char* source : kSources) {
        source_->addItem(QString::fromLatin1(source));
    }
    connect(source_, &QComboBox::currentIndexChanged, this, &FramesWindow::refresh);
    row->addWidget(new QLabel(QStringLiteral("From"), this));
    row->addWidget(from_);
    row->addWidget(new QLabel(QStringLiteral("to"), this));
    row->addWidget(to_);
    row->addWidget(source_);
    row->addStretch(1);
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
}

void FramesWindow::buildPlot() {
    channels_ = new QListWidget(this);
    channels_->setObjectName(QStringLiteral("PlotChannels"));
    for (std::size_t v = 0; v < ArchiveValueColumns().size(); ++v) {
        auto* item = new QListWidgetItem(ChannelName(v), channels_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    channels_->setMaximumWidth(200);
    connect(channels_, &QListWidget::itemChanged, this, &FramesWindow::plotChosenChannels);
    chart_ = new QChartView(new QChart(), this);
    chart_->setObjectName(QStringLiteral("ChannelPlot"));
    chart_->setMinimumHeight(200);
}

FrameFilter FramesWindow::filter() const {
    FrameFilter filter;
    if (from_->dateTime() != from_->minimumDateTime()) {
        filter.fromUtcMs = from_->dateTime().toMSecsSinceEpoch();
    }
    if (to_->dateTime() != to_->minimumDateTime()) {
        filter.toUtcMs = to_->dateTime().toMSecsSinceEpoch();
    }
    if (source_->currentIndex() > 0) {
        filter.sourceKind = source_->currentText();
    }
    return filter;
}

void FramesWindow::refresh() {
    QSqlQuery query(archive_.database());
    query.prepare(QStringLiteral("SELECT id, received_utc_ms, source_kind, source, source_line, "
                                 "quo2, quo3, quo4, copies, problems FROM frames") +
                  filter().clause() + QStringLiteral(" ORDER BY received_utc_ms DESC, id DESC"));
    filter().bind(query);
    if (!query.exec()) {
        status_->setText("The archive cannot be read: " + query.lastError().text());
        return;
    }
    model_->setQuery(std::move(query));
    for (std::size_t c = 0; c < kHeadings.size(); ++c) {
        model_->setHeaderData(static_cast<int>(c), Qt::Horizontal,
                              QString::fromLatin1(kHeadings[c]));
    }
    table_->hideColumn(kId);
    status_->setText(QString::fromStdString(archive_.location().Describe()));
    plotChosenChannels();
}

void FramesWindow::showChosenFrame() {
    const QModelIndex current = table_->currentIndex();
    if (!current.isValid()) {
        return;
    }
    const auto text = [&](int column) {
        return model_->data(model_->index(current.row(), column), Qt::DisplayRole).toString();
    };
    emit frameChosen(text(kQuo2), text(kQuo3), text(kQuo4));
}

// The ticked channels are read on the plotter's thread; the plot follows once they are.
void FramesWindow::plotChosenChannels() {
    std::vector<int> ticked;
    for (int v = 0; v < channels_->count(); ++v) {
        if (channels_->item(v)->checkState() == Qt::Checked) {
            ticked.push_back(v);
        }
    }
    plotter_->plot(filter(), ticked);
}

void FramesWindow::showPlot(const ChannelPoints& plot) {
    auto* chart = new QChart();
    auto* time = new QDateTimeAxis(chart);
    time->setFormat(QStringLiteral("MM-dd hh:mm"));
    time->setTitleText(QStringLiteral("received (UTC)"));
    auto* values = new QValueAxis(chart);
    chart->addAxis(time, Qt::AlignBottom);
    chart->addAxis(values, Qt::AlignLeft);
    double lowest = 0;
    double highest = 0;
    bool any = false;
    for (std::size_t c = 0; c < plot.channels.size(); ++c) {
        auto* series = new QLineSeries(chart);
        series->setName(channels_->item(plot.channels[c])->text());
        series->replace(plot.points[c]);
        for (const QPointF& point : plot.points[c]) {
            lowest = any ? std::min(lowest, point.y()) : point.y();
            highest = any ? std::max(highest, point.y()) : point.y();
            any = true;
        }
        chart->addSeries(series);
        series->attachAxis(time);
        series->attachAxis(values);
    }
    if (any) {
        values->setRange(lowest - 1, highest + 1);
    }
    QChart* old = chart_->chart();
    chart_->setChart(chart);
    delete old;
}

QString FramesWindow::exportTo(const QString& path) {
    QString ids;
    for (const QModelIndex& row : table_->selectionModel()->selectedRows(kId)) {
        ids += (ids.isEmpty() ? "" : ", ") +
               QString::number(model_->data(row, Qt::DisplayRole).toLongLong());
    }
    QSqlQuery query(archive_.database());
    query.setForwardOnly(true);
    query.prepare("SELECT source, source_line, quo2, quo3, quo4 FROM frames" + filter().clause() +
                  (ids.isEmpty() ? QString() : " AND id IN (" + ids + ")") +
                  " ORDER BY received_utc_ms, id");
    filter().bind(query);
    if (!query.exec()) {
        return query.lastError().text();
    }
    std::string csv;
    CsvRowWriter writer;
    FrameRowBuilder rows;
    BeaconFrame frame;
    while (query.next()) {
        frame.source = query.value(0).toString().toStdString();
        frame.line = query.value(1).isNull()
                         ? std::nullopt
                         : std::optional<std::size_t>(query.value(1).toULongLong());
        for (std::size_t k = 0; k < kBeaconLineCount; ++k) {
            const QVariant line = query.value(static_cast<int>(2 + k));
            frame.lines[k].present = !line.isNull();
            frame.lines[k].text = line.toString().toStdString();
            frame.lines[k].characters = CountCharacters(frame.lines[k].text);
        }
        writer.Append(csv, rows.Build(frame));
    }
    writer.Finish(csv, rows.Build(BeaconFrame{}));
    const std::optional<std::string> failure = ReplaceFileContents(path.toStdString(), csv);
    return failure ? QString::fromStdString(*failure) : QString();
}

void FramesWindow::exportWithDialog() {
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Export frames"),
                                     QStringLiteral("frames.csv"), QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty()) {
        return;
    }
    const QString failure = exportTo(path);
    status_->setText(failure.isEmpty() ? "Exported to " + path : "Not exported: " + failure);
}

}  // namespace quorix
