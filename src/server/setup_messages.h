// What a person at the server can do about a start-up that failed.
#pragma once

#include <string>

#include <QAbstractSocket>
#include <QString>

namespace tillora {

// What a person at the server can do about a start-up that failed: the cause in words and the
// next step, in Russian (code page 1251), shown after the start-up's own alert texts.

// The listener's port could not be opened.
std::string ListenerPortAdvice(int port, QAbstractSocket::SocketError error, const QString& systemReason);
// FRCash/Type names no register the server can bind (`kind` as read, "*" when absent).
std::string DeviceKindAdvice(const std::string& kind);
// The register's serial port at `path` could not be opened; `failure` is the port's own message.
// Ports are device files on Linux and COM names on Windows: each has its own advice.
std::string SerialPortAdvice(const std::string& path, const std::string& failure);

}  // namespace tillora
