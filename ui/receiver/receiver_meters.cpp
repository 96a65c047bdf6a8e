/*
 * Drives the receiver's level bar, SNR label, clip mark and lock line from two inputs: blocks of
 * samples and reports from the decoder. listening() clears the state and starts a 200 ms timer. On
 * each tick the timer shows silence when no fresh, non-silent samples have come, and hides the
 * clip mark two seconds after the last clip. stopped() stops the timer and keeps the last lock
 * text. The SNR is shown only while locked and hearing, so reports about stale audio read "no
 * signal".
 */
#include "receiver_meters.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>

#include "stream_decoder.h"

namespace quorix {
namespace {

constexpr int kLowestLevelDb = -80;
// Samples older than this are no longer "now": the meters read "no signal".
constexpr int kFreshMilliseconds = 600;
constexpr int kFreshnessCheckMilliseconds = 200;
constexpr float kClippingPeak = 0.99F;  // of full scale
constexpr int kClipShownMilliseconds = 2000;
const QString kNoSignal = QStringLiteral("no signal");
const QString kNotListening = QStringLiteral("not listening");
const QString kSearching = QStringLiteral("searching for a keyed signal");

// The level of a block in dB of full scale; none for digital silence.
std::optional<int> LevelDb(std::span<const float> samples) {
    // The mean square of the samples is their power relative to full scale: a full-scale sine of
    // amplitude 1 has power 0.5, giving −3 dBFS.
    double sum = 0;
    for (const float sample : samples) {
        sum += static_cast<double>(sample) * sample;
    }
    const double power = samples.empty() ? 0 : sum / static_cast<double>(samples.size());
    if (power <= 0) {
        return std::nullopt;
    }
    // Levels below −80 dB are held at the bar's bottom; a power of 1e-10 gives −100, which is
    // shown as −80.
    return std::max(kLowestLevelDb, static_cast<int>(std::lround(10 * std::log10(power))));
}

}  // namespace

ReceiverMeters::ReceiverMeters(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout();
    level_ = new QProgressBar(this);
    level_->setObjectName(QStringLiteral("Level"));
    level_->setRange(kLowestLevelDb, 0);
    snr_ = new QLabel(this);
    snr_->setObjectName(QStringLiteral("Snr"));
    snr_->setMinimumWidth(snr_->fontMetrics().horizontalAdvance(QStringLiteral("SNR: no signal")));
    clip_ = new QLabel(QStringLiteral("CLIP"), this);
    clip_->setObjectName(QStringLiteral("Clip"));
    clip_->setToolTip(
        QStringLiteral("The input reached full scale: turn the receiver's audio down"));
    clip_->setStyleSheet(
        QStringLiteral("QLabel { color: white; background: #c00000; padding: 0 4px; }"));
    clip_->setVisible(false);
    lock_ = new QLabel(this);
    lock_->setObjectName(QStringLiteral("Lock"));
    row->addWidget(new QLabel(QStringLiteral("Level"), this));
    row->addWidget(level_, 1);
    row->addWidget(clip_);
    row->addWidget(snr_);
    column->addLayout(row);
    column->addWidget(lock_);  // what the decoder does, on a line of its own
    freshness_ = new QTimer(this);
    freshness_->setInterval(kFreshnessCheckMilliseconds);
    // samplesArrived cannot notice that samples have stopped, so each tick reverts the meters to
    // silence once they have.
    connect(freshness_, &QTimer::timeout, this, [this] {
        if (!hearing()) {
            showSilence();
        }
        clip_->setVisible(sinceClipped_.isValid() &&
                          sinceClipped_.elapsed() < kClipShownMilliseconds);
    });
    stopped();
}

bool ReceiverMeters::hearing() const {
    return listening_ && !silent_ && sinceSamples_.isValid() &&
           sinceSamples_.elapsed() < kFreshMilliseconds;
}

// Clears the last lock and both elapsed timers, so nothing from an earlier session counts as heard
// or clipped.
void ReceiverMeters::listening() {
    listening_ = true;
    lastLocked_.clear();
    silent_ = true;
    sinceSamples_.invalidate();
    sinceClipped_.invalidate();
    freshness_->start();
    showSilence();
    lock_->setText(kSearching);
}

void ReceiverMeters::samplesArrived(std::span<const float> samples) {
    // An empty block leaves the freshness clock alone and does not count as hearing.
    if (samples.empty()) {
        return;
    }
    sinceSamples_.start();
    const std::optional<int> level = LevelDb(samples);
    // An all-zero block marks the stream silent, which hearing() treats like having no samples.
    silent_ = !level;
    if (!level) {
        showSilence();
        return;
    }
    level_->setFormat(QStringLiteral("%v dBFS"));
    level_->setValue(*level);
    // The peak is taken by magnitude, so a sample at −1.0 clips just as one at +1.0 does.
    const auto peak = std::max_element(samples.begin(), samples.end(),
                                       [](float a, float b) { return std::abs(a) < std::abs(b); });
    if (std::abs(*peak) >= kClippingPeak) {
        sinceClipped_.start();
        // The mark is shown at once; the timer's tick hides it after two seconds without a clip.
        clip_->setVisible(true);
    }
}

void ReceiverMeters::decoderReported(const dsp::StreamLock& lock) {
    // Reports that arrive after stopped() are ignored, so the stopped text stays.
    if (!listening_) {
        return;
    }
    const bool locked = lock.hold == dsp::StreamHold::Locked;
    snr_->setText(locked && hearing() ? QString("SNR %1 dB").arg(lock.snrDb, 0, 'f', 0)
                                      : "SNR: " + kNoSignal);
    switch (lock.hold) {
        case dsp::StreamHold::Locked:
            lastLocked_ = QString("locked on %1 Hz at %2 WPM")
                              .arg(lock.toneHz, 0, 'f', 0)
                              .arg(lock.wpm, 0, 'f', 0);
            lock_->setText(lastLocked_);
            break;
        case dsp::StreamHold::Lost:
            lock_->setText(
                QString("lost the signal at %1 Hz: searching again").arg(lock.toneHz, 0, 'f', 0));
            break;
        case dsp::StreamHold::Searching:
            lock_->setText(kSearching);
            break;
    }
}

void ReceiverMeters::showSilence() {
    level_->setValue(kLowestLevelDb);
    level_->setFormat(kNoSignal);
    snr_->setText("SNR: " + kNoSignal);
}

// What the decoder last read stays said, as what the words and frames above came from.
void ReceiverMeters::stopped() {
    listening_ = false;
    freshness_->stop();
    clip_->setVisible(false);
    showSilence();
    // For example "not listening; last locked on 700 Hz at 20 WPM"; it is then cleared, so the
    // next stop without a lock says only "not listening".
    lock_->setText(lastLocked_.isEmpty() ? kNotListening : kNotListening + "; last " + lastLocked_);
    lastLocked_.clear();
}

}  // namespace quorix
