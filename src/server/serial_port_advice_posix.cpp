// The serial port advice where ports are device files: what is wrong with the file, and the
// user's group that may open it.
#include <QFileInfo>

#include "common/codepage.h"
#include "server/setup_messages.h"

namespace tillora {

std::string SerialPortAdvice(const std::string& path, const std::string& failure) {
  if (path.empty())
    return Ru("Не указан порт регистратора: укажите в [FRCash] Port путь, например /dev/ttyUSB0 "
              "или /dev/serial/by-id/...");
  const std::string opening = Ru("Порт регистратора ") + path + Ru(" не открывается (") + failure + "). ";
  QFileInfo device(QString::fromStdString(Cp1251ToUtf8(path)));
  if (device.isAbsolute() && !device.exists())
    return opening + Ru("Такого устройства нет: регистратор отключён или выключен? Проверьте кабель и питание "
                        "или укажите в [FRCash] Port другой путь (постоянный путь адаптера: ls /dev/serial/by-id/).");
  if (device.exists() && !(device.isReadable() && device.isWritable()))
    return opening + Ru("Нет прав на устройство: добавьте пользователя, от имени которого работает Tillora, "
                        "в группу dialout (sudo usermod -aG dialout ИМЯ; у службы это пользователь tillora) "
                        "и запустите программу заново.");
  return opening + Ru("Вероятно, порт занят другой программой: закройте её или проверьте устройство.");
}

}  // namespace tillora
