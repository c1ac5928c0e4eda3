// What a person at the server can do about a start-up that failed.
#include "server/setup_messages.h"

#include "common/codepage.h"
#include "device/device_kinds.h"

namespace tillora {
namespace {

// Turns a start-up failure into Russian advice for the person at the server: a listener port that
// did not open, a bind address that is no IPv4 address, or a register kind that could not be used.
// Each function picks a wording by the failure, puts the offending value into it and returns the
// text, keeping no state between calls. The pieces are joined as plain bytes, so system text
// arriving as a QString goes through Local8() first. The kinds it names as valid come from
// kDeviceKinds, so the advice follows that table.
std::string KindList() {
  std::string list;
  for (std::string_view kind : kDeviceKinds) list += (list.empty() ? "" : ", ") + std::string(kind);
  return list;
}

std::string Local8(const QString& text) { return Utf8ToCp1251(text.toStdString()); }

}  // namespace

std::string ListenerPortAdvice(int port, QAbstractSocket::SocketError error, const QString& systemReason) {
  const std::string number = std::to_string(port);
  // Tested before the socket error: for 70000 the answer names the range, and neither error nor
  // systemReason is used.
  if (port < 0 || port > 65535)
    return Ru("Порт ") + number + Ru(" вне диапазона 0-65535: укажите в [Local] Port номер от 1 до 65535.");
  const std::string reason = " (" + Local8(systemReason) + ")";
  switch (error) {
    case QAbstractSocket::AddressInUseError:
      return Ru("Порт ") + number + Ru(" уже занят") + reason +
             Ru(": вероятно, Tillora уже запущена (systemctl status tillora). Остановите другую копию "
                "или укажите в [Local] Port другой порт.");
    case QAbstractSocket::SocketAccessError:
      return Ru("Нет прав открыть порт ") + number + reason +
             Ru(": порты до 1024 открывает только администратор. Укажите в [Local] Port порт от 1024 до 65535.");
    default:
      return Ru("Порт ") + number + Ru(" не открывается") + reason + Ru(": проверьте [Local] Port и [Local] Bind.");
  }
}

std::string ListenerBindAdvice(const std::string& bind) {
  return Ru("[Local] Bind=") + bind +
         Ru(" не адрес IPv4: укажите адрес IPv4 этой машины, на котором принимать точки (например 127.0.0.1), "
            "или уберите Bind, чтобы принимать их на всех интерфейсах.");
}

std::string DeviceKindAdvice(const std::string& kind, const std::string& lookalike) {
  const std::string valid = Ru("Допустимые типы (буквы как написано): ") + KindList() + ". " +
                            Ru("Пять типов с драйверами производителей (все, кроме MercuryVCL) вне Windows "
                               "доступны только со встроенным эмулятором: [Emulator] Enabled=1.");
  // A kind of "*" means no Type was read. A section with a similar name is the more exact cause,
  // so it is tried before the plain "not set" text.
  if (kind == "*" && !lookalike.empty())
    return Ru("В настройках нет раздела [FRCash], но есть [") + lookalike +
           Ru("]: вероятно, опечатка в имени раздела; исправьте его на [FRCash]. ") + valid;
  if (kind == "*") return Ru("В настройках не указан тип регистратора [FRCash] Type. ") + valid;
  // A kind found in the table was spelled right, so what failed is creating its driver. The
  // comparison is exact: a name that differs only in letter case falls through to the unknown-kind
  // text below.
  for (std::string_view known : kDeviceKinds)
    if (kind == known)
      return Ru("Драйвер регистратора ") + kind +
             Ru(" не удалось создать (подробности в errors.log): в Windows установите драйвер производителя; "
                "32-битный драйвер программа создаёт через системный суррогат после команды администратора "
                "tillora --surrogate ProgID. ") + valid;
  return Ru("Тип регистратора [FRCash] Type=") + kind + Ru(" неизвестен. ") + valid;
}

}  // namespace tillora
