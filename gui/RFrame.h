#pragma once

#include <QGroupBox>

// A titled frame around other controls; its caption may change while it is shown. The caption
// shows no access key: the key belongs to the control that shows the frame.
class RFrame final : public QGroupBox {
  public:
    explicit RFrame(const QString& caption = {}, QWidget* parent = nullptr) : QGroupBox(parent) {
        setCaption(caption);
    }

    QString Caption() const { return caption_; }
    void setCaption(const QString& caption) {
        caption_ = caption;
        setTitle(withoutAccessKey(caption));
    }

    // "&J" shows as "J" and gives no key; "&&" still shows "&".
    static QString withoutAccessKey(const QString& caption) {
        QString shown;
        for (qsizetype i = 0; i < caption.size(); ++i) {
            if (caption[i] == u'&' && i + 1 < caption.size()) {
                ++i;  // the marker goes; a doubled one stays a shown "&"
                if (caption[i] == u'&') {
                    shown += QStringLiteral("&&");
                    continue;
                }
            }
            shown += caption[i];
        }
        return shown;
    }

  private:
    QString caption_;
};
