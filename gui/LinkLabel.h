#pragma once

#include <QColor>
#include <QLabel>

// A one-line text that looks like a web link and opens its target when clicked, or with Enter
// or Space once Tab has reached it. Screen readers get it as a link named by its text.
class LinkLabel final : public QLabel {
    Q_OBJECT
  public:
    explicit LinkLabel(QWidget* parent = nullptr);

    // Text is the label's own text()/setText().
    QString Links() const { return links_; }
    void setLinks(const QString& links) { links_ = links; }
    QColor LinkColor() const { return linkColor_; }
    void setLinkColor(const QColor& color);
    // The font is always underlined.
    void setLinkFont(QFont font);

    // What a click does: the target opens through the desktop, then the signals.
    void Follow();

  signals:
    // A handler that sets cancel to non-zero suppresses Click (the target is open already).
    void LinkClicked(short& cancel);
    void Click();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    QString links_;
    QColor linkColor_{0, 0, 255};
};
