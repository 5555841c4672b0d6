#pragma once
// TMYImage: a plain picture (here the launcher's background) that publishes
// the pointer's entry and exit as OnMouseEnter and OnMouseLeave.
#include "ControlNotify.h"

#include <QImage>
#include <QWidget>

namespace controls {

class TMYImage : public QWidget, public HoverEvents {
    Q_OBJECT
public:
    explicit TMYImage(QWidget* parent = nullptr);

    void setPicture(const QImage& picture);
    const QImage& picture() const { return m_picture; }

    // Stretch: the picture fills the control whatever its size.
    bool Stretch = true;
    // Align to the parent's whole client area: follows the parent's size.
    void setAlignClient(bool on);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_picture;
    bool m_alignClient = false;
};

} // namespace controls
