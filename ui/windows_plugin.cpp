/*
 * Implements the window factory inside the plugin: each make call creates a window and connects
 * its frameChosen signal to the given FrameShower, with the window as context so the connection
 * ends with it. The receiver exists only when built with QUORIX_HAS_RECEIVER; otherwise null is
 * returned.
 */
#include "windows_plugin.h"

#include "frames_window.h"
#ifdef QUORIX_HAS_RECEIVER
#include "receiver_window.h"
#endif

QWidget* QuorixWindowsPlugin::makeFramesWindow(quorix::FrameArchive& archive,
                                               quorix::FrameShower show) {
    auto* window = new quorix::FramesWindow(archive);
    QObject::connect(window, &quorix::FramesWindow::frameChosen, window, std::move(show));
    return window;
}

void QuorixWindowsPlugin::refreshFramesWindow(QWidget* framesWindow) {
    // A widget that is not a frames window is left alone.
    if (auto* window = qobject_cast<quorix::FramesWindow*>(framesWindow)) {
        window->refresh();
    }
}

QWidget* QuorixWindowsPlugin::makeReceiverWindow(quorix::FrameArchive* archive,
                                                 quorix::FrameShower show) {
#ifdef QUORIX_HAS_RECEIVER
    auto* window = new quorix::ReceiverWindow(archive);
    QObject::connect(window, &quorix::ReceiverWindow::frameChosen, window, std::move(show));
    return window;
#else
    (void)archive;
    (void)show;
    return nullptr;
#endif
}
