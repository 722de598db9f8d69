// The shell's error box: a failure that a handler lets escape is shown here, modal, with the
// stop icon and one OK button, captioned with the application title.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace quarrion::app {

// Shows a failure's message to the user; the window calls it for every escaped failure.
using ErrorBox = std::function<void(const QString& message)>;

// The application title: the program's file name without its directory and extension.
QString applicationTitle();

// The real box; returns once the user has pressed OK.
void showErrorBox(const QString& message, QWidget* parent = nullptr);

} // namespace quarrion::app
