#pragma once

#include <QString>
#include <QStringList>

namespace quorix {

class WindowFactory;

// Finds the windows plugin: one linked into the program, else the library beside the build's
// programs or where the package installs it. Loaded once, when first asked for; kept loaded.
class WindowFactoryLoader {
  public:
    // The factory, or null with the reason in `error`.
    WindowFactory* factory(QString& error);

    // The folders looked in, in order.
    static QStringList folders();

  private:
    WindowFactory* factory_ = nullptr;
};

}  // namespace quorix
