#pragma once
// The lesson list (ListBox1). Windows tells a list box's owner about a
// selection made by the user, once per click on a line (the current one
// included) when the button is released, however many lines the pointer
// crossed while it was held, and once per move of the selection with the
// keyboard; never about a selection that the program makes. userPicked() is
// that notification.
#include <QListWidget>

namespace lesson {

class LessonListBox : public QListWidget {
    Q_OBJECT
public:
    explicit LessonListBox(QWidget* parent = nullptr);

    // Selects a line and scrolls it into view, without userPicked().
    void selectLine(int row);
    // The line under a point of the list's viewport, or -1 below the last one.
    int lineAt(const QPoint& viewportPos) const;
    // Every line is this many pixels high, whatever the font would ask for:
    // 14 as designed, more in an enlarged window.
    int lineHeight() const { return m_lineHeight; }
    void setLineHeight(int pixels);

signals:
    void userPicked();
    void pointerMoved(QMouseEvent* event);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool m_pressedOnLine = false; // the left button went down on a line and is held
    int m_lineHeight = 14;
};

} // namespace lesson
