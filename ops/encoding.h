// The window's text and the database's bytes: the database layer carries UTF-8.
#pragma once

#include <QString>
#include <string>

namespace quarrion::ops {

inline std::string toBytes(const QString& text) { return text.toUtf8().toStdString(); }
inline QString fromBytes(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace quarrion::ops
