#pragma once

#include <QString>
#include <QtPlugin>

#include <functional>

class QWidget;

namespace quorix {

class FrameArchive;

// Shows a frame's three lines in the main window.
using FrameShower =
    std::function<void(const QString& quo2, const QString& quo3, const QString& quo4)>;

// Makes the windows that only some sessions open: the frames window (the archive read, plotted
// and exported) and the receiver (audio heard and decoded). They come from a plugin, loaded
// when one of them first opens, so that the main window starts without their libraries.
class WindowFactory {
  public:
    virtual ~WindowFactory() = default;

    // The frames window on the archive, which must outlive it.
    virtual QWidget* makeFramesWindow(FrameArchive& archive, FrameShower show) = 0;
    // Brings the frames window up to date with the archive at once.
    virtual void refreshFramesWindow(QWidget* framesWindow) = 0;
    // The receiver, keeping the frames it hears in the archive (none without one); null in a
    // build without audio decoding.
    virtual QWidget* makeReceiverWindow(FrameArchive* archive, FrameShower show) = 0;
};

}  // namespace quorix

#define QuorixWindowFactory_iid "org.example.QuorixDecoder.WindowFactory/1"
Q_DECLARE_INTERFACE(quorix::WindowFactory, QuorixWindowFactory_iid)
