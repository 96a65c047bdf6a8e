#pragma once

#include <QObject>

#include "window_factory.h"

// The plugin that holds the frames window and the receiver, with the libraries only they need
// (Qt Charts, Multimedia, Network, the audio decoder). Outside any namespace: Qt names a plugin
// linked statically after its class.
class QuorixWindowsPlugin : public QObject, public quorix::WindowFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QuorixWindowFactory_iid)
    Q_INTERFACES(quorix::WindowFactory)
  public:
    QWidget* makeFramesWindow(quorix::FrameArchive& archive, quorix::FrameShower show) override;
    void refreshFramesWindow(QWidget* framesWindow) override;
    QWidget* makeReceiverWindow(quorix::FrameArchive* archive, quorix::FrameShower show) override;
};
