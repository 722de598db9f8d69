#include "app/errorbox.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

namespace quarrion::app {

QString applicationTitle() {
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

void showErrorBox(const QString& message, QWidget* parent) {
    // Database messages break their lines with CR LF; the box shows plain lines.
    QString text = message;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(QMessageBox::Critical, applicationTitle(), text, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("errorBox"));
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

} // namespace quarrion::app
