/*
 * Settings page for the server address and the proxy, passing a JSON configuration in both
 * directions. Changes come in through ConfigurationUpdated one section and key at a time and move
 * a field only when its value differs. A user's edit goes the other way through SaveConfiguration,
 * which emits a document holding just the one key that was edited. The two paths do not feed each
 * other, because saving hangs on signals that Qt does not send for setText or setChecked. Init
 * belongs after the first configuration, since it derives the proxy fields' enabled state from the
 * checkbox.
 */
#include "gui/settings/network-configuration-widget.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>

#include "common/foundation/log-message.h"
#include "gui/toolkit/push-button.h"

namespace {

// The field's text as an unsigned decimal number, 0 when it is not one.
Json::UInt64 PortOf(const QLineEdit* field) {
  // An empty port field reads as 0, so a stored port of 0 leaves an empty field empty, and 080
  // counts as equal to 80 and is not rewritten.
  bool ok = false;
  const qulonglong port = field->text().toULongLong(&ok, 10);
  return ok ? port : 0;
}

// Moves a text field without a signal; an equal text leaves it (and its cursor) alone.
void ShowText(QLineEdit* field, const Json::Value& value) {
  std::string text;
  if (!RecordString(value, &text)) return;
  const QString shown = QString::fromStdString(text);
  if (field->text() != shown) field->setText(shown);
}

}  // namespace

// The widgets are created without a parent; adding them to the grid, which is installed on this
// page, makes the page their owner.
NetworkConfigurationWidget::NetworkConfigurationWidget(QWidget* parent)
    : ConfigurationDialogTab(parent),
      server_(new QLineEdit),
      proxyEnabled_(new QCheckBox(tr("Enable"))),
      hostname_(new QLineEdit),
      port_(new QLineEdit),
      username_(new QLineEdit),
      password_(new QLineEdit),
      note_(new QLabel(
          tr("Note: you need to restart Velnor when changing any of\nthese parameters."))),
      deviceCheck_(new PushButton(tr("Check this device"), PushButton::Plain)) {
  VLOG(kLogVerbose) << "NetworkConfigurationWidget: create";
  setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
  server_->setObjectName(QStringLiteral("server"));
  proxyEnabled_->setObjectName(QStringLiteral("proxy_enabled"));
  hostname_->setObjectName(QStringLiteral("hostname"));
  port_->setObjectName(QStringLiteral("port"));
  username_->setObjectName(QStringLiteral("username"));
  password_->setObjectName(QStringLiteral("password"));
  deviceCheck_->setObjectName(QStringLiteral("device_check"));
  port_->setMaximumWidth(50);
  // The validator also gates saving: Qt emits editingFinished only while the text is acceptable,
  // so an emptied port field sends no change.
  port_->setValidator(new QIntValidator(0, 65535, port_));
  password_->setEchoMode(QLineEdit::Password);
  auto* colon = new QLabel(QStringLiteral(":"));
  colon->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  grid->addWidget(new QLabel(tr("Server:")), 0, 0, Qt::AlignRight);
  grid->addWidget(server_, 0, 1, 1, 4);
  grid->addItem(new QSpacerItem(0, 20, QSizePolicy::Minimum, QSizePolicy::Fixed), 1, 0);
  grid->addWidget(new QLabel(tr("Proxy:")), 2, 0, Qt::AlignRight);
  grid->addWidget(proxyEnabled_, 2, 1, 1, 2);
  grid->addWidget(new QLabel(tr("Hostname")), 3, 1, Qt::AlignLeft);
  grid->addWidget(hostname_, 3, 2, Qt::AlignLeft);
  grid->addWidget(colon, 3, 3, Qt::AlignLeft);
  grid->addWidget(port_, 3, 4, Qt::AlignLeft);
  grid->addWidget(new QLabel(tr("Username")), 4, 1, Qt::AlignLeft);
  grid->addWidget(username_, 4, 2, 1, 3);
  grid->addWidget(new QLabel(tr("Password")), 5, 1, Qt::AlignLeft);
  grid->addWidget(password_, 5, 2, 1, 3);
  grid->addItem(new QSpacerItem(0, 10, QSizePolicy::Minimum, QSizePolicy::Fixed), 6, 0);
  grid->addWidget(note_, 7, 0, 1, 5);
  grid->addItem(new QSpacerItem(0, 20, QSizePolicy::Minimum, QSizePolicy::Fixed), 8, 0);
  grid->addWidget(deviceCheck_, 9, 1, 1, 4, Qt::AlignLeft);

  connect(deviceCheck_, &QPushButton::clicked, this,
          &NetworkConfigurationWidget::OutDeviceCheckSignal);
  // Slots run in the order they were connected, so on a click the fields are switched first and
  // the new state is saved after. Unlike toggled, clicked is not emitted by setChecked, so a value
  // arriving from the configuration is not saved back.
  connect(proxyEnabled_, &QCheckBox::clicked, this, &NetworkConfigurationWidget::EnableProxyFields);
  connect(server_, &QLineEdit::editingFinished, this,
          &NetworkConfigurationWidget::SaveConfiguration);
  connect(proxyEnabled_, &QCheckBox::clicked, this,
          &NetworkConfigurationWidget::SaveConfiguration);
  for (QLineEdit* field : {hostname_, password_, port_, username_}) {
    connect(field, &QLineEdit::editingFinished, this,
            &NetworkConfigurationWidget::SaveConfiguration);
  }
  ApplyTheme();
}

