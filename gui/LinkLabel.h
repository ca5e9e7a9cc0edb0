#pragma once

#include <QColor>
#include <QLabel>

// A one-line text that looks like a web link and opens its target when clicked.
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

  signals:
    // A handler that sets cancel to non-zero suppresses Click (the target is open already).
    void LinkClicked(short& cancel);
    void Click();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    QString links_;
    QColor linkColor_{0, 0, 255};
};
