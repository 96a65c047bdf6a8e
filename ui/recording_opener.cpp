/*
 * Opens a recording without holding up the window: the constructor starts a thread that runs
 * open(), which copies a stream path (one that exists but is neither a file nor a directory) into
 * a temporary file through ReadStream, then opens the file or its copy with dsp::AudioFile.
 * Results come back as opened, failed or copied signals, queued by tell to the opener's own thread
 * and dropped once cancelled_ is set. recording_ is filled by the worker before opened is queued,
 * so take is meant for after that signal. cancel, also run by the destructor, sets the flag and
 * joins the thread.
 */
#include "recording_opener.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include "audio_file.h"
#include "stream_reading.h"

namespace quorix {
namespace {

// A copied signal goes out each time the total crosses a multiple of 4 MiB: with 64 KiB pieces,
// the 64th piece takes it from 4 MiB - 64 KiB to 4 MiB, so 4 MiB / 4 MiB = 1 is above 0 and one
// signal is sent.
constexpr qint64 kCopiedReportBytes = qint64{4} << 20;  // how often the copy's size is told

// A path that reads only once, or never ends: a named pipe, a device, a socket.
bool IsStream(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && !info.isFile() && !info.isDir();
}

}  // namespace

// Defaulted here, where QTemporaryFile and AudioFile are complete, since a unique_ptr to an
// incomplete type cannot be destroyed from the header.
OpenedRecording::OpenedRecording() = default;
OpenedRecording::OpenedRecording(OpenedRecording&&) noexcept = default;
OpenedRecording& OpenedRecording::operator=(OpenedRecording&&) noexcept = default;
OpenedRecording::~OpenedRecording() = default;

// thread_ is declared last, so path_, cancelled_ and recording_ are already built when the thread
// starts running open().
RecordingOpener::RecordingOpener(const QString& path, QObject* parent)
    : QObject(parent), path_(path), thread_([this] { open(); }) {}

RecordingOpener::~RecordingOpener() {
    cancel();
}

// The flag ends ReadStream's loop at its next check and silences signals still queued; join then
// waits for open() to return. A second call finds the thread not joinable and returns at once.
void RecordingOpener::cancel() {
    cancelled_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}

// Leaves recording_ moved from: a second take gets empty pointers.
OpenedRecording RecordingOpener::take() {
    return std::move(recording_);
}

// Runs on the opener's thread; what it finds is signalled on the opener's own.
void RecordingOpener::open() {
    std::string error;
    if (IsStream(path_) && !copyStream(error)) {
        tell([this, error] { emit failed(QString::fromStdString(error)); });
        return;
    }
    const QString opened = recording_.copy ? recording_.copy->fileName() : path_;
    recording_.file = dsp::AudioFile::Open(opened.toStdString(), error);
    if (recording_.file) {
        tell([this] { emit this->opened(); });
    } else {
        tell([this, error] { emit failed(QString::fromStdString(error)); });
    }
}

// Signals on the opener's own thread, unless cancelled by then.
void RecordingOpener::tell(std::function<void()> signal) {
    // cancelled_ is read when the queued call is delivered, not when it is queued, so a cancel in
    // between still drops the signal.
    QMetaObject::invokeMethod(
        this,
        [this, signal = std::move(signal)] {
            if (!cancelled_) {
                signal();
            }
        },
        Qt::QueuedConnection);
}

bool RecordingOpener::copyStream(std::string& error) {
    recording_.copy = std::make_unique<QTemporaryFile>(QDir::tempPath() + "/quorix-stream-XXXXXX");
    if (!recording_.copy->open()) {
        error = "no temporary copy: " + recording_.copy->errorString().toStdString();
        return false;
    }
    bool tooLong = false;
    bool written = true;
    qint64 bytes = 0;
    const bool read = ReadStream(
        path_.toStdString(), cancelled_,
        [&](std::span<const char> piece) {
            const auto size = static_cast<qint64>(piece.size());
            // The check comes before the write: a piece that would take the total past 256 MiB is
            // not written, and returning false stops ReadStream there.
            tooLong = bytes + size > kLongestStreamBytes;
            written = !tooLong && recording_.copy->write(piece.data(), size) == size;
            if (written && (bytes + size) / kCopiedReportBytes > bytes / kCopiedReportBytes) {
                tell([this, total = bytes + size] { emit copied(total); });
            }
            bytes += size;
            return written;
        },
        error);
    if (tooLong) {
        error = QString("it goes on beyond %1 MiB: more than a recording played through may be")
                    .arg(kLongestStreamBytes >> 20)
                    .toStdString();
    } else if (!written) {
        error = "no room for a temporary copy: " + recording_.copy->errorString().toStdString();
    }
    recording_.copy->close();
    recording_.copy->moveToThread(thread());  // used and dropped by the opener's thread
    // A cancelled copy is thrown away even when the stream was read to its end; resetting the
    // pointer deletes the temporary file.
    if (!read || tooLong || !written || cancelled_) {
        recording_.copy.reset();
        return false;
    }
    return true;
}

}  // namespace quorix
