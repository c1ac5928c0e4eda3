// fProps, the main window and operator panel: its layout, buttons, panes and tray.
#include "gui/properties.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>

#include "common/codepage.h"
#include "common/convert_error.h"
#include "gui/screen_text.h"
#include "server/panel_commands.h"

namespace tillora {
namespace {

const QSize kClientSize(531, 254);
const int kServerPaneHeight = 89;
// The uncertain receipts' list shows this many rows at most and scrolls for the rest, so that the
// panes keep their room.
const int kUncertainRows = 3;
const std::string kTrayTip = "Tillora\r\nУправление";
const std::string kCloseQuestion = "Печать кассовых чеков будет недоступна!\r\n       Всё равно выйти ?";

QLabel* ToolBarLabel(const QString& text) {
  auto* label = new QLabel(text);
  label->setContentsMargins(6, 0, 4, 0);
  return label;
}

QMessageBox::StandardButtons BoxButtons(TMsgButtons buttons) {
  switch (buttons) {
    case TMsgButtons::Ok: return QMessageBox::Ok;
    case TMsgButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case TMsgButtons::RetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
    case TMsgButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case TMsgButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case TMsgButtons::AbortRetryIgnore: return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
  }
  return QMessageBox::Ok;
}

QMessageBox::Icon BoxIcon(TMsgIcon icon) {
  switch (icon) {
    case TMsgIcon::None: return QMessageBox::NoIcon;
    case TMsgIcon::Information: return QMessageBox::Information;
    case TMsgIcon::Warning: return QMessageBox::Warning;
    case TMsgIcon::Error: return QMessageBox::Critical;
    case TMsgIcon::Question: return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

TMsgResult BoxResult(int button) {
  switch (button) {
    case QMessageBox::Ok: return TMsgResult::Ok;
    case QMessageBox::Abort: return TMsgResult::Abort;
    case QMessageBox::Retry: return TMsgResult::Retry;
    case QMessageBox::Ignore: return TMsgResult::Ignore;
    case QMessageBox::Yes: return TMsgResult::Yes;
    case QMessageBox::No: return TMsgResult::No;
    default: return TMsgResult::Cancel;
  }
}

// 60 pixels as laid out, wider where the screen's font needs more room for an amount of five
// digits and the up and down buttons beside it.
int AmountBoxWidth() {
  const int buttons = 24;
  return std::max(60, QFontMetrics(PanelFont()).horizontalAdvance(QStringLiteral("00000.00")) + buttons);
}

// One receipt as the page lists it: when it came, from where, and what the operator must check.
QString UncertainText(const TApiRow& row) {
  return row.Accepted.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(", касса ") +
         QString::number(row.Request.Point) + QStringLiteral(", ") + QString::fromStdString(row.Client) +
         QStringLiteral(": ") + QString::fromStdString(row.Key) + QStringLiteral(" — ") +
         ScreenText(row.Request.Reason);
}

}  // namespace

TfProps::TfProps(TfAlertMSG& alert, TfQuestMSG& quest, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      FAlert(alert),
      FQuest(quest) {
  setObjectName(QStringLiteral("fProps"));
  setWindowTitle(QStringLiteral("Управление регистратором"));
  setWindowIcon(ApplicationIcon());
  setFont(PanelFont());
  setFixedSize(kClientSize);

  mSvrEvents = new TEventMemo;
  mSvrEvents->setObjectName(QStringLiteral("mSvrEvents"));
  Splitter1 = new QSplitter(Qt::Vertical);
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  Splitter1->setHandleWidth(4);
  Splitter1->setChildrenCollapsible(false);
  Splitter1->addWidget(mSvrEvents);
  Splitter1->addWidget(BuildLowerPart());
  Splitter1->setStretchFactor(1, 1);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(BuildServerToolBar());
  layout->addWidget(Splitter1, 1);
  layout->addWidget(BuildUncertainPart());
  Splitter1->setSizes({kServerPaneHeight, kClientSize.height()});

  ConnectButtons();
  connect(&FServer, &TServer::UncertainApiChanged, this, &TfProps::ShowUncertainApi);
  FRegistration.emplace(this);
}

TfProps::~TfProps() { RemoveTrayIcon(); }

QToolBar* TfProps::NewToolBar() {
  auto* bar = new QToolBar;
  bar->setMovable(false);
  bar->setFloatable(false);
  bar->setIconSize(QSize(24, 24));
  bar->setContentsMargins(2, 1, 2, 1);
  return bar;
}

QToolButton* TfProps::NewButton(QToolBar* bar, const char* name, const QString& hint, TButtonPicture picture) {
  auto* button = new QToolButton;
  button->setObjectName(QString::fromLatin1(name));
  button->setToolTip(hint);
  button->setIcon(ButtonIcon(picture));
  button->setIconSize(QSize(24, 24));
  button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  button->setAutoRaise(true);
  button->setFixedSize(31, 30);
  bar->addWidget(button);
  return button;
}

QToolButton* TfProps::NewButton(QToolBar* bar, const TPanelCommand& command, TButtonPicture picture) {
  return NewButton(bar, command.Button, QString::fromUtf8(command.Hint), picture);
}

// tbSvrEvents: the pane length, the clear button and the cashier's name.
QToolBar* TfProps::BuildServerToolBar() {
  tbSvrEvents = NewToolBar();
  tbSvrEvents->setObjectName(QStringLiteral("tbSvrEvents"));
  neLines = new QSpinBox;
  neLines->setObjectName(QStringLiteral("neLines"));
  neLines->setRange(0, 99999);
  neLines->setValue(4);
  neLines->setFixedWidth(49);
  tbSvrEvents->addWidget(neLines);
  tbClear = NewButton(tbSvrEvents, "tbClear", QStringLiteral("Очистить журналы"), TButtonPicture::Clear);
  tbSvrEvents->addWidget(ToolBarLabel(QString::fromUtf8(CommandOf(TPanelAction::SetCashier).Hint)));
  dbeSysOpNm = new QLineEdit;
  dbeSysOpNm->setObjectName(QStringLiteral("dbeSysOpNm"));
  dbeSysOpNm->setFixedWidth(121);
  dbeSysOpNm->setMaxLength(static_cast<int>(kMaxCashierName));
  tbSvrEvents->addWidget(dbeSysOpNm);

  return tbSvrEvents;
}

// ToolBar2 and the register events pane: the part below the splitter.
QWidget* TfProps::BuildLowerPart() {
  ToolBar2 = NewToolBar();
  ToolBar2->setObjectName(QStringLiteral("ToolBar2"));
  tbContPrint = NewButton(ToolBar2, CommandOf(TPanelAction::ContPrint), TButtonPicture::ContPrint);
  tbCancelDoc = NewButton(ToolBar2, CommandOf(TPanelAction::CancelDoc), TButtonPicture::CancelDoc);
  ToolBar2->addSeparator();
  ToolBar2->addWidget(ToolBarLabel(QString::fromUtf8(CommandOf(TPanelAction::SetAmount).Hint)));
  dbehAmt = new QDoubleSpinBox;
  dbehAmt->setObjectName(QStringLiteral("dbehAmt"));
  dbehAmt->setDecimals(2);
  dbehAmt->setRange(0, static_cast<double>(kMaxAmountRaw) / TCurrency::kScale);
  dbehAmt->setValue(0);
  dbehAmt->setFixedWidth(AmountBoxWidth());
  dbehAmt->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  ToolBar2->addWidget(dbehAmt);
  tbOpenDay = NewButton(ToolBar2, CommandOf(TPanelAction::OpenDay), TButtonPicture::OpenDay);
  tbXReport = NewButton(ToolBar2, CommandOf(TPanelAction::XReport), TButtonPicture::XReport);
  tbDepartReport = NewButton(ToolBar2, CommandOf(TPanelAction::DepartReport), TButtonPicture::DepartReport);
  tbZReport = NewButton(ToolBar2, CommandOf(TPanelAction::ZReport), TButtonPicture::ZReport);
  ToolBar2->addSeparator();
  tbFindNextDoc = NewButton(ToolBar2, CommandOf(TPanelAction::FindNextDoc), TButtonPicture::FindNextDoc);
  ToolBar2->addSeparator();
  tbDrawer = NewButton(ToolBar2, CommandOf(TPanelAction::Drawer), TButtonPicture::Drawer);

  mEcrEvents = new TEventMemo;
  mEcrEvents->setObjectName(QStringLiteral("mEcrEvents"));

  auto* lower = new QWidget;
  auto* layout = new QVBoxLayout(lower);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(ToolBar2);
  layout->addWidget(mEcrEvents, 1);
  return lower;
}

// pnUncertain: a caption and the list, below the register events pane; hidden until there is a
// receipt to show.
QWidget* TfProps::BuildUncertainPart() {
  auto* caption = new QLabel(QStringLiteral("Чеки API с неизвестным исходом: проверьте ленту"));
  caption->setToolTip(QStringLiteral("Тот же запрос с тем же id решит их: по нумерации регистратора "
                                     "или по ответу оператора"));
  caption->setContentsMargins(6, 2, 4, 1);
  lvUncertain = new QListWidget;
  lvUncertain->setObjectName(QStringLiteral("lvUncertain"));
  lvUncertain->setSelectionMode(QAbstractItemView::NoSelection);
  lvUncertain->setFocusPolicy(Qt::NoFocus);
  // A line too long for the window is cut; its tooltip holds it whole.
  lvUncertain->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  pnUncertain = new QWidget;
  pnUncertain->setObjectName(QStringLiteral("pnUncertain"));
  auto* layout = new QVBoxLayout(pnUncertain);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(caption);
  layout->addWidget(lvUncertain);
  pnUncertain->hide();
  return pnUncertain;
}

void TfProps::ShowUncertainApi() {
  lvUncertain->clear();
  for (const TApiRow& row : FServer.UncertainApiReceipts()) {
    auto* item = new QListWidgetItem(UncertainText(row), lvUncertain);
    item->setToolTip(item->text());
  }
  const int rows = std::min(lvUncertain->count(), kUncertainRows);
  if (rows > 0) lvUncertain->setFixedHeight(rows * lvUncertain->sizeHintForRow(0) + 2 * lvUncertain->frameWidth());
  pnUncertain->setVisible(rows > 0);
}

TStartResult TfProps::FormCreate(const QString& settingsPath, TStartWindow start) {
  // The tray icon comes once the listener runs, before the register's start-up alerts.
  connect(
      &FServer, &TServer::ListenerActivated, this,
      [this, start] {
        // Posted, not done at once: the window goes to the tray when the message loop runs.
        if (AddTrayIcon() && start == TStartWindow::InTray) QTimer::singleShot(0, this, &QWidget::showMinimized);
      },
      Qt::SingleShotConnection);
  return FServer.FormCreate(settingsPath);
}

bool TfProps::FormCloseQuery() { return fnQuestMSG(Ru(kCloseQuestion)); }

void TfProps::FormClose() {
  FServer.FormClose();
  RemoveTrayIcon();
}

bool TfProps::TrayAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

bool TfProps::AddTrayIcon() {
  if (!TrayAvailable()) return false;
  if (!FTrayIcon) {
    FTrayIcon = new QSystemTrayIcon(ApplicationIcon(), this);
    FTrayIcon->setToolTip(ScreenText(Ru(kTrayTip)));
    connect(FTrayIcon, &QSystemTrayIcon::activated, this, &TfProps::HandleTrayMessage);
  }
  FTrayIcon->show();
  return true;
}

void TfProps::RemoveTrayIcon() {
  delete FTrayIcon;
  FTrayIcon = nullptr;
}

void TfProps::HideToTray() { hide(); }

void TfProps::ShowFromTray() {
  showNormal();
  raise();
  activateWindow();
}

void TfProps::HandleTrayMessage(QSystemTrayIcon::ActivationReason reason) {
  if (reason != QSystemTrayIcon::Trigger) return;
  if (isVisible())
    HideToTray();
  else
    ShowFromTray();
}

// Only with an icon to come back through does minimising hide the window; without a tray it
// stays an ordinary minimised window.
void TfProps::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && isMinimized() && FTrayIcon)
    QTimer::singleShot(0, this, [this] {
      if (isMinimized()) HideToTray();
    });
}

void TfProps::closeEvent(QCloseEvent* event) {
  if (!FormCloseQuery()) return event->ignore();
  FormClose();
  event->accept();
  emit Closed();
}

std::string TfProps::CashierName() const { return ProgramText(dbeSysOpNm->text()); }

// Read from the text as it stands, not from the box's last accepted value: an amount the operator
// has just erased is no number and must not become the previous one.
TCurrency TfProps::Amount() const {
  TCurrency amount;
  std::string error;
  if (!ParseAmount(ProgramText(dbehAmt->cleanText()), amount, error)) throw EConvertError(error);
  return amount;
}

// The register buttons run the panel's commands as the console and the page do; each reads the
// cashier name and the amount only when its register call needs them.
void TfProps::ConnectButtons() {
  const TPanelBoxReaders boxes{[this] { return CashierName(); }, [this] { return Amount(); }};
  connect(tbClear, &QToolButton::clicked, this, &TfProps::tbClearClick);
  const std::pair<QToolButton*, TPanelAction> buttons[] = {
      {tbContPrint, TPanelAction::ContPrint},   {tbCancelDoc, TPanelAction::CancelDoc},
      {tbOpenDay, TPanelAction::OpenDay},       {tbXReport, TPanelAction::XReport},
      {tbDepartReport, TPanelAction::DepartReport}, {tbZReport, TPanelAction::ZReport},
      {tbFindNextDoc, TPanelAction::FindNextDoc}, {tbDrawer, TPanelAction::Drawer}};
  for (const auto& [button, action] : buttons)
    connect(button, &QToolButton::clicked, this, [this, action, boxes] { RunRegisterCommand(FServer, action, boxes); });
}

void TfProps::tbClearClick() {
  mSvrEvents->ClearLines();
  mEcrEvents->ClearLines();
}

void TfProps::AddSvrEvent(const std::string& text) { mSvrEvents->AddLine(text, neLines->value()); }

void TfProps::AddEcrEvent(const std::string& text) { mEcrEvents->AddLine(text, neLines->value()); }

void TfProps::ShowAlert(const std::string& text) { FAlert.ShowText(text); }

bool TfProps::AskQuestion(const std::string& text) { return FQuest.Ask(text); }

TMsgResult TfProps::ShowMessageBox(const std::string& text, const std::string& caption, TMsgButtons buttons,
                                   TMsgIcon icon) {
  QMessageBox box(BoxIcon(icon), ScreenText(caption), ScreenText(text), BoxButtons(buttons));
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  return BoxResult(box.exec());
}

void TfProps::ShowException(const std::string& message) {
  QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), ScreenText(message),
                  QMessageBox::Ok);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  box.exec();
}

// The dialog on top is the one answered elsewhere: every question, box and alert of the panel is
// modal, and the one opened last is the one whose call returns first.
void TfProps::CloseAnswered(TMsgResult) {
  if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
}

}  // namespace tillora
