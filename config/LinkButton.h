// The link-style button of the configuration program: a caption drawn as a link, an available
// (enabled) and a shown state, a click that runs its command and a hover that the help bar
// listens to. With a target address, a click opens that address in the web browser.
// It is a button underneath, so keyboards (Space) and assistive tools (the press action)
// reach it like any other button.
#pragma once

#include <QAbstractButton>
#include <QString>

namespace tq {

class LinkButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit LinkButton(const QString& caption, QWidget* parent = nullptr);

  // The caption as shown, without its access key's "&".
  QString Caption() const { return QString(text()).remove(QLatin1Char('&')); }
  void SetCaption(const QString& caption);
  void SetTargetAddress(const QString& address) { target_ = address; }
  QString TargetAddress() const { return target_; }

  QSize sizeHint() const override;

 signals:
  void hovered();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;

 private:
  void OpenTarget();
  QString target_;
};

}  // namespace tq
