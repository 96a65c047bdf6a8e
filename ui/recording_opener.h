#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class QTemporaryFile;

namespace quorix {

namespace dsp {
class AudioFile;
}  // namespace dsp

// A recording ready to play: the file, and the temporary copy a stream was taken into.
struct OpenedRecording {
    OpenedRecording();
    OpenedRecording(OpenedRecording&&) noexcept;
    OpenedRecording& operator=(OpenedRecording&&) noexcept;
    ~OpenedRecording();

    std::unique_ptr<QTemporaryFile> copy;  // only for a stream
    std::unique_ptr<dsp::AudioFile> file;
};

// Opens a recording on a thread of its own, so that the window never waits for it. A stream
// (a named pipe, a device) is copied into a temporary file first, as a recording is read more
// than once: up to kLongestStreamBytes, beyond which it is refused. A cancel ends it at once,
// even while a pipe waits for its writer; so does dropping the opener.
class RecordingOpener : public QObject {
    Q_OBJECT
  public:
    static constexpr qint64 kLongestStreamBytes = qint64{256} << 20;

    explicit RecordingOpener(const QString& path, QObject* parent = nullptr);
    ~RecordingOpener() override;

    // The recording, once opened() was signalled.
    OpenedRecording take();
    // Nothing more is signalled, and the stream is let go: waits the moment the thread takes to
    // end, so that a stream opened again is not read by both.
    void cancel();

  signals:
    void opened();
    void failed(const QString& reason);
    // A stream is being copied: so many bytes so far.
    void copied(qint64 bytes);

  private:
    void open();
    bool copyStream(std::string& error);
    void tell(std::function<void()> signal);

    QString path_;
    std::atomic<bool> cancelled_{false};
    OpenedRecording recording_;
    std::thread thread_;
};

}  // namespace quorix
