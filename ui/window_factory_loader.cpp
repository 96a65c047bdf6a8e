#include "window_factory_loader.h"

#include <QCoreApplication>
#include <QDir>
#include <QPluginLoader>

#include "window_factory.h"

namespace quorix {
namespace {

// The plugin's file name without its platform's prefix and suffix.
constexpr char kPluginName[] = "quorix-windows";

}  // namespace

QStringList WindowFactoryLoader::folders() {
    const QDir programs(QCoreApplication::applicationDirPath());
    // The build tree keeps it in plugins/ beside the programs' folders; an installed program
    // in the library folder the package gives it, named relative to the program's own.
    return {QDir::cleanPath(programs.filePath(QStringLiteral("../plugins"))),
            QDir::cleanPath(programs.filePath(QStringLiteral(QUORIX_INSTALLED_PLUGIN_DIR)))};
}

WindowFactory* WindowFactoryLoader::factory(QString& error) {
    if (factory_) {
        return factory_;
    }
    for (QObject* linked : QPluginLoader::staticInstances()) {
        if (auto* factory = qobject_cast<WindowFactory*>(linked)) {
            return factory_ = factory;
        }
    }
    QStringList reasons;
    for (const QString& folder : folders()) {
        QPluginLoader loader(QDir(folder).filePath(QLatin1String(kPluginName)));
        if (!QDir(folder).exists()) {
            continue;
        }
        if (auto* factory = qobject_cast<WindowFactory*>(loader.instance())) {
            return factory_ = factory;
        }
        reasons << loader.errorString();
    }
    error = QStringLiteral("The windows plugin %1 cannot be loaded from %2%3")
                .arg(QLatin1String(kPluginName), folders().join(QStringLiteral(" or ")),
                     reasons.isEmpty() ? QString() : QStringLiteral(": ") + reasons.join("; "));
    return nullptr;
}

}  // namespace quorix
