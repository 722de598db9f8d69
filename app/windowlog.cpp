// A diagnostic log of the program's own: the title of each window as it is shown, in the Qt
// logging category "quarrion.window". It is silent unless that category is enabled the usual Qt
// way, for instance QT_LOGGING_RULES="quarrion.window.info=true", and then writes lines such as
// "quarrion.window: shown: Word DB" to standard error. The package check uses it to see the
// installed program reach its login dialog under the offscreen platform, where no window system
// can be asked. It is linked into the program only (not into the test drivers) and registers
// itself when the application object is created, so the entry point stays as it is.
#include <QCoreApplication>
#include <QEvent>
#include <QLoggingCategory>
#include <QWidget>

namespace {

Q_LOGGING_CATEGORY(lcWindow, "quarrion.window", QtWarningMsg)

class ShownWindowLog : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            const auto* widget = static_cast<QWidget*>(watched);
            const Qt::WindowType type = widget->windowType();
            if (widget->isWindow() && (type == Qt::Window || type == Qt::Dialog))
                qCInfo(lcWindow).noquote() << "shown:" << widget->windowTitle();
        }
        return false;
    }
};

void installShownWindowLog() {
    if (!lcWindow().isInfoEnabled()) return;
    QCoreApplication* app = QCoreApplication::instance();
    app->installEventFilter(new ShownWindowLog(app));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installShownWindowLog)
