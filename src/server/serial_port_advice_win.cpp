// The serial port advice where ports are COM names: whether Windows knows the port at all.
#include <windows.h>

#include <algorithm>
#include <cctype>

#include "common/codepage.h"
#include "server/setup_messages.h"

namespace tillora {
namespace {

// The port's DOS device name as the register's port opens it: "3" is COM3, "\\.\COM12" is COM12.
std::string DosDeviceName(const std::string& port) {
  const std::string name = port.rfind("\\\\.\\", 0) == 0 ? port.substr(4) : port;
  const bool number = std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); });
  return number ? "COM" + name : name;
}

bool PortExists(const std::string& port) {
  char target[1024];
  return QueryDosDeviceA(DosDeviceName(port).c_str(), target, sizeof target) != 0;
}

}  // namespace

std::string SerialPortAdvice(const std::string& path, const std::string& failure) {
  if (path.empty())
    return Ru("Не указан порт регистратора: укажите в [FRCash] Port COM-порт, например COM3 "
              "(номер виден в Диспетчере устройств, раздел «Порты (COM и LPT)»).");
  const std::string opening = Ru("Порт регистратора ") + path + Ru(" не открывается (") + failure + "). ";
  if (!PortExists(path))
    return opening + Ru("Такого порта нет: регистратор отключён или выключен? Проверьте кабель и питание "
                        "или укажите в [FRCash] Port другой порт (Диспетчер устройств, «Порты (COM и LPT)»).");
  return opening + Ru("Вероятно, порт занят другой программой: закройте её или проверьте устройство.");
}

}  // namespace tillora