NetworkConfigurationWidget::~NetworkConfigurationWidget() {
  VLOG(kLogVerbose) << "NetworkConfigurationWidget: destroy";
}

// Call it once the stored proxy state has been loaded. The checkbox starts unchecked, so an
// earlier call would disable the four proxy fields, and ConfigurationUpdated would not enable them
// again.
void NetworkConfigurationWidget::Init() {
  VLOG(kLogInfo) << "NetworkConfigurationWidget: initialization of network settings";
  EnableProxyFields();
}

void NetworkConfigurationWidget::ConfigurationUpdated(const Json::Value& configuration) {
  const ChangeRecord record(configuration);
  if (record.Is("server", "url")) {
    ShowText(server_, record.value_);
  } else if (record.Is("proxy", "enabled")) {
    // The fields' enabled state follows at the next Init or click.
    bool enabled = false;
    if (RecordBool(record.value_, &enabled) && proxyEnabled_->isChecked() != enabled) {
      proxyEnabled_->setChecked(enabled);
    }
  } else if (record.Is("proxy", "hostname")) {
    ShowText(hostname_, record.value_);
  } else if (record.Is("proxy", "username")) {
    ShowText(username_, record.value_);
  } else if (record.Is("proxy", "password")) {
    ShowText(password_, record.value_);
  } else if (record.Is("proxy", "port")) {
    Json::UInt64 port = 0;
    if (RecordUnsigned(record.value_, &port) && PortOf(port_) != port) {
      port_->setText(QString::number(port));
    }
  }
}

// Never logs: the proxy password goes only into the document.
void NetworkConfigurationWidget::SaveConfiguration() {
  Json::Value document;
  // sender() is the widget whose signal is being handled, and it decides which key is written. A
  // direct call with no signal behind it finds no match and returns without emitting.
  const QObject* from = sender();
  if (from == server_) {
    document["server"]["url"] = server_->text().toStdString();
  } else if (from == proxyEnabled_) {
    document["proxy"]["enabled"] = proxyEnabled_->isChecked();
  } else if (from == hostname_) {
    document["proxy"]["hostname"] = hostname_->text().toStdString();
  } else if (from == password_) {
    document["proxy"]["password"] = password_->text().toStdString();
  } else if (from == port_) {
    // Written as a JSON number, the form ConfigurationUpdated reads back with RecordUnsigned.
    document["proxy"]["port"] = PortOf(port_);
  } else if (from == username_) {
    document["proxy"]["username"] = username_->text().toStdString();
  } else {
    return;
  }
  emit OutSaveConfigurationSignal(document);
}

// Only the enabled state is switched; the texts stay, so turning the proxy off and on again loses
// nothing.
void NetworkConfigurationWidget::EnableProxyFields() {
  const bool enabled = proxyEnabled_->isChecked();
  for (QLineEdit* field : {hostname_, port_, username_, password_}) field->setEnabled(enabled);
}

void NetworkConfigurationWidget::ApplyTheme() {
  setStyleSheet(PageStyleSheet(QStringLiteral("NetworkConfigurationWidget")));
  note_->setStyleSheet(DescriptionLabelStyleSheet());
}
