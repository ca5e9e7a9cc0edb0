#pragma once

#include <QGroupBox>

// A titled frame around other controls; its caption may change while it is shown.
class RFrame final : public QGroupBox {
  public:
    explicit RFrame(const QString& caption = {}, QWidget* parent = nullptr)
        : QGroupBox(caption, parent) {}

    QString Caption() const { return title(); }
    void setCaption(const QString& caption) { setTitle(caption); }
};
